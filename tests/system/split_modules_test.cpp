// The crossovers, the RC low-pass and the modulators as a musician uses them on stage, in the real program on
// a private jackd: the test tone into a module whose outputs go to an eight-channel master, the tone itself
// on the last output, each output heard by the test's own JACK client. Each band's level at the tone is the
// one that the all-pass pairs' arithmetic gives for the song's split frequencies, and the bands summed give
// the tone back at its own level; a modulator puts the lines of its shaped carrier around the tone and its
// lights show which carrier it took; a split follows its knob turned with the mouse and a controller mapped
// to it, is saved with the song and is heard so when the song is opened again.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/midi/jack_midi_gear.h"
#include "support/system/module_show.h"
#include "support/system/output_listener.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

using Complex = std::complex<double>;

constexpr int kChannels = 8;         // the master's outputs
constexpr double kRate = 48000.0;    // the rig's jackd
constexpr int kDry = kChannels - 1;  // the output that hears the tone itself

double Db(double gain) { return 20.0 * std::log10(std::max(gain, 1e-10)); }

// The complex amplitude of a tone in a stretch of samples.
Complex ToneIn(const std::vector<double>& samples, double hertz) {
  Complex sum = 0.0;
  const double w = 2.0 * std::numbers::pi * hertz / kRate;
  for (size_t n = 0; n < samples.size(); ++n)
    sum += samples[n] * std::polar(1.0, -w * static_cast<double>(n));
  return sum * (2.0 / static_cast<double>(samples.size()));
}

// z^-1 at a frequency.
Complex Delay1(double hertz) { return std::polar(1.0, -2.0 * std::numbers::pi * hertz / kRate); }

// One split point at `split` Hz, heard at `hertz`: its first-order all-pass (K + z^-1) / (1 + K z^-1) with
// K = -(1 - t) / (1 + t), t = tan(pi f / fs), and its second-order all-pass (A2 + A1 z^-1 + z^-2) /
// (1 + A1 z^-1 + A2 z^-2) with s = sin(2 pi f / fs) / 2, A2 = (1 - s) / (1 + s), A1 = -2 cos(2 pi f / fs) /
// (1 + s). Half their sum is the part below, half their difference the part above.
struct Split {
  Complex first, second;
  Complex Low() const { return 0.5 * (first + second); }
  Complex High() const { return 0.5 * (first - second); }
};
Split SplitAt(double split, double hertz) {
  const double w = std::numbers::pi * split / kRate;
  const double t = std::tan(w);
  const double k = -(1.0 - t) / (1.0 + t);
  const double s = 0.5 * std::sin(2.0 * w);
  const double a2 = (1.0 - s) / (1.0 + s), a1 = -2.0 * std::cos(2.0 * w) / (1.0 + s);
  const Complex z = Delay1(hertz);
  return {(k + z) / (1.0 + k * z), (a2 + a1 * z + z * z) / (1.0 + a1 * z + a2 * z * z)};
}

// The bands of a crossover with these split frequencies (lowest first) at the tone: the splits run from
// the highest down, each passing its part below to the next, and a band above the lowest split passes the
// first-order all-passes of the splits under its own.
std::vector<Complex> Bands(const std::vector<double>& splits, double hertz) {
  std::vector<Split> at;
  for (const double split : splits) at.push_back(SplitAt(split, hertz));
  const size_t m = at.size();
  std::vector<Complex> bands(m + 1, 1.0);
  for (size_t b = 0; b <= m; ++b) {
    // Band 0 is the part below the lowest split; band b the part above split b - 1.
    bands[b] = b == 0 ? at[0].Low() : at[b - 1].High();
    for (size_t j = std::max<size_t>(b, 1); j < m; ++j) bands[b] *= at[j].Low();
    for (size_t j = 0; j + 1 < b; ++j) bands[b] *= at[j].first;
  }
  return bands;
}

// The RC low-pass: the gain, then four stages b (1 + z^-1) / (1 - a z^-1) with c = atan(pi f / fs),
// a = (1 - c) / (1 + c), b = (1 - a) / 2.
Complex RcLowPass(double cutoff, double db, double hertz) {
  const double c = std::atan(std::numbers::pi * cutoff / kRate);
  const double a = (1.0 - c) / (1.0 + c), b = (1.0 - a) * 0.5;
  const Complex z = Delay1(hertz);
  return std::pow(10.0, db / 20.0) * std::pow(b * (1.0 + z) / (1.0 - a * z), 4);
}

