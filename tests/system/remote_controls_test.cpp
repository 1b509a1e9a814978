// The remote controls and the screen's tools as a musician uses them, in the real program on a private
// PulseAudio: the four knobs, the switch and the two faders assigned to the gain between the test tone and
// the master's left output, operated with the mouse and heard on the sink's monitor at the levels the gain's
// law gives, their assignments kept in the saved song; the automation LFO's rate, range and waveform heard as
// the gain's modulation; a label's text typed, shown, saved and opened again.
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

constexpr double kTone = -24.0;     // the test tone's amplitude, dB full scale
constexpr double kSilent = -150.0;  // what the tape gives for no sound at all

constexpr ModuleKind kKnobs{"INTERNAL", "RMC-KNOB4", 0, 0, 0, 4};
constexpr ModuleKind kSwitch{"INTERNAL", "RMC-SWITCH1", 0, 0, 0, 1};
constexpr ModuleKind kFaders{"INTERNAL", "RMC-FADER2", 0, 0, 0, 2};
constexpr ModuleKind kLfo{"INTERNAL", "RBC-LFO", 0, 0, 0, 8};
constexpr ModuleKind kLabel{"INTERNAL", "LABELX2", 0, 0, 0, 0};
constexpr const char* kOwnPanel = "0";

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t Word(uint32_t uid, uint32_t port) { return uid << 16 | port; }

// The asymmetrical gain (uid 11) between the tone and the left output, the tone straight to the right one.
SongBuilder GainSong(double gain1, double gain2) {
  SongBuilder song("Remotes");
  song.Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kGainModule, "Boost", 320, 60)
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 10, 0)
      .State(11, ModuleState({gain1, gain2}));
  return song;
}

double Db(int peak) { return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : kSilent; }

// The peaks of the left output's two halves of the wave, window by window of the tape.
struct Window {
  double positive, negative;  // dB full scale
};
std::vector<Window> LeftWindows(const std::vector<int16_t>& taped, size_t frames) {
  std::vector<Window> windows;
  for (size_t start = 0; (start + frames) * 2 <= taped.size(); start += frames) {
    int high = 0, low = 0;
    for (size_t i = start; i < start + frames; ++i) {
      high = std::max(high, int{taped[2 * i]});
      low = std::max(low, -int{taped[2 * i]});
    }
    windows.push_back({Db(high), Db(low)});
  }
  return windows;
}

// The LFO's trajectories: phase p in [0, 1) to the waveform's value in [-1, 1].
double Wave(int waveform, double p) {
  const double pi = std::acos(-1.0);
  switch (waveform) {
    case 0:
      return std::sin(2.0 * pi * p);
    case 1:
      return p < 0.25 ? 4.0 * p : p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0;
    case 2:
      return p < 0.5 ? 1.0 : -1.0;
    case 3:
      return -1.0 + 2.0 * p;
    default:
      return 1.0 - 2.0 * p;
  }
}

struct Modulation {
  const char* name;
  int waveform;
  double rate, range, centre;  // Hz, percent, percent
};

// The gain's first level as the LFO puts it at phase p: the position centre + range/2 · wave, limited to
// the port's control range 0 to 1, is a fader position, which the fader law turns into -150 to 0 dB: the
// first quarter of travel spans the lower half of the decibels, the second the next quarter, the upper half
// the top quarter.
double ModulatedGain(const Modulation& m, double p) {
  const double y = std::clamp(m.centre * 0.01 + m.range * 0.005 * Wave(m.waveform, p), 0.0, 1.0);
  const double x = y < 0.25 ? 2.0 * y : y < 0.5 ? y - 0.25 + 0.5 : (y - 0.5) * 0.5 + 0.75;
  return -150.0 + 150.0 * x;
}

