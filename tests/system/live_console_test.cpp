// The live console as a performer calls it up in the real program on a private PulseAudio server: a fresh
// start shows it pinned along the monitor's bottom edge, where it stays while the pointer moves; Ctrl+Tab
// unpins it and leaves the white strip on the monitor's last two rows; the pointer resting on the strip
// brings the console back, moving over the screens hides it into the strip again, and Ctrl+Tab calls the
// hidden console up pinned. The View menu's other window keys show and hide their windows beside it.
#include <gmock/gmock.h>

#include <array>
#include <filesystem>
#include <string>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace kd::test {
namespace {

// The fixture's display is 1280 x 800: the console is 40 rows high on the bottom edge, its strip 2.
constexpr std::array<int, 4> kConsolePlace{0, 760, 1280, 40};
constexpr std::array<int, 4> kStripPlace{0, 798, 1280, 2};

class LiveConsoleOnPulse : public ModuleShowOnPulse {
 protected:
  bool Pointer(int x, int y) {
    return server_.Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}) == 0;
  }

  // The program's visible window at this place, empty when there is none.
  std::string WindowAt(const std::array<int, 4>& place) {
    for (const std::string& window : VisibleWindows(server_, program_->Pid()))
      if (WindowPlace(server_, window) == place) return window;
    return {};
  }

  // A key pressed and released on the keyboard: it goes to whichever window has the focus.
  bool Key(const std::string& key) { return server_.Run({"xdotool", "key", "--clearmodifiers", key}) == 0; }

  std::string Console() { return VisibleWindow(server_, program_->Pid(), "^Live console$"); }

  bool ConsoleUp() {
    const std::string console = Console();
    return !console.empty() && WindowPlace(server_, console) == kConsolePlace;
  }

  bool InStrip() {
    return NoWindowShown(server_, program_->Pid(), "^Live console$") && !WindowAt(kStripPlace).empty();
  }

  // The strip's two rows as the server shows them: white all across.
  bool StripWhite() {
    const std::string pixels = WindowPixels(server_, WindowAt(kStripPlace), 0, 0, kStripPlace[2], 2);
    return !pixels.empty() && pixels.find_first_not_of('\xff') == std::string::npos;
  }

  std::string Windows() {
    std::string all;
    for (const std::string& window : VisibleWindows(server_, program_->Pid())) {
      const auto p = WindowPlace(server_, window);
      all += window + " " + Xdotool(server_, {"getwindowname", window}) + " " + std::to_string(p[0]) + "," +
             std::to_string(p[1]) + " " + std::to_string(p[2]) + "x" + std::to_string(p[3]) + "\n";
    }
    return all + "focus " + Xdotool(server_, {"getwindowfocus"});
  }

  std::string Screens() { return VisibleWindow(server_, program_->Pid(), "^Screen Container$"); }

  // The program started in edit mode on a song of one tone, once its screens are up.
  void StartOnTheScreens() {
    const std::filesystem::path song = folder_ / "console.kdl";
    SongBuilder("Console")
        .Outputs("1")
        .Module(10, kToneModule, "Tone", 120, 60)
        .Link(0, 0, 10, 0)
        .Panel("10", 0, 0, 0)
        .Write(song);
    Start(song);
    ASSERT_TRUE(WaitReady(*program_)) << Log();
    ASSERT_TRUE(WaitPatiently([&] { return !Screens().empty() || Ended(); }) && !Ended()) << Log();
  }
};

TEST_F(LiveConsoleOnPulse, ComesWithItsKeyHidesIntoItsStripAndComesBackFromIt) {
  StartOnTheScreens();
  if (HasFatalFailure()) return;

  // A fresh start shows the console pinned; the pointer moving over the screens leaves it there.
  ASSERT_TRUE(WaitPatiently([&] { return ConsoleUp() || Ended(); }) && !Ended()) << Windows();
  ASSERT_TRUE(Pointer(640, 300) && Pointer(600, 320) && Pointer(640, 300));
  EXPECT_TRUE(ConsoleUp()) << Windows();
  Shot("live_console_pinned");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The key unpins it, and the console gives way to its white strip.
    ASSERT_TRUE(Key("ctrl+Tab"));
    ASSERT_TRUE(WaitPatiently([&] { return InStrip() || Ended(); }) && !Ended()) << Windows();
    EXPECT_TRUE(WaitPatiently([&] { return StripWhite() || Ended(); })) << Windows();
    if (round == 0) Shot("live_console_strip");

    // Resting on the strip brings the console back; moving over the screens hides it again.
    ASSERT_TRUE(Pointer(640, 799));
    ASSERT_TRUE(WaitPatiently([&] { return ConsoleUp() || Ended(); }) && !Ended()) << Windows();
    int step = 0;
    ASSERT_TRUE(
        WaitPatiently([&] { return Pointer(600 + (++step % 2) * 40, 300) && (InStrip() || Ended()); }) &&
        !Ended())
        << Windows();

    // The key on the hidden console calls it up pinned, wherever the keyboard focus was left.
    ASSERT_TRUE(Key("ctrl+Tab"));
    ASSERT_TRUE(WaitPatiently([&] { return ConsoleUp() || Ended(); }) && !Ended()) << Windows();
    ASSERT_TRUE(Pointer(600, 320) && Pointer(640, 300));
    EXPECT_TRUE(ConsoleUp()) << Windows();
  }
  Stop();
}

// The other windows that the View menu's keys toggle on the screens: each key shows its window, and the
// same key again, sent to whichever window then has the focus, hides it.
TEST_F(LiveConsoleOnPulse, EachViewKeyShowsItsWindowAndHidesItAgain) {
  StartOnTheScreens();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitPatiently([&] { return ConsoleUp() || Ended(); }) && !Ended()) << Windows();
  ASSERT_TRUE(Pointer(640, 300));
  for (const char* key : {"ctrl+k", "ctrl+m", "ctrl+alt+t", "ctrl+r"}) {
    SCOPED_TRACE(key);
    const std::string window = NewWindowAfter(
        server_, program_->Pid(), [&] { Key(key); }, [&] { return Ended(); });
    ASSERT_FALSE(window.empty()) << Windows();
    ASSERT_TRUE(Key(key));
    EXPECT_TRUE(WaitPatiently([&] {
      return !VisibleWindows(server_, program_->Pid()).contains(window) || Ended();
    })) << Windows();
    EXPECT_TRUE(ConsoleUp()) << Windows();
  }
  Stop();
}

}  // namespace
}  // namespace kd::test
