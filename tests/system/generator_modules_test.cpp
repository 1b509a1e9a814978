// The noise and sine generators as a musician uses them to test a rig on stage, in the real program on a
// private jackd and heard by the test's own JACK client: each plays the level, the pitch and the colour that
// its settings say, a setting stored outside a control's range plays at the range's end, and the sine's
// controls follow its panel's knob and button and a controller mapped to them, are saved with the song and
// are back when the song is opened again.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

constexpr ModuleKind kWhiteModule{"INTERNAL", "WHITENOISE1", 0, 0, 1, 2};
constexpr ModuleKind kPinkModule{"INTERNAL", "PINKNOISE1", 0, 0, 1, 2};
constexpr ModuleKind kBrownModule{"INTERNAL", "BROWNNOISE1", 0, 0, 1, 2};
constexpr ModuleKind kSine2Module{"INTERNAL", "SINTESTGEN2", 0, 0, 1, 3};

// The wrapper type of a module's own panel.
constexpr const char* kOwnPanel = "0";

// The samples of one channel of the stereo 16-bit WAV file that jack_rec writes, at full scale 1.
std::vector<double> Channel(const fs::path& file, int channel) {
  const std::string bytes = ReadFile(file);
  const size_t data = bytes.find("data");
  std::vector<double> samples;
  if (data == std::string::npos) return samples;
  for (size_t at = data + 8 + 2 * channel; at + 1 < bytes.size(); at += 4) {
    int16_t sample = 0;
    std::memcpy(&sample, bytes.data() + at, sizeof sample);
    samples.push_back(sample / 32768.0);
  }
  return samples;
}

// The amplitude of the sine of this frequency in the samples (a single bin of their Fourier transform).
double SineAmplitude(const std::vector<double>& samples, double hertz) {
  double re = 0.0, im = 0.0;
  const double w = 2.0 * std::numbers::pi * hertz / kRate;
  for (size_t n = 0; n < samples.size(); ++n) {
    re += samples[n] * std::cos(w * static_cast<double>(n));
    im -= samples[n] * std::sin(w * static_cast<double>(n));
  }
  return samples.empty() ? 0.0 : 2.0 * std::hypot(re, im) / static_cast<double>(samples.size());
}

double Db(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -200.0; }

// A channel's figures as sox's "stats" tells them: its peak and RMS level, whole or within a band of `low` to
// `high` hertz; -200 dB for silence.
struct Figures {
  double peak = -200.0, rms = -200.0;
};
Figures Sox(const XServer& server, const fs::path& taped, int channel, double low = 0.0, double high = 0.0) {
  std::string command = "sox '" + taped.string() + "' -n remix " + std::to_string(channel + 1);
  if (high > 0.0) command += " sinc -n 8191 " + std::to_string(low) + "-" + std::to_string(high) + " -n 8191";
  const std::string told = server.Output({"sh", "-c", command + " stats 2>&1"});
  Figures figures;
  const auto read = [&](const std::string& key, double& value) {
    const size_t at = told.find(key);
    if (at == std::string::npos) return;
    const char* number = told.c_str() + at + key.size();
    while (*number == ' ') ++number;
    value = *number == '-' && number[1] == 'i' ? -200.0 : std::atof(number);
  };
  read("Pk lev dB", figures.peak);
  read("RMS lev dB", figures.rms);
  return figures;
}

class GeneratorsOnJack : public ModuleShowOnJack {
 protected:
  // A second of both outputs taped from the program's ports; false while the program is not playing.
  bool Tape() {
    fs::remove(Taped());
    RecordOnJack(server_, Taped(), {1, 2});
    return Channel(Taped(), 0).size() >= 24000;
  }
  fs::path Taped() const { return folder_ / "taped.wav"; }
  // Tapes again until `heard` holds of the tape.
  bool Hearing(const std::function<bool()>& heard) {
    return WaitPatiently([&] { return (Tape() && heard()) || Ended(); }) && !Ended();
  }
};

// Two generators of a kind: one on each output, each with its settings in the song, their panels on the
// first screen.
SongBuilder TwoOf(const ModuleKind& kind, const std::vector<double>& left, const std::vector<double>& right) {
  return SongBuilder("Two")
      .Outputs("11")
      .Module(10, kind, "Left", 120, 40, kOwnPanel)
      .Module(11, kind, "Right", 120, 160, kOwnPanel)
      .Link(0, 0, 10, 0)
      .Link(0, 1, 11, 0)
      .Panel("10", 0, 0, 0)
      .Panel("11", 0, 0, 1)
      .State(10, ModuleState(left))
      .State(11, ModuleState(right));
}