// The k-th harmonic of a sine of this amplitude through the carrier's shaper tanh(0.9 c): (1 / pi) times
// the integral over a period of tanh(0.9 a sin t) sin(k t).
double Shaped(int k, double amplitude = 1.0) {
  constexpr int kSteps = 1 << 14;
  double sum = 0.0;
  for (int n = 0; n < kSteps; ++n) {
    const double t = 2.0 * std::numbers::pi * n / kSteps;
    sum += std::tanh(0.9 * amplitude * std::sin(t)) * std::sin(k * t);
  }
  return 2.0 * sum / kSteps;
}

const std::string kOwnPanel = "0";
constexpr ModuleKind kTwoBand{"INTERNAL", "CROSSOVER2LR3", 0, 8, 16, 1};
constexpr ModuleKind kThreeBand{"INTERNAL", "CROSSOVER3LR3", 0, 8, 24, 2};
constexpr ModuleKind kFourBand{"INTERNAL", "CROSSOVER4LR3", 0, 8, 32, 3};
constexpr ModuleKind kRcLowPass{"INTERNAL", "RC-LOWPASS24", 0, 8, 8, 3};
constexpr ModuleKind kRingModulator{"INTERNAL", "RINGMODULATOR", 0, 9, 8, 3};
constexpr ModuleKind kAmpModulator{"INTERNAL", "AMPMODULATOR", 0, 9, 8, 3};

// A module of one kind between the tone and the master: the first channel of each of its output groups
// on an output of its own, from the first on; the tone itself on the last one.
struct SplitCase {
  const char* name;
  ModuleKind kind;
  std::vector<double> state;      // as the song holds it
  double tone;                    // Hz, a multiple of 4
  std::vector<Complex> expected;  // each output's gain at the tone
  bool bands = true;              // whether the outputs sum to the tone
  // Lines at other frequencies: an output's level there against the tone's.
  struct Line {
    int output;
    double hertz, gain;
  };
  std::vector<Line> lines = {};
  // A second tone at this frequency into the module's ninth input.
  std::optional<double> carrier = {};
};

std::string SplitSong(const SplitCase& c, const std::string& mappings = {}) {
  SongBuilder song(c.name);
  song.Master("OCTOMUSE")
      .Outputs("11111111")
      .Module(10, kToneModule, "Tone", 40, 40, kOwnPanel)
      .Module(11, c.kind, c.name, 240, 40, kOwnPanel)
      .Link(11, 0, 10, 0)
      .Link(0, kDry, 10, 0);
  for (size_t b = 0; b < c.expected.size(); ++b)
    song.Link(0, static_cast<int>(b), 11, static_cast<int>(8 * b));
  song.Panel("11", 0, 0, 0).Panel("10", 0, 0, 1).State(10, ToneState(c.tone)).State(11, ModuleState(c.state));
  if (c.carrier) {
    song.Module(12, kToneModule, "Carrier", 40, 140, kOwnPanel)
        .Link(11, 8, 12, 0)
        .State(12, ToneState(*c.carrier));
  }
  if (!mappings.empty()) song.Section(mappings);
  return song.Text();
}

// The gains of the outputs against the tone itself, and of their sum: each within 0.005 of the expected
// magnitude (0.04 dB at full level), the sum within it of 1.
struct Hearing {
  std::vector<Complex> gains;
  Complex sum;
  std::vector<double> lines;
  std::string Text() const {
    std::ostringstream text;
    text << "heard";
    for (const Complex& g : gains) text << " " << Db(std::abs(g)) << " dB";
    text << ", summed " << Db(std::abs(sum)) << " dB";
    for (const double line : lines) text << ", line " << Db(line) << " dB";
    text << "\n";
    return text.str();
  }
};

class SplitModulesOnJack : public ModuleShowHeardOnJack {
 protected:
  SplitModulesOnJack() : ModuleShowHeardOnJack(kChannels) {}

