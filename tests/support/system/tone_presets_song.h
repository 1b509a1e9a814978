// The demo's tone with presets and a scene snapshot, which the show tests recall by key and by MIDI.
#pragma once

#include <string>

namespace kd::test {

// The tone with two presets of its own (amplitude and frequency, 444 and 660 Hz; the mute keeps its place),
// a scene snapshot of the tone in the first slot (550 Hz), and keys that recall the two presets (the first
// letter row's columns 3 and 4); then the song's MIDI mappings, when there are any, and further key
// mappings of its main key map.
inline std::string TonePresetsSong(const std::string& midi_mappings, const std::string& more_keys) {
  std::string song =
      R"(<?xml version="1.0" encoding="UTF-8" ?><KDL-document version="1"><file-info><title base64="" />
<author base64="" /><creation date="2026-12-30" /><comments base64="" /></file-info><patch>
<connections inputs="00000000000000000000000000000000" in_offset="0" outputs="11000000000000000000000000000000"
 out_offset="0" /><module-list><module type="MASTER" cname="MASTMUSE" />
<module uid="10" type="INTERNAL" cname="SINTESTGEN1" uname="Tone" cuid="0" iports="0" oports="1" cports="2"
 nports="0" wrapper="" version_hi="0" version_lo="0" exec_weight="0" pmode="0" x="120" y="60" /></module-list>
<patch-links><patch-link src_uid="0" spin="0" dest_uid="10" dpin="0" /><patch-link src_uid="0" spin="1"
 dest_uid="10" dpin="0" /></patch-links><clock-links masterclk="0" /></patch><KD-data-section>
<timecode format="3" offset="3600000" /><monitors count="1"><monitor width="6" height="12" screens="10000000"
 active="0"><module-gui uid="MO" screen="0" x="0" y="0" /><module-gui uid="MI" screen="0" x="0" y="3" />
<module-gui uid="10" screen="0" x="0" y="6" /></monitor></monitors>
<module-configs><module-config uid="10"><module-presets usize="3" pattern="AAA" apid="0" upper="127">
<preset pid="0" name="Low"><pdata value="-24" /><pdata value="444" /></preset>
<preset pid="1" name="High"><pdata value="-24" /><pdata value="660" /></preset>
</module-presets></module-config></module-configs>
<scene-snapshots asid="127"><scene-snapshot name="Middle" sid="0" count="1"><preset uid="10">
<pdata value="-24" /><pdata value="550" /></preset></scene-snapshot></scene-snapshots>
)";
  if (!midi_mappings.empty())
    song += "<MIDI-mappings kbd-lock=\"none\">" + midi_mappings + "</MIDI-mappings>\n";
  song +=
      R"(<keyboard-mappings kbd-type="1" focus-lock="none"><key-map id="0" parent="0" type="0" name="Main">
<key-mapping x="3" y="1" type="4" value="0" uid="10" />
<key-mapping x="4" y="1" type="4" value="1" uid="10" />
)" + more_keys +
      R"(</key-map></keyboard-mappings><control-focus uid="none" /></KD-data-section></KDL-document>
)";
  return song;
}

}  // namespace kd::test
