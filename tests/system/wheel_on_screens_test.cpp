// The mouse wheel turned over the screens in the real program on a private server, as a hand on a panel
// does: the screens' widgets take no wheel, but the window manager may turn its desktops on it. Whatever
// desktop it shows then, the program's windows over the screens are still there: the strip at the top that
// calls the menu bar down, the live console's strip, the screen selector, a box that was open.
#include <gmock/gmock.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr ModuleKind kCrossFader{"INTERNAL", "CROSSFADER", 0, 16, 8, 1};
constexpr ModuleKind kPeakMeter{"INTERNAL", "PEAKMETER", 0, 8, 8, 0};

SongBuilder WheelSong() {
  SongBuilder song("Wheel");
  song.Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kCrossFader, "Fader", 320, 60, "0")
      .Module(12, kPeakMeter, "Meter", 520, 60, "0")
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 0)
      .Panel("10", 0, 0, 0)
      .Panel("11", 0, 2, 0)
      .Panel("12", 0, 4, 0);
  return song;
}

// What the hand does on a place of the screens before it turns the wheel there.
enum class Gesture { kNone, kClick, kDrag, kRightClick };

struct Place {
  const char* what;
  int x, y;
  Gesture gesture;
};

// The panels along the first row of the screen, each cell 197 x 42 pixels from (49, 3): the tone's knob rack
// over the first two cells, the fader in the third, the meter's display in the fifth.
constexpr Place kPlaces[] = {
    {"a knob, clicked", 113, 42, Gesture::kClick},
    {"a fader, dragged", 551, 38, Gesture::kDrag},
    {"a meter's display, its popup opened and closed", 935, 28, Gesture::kRightClick},
    {"a panel's plate, clicked", 300, 60, Gesture::kClick},
    {"the screen's background", 640, 400, Gesture::kNone},
};

class WheelOnScreensOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    if (HasFatalFailure()) return;
    Prepare(kNullOutputEngine);
    song_ = folder_ / "wheel.kdl";
  }
  // Started on the song; false when the screens never came.
  bool StartOn(const SongBuilder& song) {
    song.Write(song_);
    Start(song_);
    return !WindowAnswerer(server_, program_->Pid())
                .WaitForWindow("^Screen Container$", [&] { return Ended(); })
                .empty();
  }
  void Mouse(const std::vector<std::string>& arguments) { Xdotool(server_, arguments); }
  void Do(const Place& place) {
    const std::string x = std::to_string(place.x), y = std::to_string(place.y);
    Mouse({"mousemove", "--sync", x, y});
    switch (place.gesture) {
      case Gesture::kNone:
        break;
      case Gesture::kClick:
        Mouse({"click", "1"});
        break;
      case Gesture::kDrag:
        Mouse({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step)
          Mouse({"mousemove", "--sync", std::to_string(place.x + 10 * step), y});
        Mouse({"mouseup", "1"});
        break;
      case Gesture::kRightClick: {
        const std::string popup = NewWindowAfter(
            server_, program_->Pid(),
            [&] {
              Mouse({"click", "3"});
            },
            [&] { return Ended(); });
        ASSERT_FALSE(popup.empty()) << "no popup came";
        Mouse({"key", "Escape"});
        ASSERT_TRUE(Gone(popup));
        break;
      }
    }
  }
  // Two notches away from the user and three towards, as a hand turns it back and forth.
  void TurnTheWheel() {
    for (const char* notch : {"4", "4", "5", "5", "5"}) Mouse({"click", notch});
  }
  // The program's windows shown now, once they have stood still for a moment: a popup closed goes away.
  std::set<std::string> Shown() { return VisibleWindows(server_, program_->Pid()); }

  // The pointer back on the screens until the menu bar has gone.
  void SendTheMenuAway() {
    int step = 0;
    ASSERT_TRUE(WaitPatiently([&] {
      Mouse({"mousemove", std::to_string(640 + ++step % 3), "400"});
      return VisibleWindow(server_, program_->Pid(), "^Korvanda - ").empty() || Ended();
    }));
  }

  fs::path song_;
};

// After each gesture and the wheel, the program still shows every window it showed over the screens, and the
// strip at the top brings the menu bar, through which the song is saved.
TEST_F(WheelOnScreensOnPulse, AfterAGestureAndTheWheelTheWindowsOverTheScreensStay) {
  ASSERT_TRUE(StartOn(WheelSong())) << Log();
  std::set<std::string> shown;
  ASSERT_TRUE(WaitPatiently([&] {
    shown = Shown();
    // The container, the strip, the selector and the live console, once the mode's message has gone.
    return shown.size() == 4 || Ended();
  })) << Log();
  Shot("wheel, at the start");
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.what);
    ASSERT_NO_FATAL_FAILURE(Do(place));
    TurnTheWheel();
    EXPECT_TRUE(WaitPatiently([&] { return Shown() == shown || Ended(); }))
        << "shown before:\n"
        << testing::PrintToString(shown) << "\nafter:\n"
        << testing::PrintToString(Shown());
    ASSERT_TRUE(Save(song_)) << Log();
    ASSERT_NO_FATAL_FAILURE(SendTheMenuAway());
  }
  Shot("wheel, after the gestures");
}

// A box open while the wheel turns over the screens stays in front of them, and answers its keys.
TEST_F(WheelOnScreensOnPulse, ABoxOpenWhileTheWheelTurnsStaysAndAnswers) {
  ASSERT_TRUE(StartOn(WheelSong())) << Log();
  const std::string container = VisibleWindow(server_, program_->Pid(), "^Screen Container$");
  ASSERT_TRUE(SendKeys(server_, container, {"ctrl+o"}));
  const std::string box = AwaitWindow("^Select Korvanda document to open\\.\\.\\.$");
  ASSERT_FALSE(box.empty()) << Log();
  Mouse({"mousemove", "--sync", "113", "42"});
  TurnTheWheel();
  Shot("wheel, with the open box");
  EXPECT_TRUE(WindowAnswerer(server_).Shown(box));
  ASSERT_TRUE(SendKeys(server_, box, {"Escape"}));
  ASSERT_TRUE(Gone(box)) << Log();
  EXPECT_TRUE(Save(song_)) << Log();
}

}  // namespace
}  // namespace kd::test