// The share of 10 ms windows of the left output's positive half heard within 0.75 dB of the modulation's
// level, at the phase that fits best: the window's peak is the highest level the window passes.
double FitOf(const std::vector<int16_t>& taped, const Modulation& m) {
  constexpr size_t kFrames = PulseRecorder::kRate / 100;
  const std::vector<Window> windows = LeftWindows(taped, kFrames);
  if (windows.empty()) return 0.0;
  double best = 0.0;
  for (int step = 0; step < 200; ++step) {
    const double offset = step / 200.0;
    size_t fitting = 0;
    for (size_t w = 0; w < windows.size(); ++w) {
      double expected = -1000.0;
      for (int k = 0; k <= 10; ++k) {
        const double t = (w + k / 10.0) * kFrames / static_cast<double>(PulseRecorder::kRate);
        const double p = m.rate * t + offset;
        expected = std::max(expected, kTone + ModulatedGain(m, p - std::floor(p)));
      }
      if (std::abs(windows[w].positive - expected) < 0.75) ++fitting;
    }
    best = std::max(best, static_cast<double>(fitting) / windows.size());
  }
  return best;
}

// The left output's positive peaks, every 50 ms of the tape, for a failure's message.
std::string TraceOf(const std::vector<int16_t>& taped) {
  std::string trace;
  const std::vector<Window> windows = LeftWindows(taped, PulseRecorder::kRate / 20);
  for (const Window& w : windows) trace += std::to_string(static_cast<int>(std::lround(w.positive))) + " ";
  return trace;
}

class RemoteControlsOnPulse : public ModuleShowOnPulse {
 protected:
  // `seconds` of the sink's monitor.
  std::vector<int16_t> Tape(double seconds) {
    PulseRecorder recorder("c.monitor", 60, 2);
    const size_t wanted = static_cast<size_t>(seconds * PulseRecorder::kRate) * 2;
    WaitPatiently([&] { return recorder.Taped().size() >= wanted || Ended(); });
    recorder.Finish();
    std::vector<int16_t> taped = recorder.Taped();
    taped.resize(std::min(taped.size(), wanted));
    return taped;
  }
  // Half a second's peaks: the left output's two halves and the right output's positive one.
  struct Peaks {
    double left_positive, left_negative, right;
  };
  Peaks Now() {
    const std::vector<int16_t> taped = Tape(0.5);
    int high = 0, low = 0, right = 0;
    for (size_t i = 0; i + 1 < taped.size(); i += 2) {
      high = std::max(high, int{taped[i]});
      low = std::max(low, -int{taped[i]});
      right = std::max(right, int{taped[i + 1]});
    }
    heard_ = Peaks{Db(high), Db(low), Db(right)};
    return *heard_;
  }
  // Tapes until the left output's halves are heard at these levels and the right output at the tone's.
  bool Hearing(double positive, double negative) {
    return WaitPatiently([&] { return HearsNow(positive, negative) || Ended(); }) && !Ended();
  }
  bool HearsNow(double positive, double negative) {
    const auto near = [](double heard, double expected) {
      return expected < -90.0 ? heard < -90.0 : std::abs(heard - expected) < 0.5;
    };
    const Peaks peaks = Now();
    return near(peaks.left_positive, positive) && near(peaks.left_negative, negative) &&
           near(peaks.right, kTone);
  }
  std::string Heard() const {
    if (!heard_) return "heard nothing\n";
    return "heard left +" + std::to_string(heard_->left_positive) + " -" +
           std::to_string(heard_->left_negative) + ", right " + std::to_string(heard_->right) + " dB\n";
  }

  // Writes and opens the song, true once the tone is heard through the gains at -6 dB.
  bool Opened(const SongBuilder& song, const fs::path& file) {
    song.Write(file);
    Start(file);
    return Hearing(kTone - 6.0, kTone - 6.0);
  }