  // What the outputs carry of the tone, against the tone itself; none while the tone is not heard.
  std::optional<Hearing> Hear(double tone, size_t outputs, const std::vector<SplitCase::Line>& lines) {
    const auto taken = listener_->Take();
    if (!taken) return std::nullopt;
    const Complex dry = ToneIn((*taken)[kDry], tone);
    if (std::abs(dry) < 1e-3) return std::nullopt;
    Hearing hearing;
    std::vector<double> sum(OutputListener::kWindow, 0.0);
    for (size_t b = 0; b < outputs; ++b) {
      hearing.gains.push_back(ToneIn((*taken)[b], tone) / dry);
      for (size_t f = 0; f < sum.size(); ++f) sum[f] += (*taken)[b][f];
    }
    hearing.sum = ToneIn(sum, tone) / dry;
    for (const SplitCase::Line& line : lines)
      hearing.lines.push_back(std::abs(ToneIn((*taken)[line.output], line.hertz)) / std::abs(dry));
    return hearing;
  }
  // Listens until the outputs are at the expected levels: reached once the program has loaded, connected
  // and let the splits glide to their settings.
  bool HearingUntil(double tone, const std::vector<Complex>& expected, bool bands,
                    const std::function<void()>& step = {}, const std::vector<SplitCase::Line>& lines = {}) {
    return WaitPatiently([&] {
             if (step) step();
             return HeardNow(tone, expected, bands, lines) || Ended();
           }) &&
           !Ended();
  }
  // Whether the outputs are at the expected levels now.
  bool HeardNow(double tone, const std::vector<Complex>& expected, bool bands,
                const std::vector<SplitCase::Line>& lines = {}) {
    heard_ = Hear(tone, expected.size(), lines);
    if (!heard_) return false;
    bool near = true;
    for (size_t b = 0; b < expected.size(); ++b)
      near = near && std::abs(std::abs(heard_->gains[b]) - std::abs(expected[b])) < 0.005;
    for (size_t l = 0; l < lines.size(); ++l)
      near = near && std::abs(heard_->lines[l] - lines[l].gain) < 0.005;
    return near && (!bands || std::abs(std::abs(heard_->sum) - 1.0) < 0.005);
  }
  std::string Heard() const { return heard_ ? heard_->Text() : "heard nothing\n"; }
  void PlayEach(const std::vector<SplitCase>& cases);

  std::optional<Hearing> heard_;
};

std::string Expected(const std::vector<Complex>& gains, const std::vector<SplitCase::Line>& lines = {}) {
  std::ostringstream text;
  text << "expected";
  for (const Complex& g : gains) text << " " << Db(std::abs(g)) << " dB";
  for (const SplitCase::Line& line : lines) text << ", line " << Db(line.gain) << " dB";
  return text.str() + "\n";
}

std::vector<SplitCase> SplitCases() {
  return {
      // At its split frequency both bands are 3 dB down.
      {"2-Band", kTwoBand, {1000}, 1000, Bands({1000}, 1000)},
      {"2-Band low", kTwoBand, {4000}, 1000, Bands({4000}, 1000)},
      // The tone in the middle band, and just under the upper split.
      {"3-Band", kThreeBand, {300, 2000}, 1000, Bands({300, 2000}, 1000)},
      {"3-Band high", kThreeBand, {500, 6000}, 4000, Bands({500, 6000}, 4000)},
      {"4-Band", kFourBand, {300, 2000, 8000}, 4000, Bands({300, 2000, 8000}, 4000)},
      // The second split above the third: the bands overlap, their sum stays flat.
      {"4-Band crossed", kFourBand, {500, 7000, 3000}, 4000, Bands({500, 7000, 3000}, 4000)},
      // Stored past its range, a split plays at the range's end.
      {"3-Band stored over", kThreeBand, {5000, 6000}, 1000, Bands({1000, 6000}, 1000)},
      {"4-Band stored under", kFourBand, {1, 2000, 8000}, 200, Bands({20, 2000, 8000}, 200)},
      {"RC Lowpass", kRcLowPass, {1000, 6, 0}, 2000, {RcLowPass(1000, 6, 2000)}, false},
      {"RC Lowpass open", kRcLowPass, {22000, -6, 0}, 4000, {RcLowPass(22000, -6, 4000)}, false},
  };
}

