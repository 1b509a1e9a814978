// Songs that more than one system test plays.
#pragma once

#include <cstdint>
#include <string>

namespace kd::test {

// The tone through the recorder test plug-in to the first output, the plug-in's panel on the first screen.
inline constexpr const char* kToneThroughRecorderSong = R"(<?xml version="1.0" encoding="UTF-8" ?>
<KDL-document version="1">
    <file-info>
        <title base64="UmVzdA==" />
        <author base64="S29ydmFuZGE=" />
        <creation date="2026-12-30" />
        <comments base64="" />
    </file-info>
    <patch>
        <connections inputs="00000000000000000000000000000000" in_offset="0" outputs="10000000000000000000000000000000" out_offset="0" />
        <module-list>
            <module type="MASTER" cname="MASTMUSE" />
            <module uid="10" type="INTERNAL" cname="SINTESTGEN1" uname="Tone" cuid="0" iports="0" oports="1" cports="2" nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="120" y="60" />
            <module uid="11" type="VST" cname="recorder" uname="Recorder" cuid="1262747649" iports="2" oports="2" cports="5" nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="320" y="60" />
        </module-list>
        <patch-links>
            <patch-link src_uid="11" spin="0" dest_uid="10" dpin="0" />
            <patch-link src_uid="0" spin="0" dest_uid="11" dpin="0" />
        </patch-links>
        <clock-links masterclk="0" />
    </patch>
    <KD-data-section>
        <monitors count="1">
            <monitor width="6" height="12" screens="10000000" active="0">
                <module-gui uid="11" screen="0" x="0" y="0" />
            </monitor>
        </monitors>
        <control-focus uid="none" />
    </KD-data-section>
</KDL-document>
)";

// The tone into a test plug-in (its file name without the extension, the name the patch gives it and its
// unique id) and on to the first output, and through a gain into the second.
inline std::string ToneThroughPluginBesideGainSong(const std::string& plugin, const std::string& name,
                                                   int32_t id) {
  return R"(<?xml version="1.0" encoding="UTF-8" ?>
<KDL-document version="1">
    <file-info>
        <title base64="VG9uZQ==" />
        <author base64="S29ydmFuZGE=" />
        <creation date="2026-12-30" />
        <comments base64="" />
    </file-info>
    <patch>
        <connections inputs="00000000000000000000000000000000" in_offset="0" outputs="11000000000000000000000000000000" out_offset="0" />
        <module-list>
            <module type="MASTER" cname="MASTMUSE" />
            <module uid="10" type="INTERNAL" cname="SINTESTGEN1" uname="Tone" cuid="0" iports="0" oports="1" cports="2" nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="120" y="60" />
)" + std::string(R"(            <module uid="11" type="VST" cname=")") +
         plugin + R"(" uname=")" + name + R"(" cuid=")" + std::to_string(id) +
         R"(" iports="2" oports="2" cports="5" nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="320" y="60" />
            <module uid="12" type="INTERNAL" cname="ASYMGAIN" uname="Gain" cuid="0" iports="1" oports="1" cports="1" nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="320" y="200" />
        </module-list>
        <patch-links>
            <patch-link src_uid="11" spin="0" dest_uid="10" dpin="0" />
            <patch-link src_uid="0" spin="0" dest_uid="11" dpin="0" />
            <patch-link src_uid="12" spin="0" dest_uid="10" dpin="0" />
            <patch-link src_uid="0" spin="1" dest_uid="12" dpin="0" />
        </patch-links>
        <clock-links masterclk="0" />
    </patch>
</KDL-document>
)";
}

}  // namespace kd::test
