// The windows that a control's popup opens, as a user meets them in the real program on a private
// PulseAudio: the "Parameter info..." window of the gain's knob between the test tone and the left output,
// its value and bounds typed and clicked, applied, taken with OK and dropped with Cancel, heard on the sink's
// monitor at the gain's law and kept in the saved song; the drag sensitivities of the master's tempo display
// set in their own window and measured as the tempo a drag of so many pixels gives. After each window the
// main window answers clicks and keys again.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kTone = -24.0;  // the test tone's amplitude, dB full scale
constexpr int kToneUid = 10, kGainUid = 11, kMuteUid = 12;
constexpr ModuleKind kMuteModule{"INTERNAL", "CAMOMUTE1", 0, 1, 1, 1};

// The tone through the simple gain (volume in dB, 10^(v / 20)) and the mute, off, to the left output,
// straight to the right one; the master's panel at the fifth row, the gain's low enough for its knob to be
// dragged up and down.
SongBuilder GainSong(double volume) {
  SongBuilder song("Dialogs");
  song.Outputs("11")
      .Module(kToneUid, kToneModule, "Tone", 120, 60)
      .Module(kGainUid, kAmpGainModule, "Gain", 320, 60, "0")
      .Module(kMuteUid, kMuteModule, "Mute", 520, 60, "0")
      .Link(kGainUid, 0, kToneUid, 0)
      .Link(kMuteUid, 0, kGainUid, 0)
      .Link(0, 0, kMuteUid, 0)
      .Link(0, 1, kToneUid, 0)
      .Panel(std::to_string(kGainUid), 0, 0, 8)
      .Panel(std::to_string(kMuteUid), 0, 1, 8)
      .Panel("MO", 0, 0, 4)
      .State(kToneUid, ToneState(444.0))
      .State(kGainUid, ModuleState({volume}));
  return song;
}

double Db(int peak) { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -150.0; }

// Screen places: a panel's cell (col, row) of the first screen starts at (49 + 197 col, 3 + 42 row).
constexpr int CellX(int col) { return 49 + 197 * col; }
constexpr int CellY(int row) { return 3 + 42 * row; }
// The gain's knob, its middle at (42, 23) of its cell; the mute's key right of it, at (35, 12) of its cell.
constexpr int kKnobX = CellX(0) + 42, kKnobY = CellY(8) + 23;
constexpr int kMuteX = CellX(1) + 35, kMuteY = CellY(8) + 12;

class PortDialogsOnPulse : public ModuleShowOnPulse {
 protected:
  // Half a second's peaks of the two outputs.
  std::pair<double, double> Now() {
    const std::vector<int16_t> taped = TapeSink(PulseRecorder::kRate);
    int left = 0, right = 0;
    for (size_t i = 0; i + 1 < taped.size(); i += 2) {
      left = std::max(left, std::abs(int{taped[i]}));
      right = std::max(right, std::abs(int{taped[i + 1]}));
    }
    heard_ = {Db(left), Db(right)};
    return heard_;
  }
  // Tapes until the left output is heard at this level (within 0.3 dB; silence as below -90 dB) and the
  // right at the tone's.
  bool Hearing(double left) {
    return WaitPatiently([&] {
             const auto [l, r] = Now();
             const bool heard = left < -90.0 ? l < -90.0 : std::abs(l - left) < 0.3;
             return (heard && std::abs(r - kTone) < 0.3) || Ended();
           }) &&
           !Ended();
  }
  std::string Heard() const {
    return "heard left " + std::to_string(heard_.first) + ", right " + std::to_string(heard_.second) +
           " dB\n";
  }