// The modulators: the tone times the shaped carrier. Its odd harmonics k put lines of half their amplitude
// at the tone's frequency plus and minus k times the carrier's, and the ring modulator without leakage
// leaves nothing at the tone itself; the amplitude modulator keeps the tone and adds the lines at its depth.
std::vector<SplitCase> ModulatorCases() {
  const double tone = 1000, carrier = 200, slow = 40;
  const double sidetone = std::pow(10.0, -24.0 / 20.0);  // the second tone as the carrier
  using Line = SplitCase::Line;
  return {
      {"Ring",
       kRingModulator,
       {0, carrier, 0},
       tone,
       {0.0},
       false,
       {Line{0, tone - carrier, Shaped(1) / 2}, Line{0, tone + carrier, Shaped(1) / 2},
        Line{0, tone - 3 * carrier, Shaped(3) / 2}, Line{0, tone + 3 * carrier, Shaped(3) / 2}}},
      {"Ring external",
       kRingModulator,
       {0, 5000, 0},
       tone,
       {0.0},
       false,
       {Line{0, tone - carrier, Shaped(1, sidetone) / 2}, Line{0, tone + carrier, Shaped(1, sidetone) / 2}},
       carrier},
      {"Amplitude",
       kAmpModulator,
       {50, slow, 0},
       tone,
       {1.0},
       false,
       {Line{0, tone - slow, 0.5 * Shaped(1) / 2}, Line{0, tone + slow, 0.5 * Shaped(1) / 2},
        Line{0, tone + 3 * slow, 0.5 * Shaped(3) / 2}}},
  };
}

void SplitModulesOnJack::PlayEach(const std::vector<SplitCase>& cases) {
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path song = folder_ / (std::string(c.name) + ".kdl");
    std::ofstream(song) << SplitSong(c);
    Start(song);
    EXPECT_TRUE(HearingUntil(c.tone, c.expected, c.bands, {}, c.lines))
        << Expected(c.expected, c.lines) << Heard() << Log();
    Shot(c.name);
    Stop();
  }
}

TEST_F(SplitModulesOnJack, EachBandHasTheLevelOfItsSplitsAndTheBandsSumToTheTone) { PlayEach(SplitCases()); }

TEST_F(SplitModulesOnJack, EachModulatorPutsTheCarriersLinesAroundTheTone) { PlayEach(ModulatorCases()); }

// The three-band crossover with a controller mapped to its "F-1" and its panel on the first screen, the
// tone between the splits. The controller's value is a place along the knob's logarithmic travel:
// f = lower + (upper - lower) (10^p - 1) / 9, p = value / 127.
constexpr uint8_t kSplitCC = 7;
double FirstSplitAt(int value) {
  const double p = value / 127.0;
  return 20.0 + (1000.0 - 20.0) * (std::pow(10.0, p) - 1.0) / 9.0;
}
// The first screen's grid on the screen: cells of 197 by 42 pixels from (49, 1).
constexpr int kGridX = 49, kGridY = 1, kCellWidth = 197, kCellHeight = 42;
// "F-1" on the panel, on the screen: the knob 24 pixels wide at (56, 15) of the panel.
constexpr int kSplitKnobX = kGridX + 56 + 12, kSplitKnobY = kGridY + 15 + 12;

SplitCase TurnedCrossover(double first) {
  return {"3-Band turned", kThreeBand, {first, 6000}, 500, Bands({first, 6000}, 500)};
}

// The first value of a module's state in a saved song.
std::optional<double> FirstValue(const std::string& song, int uid) {
  const size_t config = song.find("<module-config uid=\"" + std::to_string(uid) + "\">");
  if (config == std::string::npos) return std::nullopt;
  const std::string key = "<pdata value=\"";
  const size_t value = song.find(key, config);
  if (value == std::string::npos) return std::nullopt;
  return std::atof(song.c_str() + value + key.size());
}