  void Click(int x, int y, int button = 1) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                 std::to_string(button)});
  }
  // A click that opens the port picker, and the picker's keys; true once the picker has gone.
  bool PickWith(int x, int y, const std::vector<std::string>& keys) {
    const std::string picker = NewWindowAfter(
        server_, program_->Pid(), [&] { Click(x, y); }, [&] { return Ended(); });
    if (picker.empty()) return false;
    Shot("remotes-picker");
    return SendKeys(server_, picker, keys) &&
           WaitPatiently([&] { return NoWindowShown(server_, program_->Pid(), "^Please select a"); });
  }

  // Tapes until the left output follows the modulation, at whatever phase; `Swing()` tells the last tape.
  bool Swinging(const Modulation& m) {
    return WaitPatiently([&] { return (fit_ = FitOf(swing_ = Tape(2.5), m)) > 0.85 || Ended(); }) && !Ended();
  }
  std::string Swing() const { return "fit " + std::to_string(fit_) + "\n" + TraceOf(swing_); }

  std::optional<Peaks> heard_;
  double fit_ = 0.0;
  std::vector<int16_t> swing_;
};

// The gains at -6 dB and `kind` as module 12 on its own panel at the first cell.
SongBuilder WithPanel(const ModuleKind& kind, const char* name) {
  return GainSong(-6.0, -6.0).Module(12, kind, name, 120, 200, kOwnPanel).Panel("12", 0, 0, 0);
}

// Screen places: a panel's cell (col, row) of the first screen starts at (49 + 197 col, 3 + 42 row).
constexpr int CellX(int col) { return 49 + 197 * col; }
constexpr int CellY(int row) { return 3 + 42 * row; }

std::vector<int> Steps(int from, int to) {
  std::vector<int> through;
  for (int y = from; from < to ? y <= to : y >= to; y += from < to ? 4 : -4) through.push_back(y);
  return through;
}