  void Click(int x, int y, int button = 1) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                 std::to_string(button)});
  }
  // The gain song at -10 dB written and opened; true once the tone is heard through the gain.
  bool Opened(const fs::path& song) {
    GainSong(-10.0).Write(song);
    Start(song);
    return Hearing(kTone - 10.0);
  }
  // A field clicked, emptied and typed into, key by key ("-" is a minus key, not an option of xdotool's).
  void Type(const std::string& window, int x, int y, const std::string& text) {
    ClickIn(server_, window, x, y);
    std::vector<std::string> keys{"ctrl+a"};
    for (const char c : text) keys.push_back(c == '-' ? "minus" : c == '.' ? "period" : std::string(1, c));
    SendKeys(server_, window, keys);
  }
  // A right click on the control at (x, y) and the popup's first item ("Down") or last one ("Up"): the window
  // it opens, empty when none came.
  std::string OpenFromPopup(int x, int y, const std::string& key) {
    const std::string popup = NewWindowAfter(
        server_, program_->Pid(), [&] { Click(x, y, 3); }, [&] { return Ended(); });
    if (popup.empty()) return popup;
    Shot("dialogs-popup");
    modal_ends_ = Count("LEAVING APP-MODAL MODE");
    return NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool(server_, {"key", "--delay", "150", key, "Return"});
        },
        [&] { return Ended(); });
  }

  // Gone, and the program out of its modal mode.
  bool Closed(const std::string& window) {
    const WindowAnswerer windows(server_, program_->Pid());
    return WaitPatiently([&] {
             return (!windows.Shown(window) && Count("LEAVING APP-MODAL MODE") > modal_ends_) || Ended();
           }) &&
           !Ended();
  }
  int Count(const std::string& text) {
    const std::string log = ReadFile(DataFolder() / "error_log.xml");
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  std::pair<double, double> heard_{-150.0, -150.0};
  int modal_ends_ = 0;
};

// The user bounds a saved song holds for a module's first control port, in display units; none when missing.
std::optional<std::pair<double, double>> SavedBounds(const std::string& song, int uid) {
  const size_t config = song.find("<module-config uid=\"" + std::to_string(uid) + "\">");
  const size_t bounds = config == std::string::npos ? config : song.find("<user-bounds cpid=\"0\"", config);
  if (bounds == std::string::npos) return std::nullopt;
  const size_t lower = song.find(" lower=\"", bounds), upper = song.find(" upper=\"", bounds);
  if (lower == std::string::npos || upper == std::string::npos) return std::nullopt;
  return std::pair{std::atof(song.c_str() + lower + 8), std::atof(song.c_str() + upper + 8)};
}

// The "Parameter info..." window of the gain's knob, and the places of its fields and buttons (counted
// from its bottom edge).
class ParameterWindow : public PortDialogsOnPulse {
 protected:
  std::string Open() { return OpenFromPopup(kKnobX, kKnobY, "Down"); }
  // The knob dragged far down or up until the left output is heard at that level.
  bool KnobDraggedTo(bool down, double level) {
    std::vector<int> through;
    for (int d = 4; d <= 120; d += 4) through.push_back(kKnobY + (down ? d : -d));
    return DragKnobUntil(server_, program_->Pid(), "", kKnobX, kKnobY, through,
                         [&] { return Hearing(level); });
  }

  static constexpr int kFieldX = 200, kMinY = -123, kMaxY = -99;
  static constexpr int kValueX = 90, kApplyX = 206, kValueY = -52;
  static constexpr int kOkX = 80, kCancelX = 160, kButtonsY = -16;
};

