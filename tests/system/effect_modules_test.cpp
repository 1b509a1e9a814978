// The effects a musician puts between a source and the master, played in the real program on a private
// jackd and heard by the test's own JACK client: the delays comb the test tone with its own repeat as their
// arithmetic says, whichever of them holds the line; a delay's mix follows its knob turned with the mouse and
// a controller mapped to it, is saved with the song and is back when the song is opened again.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/midi/jack_midi_gear.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kRate = 48000.0;  // the rig's jackd
constexpr double kTone = 500.0;    // hertz: half a period is exactly a millisecond
constexpr double kToneLevel = -24.0;

// A level far under the tone's: what is left where a repeat cancels the tone.
constexpr double kSilence = -100.0;
// The floor of what the 16-bit tape can tell: a few of its steps. A repeat that cancels the tone in the
// line's single-precision arithmetic leaves a step or two.
constexpr double kTapeFloor = -80.0;

double Db(double amplitude) {
  return amplitude > 0.0 ? std::max(20.0 * std::log10(amplitude), kSilence) : kSilence;
}

// The amplitude of the tone plus its repeat `wet` delayed by `ms`, the tone at 1: |1 + wet e^-jwd|.
double Comb(double ms, std::complex<double> wet = 1.0) {
  const double w = 2.0 * std::numbers::pi * kTone / kRate;
  return std::abs(1.0 + wet * std::polar(1.0, -w * ms * kRate / 1000.0));
}

// The ping-pong delay's low-pass pre-filter at the tone's frequency: c = atan(pi f / fs), a = (1 - c) /
// (1 + c), b = (1 - a) / 2, y = b (x + x1) + a y1.
std::complex<double> PingPongLowPass(double cutoff) {
  const double c = std::atan(std::numbers::pi * cutoff / kRate);
  const double a = (1.0 - c) / (1.0 + c);
  const double b = (1.0 - a) * 0.5;
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * kTone / kRate);
  return b * (1.0 + z1) / (1.0 - a * z1);
}

// Its high-pass pre-filter at the tone: y = h (y1 + x - x1), h = exp(-2 pi f / fs).
std::complex<double> PingPongHighPass(double cutoff) {
  const double h = std::exp(-2.0 * std::numbers::pi * cutoff / kRate);
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * kTone / kRate);
  return h * (1.0 - z1) / (1.0 - h * z1);
}

// The kinds of module played here.
constexpr ModuleKind kDelayModule{"INTERNAL", "DELAY", 0, 8, 8, 4};
constexpr ModuleKind kLongDelayModule{"INTERNAL", "LONGDELAY", 0, 8, 8, 4};
constexpr ModuleKind kPingPongModule{"INTERNAL", "PINGPONGDELAY", 0, 2, 2, 9};

// The wrapper type of a module's own panel.
constexpr const char* kOwnPanel = "0";

struct LevelCase;

class EffectsOnJack : public ModuleShowOnJack {
 protected:
  // Both outputs, taped from the program's ports; none while the program is not playing.
  std::optional<std::pair<double, double>> Levels() {
    const auto levels = TapeOutputs(2);
    heard_ = levels ? std::optional(std::pair{(*levels)[0], (*levels)[1]}) : std::nullopt;
    return heard_;
  }
  // Tapes again until both outputs are at these levels: within half a decibel, or, where the expected
  // level is far under the tone, no more than 6 dB above it or above the tape's floor. The levels are reached
  // once the program has loaded, connected and let the modules' controls glide to their settings.
  bool Hearing(double left, double right) {
    const auto near = [](double heard, double expected) {
      return expected < kToneLevel - 30.0 ? heard < std::max(expected, kTapeFloor) + 6.0
                                          : std::abs(heard - expected) < 0.5;
    };
    return WaitPatiently([&] {
             const auto levels = Levels();
             return (levels && near(levels->first, left) && near(levels->second, right)) || Ended();
           }) &&
           !Ended();
  }
  void PlayEach(const std::vector<LevelCase>& cases);
  std::string Heard() const {
    return heard_
               ? "heard " + std::to_string(heard_->first) + " and " + std::to_string(heard_->second) + " dB\n"
               : "heard nothing\n";
  }

  std::optional<std::pair<double, double>> heard_;
};

// A song and the levels its two outputs are heard at.
struct LevelCase {
  const char* name;
  SongBuilder song;
  double left, right;  // dB
};

