// Playing a song in the real program on a private PulseAudio server: keys typed on a private X server recall
// the tone's presets and a scene snapshot, and what is heard follows, as the song saved afterwards does; a
// knob dragged with the mouse is heard, and a live-set switch and back brings the song back as its file
// holds it.
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/tone_presets_song.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// The tone's frequencies: as the song starts, in its second preset, and in the scene snapshot.
constexpr double kStart = 444.0, kSecondPreset = 660.0, kSnapshot = 550.0;
// The keys, at their calibrated cells of the first letter row: the first preset, the second, the snapshot.
constexpr char kFirstPresetKey[] = "q", kSecondPresetKey[] = "w", kSnapshotKey[] = "e";

// The tone's song with the keys that recall its presets and its snapshot: a preset number picked on the
// tone's presets port, and the snapshot's number set on the global "Scene Snapshots" port (11).
std::string Song() {
  return TonePresetsSong("", "<key-mapping x=\"5\" y=\"1\" type=\"8\" value=\"0\" cpid=\"11\" />\n");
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
  }
  // Starts the program on the file, powered and in edit mode, and waits for the tone as the song starts.
  void Start(const fs::path& file) {
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", file.string()},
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
  // A fresh recording hears the tone at this frequency; the last one measured is kept for the message. The
  // step, if any, is taken before every recording.
  bool Hearing(double hertz, const std::function<void()>& step = {}) {
    return HearingOne([&](double heard) { return std::abs(heard - hertz) < 4.0; }, step);
  }
  bool HearingOne(const std::function<bool(double)>& fits, const std::function<void()>& step = {}) {
    return WaitPatiently([&] {
             if (step) step();
             return HeardOnce(fits) || program_->Ended();
           }) &&
           heard_ && fits(heard_->first);
  }
  // One fresh recording, and whether it hears a tone that fits.
  bool HeardOnce(const std::function<bool(double)>& fits) {
    tape_.reset();
    tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
    heard_.reset();
    WaitFor([&] { return (heard_ = tape_->Tone()).has_value() || program_->Ended(); });
    return heard_ && fits(heard_->first);
  }
  // A recall's key, typed again until its tone is heard: a key typed while the song still starts up may
  // come before its mappings listen, and typing a recall again recalls the same.
  bool Recalled(const char* key, double hertz) {
    return Hearing(hertz, [&] { Type(key); });
  }
  // The song's file name is in the main window's caption, before the set's.
  bool Current(const std::string& song) const {
    const std::string caption = " - " + song + " (show.kds)";
    return WaitPatiently([&] {
             return server_.Run({"sh", "-c",
                                 "xdotool search --all --pid " + std::to_string(program_->Pid()) +
                                     " --name . getwindowname %@ 2>/dev/null | grep -qF '" + caption +
                                     "'"}) == 0 ||
                    const_cast<Program&>(*program_).Ended();
           }) &&
           !const_cast<Program&>(*program_).Ended();
  }
  // How many loads have installed the set's mappings so far.
  size_t Installed() const {
    const std::string log = ReadFile(DataFolder() / "error_log.xml");
    const std::string line = "[OK] UNIFIED LIVESET MAPPINGS INSTALLED SUCCESSFULLY";
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }
  std::string Heard() const { return heard_ ? std::to_string(heard_->first) + " Hz" : "nothing"; }
  // Types keys into the program's window that takes the keyboard (a screen, in edit mode).
  bool Type(const char* keys) { return kd::test::TypeInto(server_, program_->Pid(), ".", {keys}); }

  PulseServerRig sound_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
  std::optional<Tape> tape_;
  std::optional<std::pair<double, double>> heard_;
  int tapes_ = 0;
};

TEST_F(ShowRecallOnPulse, PresetsAndSnapshotRecalledByKeyAreHeardAndSaved) {
  ASSERT_NO_FATAL_FAILURE(Start(folder_ / "song.kdl"));
  EXPECT_TRUE(Recalled(kSnapshotKey, kSnapshot)) << Heard() << Log();
  EXPECT_TRUE(Recalled(kSecondPresetKey, kSecondPreset)) << Heard() << Log();
  EXPECT_TRUE(Recalled(kFirstPresetKey, kStart)) << Heard() << Log();
  ASSERT_TRUE(Recalled(kSecondPresetKey, kSecondPreset)) << Heard() << Log();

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

// The set's keys step through two copies of the demo; the tone's frequency knob dragged upwards is
// heard, and a switch closes the song without a question: coming back, the song is as its file holds it.
TEST_F(ShowRecallOnPulse, AKnobTurnedDuringTheSongIsHeardAndASwitchDropsIt) {
  for (const char* song : {"one.kdl", "two.kdl"})
    fs::copy_file(ExamplesFolder() / "demo.kdl", folder_ / song);
  const std::string before = ReadFile(folder_ / "one.kdl");
  std::ofstream(folder_ / "show.kds")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
      << LiveFile(folder_ / "one.kdl") << LiveFile(folder_ / "two.kdl")
      << "</live-files><mappings mode=\"0\"><MIDI-mappings/><keyboard-mappings>"
      << "<key-mapping x=\"3\" y=\"1\" type=\"9\" value=\"1\" cpid=\"22\"/>"
      << "<key-mapping x=\"4\" y=\"1\" type=\"10\" value=\"1\" cpid=\"22\"/>"
      << "</keyboard-mappings></mappings></KDS-document>";
  ASSERT_NO_FATAL_FAILURE(Start(folder_ / "show.kds"));
  ASSERT_TRUE(Current("one.kdl")) << Log();

  // The tone's panel is the third on the first screen: its frequency knob is the second of its row.
  // A drag that a loaded machine lost is made again, as a user would.
  const auto higher = [](double heard) { return heard > kStart + 4.0; };
  EXPECT_TRUE(DragKnobUntil(server_, program_->Pid(), "", 161, 294, {284, 264, 244},
                            [&] { return HeardOnce(higher) || program_->Ended(); }) &&
              heard_ && higher(heard_->first))
      << Heard() << Log();

  ASSERT_TRUE(Type(kFirstPresetKey));
  // Keys typed before a switch has installed the set's mappings again are not heard: the second load
  // listens once it has logged them and the song sounds.
  ASSERT_TRUE(Current("two.kdl")) << Log();
  ASSERT_TRUE(Hearing(kStart)) << Heard() << Log();
  ASSERT_TRUE(WaitPatiently([&] { return Installed() >= 2 || program_->Ended(); }) && Installed() >= 2)
      << Log();
  ASSERT_TRUE(Type(kSecondPresetKey));
  ASSERT_TRUE(Current("one.kdl")) << Log();
  EXPECT_TRUE(Hearing(kStart)) << Heard() << Log();
  EXPECT_EQ(ReadFile(folder_ / "one.kdl"), before);
}

}  // namespace
}  // namespace kd::test