TEST_F(SplitModulesOnJack, ASplitFollowsItsKnobAndItsControllerAndIsSavedWithTheSong) {
  const fs::path song = folder_ / "turned.kdl";
  std::ofstream(song) << SplitSong(TurnedCrossover(500),
                                   "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"11\" cpid=\"0\" "
                                   "chan=\"0\" type=\"0\" source=\"1\" index=\"" +
                                       std::to_string(kSplitCC) + "\"/></MIDI-mappings>");
  Start(song);
  ASSERT_TRUE(HearingUntil(500, TurnedCrossover(500).expected, true)) << Heard() << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); })) << Log();

  // The controller to the top, the bottom and the middle of the knob's travel: the split glides there.
  for (const int value : {127, 0, 64}) {
    SCOPED_TRACE(value);
    const auto expected = TurnedCrossover(FirstSplitAt(value)).expected;
    EXPECT_TRUE(HearingUntil(500, expected, true,
                             [&] {
                               gear_.Send({{0xB0, kSplitCC, static_cast<uint8_t>(value)}});
                             }))
        << Expected(expected) << Heard() << Log();
  }
  Shot("split-controller");

  // The knob dragged down as far as it goes, in small steps as a hand moves it: the split at 20 Hz.
  std::vector<int> down;
  for (int y = kSplitKnobY + 4; y <= kSplitKnobY + 280; y += 4) down.push_back(y);
  const auto lowest = TurnedCrossover(20).expected;
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kSplitKnobX, kSplitKnobY, down,
                            [&] { return HeardNow(500, lowest, true); }))
      << Expected(lowest) << Heard() << Log();
  Shot("split-dragged");

  // Saved with the song, and heard so when it is opened again.
  ASSERT_TRUE(Save(song)) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return FirstValue(ReadFile(song), 11).has_value(); }));
  const double first = *FirstValue(ReadFile(song), 11);
  EXPECT_NEAR(first, 20.0, 0.5) << ReadFile(song);
  Stop();
  Start(song);
  EXPECT_TRUE(HearingUntil(500, TurnedCrossover(first).expected, true))
      << first << " Hz: " << Heard() << Log();
}

// Each modulator's lights show the carrier it took when the song connected: "Int" lit without a carrier
// patched, "Ext" lit with the second tone patched into its ninth input.
struct Lights {
  int uid;
  ModuleKind kind;
  bool external;
  int cell_x, cell_y;  // of the first screen's grid
};
constexpr Lights kLights[] = {
    {11, kRingModulator, false, 0, 0},
    {12, kRingModulator, true, 1, 0},
    {13, kAmpModulator, false, 0, 1},
    {14, kAmpModulator, true, 1, 1},
};

TEST_F(SplitModulesOnJack, EachModulatorsLightsShowTheCarrierItTook) {
  SongBuilder song("Lights");
  song.Master("OCTOMUSE")
      .Outputs("11111111")
      .Module(10, kToneModule, "Tone", 40, 40, kOwnPanel)
      .Module(20, kToneModule, "Carrier", 40, 140, kOwnPanel)
      .Link(0, kDry, 10, 0)
      .State(10, ToneState(1000))
      .State(20, ToneState(200));
  for (const Lights& l : kLights) {
    song.Module(l.uid, l.kind, "Modulator", 240, 40 * l.uid, kOwnPanel)
        .Link(l.uid, 0, 10, 0)
        .Link(0, l.uid - 11, l.uid, 0)
        .Panel(std::to_string(l.uid), 0, l.cell_x, l.cell_y)
        .State(l.uid, ModuleState({50, 200, 0}));
    if (l.external) song.Link(l.uid, 8, 20, 0);
  }
  const fs::path file = folder_ / "lights.kdl";
  std::ofstream(file) << song.Text();
  Start(file);

  // A light is lit when the brightest of its pixels is: the lights are 4 pixels wide at (13, 23) and
  // (35, 23) of the panel.
  const auto lit = [&](int x, int y) {
    const std::string pixels =
        server_.Output({"import", "-window", "root", "-crop",
                        "4x4+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "rgb:-"});
    int brightest = 0;
    for (const char byte : pixels) brightest = std::max(brightest, int{static_cast<unsigned char>(byte)});
    return brightest > 150;
  };
  std::string shown;
  const bool right = WaitPatiently([&] {
    shown.clear();
    bool all = true;
    for (const Lights& l : kLights) {
      const int x = kGridX + kCellWidth * l.cell_x, y = kGridY + kCellHeight * l.cell_y + 23;
      const bool inner = lit(x + 13, y), outer = lit(x + 35, y);
      shown += std::to_string(l.uid) + (inner ? " Int" : "") + (outer ? " Ext" : "") + "; ";
      all = all && inner == !l.external && outer == l.external;
    }
    return all || Ended();
  });
  Shot("modulator-lights");
  EXPECT_TRUE(right && !Ended()) << "lit: " << shown << Log();
}

}  // namespace
}  // namespace kd::test