// The steps from one octave band's power to the next one's, from 250 Hz to 8 kHz, for a power density (per
// hertz), each band integrated with the trapezoid rule.
constexpr double kLowestBand = 250.0;
constexpr int kOctaves = 4;
double OctaveStep(const std::function<double(double)>& density, double low) {
  const auto band = [&](double from) {
    constexpr int kSteps = 2000;
    const double step = from / kSteps;
    double sum = 0.0;
    for (int k = 0; k < kSteps; ++k) sum += 0.5 * (density(from + k * step) + density(from + (k + 1) * step));
    return sum * step;
  };
  return 10.0 * std::log10(band(2.0 * low) / band(low));
}

// What a channel of the tape must hold: empty when it does, else what it holds instead.
using Check = std::function<std::string(const XServer&, const fs::path&, int channel)>;

// Noise at a level whose peak lies `ceiling` dB over the level and whose octave bands step up by what its
// density gives (within `slack` dB); white noise, uniform in [-1, 1), also at an RMS level 4.77 dB under it.
Check Noise(double level, double ceiling, const std::function<double(double)>& density, double slack,
            bool uniform = false) {
  return [=](const XServer& server, const fs::path& taped, int channel) {
    const Figures whole = Sox(server, taped, channel);
    std::string wrong;
    if (whole.peak > level + ceiling + 0.1 || whole.peak < level - 12.0)
      wrong += "peak " + std::to_string(whole.peak) + " dB; ";
    if (uniform && std::abs(whole.rms - (level + Db(1.0 / std::sqrt(3.0)))) > 0.3)
      wrong += "RMS " + std::to_string(whole.rms) + " dB; ";
    for (int octave = 0; octave < kOctaves; ++octave) {
      const double low = kLowestBand * std::pow(2.0, octave);
      // The RMS levels in dB are the bands' powers in dB.
      const double power = Sox(server, taped, channel, 2.0 * low, 4.0 * low).rms -
                           Sox(server, taped, channel, low, 2.0 * low).rms;
      if (std::abs(power - OctaveStep(density, low)) > slack)
        wrong += "octave over " + std::to_string(low) + " Hz steps " + std::to_string(power) + " dB; ";
    }
    return wrong;
  };
}

// A pure sine at a level and frequency: its amplitude at that frequency is its peak.
Check Sine(double level, double hertz) {
  return [=](const XServer& server, const fs::path& taped, int channel) {
    const double amplitude = Db(SineAmplitude(Channel(taped, channel), hertz));
    const double peak = Sox(server, taped, channel).peak;
    if (std::abs(amplitude - level) < 0.3 && std::abs(peak - level) < 0.3) return std::string();
    return std::to_string(amplitude) + " dB at " + std::to_string(hertz) + " Hz, peak " +
           std::to_string(peak) + " dB; ";
  };
}

Check Silent() {
  return [](const XServer& server, const fs::path& taped, int channel) {
    const double peak = Sox(server, taped, channel).peak;
    return peak <= -200.0 ? std::string() : "peak " + std::to_string(peak) + " dB; ";
  };
}

double Flat(double) { return 1.0; }
// The running sum of white noise: |1 / (1 - e^-jw)|^2.
double RunningSum(double f) {
  const double s = std::sin(std::numbers::pi * f / kRate);
  return 1.0 / (4.0 * s * s);
}
double PerHertz(double f) { return 1.0 / f; }

struct GeneratorCase {
  const char* name;
  SongBuilder song;
  Check left, right;
};

// Each kind with a setting on each output; the stored settings outside a control's range (an Amplitude over
// 0 dB or under -150 dB, a Frequency over 22050 Hz or under 5 Hz) play at the range's end.
std::vector<GeneratorCase> GeneratorCases() {
  return {
      {"White", TwoOf(kWhiteModule, {-12}, {6}), Noise(-12.0, 0.0, Flat, 0.5, true),
       Noise(0.0, 0.0, Flat, 0.5, true)},
      // Pink noise reaches 1.125 times its level; the rows it sums make its density fall as 1 / f.
      {"Pink", TwoOf(kPinkModule, {-12}, {-150}), Noise(-12.0, Db(1.125), PerHertz, 1.0), Silent()},
      {"Brown", TwoOf(kBrownModule, {-6}, {-30}), Noise(-6.0, 0.0, RunningSum, 1.0),
       Noise(-30.0, 0.0, RunningSum, 1.0)},
      {"SineMk1", TwoOf(kToneModule, {-6, 1000}, {-12, 30000}), Sine(-6.0, 1000.0), Sine(-12.0, 22050.0)},
      // Under the range: 5 Hz, and -150 dB, which is no sound at all.
      {"SineMk1Under", TwoOf(kToneModule, {-12, 1}, {-200, 1000}), Sine(-12.0, 5.0), Silent()},
      {"SineMk2", TwoOf(kSine2Module, {-18, 3000}, {-6, 30000}), Sine(-18.0, 3000.0), Sine(-6.0, 22050.0)},
  };
}

