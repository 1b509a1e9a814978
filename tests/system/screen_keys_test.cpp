// The PC keyboard on the screens, in the real program on a private PulseAudio, once what took the keyboard
// from the screens lets it go: a menu of the menu window opened by its letter and closed with Escape, or left
// by an item that opens no window or only a box, and the keyboard mapper's window closed in the middle of an
// edit. The keys then recall the tone's presets again, as the sink hears.
#include <gmock/gmock.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/tone_presets_song.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// Q recalls the tone's first preset, W its second.
constexpr double kLow = 444.0, kHigh = 660.0;
// In edit mode the main window is hidden: the menu window carries its title and its menu bar.
constexpr char kMenuWindow[] = "^Korvanda - .*song\\.kdl$";
constexpr char kMapper[] = "Keyboard Mapper \\[ press Ctrl\\+Alt\\+K to show / hide \\]$";
// On the mapper's window: a key of the first letter row that no mapping uses (column 8; the picture starts
// at (5, 163), the row's keys at 41 and 20 pixels in, 39 pixels square), and the editor's New.
constexpr int kBlankKeyX = 5 + 20 + 39 * 6 + 19, kBlankKeyY = 163 + 41 + 19;
constexpr int kNewX = 53, kNewY = 137;

class ScreenKeysOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    if (HasFatalFailure()) return;
    CalibrateLetterKeys();
    std::ofstream(folder_ / "song.kdl") << TonePresetsSong("", "");
    ASSERT_NO_FATAL_FAILURE(Start(folder_ / "song.kdl"));
    // The keys play once the song is up: W is typed on the screens until the tone has gone up.
    ASSERT_TRUE(WaitPatiently([&] {
                  if (Ended()) return true;
                  if (!FocusOn(server_, program_->Pid(), "^Screens \\[")) return false;
                  Type("w");
                  return Plays(kHigh);
                }) &&
                !Ended())
        << Log();
  }

  // A key typed where the keyboard is, as a user types it: no window is activated first.
  void Type(const std::string& key) { Xdotool(server_, {"key", "--clearmodifiers", key}); }
  // The tone heard at the frequency, within a few hertz, a second's tape after another.
  bool Plays(double frequency) {
    std::optional<std::pair<double, double>> tone;
    return WaitPatiently([&] {
             tone = ToneOf(TapeSink(size_t{PulseRecorder::kRate} * 2), PulseRecorder::kRate);
             return (tone && std::abs(tone->first - frequency) < 4.0) || Ended();
           }) &&
           !Ended();
  }
  // A menu opened by Alt and its letter: the menu window and its menu come.
  void OpenMenu(const std::string& keys) {
    const std::set<std::string> before = VisibleWindows(server_, program_->Pid());
    Type(keys);
    ASSERT_TRUE(WaitPatiently([&] {
                  size_t fresh = 0;
                  for (const std::string& window : VisibleWindows(server_, program_->Pid()))
                    fresh += before.contains(window) ? 0 : 1;
                  return fresh >= 2 || Ended();
                }) &&
                !Ended())
        << ScreenReport(server_) << Log();
  }
  // The keyboard is back with the program, on a window other than the menu window, which has gone; a key
  // typed there then recalls its preset.
  void ExpectTheKeyPlays(const std::string& key, double frequency) {
    const pid_t pid = program_->Pid();
    WindowAnswerer windows(server_);
    ASSERT_TRUE(WaitPatiently([&] {
      std::string focused = Xdotool(server_, {"getwindowfocus"});
      while (!focused.empty() && std::isspace(static_cast<unsigned char>(focused.back()))) focused.pop_back();
      return NoWindowShown(server_, pid, kMenuWindow) && windows.WindowPid(focused) == pid;
    })) << "the screens never got the keyboard back\n"
        << ScreenReport(server_);
    Type(key);
    EXPECT_TRUE(Plays(frequency)) << key << " recalls nothing\n" << Log();
  }
};

TEST_F(ScreenKeysOnPulse, AMenuClosedFromTheKeyboardGivesTheKeysBackToTheScreens) {
  // Escape closes the Live menu.
  ASSERT_NO_FATAL_FAILURE(OpenMenu("alt+l"));
  Type("Escape");
  ASSERT_NO_FATAL_FAILURE(ExpectTheKeyPlays("q", kLow));
  // "Hide all inactive GUIs" of the Dispatch menu, by its letter, answers with a box: Return ends it.
  ASSERT_NO_FATAL_FAILURE(OpenMenu("alt+d"));
  Type("i");
  ASSERT_TRUE(WindowAnswerer(server_, program_->Pid()).Answer("^Dispatch$", "Return", [&] {
    return Ended();
  })) << Log();
  ASSERT_NO_FATAL_FAILURE(ExpectTheKeyPlays("w", kHigh));
  // Perform, the third item of the Mode menu, opens no window (and hides the Dispatch menu).
  ASSERT_NO_FATAL_FAILURE(OpenMenu("alt+m"));
  Xdotool(server_, {"key", "--delay", "150", "Down", "Down", "Return"});
  ASSERT_NO_FATAL_FAILURE(ExpectTheKeyPlays("q", kLow));
}

TEST_F(ScreenKeysOnPulse, TheMappersWindowClosedInTheMiddleOfAnEditLeavesTheKeysPlaying) {
  Type("ctrl+alt+k");
  const std::string mapper = AwaitWindow(kMapper);
  ASSERT_FALSE(mapper.empty()) << Log();
  ClickIn(server_, mapper, kBlankKeyX, kBlankKeyY);
  ClickIn(server_, mapper, kNewX, kNewY);
  Shot("mapper-editing");
  Type("ctrl+alt+k");
  ASSERT_TRUE(Gone(mapper)) << Log();
  ASSERT_NO_FATAL_FAILURE(ExpectTheKeyPlays("q", kLow));
}

}  // namespace
}  // namespace kd::test
