// The audio monitor on the program's own outputs, in the real program on a private PulseAudio server: laid
// over the song as talk-over above unity gain, the monitored tap replaces what the song plays on every
// output; its group chosen off by a key, the song is heard as it is, and chosen again, the tap comes back.
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kLow = 444.0, kHigh = 550.0;
// The monitor window names the group it plays.
constexpr char kGroupShown[] = "^Audio Monitor : High Tone$";
// Keys of the calibrated first letter row: Q (column 3) sets the monitor's "Monitor Group Selection"
// (global port 1) to no group, W (column 4) to the first group.
constexpr char kOffKey[] = "q", kOnKey[] = "w";
constexpr uint32_t kSelectionPort = 1, kSetValue = 8;

std::string Key(int column, int value) {
  return "<key-mapping x=\"" + std::to_string(column) + "\" y=\"1\" type=\"" + std::to_string(kSetValue) +
         "\" value=\"" + std::to_string(value) + "\" uid=\"none\" cpid=\"" + std::to_string(kSelectionPort) +
         "\" />";
}

// The low tone on the first output, the high one on the second; the monitor group holds the high tone's
// output, selected.
std::string Song() {
  return TwoTonesSong("Monitor", kLow, kHigh)
      .Section(
          "<monitor-groups gid=\"1\"><monitor-group name=\"High Tone\"><monitor-hook-slot uid=\"11\" "
          "mhs=\"0\"/></monitor-group></monitor-groups>")
      .Section(KeyMappings(Key(3, 0) + Key(4, 1)))
      .Text();
}

class MonitorOutput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-monitor-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "song.kdl") << Song();
    EmptyUserFolder();
    CalibrateLetterKeys();
    // Overlay talk-over at +6 dB; the monitor window up where the user left it.
    WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/><MON-MonitorMode uint=\"1\"/>"
        "<MON-OverlayType uint=\"1\"/><MON-Volume real=\"6\"/><GUI-FloatingWindows><GUI-FloatingWindow "
        "fwid=\"11\" xpos=\"640\" ypos=\"520\" visible=\"1\"/></GUI-FloatingWindows>");
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", (folder_ / "song.kdl").string()},
                     folder_ / "program.txt");
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(WaitPatiently([&] {
                  return (!Window("^Screens \\[").empty() && !Window(kGroupShown).empty()) ||
                         program_->Ended();
                }) &&
                !program_->Ended())
        << Log();
  }
  void TearDown() override {
    EndProgram(program_);
    fs::remove_all(folder_);
  }

  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml") +
           program_->Output() +
           (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                              : std::string());
  }
  std::string Window(const char* title) { return VisibleWindow(server_, program_->Pid(), title); }
  // A fresh tape hears these tones on the two outputs; the key is typed again while it does not, as a user
  // presses it again.
  bool Hears(double left, double right, const char* key = nullptr) {
    std::optional<std::pair<double, double>> tone;
    return WaitPatiently([&] {
             if (key) SendKeys(server_, Window("^Screens \\["), {key});
             Tape tape(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
             tone.reset();
             WaitFor([&] { return (tone = tape.Tone()).has_value() || program_->Ended(); });
             return (tone && std::abs(tone->first - left) < 4.0 && std::abs(tone->second - right) < 4.0) ||
                    program_->Ended();
           }) &&
           !program_->Ended();
  }

  PulseServerRig sound_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
  int tapes_ = 0;
};

TEST_F(MonitorOutput, TalkOverReplacesTheSongWithTheTapUntilItsGroupIsChosenOff) {
  // The one-channel tap is heard on both outputs, over the low tone.
  ASSERT_TRUE(Hears(kHigh, kHigh)) << Log();
  ASSERT_TRUE(Hears(kLow, kHigh, kOffKey)) << Log();
  EXPECT_TRUE(WaitPatiently([&] { return !Window("^Audio Monitor : no source selected$").empty(); }));
  ASSERT_TRUE(Hears(kHigh, kHigh, kOnKey)) << Log();
}

}  // namespace
}  // namespace kd::test