TEST_F(GeneratorsOnJack, EachGeneratorPlaysTheLevelPitchAndColourItsSettingsSay) {
  for (const GeneratorCase& c : GeneratorCases()) {
    SCOPED_TRACE(c.name);
    const fs::path song = folder_ / (std::string(c.name) + ".kdl");
    c.song.Write(song);
    Start(song);
    std::string wrong;
    EXPECT_TRUE(Hearing([&] {
      wrong = c.left(server_, Taped(), 0) + c.right(server_, Taped(), 1);
      return wrong.empty();
    })) << wrong
        << Log();
    Shot(c.name);
    Stop();
  }
}

// The sine Mk1 at 1 kHz and -24 dB on the left output, its panel on the first screen; a controller mapped to
// its "Amplitude", which spans -150 to 0 dB evenly.
constexpr uint8_t kLevelCC = 7;
constexpr double kTestHertz = 1000.0;
double ControllerLevel(int value) { return -150.0 + 150.0 * value / 127.0; }
// The panel's "Freq" knob and "Mute" button, on the screen.
constexpr int kFreqKnobX = 214, kFreqKnobY = 23;
constexpr int kMuteX = 68, kMuteY = 22;

std::string PanelSong() {
  return SongBuilder("Sine")
      .Outputs("11")
      .Module(10, kToneModule, "Sine", 120, 60, kOwnPanel)
      .Link(0, 0, 10, 0)
      .Panel("10", 0, 0, 0)
      .State(10, ModuleState({-24, kTestHertz}))
      .Section(ControllerMapping(10, 0, kLevelCC))
      .Text();
}

TEST_F(GeneratorsOnJack, ASinesControlsFollowItsPanelAndAControllerAndAreSavedWithTheSong) {
  const fs::path song = folder_ / "sine.kdl";
  std::ofstream(song) << PanelSong();
  Start(song);
  const auto sine = [&](double level, double hertz) { return Sine(level, hertz)(server_, Taped(), 0); };
  std::string wrong;
  ASSERT_TRUE(Hearing([&] { return (wrong = sine(-24.0, kTestHertz)).empty(); })) << wrong << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); })) << Log();
  Shot("sine-panel");

  // The controller: sent again until heard, as a message the program's client misses in a cycle is lost.
  for (const int value : {100, 127, 100}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(Hearing([&] {
      gear_.Send({{0xB0, kLevelCC, static_cast<uint8_t>(value)}});
      return (wrong = sine(ControllerLevel(value), kTestHertz)).empty();
    })) << wrong
        << Log();
  }

  // The mute button silences the sine, and lets it through again.
  for (const bool muted : {true, false}) {
    SCOPED_TRACE(muted);
    server_.Run(
        {"xdotool", "mousemove", "--sync", std::to_string(kMuteX), std::to_string(kMuteY), "click", "1"});
    EXPECT_TRUE(Hearing([&] {
      wrong = muted ? Silent()(server_, Taped(), 0) : sine(ControllerLevel(100), kTestHertz);
      return wrong.empty();
    })) << wrong
        << Log();
  }

  // The frequency knob dragged up to the top of the screen: the sine rises, still pure, to wherever the
  // hand leaves it.
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kFreqKnobX, kFreqKnobY, {18, 13, 8, 3, 0}, [&] {
    tone = Tape() ? ToneOfWave(Taped(), kRate) : std::nullopt;
    return tone && tone->first > 1.5 * kTestHertz;
  })) << Log();
  Shot("sine-turned");

  // Saved with the song, and heard so when it is opened again.
  ASSERT_TRUE(Save(song)) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return SavedValues(ReadFile(song), 10).size() >= 2; }));
  const std::vector<double> saved = SavedValues(ReadFile(song), 10);
  EXPECT_NEAR(saved[0], ControllerLevel(100), 0.01) << ReadFile(song);
  EXPECT_GT(saved[1], 1.5 * kTestHertz) << ReadFile(song);
  Stop();
  Start(song);
  EXPECT_TRUE(Hearing([&] { return (wrong = sine(saved[0], saved[1])).empty(); })) << wrong << Log();
}

}  // namespace
}  // namespace kd::test