// Two modules of a kind: the tone through one to the left output and through the other to the right one,
// each with its settings in the song.
SongBuilder TwoOf(const ModuleKind& kind, const std::vector<double>& left, const std::vector<double>& right) {
  return SongBuilder("Two")
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kind, "Left", 320, 40, kOwnPanel)
      .Module(12, kind, "Right", 320, 160, kOwnPanel)
      .Link(11, 0, 10, 0)
      .Link(12, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 12, 0)
      .Panel("11", 0, 0, 0)
      .Panel("12", 0, 1, 0)
      .State(10, ToneState(kTone))
      .State(11, ModuleState(left))
      .State(12, ModuleState(right));
}

// The delays: the tone and its single repeat at full level ("Wet/Dry" at 50 %, no feedback), half a period
// late on the left, where they cancel, and a quarter of a period late on the right, where they add up to
// 3 dB over the tone.
std::vector<LevelCase> DelayCases() {
  // The ping-pong delay as two separate delays: not linked, no bounce; its pre-filters open. The stored
  // "Hi-Pass" of 0.0001 Hz lies under the knob's range and loads as its lowest 1 Hz.
  const std::complex<double> through = PingPongLowPass(22000.0) * PingPongHighPass(1.0);
  return {
      {"Delay", TwoOf(kDelayModule, {50, 1, 0, 0}, {50, 0.5, 0, 0}), kToneLevel + Db(Comb(1.0)),
       kToneLevel + Db(Comb(0.5))},
      {"LongDelay", TwoOf(kLongDelayModule, {50, 1, 0, 0}, {50, 0.5, 0, 0}), kToneLevel + Db(Comb(1.0)),
       kToneLevel + Db(Comb(0.5))},
      {"PingPong",
       SongBuilder("Ping-pong")
           .Outputs("11")
           .Module(10, kToneModule, "Tone", 120, 60)
           .Module(11, kPingPongModule, "Ping-pong", 320, 60, kOwnPanel)
           .Link(11, 0, 10, 0)
           .Link(11, 1, 10, 0)
           .Link(0, 0, 11, 0)
           .Link(0, 1, 11, 1)
           .Panel("11", 0, 0, 0)
           .State(10, ToneState(kTone))
           .State(11, ModuleState({50, 1, 0.5, 0, 0.0001, 22000, 0, 0, 0})),
       kToneLevel + Db(Comb(1.0, through)), kToneLevel + Db(Comb(0.5, through))},
  };
}

std::complex<double> Delay1() { return std::polar(1.0, -2.0 * std::numbers::pi * kTone / kRate); }

// A section of the RC high-pass at the tone: y = c (y1 + x - x1), c = exp(-2 pi f / fs).
double RcHighPass(double cutoff) {
  const double c = std::exp(-2.0 * std::numbers::pi * cutoff / kRate);
  return std::abs(c * (1.0 - Delay1()) / (1.0 - c * Delay1()));
}

// The equalizer's shelves at the tone: the input plus V - 1 times a one-pole low-pass (g (x + x1) + c y1) or
// high-pass (g (x - x1) + c y1) whose corner moves with the gain.
double LowShelf(double db) {
  const double v = std::pow(10.0, 0.05 * db);
  const double u = std::tan(std::numbers::pi * 80.0 / kRate) * 4.0 / (1.0 + v);
  const double c = (1.0 - u) / (1.0 + u), g = (1.0 - c) * 0.5;
  return std::abs(1.0 + (v - 1.0) * g * (1.0 + Delay1()) / (1.0 - c * Delay1()));
}
double HighShelf(double db) {
  const double v = std::pow(10.0, 0.05 * db);
  const double u = (1.0 + v) * 0.25 * std::tan(std::numbers::pi * 10240.0 / kRate);
  const double c = (1.0 - u) / (1.0 + u), g = (1.0 + c) * 0.5;
  return std::abs(1.0 + (v - 1.0) * g * (1.0 - Delay1()) / (1.0 - c * Delay1()));
}

// The largest sample of the tone truncated onto a grid of 2^(b-1) - 1 steps.
double Quantized(int bits) {
  const double steps = std::pow(2.0, bits - 1) - 1.0;
  return Db(std::trunc(std::pow(10.0, 0.05 * kToneLevel) * steps) / steps);
}