// The four knobs at the first cell, the switch right of them. The knobs' second column is assigned in the
// picker to the gain's first level and turned down; the switch, which holds the second level, puts it at the
// port's upper bound (0 dB) and then at its lower one (nothing); both kept through a save and a load.
TEST_F(RemoteControlsOnPulse, TheFourKnobsAndTheSwitchOperateTheirGainAndKeepTheirTargets) {
  const fs::path song = folder_ / "knobs.kdl";
  GainSong(-6.0, -6.0)
      .Module(12, kKnobs, "Knobs", 120, 200, kOwnPanel)
      .Module(13, kSwitch, "Switch", 320, 200, kOwnPanel)
      .Panel("12", 0, 0, 0)
      .Panel("13", 0, 2, 0)
      .State(13, ModuleState({static_cast<double>(Word(11, 1))}))
      .Write(song);
  Start(song);
  ASSERT_TRUE(Hearing(kTone - 6.0, kTone - 6.0)) << Heard() << Log();
  Shot("remotes-knobs-unassigned");

  // The second column's assign key at (108, 50) of the panel, its knob at (152, 49).
  const int assign_x = CellX(0) + 118, assign_y = CellY(0) + 60;
  const int knob_x = CellX(0) + 164, knob_y = CellY(0) + 61;
  ASSERT_TRUE(PickWith(assign_x, assign_y, {"Right", "G", "a", "i", "n", "space", "1", "Return"})) << Log();
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", knob_x, knob_y, Steps(knob_y + 4, knob_y + 24),
                            [&] { return Now().left_positive < kTone - 12.0; }))
      << Heard() << Log();
  Shot("remotes-knobs-turned");

  // The switch's key at (138, 5) of its panel: on gives the port's upper bound, off its lower one.
  const int switch_x = CellX(2) + 154, switch_y = CellY(0) + 21;
  Click(switch_x, switch_y);
  ASSERT_TRUE(WaitPatiently([&] { return std::abs(Now().left_negative - kTone) < 0.5 || Ended(); }))
      << Heard() << Log();
  Shot("remotes-switch-on");
  Click(switch_x, switch_y);
  ASSERT_TRUE(WaitPatiently([&] { return Now().left_negative < -90.0 || Ended(); })) << Heard() << Log();
  Shot("remotes-switch-off");

  ASSERT_TRUE(Save(song)) << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(SavedValues(saved, 12),
              testing::ElementsAre(kNone, static_cast<double>(Word(11, 0)), kNone, kNone));
  EXPECT_THAT(SavedValues(saved, 13), testing::ElementsAre(static_cast<double>(Word(11, 1))));
  const std::vector<double> gains = SavedValues(saved, 11);
  ASSERT_GE(gains.size(), 2u) << saved;
  EXPECT_LT(gains[0], -12.0);
  EXPECT_DOUBLE_EQ(gains[1], -150.0);
  EXPECT_TRUE(Hearing(kTone + gains[0], kSilent)) << Heard() << gains[0];

  // Opened again: the knob turns the gain back up, the switch puts the second level at 0 dB again.
  Stop();
  Start(song);
  ASSERT_TRUE(Hearing(kTone + gains[0], kSilent)) << Heard() << Log();
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", knob_x, knob_y, Steps(knob_y - 4, knob_y - 24),
                            [&] { return Now().left_positive > kTone + gains[0] + 3.0; }))
      << Heard() << Log();
  Click(switch_x, switch_y);
  ASSERT_TRUE(WaitPatiently([&] { return std::abs(Now().left_negative - kTone) < 0.5 || Ended(); }))
      << Heard() << Log();
  Shot("remotes-knobs-reloaded");
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// The faders' panel at the first cell: the plate above the second fader assigns it, in the picker, which
// lists the global ports first, to the gain's second level; dragged down, the fader turns the negative half
// down and its value label follows; the assignment is kept through a save and a load.
TEST_F(RemoteControlsOnPulse, TheSecondFaderAssignedFromItsPlateTurnsItsGainAndKeepsItsTarget) {
  const fs::path song = folder_ / "faders.kdl";
  const SongBuilder faders = WithPanel(kFaders, "Faders");
  ASSERT_TRUE(Opened(faders, song)) << Heard() << Log();
  Shot("remotes-faders-unassigned");

  // The plate of the second fader spans (109, 10) to (166, 32) of the panel; under the "Korvanda" root come
  // the gain, its presets port and its two levels.
  ASSERT_TRUE(PickWith(CellX(0) + 137, CellY(0) + 21, {"Down", "Right", "Down", "Down", "Down", "Return"}))
      << Log();
  const int fader_x = CellX(0) + 109 + 28, fader_y = CellY(0) + 100;
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", fader_x, fader_y, Steps(fader_y + 4, fader_y + 40),
                            [&] { return Now().left_negative < kTone - 12.0; }))
      << Heard() << Log();
  Shot("remotes-faders-dragged");

  ASSERT_TRUE(Save(song)) << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(SavedValues(saved, 12), testing::ElementsAre(kNone, static_cast<double>(Word(11, 1))));
  const std::vector<double> gains = SavedValues(saved, 11);
  ASSERT_GE(gains.size(), 2u) << saved;
  EXPECT_DOUBLE_EQ(gains[0], -6.0);
  EXPECT_LT(gains[1], -12.0);
  EXPECT_TRUE(Hearing(kTone - 6.0, kTone + gains[1])) << Heard() << gains[1];

  Stop();
  Start(song);
  ASSERT_TRUE(Hearing(kTone - 6.0, kTone + gains[1])) << Heard() << Log();
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", fader_x, fader_y, Steps(fader_y - 4, fader_y - 40),
                            [&] { return Now().left_negative > kTone + gains[1] + 3.0; }))
      << Heard() << Log();
  Shot("remotes-faders-reloaded");
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// The LFO aimed at the gain's first level swings it by its rate, range, centre and waveform; the second
// level stays where it is. The square's song is saved and opened again, and swings the same.
TEST_F(RemoteControlsOnPulse, TheLfoSwingsTheGainByItsRateRangeAndWaveform) {
  const Modulation cases[] = {
      {"sinus", 0, 2.0, 20.0, 85.0},
      {"square", 2, 1.0, 10.0, 90.0},
      {"rising saw", 3, 1.0, 20.0, 80.0},
  };
  for (const Modulation& m : cases) {
    SCOPED_TRACE(m.name);
    const fs::path song = folder_ / (std::string(m.name) + ".kdl");
    GainSong(-6.0, -6.0)
        .Module(12, kLfo, "Lfo", 120, 200, kOwnPanel)
        .Panel("12", 0, 0, 0)
        .State(12, ModuleState({static_cast<double>(Word(11, 0)), 0.0, m.rate, m.range, m.centre,
                                m.waveform + 1.0, 0.0, 0.0}))
        .Write(song);
    Start(song);
    EXPECT_TRUE(Swinging(m)) << Swing() << Log();
    Shot(std::string("remotes-lfo-") + m.name);
    if (m.waveform == 2) {
      ASSERT_TRUE(Save(song)) << Log();
      const std::vector<double> saved = SavedValues(ReadFile(song), 12);
      ASSERT_GE(saved.size(), 8u);
      EXPECT_EQ(saved[0], Word(11, 0));
      // The song holds what the panel shows: the waveform numbered from 1.
      const auto near = [](double value) { return testing::DoubleNear(value, 1e-4 * (1.0 + value)); };
      EXPECT_THAT(std::vector<double>(saved.begin() + 2, saved.begin() + 6),
                  testing::ElementsAre(near(m.rate), near(m.range), near(m.centre), m.waveform + 1.0));
      Stop();
      Start(song);
      EXPECT_TRUE(Swinging(m)) << Swing() << Log();
    }
    EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
    Stop();
  }
}

