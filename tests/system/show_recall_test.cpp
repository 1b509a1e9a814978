// Recalls during a show in the real program on a private PulseAudio server: keys typed on a private X server
// recall the tone's presets and a scene snapshot while the song plays; what is heard follows, and the song
// saved afterwards holds what was recalled last.
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The tone's frequencies: as the song starts, in its second preset, and in the scene snapshot.
constexpr double kStart = 444.0, kSecondPreset = 660.0, kSnapshot = 550.0;
// The keys, at their calibrated cells of the first letter row: the first preset, the second, the snapshot.
constexpr char kFirstPresetKey[] = "q", kSecondPresetKey[] = "w", kSnapshotKey[] = "e";

// The demo's tone with two presets of its own (amplitude and frequency; the mute keeps its place), a scene
// snapshot of the tone, and the keys that recall them: a preset number picked on the tone's presets port,
// and the snapshot's number set on the global "Scene Snapshots" port (11).
std::string Song() {
  return R"(<?xml version="1.0" encoding="UTF-8" ?><KDL-document version="1"><file-info><title base64="" />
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
<keyboard-mappings kbd-type="1" focus-lock="none"><key-map id="0" parent="0" type="0" name="Main">
<key-mapping x="3" y="1" type="4" value="0" uid="10" />
<key-mapping x="4" y="1" type="4" value="1" uid="10" />
<key-mapping x="5" y="1" type="8" value="0" cpid="11" />
</key-map></keyboard-mappings><control-focus uid="none" /></KD-data-section></KDL-document>
)";
}

class ShowRecallOnPulse : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-recall-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "song.kdl") << Song();
    EmptyUserFolder();
    CalibrateLetterKeys();
    WriteConfiguration("<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", (folder_ / "song.kdl").string()},
                     folder_ / "program.txt");
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(Hearing(kStart)) << Log();
  }
  void TearDown() override {
    if (program_ && program_->Pid() > 0 && !program_->Ended()) {
      kill(program_->Pid(), SIGTERM);
      EXPECT_EQ(program_->Wait(), 0) << program_->Output();
    }
    program_.reset();
    fs::remove_all(folder_);
  }

  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + program_->Output() +
           (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                              : std::string());
  }
  // A fresh recording hears the tone at this frequency; the last one measured is kept for the message.
  bool Hearing(double hertz) {
    return WaitPatiently([&] {
             tape_.reset();
             tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
             heard_.reset();
             WaitFor([&] { return (heard_ = tape_->Tone()).has_value() || program_->Ended(); });
             return (heard_ && std::abs(heard_->first - hertz) < 4.0) || program_->Ended();
           }) &&
           heard_ && std::abs(heard_->first - hertz) < 4.0;
  }
  std::string Heard() const { return heard_ ? std::to_string(heard_->first) + " Hz" : "nothing"; }
  // Types keys into the program's window that has the keyboard (a screen, in edit mode).
  bool Type(const char* keys) {
    return server_.Run({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                        std::to_string(program_->Pid()), "--name", ".", "windowactivate", "--sync", "%1",
                        "key", keys}) == 0;
  }

  PulseServerRig sound_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
  std::optional<Tape> tape_;
  std::optional<std::pair<double, double>> heard_;
  int tapes_ = 0;
};

TEST_F(ShowRecallOnPulse, PresetsAndSnapshotRecalledByKeyAreHeardAndSaved) {
  ASSERT_TRUE(Type(kSnapshotKey));
  EXPECT_TRUE(Hearing(kSnapshot)) << Heard() << Log();
  ASSERT_TRUE(Type(kSecondPresetKey));
  EXPECT_TRUE(Hearing(kSecondPreset)) << Heard() << Log();
  ASSERT_TRUE(Type(kFirstPresetKey));
  EXPECT_TRUE(Hearing(kStart)) << Heard() << Log();
  ASSERT_TRUE(Type(kSecondPresetKey));
  ASSERT_TRUE(Hearing(kSecondPreset)) << Heard() << Log();

  // Saved, the song holds the recalled preset as the tone's state and its current preset.
  const fs::path song = folder_ / "song.kdl";
  const std::string before = ReadFile(song);
  ASSERT_TRUE(Type("ctrl+s"));
  ASSERT_TRUE(WaitPatiently([&] { return ReadFile(song) != before || program_->Ended(); })) << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(saved, testing::HasSubstr("apid=\"1\"")) << saved;
  EXPECT_THAT(saved, testing::ContainsRegex("<full-state>[^/]*<pdata value=\"-24[^\"]*\" */>[^/]*"
                                            "<pdata value=\"660[^\"]*\""))
      << saved;
}

}  // namespace
}  // namespace kd::test