constexpr ModuleKind kRcHighPassModule{"INTERNAL", "RC-HIPASS12", 0, 8, 8, 3};
constexpr ModuleKind kEqualizerModule{"INTERNAL", "EQUALIZER3", 0, 8, 8, 4};
constexpr ModuleKind kBitQuantizeModule{"INTERNAL", "BITQUANTIZE", 0, 8, 8, 2};
constexpr ModuleKind kLimiterModule{"INTERNAL", "INFLIMITER", 0, 8, 8, 2};

// The filters and shapers, each pair of one kind.
std::vector<LevelCase> ShaperCases() {
  return {
      // 1 kHz and 6 dB of gain against the default 1 Hz.
      {"RcHighPass", TwoOf(kRcHighPassModule, {1000, 6, 0}, {1, 0, 0}),
       kToneLevel + 6.0 + 2.0 * Db(RcHighPass(1000.0)), kToneLevel + 2.0 * Db(RcHighPass(1.0))},
      // The low shelf at +16 dB, the high one at -16 dB; the bell at 0 dB passes the tone as it is.
      {"Equalizer", TwoOf(kEqualizerModule, {16, 0, 0, 0}, {0, 0, -16, 0}), kToneLevel + Db(LowShelf(16.0)),
       kToneLevel + Db(HighShelf(-16.0))},
      // Six bits keep one step of the tone's peak, five none.
      {"BitQuantize", TwoOf(kBitQuantizeModule, {6, 0}, {5, 0}), Quantized(6), Quantized(5)},
      // Every sample at the amplitude, whatever the tone's.
      {"Limiter", TwoOf(kLimiterModule, {-6, 0}, {-40, 0}), -6.0, -40.0},
  };
}

// Each song opened and played in turn; its panels' pictures are taken for a look.
void EffectsOnJack::PlayEach(const std::vector<LevelCase>& cases) {
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path song = folder_ / (std::string(c.name) + ".kdl");
    c.song.Write(song);
    Start(song);
    EXPECT_TRUE(Hearing(c.left, c.right)) << Heard() << Log();
    Shot(c.name);
    Stop();
  }
}

TEST_F(EffectsOnJack, EachDelayCombsTheToneWithItsRepeat) { PlayEach(DelayCases()); }

TEST_F(EffectsOnJack, EachFilterAndShaperGivesTheToneTheLevelItsArithmeticSays) { PlayEach(ShaperCases()); }

// The delay half a period late on the left, the plain tone on the right; a controller mapped to the delay's
// "Wet/Dry", its panel on the first screen.
constexpr uint8_t kWetCC = 7;
// The "Wet/Dry" knob of the panel, on the screen.
constexpr int kWetKnobX = 83, kWetKnobY = 22;
std::string MixSong() {
  return SongBuilder("Mix")
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kDelayModule, "Delay", 320, 60, kOwnPanel)
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 10, 0)
      .Panel("11", 0, 0, 0)
      .State(10, ToneState(kTone))
      .State(11, ModuleState({50, 1, 0, 0}))
      .Section(ControllerMapping(11, 0, kWetCC))
      .Text();
}

// What the delay's mix gives half a period late, "Wet/Dry" at `percent` (under 50: the dry tone and the
// repeat at twice the amount).
double HalfPeriodMix(double percent) { return kToneLevel + Db(std::abs(1.0 - 2.0 * percent / 100.0)); }