// The LFO's Range knob turned down to nothing with the mouse: the gain's first level stops swinging and is
// held at the Center's position, 90 % of the fader's travel (-7.5 dB); the knob's setting is saved. Turned
// up again, the swing is limited at the top and the over-range light shows it.
TEST_F(RemoteControlsOnPulse, TheLfosRangeTurnedDownHoldsTheGainAtItsCenter) {
  const fs::path song = folder_ / "held.kdl";
  GainSong(-6.0, -6.0)
      .Module(12, kLfo, "Lfo", 120, 200, kOwnPanel)
      .Panel("12", 0, 0, 2)
      .State(12, ModuleState({static_cast<double>(Word(11, 0)), 0.0, 2.0, 40.0, 90.0, 1.0, 0.0, 0.0}))
      .Write(song);
  Start(song);
  // Swinging: half a second's peak is the swing's top, 0 dB at the upper limit.
  ASSERT_TRUE(Hearing(kTone, kTone - 6.0)) << Heard() << Log();

  // The Range knob at (189, 9) of the panel, 20 pixels wide; the panel stands low enough for a drag up that
  // stays clear of the menu bar at the top of the screen.
  const int knob_x = CellX(0) + 199, knob_y = CellY(2) + 19;
  constexpr double kHeld = -7.5;  // position 0.9 on the fader law
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", knob_x, knob_y, Steps(knob_y + 4, knob_y + 80),
                            [&] { return HearsNow(kTone + kHeld, kTone - 6.0); }))
      << Heard() << Log();
  Shot("remotes-lfo-held");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(HearsNow(kTone + kHeld, kTone - 6.0)) << Heard();

  ASSERT_TRUE(Save(song)) << Log();
  const std::string saved = ReadFile(song);
  const std::vector<double> lfo = SavedValues(saved, 12);
  ASSERT_GE(lfo.size(), 8u) << saved;
  EXPECT_EQ(lfo[3], 0.0);
  const std::vector<double> gains = SavedValues(saved, 11);
  ASSERT_GE(gains.size(), 2u) << saved;
  EXPECT_NEAR(gains[0], kHeld, 0.01);

  // The over-range light at (184, 5) of the panel stays dark while nothing is limited, and lights in the
  // blocks where the swing, turned up again, is held at the upper limit.
  const auto over_range = [&] { return WindowPixels(server_, "root", CellX(0) + 184, CellY(2) + 5, 4, 4); };
  const std::string dark = over_range();
  ASSERT_FALSE(dark.empty());
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", knob_x, knob_y, Steps(knob_y - 4, knob_y - 80),
                            [&] { return HearsNow(kTone, kTone - 6.0); }))
      << Heard() << Log();
  EXPECT_TRUE(WaitPatiently([&] { return over_range() != dark || Ended(); }) && !Ended());
  Shot("remotes-lfo-over-range");
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// In relative mode the LFO swings around where its target stood when it was assigned: the gain's first level
// at -6 dB, 92 % of the fader's travel, swings a square of range 10 between 87 % and 97 % whatever the
// Center says; the pivot goes with the saved song and swings the same when it is opened again.
TEST_F(RemoteControlsOnPulse, InRelativeModeTheLfoSwingsAroundTheLevelItsTargetHadWhenAssigned) {
  const fs::path song = folder_ / "relative.kdl";
  const SongBuilder lfo =
      WithPanel(kLfo, "Lfo").State(12, ModuleState({kNone, 0.0, 1.0, 10.0, 20.0, 3.0, 1.0, 0.0}));
  ASSERT_TRUE(Opened(lfo, song)) << Heard() << Log();

  // The assign key at (30, 11) of the panel.
  ASSERT_TRUE(PickWith(CellX(0) + 40, CellY(0) + 21, {"Right", "G", "a", "i", "n", "space", "1", "Return"}))
      << Log();
  const Modulation around{"relative square", 2, 1.0, 10.0, 92.0};
  ASSERT_TRUE(Swinging(around)) << Swing() << Log();
  Shot("remotes-lfo-relative");

  ASSERT_TRUE(Save(song)) << Log();
  const std::vector<double> saved = SavedValues(ReadFile(song), 12);
  ASSERT_GE(saved.size(), 7u);
  EXPECT_EQ(saved[0], Word(11, 0));
  EXPECT_EQ(saved[6], 1.0);
  Stop();
  Start(song);
  EXPECT_TRUE(Swinging(around)) << Swing() << Log();
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// A label 2x1 at the first cell: clicked, typed into and taken with Enter, its text is shown, a second edit
// dropped with Escape leaves it, and it is saved and shown again when the song is opened again.
TEST_F(RemoteControlsOnPulse, ALabelsTypedTextIsShownSavedAndOpenedAgain) {
  const fs::path song = folder_ / "label.kdl";
  const SongBuilder label = WithPanel(kLabel, "Label");
  ASSERT_TRUE(Opened(label, song)) << Heard() << Log();
  const auto text = [&] { return WindowPixels(server_, "root", CellX(0) + 8, CellY(0) + 9, 378, 24); };
  const std::string fresh = text();
  Shot("remotes-label-fresh");

  const int middle_x = CellX(0) + 197, middle_y = CellY(0) + 21;
  const auto edit = [&](const std::vector<std::string>& keys) {
    Click(middle_x, middle_y);
    EXPECT_TRUE(WaitPatiently([&] { return text() != fresh || Ended(); }));
    server_.Run({"xdotool", "sleep", "0.3"});
    std::vector<std::string> typing{"key", "--delay", "40"};
    typing.insert(typing.end(), keys.begin(), keys.end());
    Xdotool(server_, typing);
  };
  edit({"D", "r", "u", "m", "s", "space", "l", "e", "f", "t", "Return"});
  ASSERT_TRUE(WaitPatiently([&] { return text() != fresh || Ended(); })) << Log();
  Shot("remotes-label-typed");
  const std::string typed = text();
  edit({"B", "a", "s", "s", "Escape"});
  ASSERT_TRUE(WaitPatiently([&] { return text() == typed || Ended(); })) << Log();
  Shot("remotes-label-dropped");

  ASSERT_TRUE(Save(song)) << Log();
  EXPECT_THAT(ReadFile(song), testing::HasSubstr("<caption base64=\"RHJ1bXMgbGVmdA==\""));
  Stop();
  Start(song);
  ASSERT_TRUE(Hearing(kTone - 6.0, kTone - 6.0)) << Heard() << Log();
  EXPECT_TRUE(WaitPatiently([&] { return text() == typed || Ended(); })) << Log();
  Shot("remotes-label-reloaded");
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

}  // namespace
}  // namespace kd::test