// The gain at -10 dB: a value typed and applied is heard while the window stays; bounds typed upside down
// come out ordered and OK clamps the typed value into them; the knob then sweeps only the bounds. Cancel, the
// close box and Escape after typing change nothing. Value and bounds are saved, and opened again.
TEST_F(ParameterWindow, TheValueAndBoundsTypedAreHeardOnTheGainAndKeptInTheSong) {
  const fs::path song = folder_ / "gain.kdl";
  ASSERT_TRUE(Opened(song)) << Heard() << Log();

  std::string window = Open();
  ASSERT_FALSE(window.empty()) << Log();
  EXPECT_EQ(Xdotool(server_, {"getwindowname", window}), "Gain\n");
  Shot("dialogs-info");
  Type(window, kValueX, kValueY, "-20");
  ClickIn(server_, window, kApplyX, kValueY);
  EXPECT_TRUE(Hearing(kTone - 20.0)) << Heard() << Log();
  Type(window, kFieldX, kMinY, "-12");
  Type(window, kFieldX, kMaxY, "-30");
  Type(window, kValueX, kValueY, "-3");
  Shot("dialogs-info-typed");
  ClickIn(server_, window, kOkX, kButtonsY);
  ASSERT_TRUE(Closed(window)) << Log();
  EXPECT_TRUE(Hearing(kTone - 12.0)) << Heard() << Log();
  // Clicks reach the panel again; the knob stops at the lower bound.
  ASSERT_TRUE(KnobDraggedTo(true, kTone - 30.0)) << Heard() << Log();

  window = Open();
  ASSERT_FALSE(window.empty()) << Log();
  Type(window, kValueX, kValueY, "-15");
  Type(window, kFieldX, kMinY, "-100");
  ClickIn(server_, window, kCancelX, kButtonsY);
  ASSERT_TRUE(Closed(window)) << Log();
  // Keys reach the main window again: the song is saved with ctrl+s.
  ASSERT_TRUE(Save(song)) << Log();
  std::string saved = ReadFile(song);
  ASSERT_EQ(SavedValues(saved, kGainUid).size(), 1u) << saved;
  EXPECT_NEAR(SavedValues(saved, kGainUid)[0], -30.0, 1e-3);
  std::optional<std::pair<double, double>> bounds = SavedBounds(saved, kGainUid);
  ASSERT_TRUE(bounds) << saved;
  EXPECT_NEAR(bounds->first, -30.0, 1e-3);
  EXPECT_NEAR(bounds->second, -12.0, 1e-3);
  EXPECT_TRUE(Hearing(kTone - 30.0)) << Heard() << Log();

  Stop();
  Start(song);
  ASSERT_TRUE(Hearing(kTone - 30.0)) << Heard() << Log();
  // Typed into and closed with the window's close box (the window manager's alt+F4), then with Escape.
  for (const char* close : {"alt+F4", "Escape"}) {
    SCOPED_TRACE(close);
    window = Open();
    ASSERT_FALSE(window.empty()) << Log();
    Shot("dialogs-info-reopened");
    Type(window, kFieldX, kMaxY, "0");
    Type(window, kValueX, kValueY, "0");
    SendKeys(server_, window, {close});
    ASSERT_TRUE(Closed(window)) << Log();
  }
  // The upper bound read back from the song stops the knob.
  EXPECT_TRUE(KnobDraggedTo(false, kTone - 12.0)) << Heard() << Log();
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// The mute's switch in the same window: its drop-down set to "true" by mouse and keys and applied silences
// the left output, "false" and OK brings it back, "true" and Cancel changes nothing; saved so.
TEST_F(ParameterWindow, TheMutesSwitchIsSetFromItsDropDown) {
  const fs::path song = folder_ / "mute.kdl";
  ASSERT_TRUE(Opened(song)) << Heard() << Log();
  const auto choose = [&](const std::string& window, const char* key) {
    ClickIn(server_, window, kValueX, kValueY);
    Xdotool(server_, {"key", "--delay", "150", key, "Return"});
  };

  std::string window = OpenFromPopup(kMuteX, kMuteY, "Down");
  ASSERT_FALSE(window.empty()) << Log();
  choose(window, "Up");
  Shot("dialogs-info-switch");
  ClickIn(server_, window, kApplyX, kValueY);
  EXPECT_TRUE(Hearing(-150.0)) << Heard() << Log();
  choose(window, "Down");
  ClickIn(server_, window, kOkX, kButtonsY);
  ASSERT_TRUE(Closed(window)) << Log();
  EXPECT_TRUE(Hearing(kTone - 10.0)) << Heard() << Log();

  window = OpenFromPopup(kMuteX, kMuteY, "Down");
  ASSERT_FALSE(window.empty()) << Log();
  choose(window, "Up");
  ClickIn(server_, window, kCancelX, kButtonsY);
  ASSERT_TRUE(Closed(window)) << Log();
  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_EQ(SavedValues(ReadFile(song), kMuteUid), std::vector<double>{0.0});
  EXPECT_TRUE(Hearing(kTone - 10.0)) << Heard() << Log();
}

// The master's saved tempo, in beats a minute; 0 when the song holds none.
double SavedTempo(const std::string& song) {
  const size_t clock = song.find("<clock-state");
  const size_t tempo = clock == std::string::npos ? clock : song.find(" tempo=\"", clock);
  return tempo == std::string::npos ? 0.0 : std::atof(song.c_str() + tempo + 8);
}

// The master's tempo display, 45 by 24 pixels around (437, 228) with the master's panel at the fifth row.
constexpr int kTempoX = 437, kTempoY = CellY(4) + 57;

// Dragged up `pixels` (down when negative) and let go, the display's sensitivity times that added to the
// tempo: the song saved until it holds the tempo that the drag gives from `from`. True when it did.
class TempoDrags : public PortDialogsOnPulse {
 protected:
  bool Dragged(const fs::path& song, int pixels, double from, double sensitivity) {
    const double expected = from + pixels * sensitivity;
    std::vector<int> through;
    const int step = pixels > 0 ? 2 : -2;
    for (int moved = step; std::abs(moved) <= std::abs(pixels); moved += step)
      through.push_back(kTempoY - moved);
    const auto shown = [&] { return WindowPixels(server_, "root", kTempoX - 22, kTempoY - 12, 45, 24); };
    const std::string before = shown();
    // One drag, made again only when the display never changed: a drag whose moves a loaded machine
    // delivered before the press is lost.
    if (!WaitPatiently([&] {
          return (DragKnob(server_, program_->Pid(), "", kTempoX, kTempoY, through) &&
                  WaitPatiently([&] { return shown() != before || Ended(); })) ||
                 Ended();
        }) ||
        Ended())
      return false;
    // The display posts to the clock's port, which the next block takes.
    WaitPatiently([&] {
      tempo_ = Save(song) ? SavedTempo(ReadFile(song)) : 0.0;
      return std::abs(tempo_ - expected) < 1e-3 || Ended();
    });
    return std::abs(tempo_ - expected) < 1e-3;
  }
  // The sensitivity window opened from the display's popup, its last item.
  std::string OpenSensitivities() { return OpenFromPopup(kTempoX, kTempoY, "Up"); }
  // Both fields typed into.
  void TypeBoth(const std::string& window, const std::string& drag, const std::string& shift_drag) {
    Type(window, kFieldX, kDragFieldY, drag);
    Type(window, kFieldX, kShiftFieldY, shift_drag);
  }

  // The window's places: the fields right of their range texts, OK and Cancel in the row at the bottom.
  // (The fields and Cancel counted from the right edge, the buttons from the bottom.)
  static constexpr int kFieldX = -48, kDragFieldY = 39, kShiftFieldY = 84;
  static constexpr int kOkX = -131, kCancelX = -45, kButtonsFromBottom = 15;
  double tempo_ = 0.0;
};

// The tempo display's two sensitivities set in their window, opened from its popup: OK takes them, a drag
// of 20 pixels then adds 20 times the drag sensitivity, or with Shift held the Shift+drag one; Cancel after
// typing, or the close box, leaves them; they are saved with the panel and dragged the same once the song is
// opened again.
TEST_F(TempoDrags, TheSensitivitiesSetInTheirWindowAreTheTemposDragAndKeptInTheSong) {
  const fs::path song = folder_ / "tempo.kdl";
  ASSERT_TRUE(Opened(song)) << Heard() << Log();
  // The defaults: one beat a minute a pixel.
  ASSERT_TRUE(Dragged(song, 20, 120.0, 1.0)) << tempo_ << Log();

  std::string window = OpenSensitivities();
  ASSERT_FALSE(window.empty()) << Log();
  Shot("dialogs-sensitivity");
  EXPECT_EQ(Xdotool(server_, {"getwindowname", window}), "Tempo\n");
  TypeBoth(window, "0.5", "2");
  ClickIn(server_, window, kOkX, -kButtonsFromBottom);
  ASSERT_TRUE(Closed(window)) << Log();
  ASSERT_TRUE(Dragged(song, 20, 140.0, 0.5)) << tempo_ << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(saved, testing::HasSubstr("lms=\"0.5\" sds=\"2\""));

  // Typed into and cancelled: nothing changes.
  window = OpenSensitivities();
  ASSERT_FALSE(window.empty()) << Log();
  TypeBoth(window, "5", "50");
  ClickIn(server_, window, kCancelX, -kButtonsFromBottom);
  ASSERT_TRUE(Closed(window)) << Log();
  ASSERT_TRUE(Dragged(song, 20, 150.0, 0.5)) << tempo_ << Log();
  // And closed with the window's close box (the window manager's alt+F4).
  window = OpenSensitivities();
  ASSERT_FALSE(window.empty()) << Log();
  TypeBoth(window, "5", "50");
  SendKeys(server_, window, {"alt+F4"});
  ASSERT_TRUE(Closed(window)) << Log();
  ASSERT_TRUE(Dragged(song, -20, 160.0, 0.5)) << tempo_ << Log();

  // Shift held: the Shift+drag sensitivity.
  Xdotool(server_, {"keydown", "shift"});
  const bool shifted = Dragged(song, 20, 150.0, 2.0);
  Xdotool(server_, {"keyup", "shift"});
  EXPECT_TRUE(shifted) << tempo_ << Log();

  Stop();
  Start(song);
  ASSERT_TRUE(Hearing(kTone - 10.0)) << Heard() << Log();
  EXPECT_TRUE(Dragged(song, 20, 190.0, 0.5)) << tempo_ << Log();
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

}  // namespace
}  // namespace kd::test
