// The X/Y pads as a musician uses them, in the real program on a private PulseAudio: the test tone through an
// asymmetrical gain and a stereo pan, the pad's X axis assigned on its LCD to the pan and its Y axis to the
// gain's first level, its cursor dragged and clicked and what is heard on the sink's monitor and where the
// cursor stands checked against the pan's sine/cosine law and the gain's fader law; the pan's upper bound set
// from the pad's popup holding the drag, everything back after a save and a load.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kTone = -24.0;  // the test tone's amplitude, dB full scale
constexpr double kPi = 3.14159265358979323846;

constexpr ModuleKind kPadMk1{"INTERNAL", "RMC-XYPAD1", 0, 0, 0, 2};
constexpr ModuleKind kPadMk2{"INTERNAL", "RMC-XYPAD2", 0, 0, 0, 2};
constexpr const char* kOwnPanel = "0";

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t Word(uint32_t uid, uint32_t port) { return uid << 16 | port; }

// The gain's level in dB at a fader position: the lower half of -150 .. 0 dB on the first quarter of
// travel, the next quarter on the second, the top quarter on the upper half.
double FaderDb(double p) {
  const double x = p < 0.25 ? 2.0 * p : p < 0.5 ? p - 0.25 + 0.5 : (p - 0.5) * 0.5 + 0.75;
  return -150.0 + 150.0 * x;
}
double Db(double gain) { return gain > 1e-9 ? 20.0 * std::log10(gain) : -300.0; }

// Both halves of the wave on both outputs, dB full scale.
struct Heard {
  double left_positive, left_negative, right_positive, right_negative;
};

// The tone (10) through the gain (11), whose first level acts on the positive half of the wave, into the pan
// (12) and on to both outputs: with the pan at `pan` (0 left, 1 right) and the first level at `gain1` dB.
Heard Expected(double pan, double gain1) {
  const double left = Db(std::cos(pan * kPi / 2.0)), right = Db(std::sin(pan * kPi / 2.0));
  return {kTone + gain1 + left, kTone + left, kTone + gain1 + right, kTone + right};
}

// A pad's geometry: its place on the screen, the margins and travel of its cursor's centre.
struct Pad {
  int left, top;  // the pad's top-left pixel on the screen
  int margin_x, margin_y, travel_x, travel_y;
  // The pad's pixel of a position of each axis, truncated toward zero.
  int X(double p) const { return margin_x + static_cast<int>(travel_x * p); }
  int Y(double p) const { return margin_y + static_cast<int>(travel_y * p); }
  double P(int x) const { return static_cast<double>(x - margin_x) / travel_x; }
  double Q(int y) const { return static_cast<double>(y - margin_y) / travel_y; }
};

// Screen places: a panel's cell (col, row) of the first screen starts at (49 + 197 col, 3 + 42 row).
constexpr int kCellX = 49, kCellY = 3;
// The Mk1's pad at (11, 29) of its panel, 174 pixels square, margins 9; its LCDs at (36, 6) and (120, 6),
// 61 by 18.
constexpr Pad kMk1{kCellX + 11, kCellY + 29, 9, 9, 156, 156};
constexpr int kMk1XLcdX = kCellX + 36 + 30, kMk1YLcdX = kCellX + 120 + 30, kMk1LcdY = kCellY + 6 + 9;
// The Mk2's pad at (23, 37), 347 by 305, margins 28 and 7; its LCDs at (118, 7) and (202, 7).
constexpr Pad kMk2{kCellX + 23, kCellY + 37, 28, 7, 291, 291};
constexpr int kMk2XLcdX = kCellX + 118 + 30, kMk2YLcdX = kCellX + 202 + 30, kMk2LcdY = kCellY + 7 + 9;

// The picker's keys from its first entry, the program's own ports: the modules follow by name, each with
// its presets port and then its control ports.
const std::vector<std::string> kPickBoostGain1{"Down", "Right", "Down", "Down", "Return"};
const std::vector<std::string> kPickSpreadPan{"Down", "Down", "Right", "Down", "Down", "Return"};

SongBuilder PadSong(const ModuleKind& pad, std::vector<double> pad_state = {}) {
  SongBuilder song("Pad");
  song.Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kGainModule, "Boost", 320, 60)
      .Module(12, kPanModule, "Spread", 520, 60)
      .Module(13, pad, "XY", 120, 200, kOwnPanel)
      .Link(11, 0, 10, 0)
      .Link(12, 0, 11, 0)
      .Link(0, 0, 12, 0)
      .Link(0, 1, 12, 1)
      .Panel("13", 0, 0, 0)
      .State(11, ModuleState({0.0, 0.0}))
      .State(12, ModuleState({0.0}));  // the pan in the middle
  if (!pad_state.empty()) song.State(13, ModuleState(pad_state));
  return song;
}

class XYPadsOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    Prepare(kNullOutputEngine);
    fs::remove(DataFolder() / "dsp_log.xml");
  }

  // Half a second of the sink's monitor: each output's largest positive and negative sample.
  Heard Now() {
    const std::vector<int16_t> taped = TapeSink(PulseRecorder::kRate);
    int high[2] = {0, 0}, low[2] = {0, 0};
    for (size_t i = 0; i + 1 < taped.size(); i += 2) {
      for (int c = 0; c < 2; ++c) {
        high[c] = std::max(high[c], int{taped[i + c]});
        low[c] = std::max(low[c], -int{taped[i + c]});
      }
    }
    const auto db = [](int peak) { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -150.0; };
    heard_ = Heard{db(high[0]), db(low[0]), db(high[1]), db(low[1])};
    return *heard_;
  }
  // Within half a decibel; what lies under the 16-bit tape's floor is heard as nothing.
  bool HearsNow(const Heard& expected) {
    const auto near = [](double heard, double wanted) {
      return wanted < -90.0 ? heard < -90.0 : std::abs(heard - wanted) < 0.5;
    };
    const Heard h = Now();
    return near(h.left_positive, expected.left_positive) && near(h.left_negative, expected.left_negative) &&
           near(h.right_positive, expected.right_positive) && near(h.right_negative, expected.right_negative);
  }
  bool Hearing(const Heard& expected) {
    return WaitPatiently([&] { return HearsNow(expected) || Ended(); }) && !Ended();
  }
  std::string Said(const Heard& expected) const {
    const auto line = [](const char* what, const Heard& h) {
      return std::string(what) + " left +" + std::to_string(h.left_positive) + " -" +
             std::to_string(h.left_negative) + ", right +" + std::to_string(h.right_positive) + " -" +
             std::to_string(h.right_negative) + " dB\n";
    };
    return line("expected", expected) + (heard_ ? line("heard", *heard_) : "heard nothing\n");
  }

  // Where the pad stands on the screen, found from its cursor, which rests at the middle of its travel until
  // the pad is assigned: the panel's own place is the screen's business.
  bool Locate(Pad& pad, int width, int height) {
    const std::optional<std::pair<int, int>> found = WaitFor([&] { return CursorOf(pad, width, height); });
    if (!found) return false;
    pad.left += found->first - pad.X(0.5);
    pad.top += found->second - pad.Y(0.5);
    size_ = {width, height};
    return true;
  }
  std::optional<std::pair<int, int>> WaitFor(
      const std::function<std::optional<std::pair<int, int>>()>& look) {
    std::optional<std::pair<int, int>> found;
    WaitPatiently([&] { return (found = look()) || Ended(); });
    return found;
  }
  // The centre of the red lamp of the cursor within the pad's rectangle, in pad pixels; none when the pad
  // shows no cursor. The lamp's light and shade are red throughout, with no more blue than green (the pink of
  // the panel's title has).
  std::optional<std::pair<int, int>> CursorOf(const Pad& pad, int width, int height) {
    const std::string pixels = WindowPixels(server_, "root", pad.left, pad.top, width, height);
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t at = 3 * (static_cast<size_t>(y) * width + x);
        if (at + 2 >= pixels.size()) return std::nullopt;
        const auto c = [&](size_t n) { return static_cast<int>(static_cast<uint8_t>(pixels[at + n])); };
        if (c(0) > 200 && c(0) - c(1) > 40 && c(2) <= c(1)) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
    }
    if (right < 0) return std::nullopt;
    return std::pair{(left + right) / 2, (top + bottom) / 2};
  }
  // Waits until the cursor stands at that pad pixel.
  bool CursorAt(const Pad& pad, int x, int y) {
    return WaitPatiently([&] {
             cursor_ = CursorOf(pad, size_.first, size_.second);
             return (cursor_ && cursor_->first == x && cursor_->second == y) || Ended();
           }) &&
           !Ended();
  }
  std::string Cursor() const {
    return cursor_
               ? "cursor at " + std::to_string(cursor_->first) + ", " + std::to_string(cursor_->second) + "\n"
               : "no cursor seen\n";
  }

  void Mouse(const std::vector<std::string>& arguments) { Xdotool(server_, arguments); }
  // A press at one pad pixel, moves toward another, the last of them onto it, and the release.
  void Drag(const Pad& pad, int from_x, int from_y, int to_x, int to_y) {
    const auto at = [&](int x, int y) {
      return std::vector<std::string>{std::to_string(pad.left + x), std::to_string(pad.top + y)};
    };
    std::vector<std::string> press{"mousemove", "--sync"};
    for (const std::string& c : at(from_x, from_y)) press.push_back(c);
    press.insert(press.end(), {"mousedown", "1"});
    Mouse(press);
    for (int step = 1; step <= 8; ++step) {
      std::vector<std::string> move{"mousemove"};
      for (const std::string& c :
           at(from_x + (to_x - from_x) * step / 8, from_y + (to_y - from_y) * step / 8))
        move.push_back(c);
      Mouse(move);
    }
    Mouse({"mouseup", "1"});
  }
  void Click(int x, int y, int button = 1) {
    Mouse({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
  }
  // A click that opens the port picker, then the picker's keys; true once the picker has gone.
  bool PickWith(int x, int y, const std::vector<std::string>& keys, const std::string& shot) {
    const std::string picker = NewWindowAfter(
        server_, program_->Pid(), [&] { Click(x, y); }, [&] { return Ended(); });
    if (picker.empty()) return false;
    Shot(shot);
    return SendKeys(server_, picker, keys) &&
           WaitPatiently([&] { return NoWindowShown(server_, program_->Pid(), "^Please select a"); });
  }

  std::optional<Heard> heard_;
  std::optional<std::pair<int, int>> cursor_;
  std::pair<int, int> size_;
};

// The Mk1 pad at the first cell, unassigned: a drag moves nothing. Its X LCD assigns the pan, its Y LCD the
// gain's first level, and the cursor goes where the two ports stand. A drag and a click put the pan and the
// level where the formulas say; the pan's upper bound, set at the cursor from the
// pad's popup, holds a drag farther right. Saved and opened again: the pad's targets, the levels, the
// cursor and the bound come back, and the pad still drives both.
TEST_F(XYPadsOnPulse, TheMk1PadsAxesAssignedOnItsLcdsPanAndLevelTheToneAndComeBackAfterALoad) {
  const fs::path song = folder_ / "pad.kdl";
  PadSong(kPadMk1).Write(song);
  Start(song);
  Pad pad = kMk1;
  const Heard centre = Expected(0.5, 0.0);
  ASSERT_TRUE(Hearing(centre)) << Said(centre) << Log();
  ASSERT_TRUE(Locate(pad, 174, 174)) << Log();
  Shot("xypad1-unassigned");

  // Nothing to drive: the drag moves the cursor and nothing else.
  Drag(pad, 87, 87, 30, 150);
  EXPECT_TRUE(CursorAt(pad, 30, 150)) << Cursor();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(HearsNow(centre)) << Said(centre);

  ASSERT_TRUE(PickWith(kMk1XLcdX, kMk1LcdY, kPickSpreadPan, "xypad1-picker-x")) << Log();
  ASSERT_TRUE(PickWith(kMk1YLcdX, kMk1LcdY, kPickBoostGain1, "xypad1-picker-y")) << Log();
  // The cursor follows the targets: the pan in the middle, the level at 0 dB, the bottom of the travel.
  EXPECT_TRUE(CursorAt(pad, pad.X(0.5), pad.Y(1.0))) << Cursor() << Log();
  Shot("xypad1-assigned");

  // Dragged to a quarter across and three quarters down.
  const int x1 = pad.X(0.25), y1 = pad.Y(0.75);
  const Heard dragged = Expected(pad.P(x1), FaderDb(pad.Q(y1)));
  ASSERT_TRUE(WaitPatiently([&] {
                Drag(pad, pad.X(0.5), pad.Y(1.0), x1, y1);
                return HearsNow(dragged) || HearsNow(dragged) || Ended();
              }) &&
              !Ended())
      << Said(dragged) << Log();
  EXPECT_TRUE(CursorAt(pad, x1, y1)) << Cursor();
  Shot("xypad1-dragged");

  // A click alone puts the cursor and both targets there.
  const int x2 = pad.X(0.75), y2 = pad.Y(0.25);
  const Heard clicked = Expected(pad.P(x2), FaderDb(pad.Q(y2)));
  Click(pad.left + x2, pad.top + y2);
  ASSERT_TRUE(Hearing(clicked)) << Said(clicked) << Log();
  EXPECT_TRUE(CursorAt(pad, x2, y2)) << Cursor();

  // The pad's popup is the pan's: "Set as max value", its second entry, clicked, bounds the pan at the
  // cursor; a drag to the right edge stops the cursor, and the pan, there.
  const std::string popup = NewWindowAfter(
      server_, program_->Pid(), [&] { Click(pad.left + x2, pad.top + y2, 3); }, [&] { return Ended(); });
  ASSERT_FALSE(popup.empty()) << Log();
  Shot("xypad1-popup");
  ClickIn(server_, popup, 60, 31);
  ASSERT_TRUE(WaitPatiently([&] { return !WindowShown(server_, popup) || Ended(); }));
  const int y3 = pad.Y(0.5);
  const Heard bounded = Expected(pad.P(x2), FaderDb(pad.Q(y3)));
  ASSERT_TRUE(WaitPatiently([&] {
                Drag(pad, x2, y2, 174 + 20, y3);
                return HearsNow(bounded) || HearsNow(bounded) || Ended();
              }) &&
              !Ended())
      << Said(bounded) << Log();
  EXPECT_TRUE(CursorAt(pad, x2, y3)) << Cursor();
  Shot("xypad1-bounded");

  ASSERT_TRUE(Save(song)) << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(SavedValues(saved, 13),
              testing::ElementsAre(static_cast<double>(Word(12, 0)), static_cast<double>(Word(11, 0))));
  // The pan as the file shows it: -100 (left) to 100 (right); the level in dB.
  EXPECT_THAT(SavedValues(saved, 12),
              testing::ElementsAre(testing::DoubleNear(pad.P(x2) * 200.0 - 100.0, 0.01)));
  const std::vector<double> gains = SavedValues(saved, 11);
  ASSERT_GE(gains.size(), 2u) << saved;
  EXPECT_NEAR(gains[0], FaderDb(pad.Q(y3)), 0.01);
  EXPECT_DOUBLE_EQ(gains[1], 0.0);
  EXPECT_THAT(saved, testing::ContainsRegex("<user-bounds cpid=\"0\"[^>]*upper=\"50\""));

  // Opened again: heard as left, the cursor where the ports stand, the bound still holding; a drag to the
  // left edge and the top still drives both.
  Stop();
  Start(song);
  ASSERT_TRUE(Hearing(bounded)) << Said(bounded) << Log();
  EXPECT_TRUE(CursorAt(pad, x2, y3)) << Cursor();
  Shot("xypad1-reloaded");
  ASSERT_TRUE(WaitPatiently([&] {
                Drag(pad, x2, y3, 174 + 20, y3);
                return HearsNow(bounded) || Ended();
              }) &&
              !Ended())
      << Said(bounded);
  EXPECT_TRUE(CursorAt(pad, x2, y3)) << Cursor();
  const int x4 = pad.X(0.0), y4 = pad.Y(0.875);
  const Heard left = Expected(0.0, FaderDb(pad.Q(y4)));
  ASSERT_TRUE(WaitPatiently([&] {
                Drag(pad, x2, y3, x4 - 20, y4);
                return HearsNow(left) || HearsNow(left) || Ended();
              }) &&
              !Ended())
      << Said(left) << Log();
  EXPECT_TRUE(CursorAt(pad, x4, y4)) << Cursor();
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// The wheel turned over the pad after a click on it: the pad takes no wheel, and the menu still comes down
// when the pointer rests on the screen's top edge, so that the song can be saved.
// Disabled: after a left click on a panel (the pad, or the plate beside it) and five wheel steps over it,
// the menu no longer comes down at the top edge; it does after the click alone and after the wheel alone.
// Not mended yet.
TEST_F(XYPadsOnPulse, AfterAClickAndTheWheelOnThePadTheMenuStillComesDown) {
  const fs::path song = folder_ / "pad.kdl";
  PadSong(kPadMk1).Write(song);
  Start(song);
  const Heard centre = Expected(0.5, 0.0);
  ASSERT_TRUE(Hearing(centre)) << Said(centre) << Log();
  Pad pad = kMk1;
  ASSERT_TRUE(Locate(pad, 174, 174)) << Log();
  Click(pad.left + pad.X(0.25), pad.top + pad.Y(0.25));
  for (const char* button : {"4", "4", "5", "5", "5"}) Mouse({"click", button});
  EXPECT_TRUE(CursorAt(pad, pad.X(0.25), pad.Y(0.25))) << Cursor();
  EXPECT_TRUE(HearsNow(centre)) << Said(centre);
  EXPECT_TRUE(Save(song)) << Log();
}

}  // namespace
}  // namespace kd::test