TEST_F(EffectsOnJack, ADelaysMixFollowsItsKnobAndItsControllerAndIsSavedWithTheSong) {
  const fs::path song = folder_ / "mix.kdl";
  std::ofstream(song) << MixSong();
  Start(song);
  ASSERT_TRUE(Hearing(kToneLevel + Db(Comb(1.0)), kToneLevel)) << Heard() << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); })) << Log();

  // The controller: all dry at 0, and back to both at full level (the value 64 is 50.4 %).
  const auto sendUntil = [&](uint8_t value, double left) {
    return WaitPatiently([&] {
             gear_.Send({{0xB0, kWetCC, value}});
             const auto levels = Levels();
             return (levels && std::abs(levels->first - left) < (left < -50.0 ? 30.0 : 0.5)) || Ended();
           }) &&
           !Ended();
  };
  EXPECT_TRUE(sendUntil(0, HalfPeriodMix(0.0))) << Heard() << Log();
  EXPECT_TRUE(sendUntil(64, HalfPeriodMix(64.0 / 127.0 * 100.0))) << Heard() << Log();
  Shot("mix-panel");

  // The knob dragged down as far as it goes, in small steps as a hand moves it: it holds at its middle
  // detent for the first few, then the repeat falls away and the dry tone is left.
  std::vector<int> down;
  for (int y = kWetKnobY + 4; y <= kWetKnobY + 280; y += 4) down.push_back(y);
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kWetKnobX, kWetKnobY, down,
                            [&] {
                              const auto levels = Levels();
                              return levels && levels->first > kToneLevel - 1.0;
                            }))
      << Heard() << Log();
  Shot("mix-dragged");

  // Saved with the song, and heard so when it is opened again.
  ASSERT_TRUE(Save(song)) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return !SavedValues(ReadFile(song), 11).empty(); }));
  // The first value of the delay's state, its "Wet/Dry".
  const double wet = SavedValues(ReadFile(song), 11).front();
  EXPECT_LT(wet, 5.0) << ReadFile(song);
  Stop();
  Start(song);
  EXPECT_TRUE(Hearing(HalfPeriodMix(wet), kToneLevel)) << wet << " %: " << Heard() << Log();
}

// A live-set of two songs switched by a controller (the set's "Live-set Select", global port 22): the first
// plays the tone into a long-ringing delay on the left, the second the same delay without a source on the
// left and the plain tone on the right.
constexpr uint8_t kSelectCC = 20;
std::string RingingSong(bool fed) {
  SongBuilder song(fed ? "Ringing" : "Quiet");
  song.Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kDelayModule, "Delay", 320, 60, kOwnPanel)
      .Link(0, 0, 11, 0)
      .Panel("11", 0, 0, 0)
      .State(10, ToneState(kTone))
      .State(11, ModuleState({50, 200, 90, 0}));
  if (fed)
    song.Link(11, 0, 10, 0);
  else
    song.Link(0, 1, 10, 0);
  return song.Text();
}

TEST_F(EffectsOnJack, ASongSwitchedWhileADelayRingsLeavesItsTailBehind) {
  std::ofstream(folder_ / "ringing.kdl") << RingingSong(true);
  std::ofstream(folder_ / "quiet.kdl") << RingingSong(false);
  const fs::path set = folder_ / "show.kds";
  std::ofstream(set)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
      << LiveFile(folder_ / "ringing.kdl") << LiveFile(folder_ / "quiet.kdl")
      << "</live-files><mappings mode=\"0\"><MIDI-mappings><MIDI-mapping uid=\"none\" cpid=\"22\" "
         "chan=\"0\" type=\"0\" source=\"1\" index=\""
      << int{kSelectCC} << "\"/></MIDI-mappings><keyboard-mappings/></mappings></KDS-document>";
  Start(set);
  // The repeats pile up far over the tone, and nothing is on the right.
  ASSERT_TRUE(WaitPatiently([&] {
                const auto levels = Levels();
                return (levels && levels->first > kToneLevel + 6.0 && levels->second <= kSilence) || Ended();
              }) &&
              !Ended())
      << Heard() << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); })) << Log();

  // The other song: its tone on the right, and its own delay, which nothing feeds, silent.
  for (const int song : {1, 0, 1}) {
    SCOPED_TRACE(song);
    // Asked for again until it is heard: a message that the program's client misses in a cycle is lost.
    ASSERT_TRUE(WaitPatiently([&] {
                  const auto levels = Levels();
                  if (levels && (song == 1 ? std::abs(levels->second - kToneLevel) < 0.5
                                           : levels->first > kToneLevel + 6.0 && levels->second <= kSilence))
                    return true;
                  if (gear_.OutConnected()) gear_.Send({{0xB0, kSelectCC, static_cast<uint8_t>(song)}});
                  return Ended();
                }) &&
                !Ended())
        << Heard() << Log();
    if (song == 1) {
      // Taped again, all of it after the song's sound has begun.
      ASSERT_TRUE(Levels()) << Log();
      EXPECT_LE(heard_->first, kSilence) << Heard();
      EXPECT_NEAR(heard_->second, kToneLevel, 0.5) << Heard();
    }
  }
}

}  // namespace
}  // namespace kd::test
