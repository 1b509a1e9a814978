// DuroVuvaze, ZizOruru Mk2 and the Dub Delay as a musician plays them, in the real program on a private
// PulseAudio server, taped from the sink's monitor. The test tone through the two waveshapers, one to each
// side, at the level that each chain of pre-gain, pre-filters, curve and tone filter gives for the values the
// song holds; a burst of a sample through the delay, its repeats at the delay time and each lower by the
// feedback, saturated on every pass; values stored beyond the knobs' travel playing at its ends; knobs turned
// with the mouse, heard, saved with the song and heard so when it is opened again; and the panels looked at.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "support/dsp/rc_reference.h"
#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kRate = PulseRecorder::kRate;  // the sink's, which the program takes
constexpr double kTone = 444.0;
constexpr double kToneLevel = -24.0;  // which a bypassed module passes
constexpr double kSilence = -100.0;

double Db(double amplitude) {
  return amplitude > 0.0 ? std::max(20.0 * std::log10(amplitude), kSilence) : kSilence;
}

// The peak of the tone through a chain, in dB full scale, over the second half of a second.
template <typename Chain>
double PeakOfTone(Chain chain) {
  const double amplitude = std::pow(10.0, kToneLevel / 20.0);
  double peak = 0.0;
  const int frames = static_cast<int>(kRate);
  for (int n = 0; n < frames; ++n) {
    const double y = chain(amplitude * std::sin(2.0 * std::numbers::pi * kTone * n / kRate));
    if (n > frames / 2) peak = std::max(peak, std::abs(y));
  }
  return Db(std::min(peak, 1.0));
}

// DuroVuvaze's values in the order of its ports, "Bypass" last.
struct Vuvaze {
  double amp = 0.0, tone = 10750.0, p1 = 0.0, p2 = 0.0, p3 = 0.0, p4 = 0.0, p5 = 0.0;
  bool bypass = false;

  std::vector<double> Values() const { return {amp, tone, p1, p2, p3, p4, p5, bypass ? 1.0 : 0.0}; }
  // Amp, shaper and Tone, each control at the end of its travel where the song holds more.
  double Level() const {
    if (bypass) return kToneLevel;
    const auto percent = [](double p) { return std::clamp(p, 0.0, 100.0); };
    const double a1 = 0.02 * percent(p1) - 1.0, a2 = 0.02 * percent(p2) - 1.0;
    const double a3 = 0.08 * percent(p3) + 0.5, a4 = 0.04 * percent(p4) + 0.1, a5 = 0.04 * percent(p5) + 0.1;
    const double gain = std::pow(10.0, std::clamp(amp, -12.0, 12.0) / 20.0);
    return PeakOfTone([&, low = RcLowPass(std::clamp(tone, 500.0, 22000.0), kRate)](double u) mutable {
      const double x = gain * u;
      double shaped = 0.0;
      if (x != 0.0) {
        const double c = 2.21 * (0.61 - a2 * std::abs(x)) * (-2.0 * std::abs(a1 - std::abs(x)));
        const double l = std::log10(a4 * std::abs(std::tanh(a5 * x)));
        shaped = std::tanh(2.0 * a3 * x * l * c);
      }
      return low(shaped);
    });
  }
};

// ZizOruru Mk2's values in the order of its ports, "Bypass" last.
struct Zizoruru {
  double amp = 0.0, drive = 50.0, tone = 10750.0, high = 1.0, low = 22000.0;
  bool bypass = false;

  std::vector<double> Values() const { return {amp, drive, tone, high, low, bypass ? 1.0 : 0.0}; }
  // Amp, low-pass and high-pass pre-filters, the curve K w log10 |K / tanh w| mixed with w by Drive, Tone.
  double Level() const {
    if (bypass) return kToneLevel;
    constexpr double kK = 2.184848286543548;
    const double gain = std::pow(10.0, std::clamp(amp, -12.0, 12.0) / 20.0);
    const double d = std::clamp(drive, 0.0, 100.0) * 0.01;
    return PeakOfTone([&, pre = RcLowPass(std::clamp(low, 50.0, 22000.0), kRate),
                       cut = RcHighPass(std::clamp(high, 1.0, 15000.0), kRate),
                       post = RcLowPass(std::clamp(tone, 500.0, 22000.0), kRate)](double u) mutable {
      const double w = cut(pre(gain * u));
      const double shaped = w == 0.0 ? 0.0 : kK * w * std::log10(std::abs(kK / std::tanh(w)));
      return post((1.0 - d) * w + d * shaped);
    });
  }
};

const ModuleKind kVuvazeModule{"INTERNAL", "DUROVUVAZE1", 0, 8, 8, 8};
const ModuleKind kZizoruruModule{"INTERNAL", "ZIZORURU2", 0, 8, 8, 6};
const ModuleKind kDubDelayModule{"INTERNAL", "DUBDELAY", 0, 8, 8, 7};
constexpr int kVuvazeUid = 11, kZizoruruUid = 12, kDubUid = 11;

struct Shaped {
  const char* name;
  Vuvaze vuvaze;
  Zizoruru zizoruru;
};
// The last pair is stored beyond the knobs' travel, as a song written for wider knobs holds them.
const Shaped kShaped[] = {
    {"defaults", {}, {}},
    {"shaped",
     {.amp = -6, .tone = 1000, .p1 = 50, .p2 = 30, .p3 = 20, .p4 = 60, .p5 = 80},
     {.amp = 12, .drive = 100, .tone = 3000, .high = 300, .low = 2000}},
    {"beyond the knobs",
     {.amp = 30, .tone = 100, .p1 = -50, .p2 = 160, .p3 = 250, .p4 = -20, .p5 = 400},
     {.amp = -40, .drive = 200, .tone = 50000, .high = 0, .low = 10}},
};

// The tone into DuroVuvaze on the left and ZizOruru Mk2 on the right; on the first screen DuroVuvaze's panel
// low at the left, with room above to turn its knobs up, and ZizOruru's tall one at the top.
SongBuilder ShapersSong(const Vuvaze& vuvaze, const Zizoruru& zizoruru) {
  return SongBuilder("Waveshapers")
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 40, 40)
      .State(10, ToneState(kTone))
      .Module(kVuvazeUid, kVuvazeModule, "DuroVuvaze", 240, 40, "0")
      .Module(kZizoruruUid, kZizoruruModule, "ZizOruru Mk2", 240, 140, "0")
      .Link(kVuvazeUid, 0, 10, 0)
      .Link(kZizoruruUid, 0, 10, 0)
      .Link(0, 0, kVuvazeUid, 0)
      .Link(0, 1, kZizoruruUid, 0)
      .State(kVuvazeUid, ModuleState(vuvaze.Values()))
      .State(kZizoruruUid, ModuleState(zizoruru.Values()))
      .Panel(std::to_string(kVuvazeUid), 0, 0, 10)
      .Panel(std::to_string(kZizoruruUid), 0, 2, 0);
}

// The Dub Delay's values in the order of its ports, "Bypass" off after them, and what its Part of the line
// makes of a burst: the dry and wet shares of the mix, and the level of each repeat.
struct Dub {
  const char* name;
  double wet = 50.0, time = 2000.0, feedback = 0.0, high = 0.0001, low = 22000.0, saturation = 0.0;
  int repeats = 3;  // heard within the second loop of the sample

  std::vector<double> Values() const { return {wet, time, feedback, high, low, saturation, 0.0}; }
  double Mix() const { return std::clamp(wet, 0.0, 100.0) * 0.01; }
  double DryShare() const { return Mix() < 0.5 ? 1.0 : 1.0 - (Mix() - 0.5) * 2.0; }
  double WetShare() const { return Mix() < 0.5 ? 2.0 * Mix() : 1.0; }
  // The burst as the dry side holds it: what the right side holds at repeat k, 0 for the dry burst itself.
  // Only the burst passes the filters; each pass writes tanh(z h) / h of z, the filtered burst or the repeat
  // times the feedback.
  std::vector<double> Levels(const std::vector<double>& dry) const {
    const double f = std::min(std::clamp(feedback, 0.0, 100.0) * 0.00995, 0.999);
    const double h = std::clamp(saturation, 0.0, 100.0) * 0.01 + 0.0001;
    const auto pass = [h](double z) { return std::tanh(z * h) / h; };
    RcLowPass before(std::clamp(low, 50.0, 22000.0), kRate);
    RcHighPass cut(std::clamp(high, 1.0, 15000.0), kRate);
    double a = 0.0, v = 0.0;
    for (const double u : dry) {
      a = std::max(a, std::abs(u));
      v = std::max(v, std::abs(cut(before(u))));
    }
    std::vector<double> levels{DryShare() * a};
    for (double line = pass(v); static_cast<int>(levels.size()) <= repeats; line = pass(f * line))
      levels.push_back(WetShare() * line);
    return levels;
  }
};

// A quarter of the mix keeps the dry burst and adds the repeats at half its level; the second is stored
// beyond the knobs' travel: all wet, saturated as hard as the knob goes; the third filters the burst, and
// its repeats only by the feedback.
const Dub kDubs[] = {
    {.name = "a quarter wet", .wet = 25, .time = 300, .feedback = 60, .repeats = 4},
    {.name = "beyond the knobs", .wet = 150, .time = 450, .feedback = 40, .saturation = 250},
    {.name = "filtered", .wet = 100, .time = 350, .feedback = 70, .high = 300, .low = 600, .repeats = 4},
};

// The sample that the sampler loops: a burst of 20 ms of 441 Hz at half scale, then silence to 2 s.
constexpr double kLoop = 2.0, kBurst = 0.02;

// The sampler (uid 10), its key Q playing it, to the left output and into the Dub Delay, which goes to the
// right; the delay's panel at the top of the first screen.
SongBuilder DubSong(const Dub& dub, const fs::path& sample) {
  return SongBuilder("Dub")
      .Outputs("11")
      .Module(10, kSamplerModule, "Sampler", 40, 40)
      .Module(kDubUid, kDubDelayModule, "Dub Delay", 240, 40, "0")
      .Link(0, 0, 10, 0)
      .Link(kDubUid, 0, 10, 0)
      .Link(0, 1, kDubUid, 0)
      .State(10,
             "<module-state usize=\"5\"><full-state><pdata value=\"0\" /><pdata value=\"0\" />"
             "<pdata value=\"0\" /><pdata value=\"1\" /><pdata value=\"" +
                 Base64Text(sample.string()) + "\" /></full-state></module-state>")
      .State(kDubUid, ModuleState(dub.Values()))
      .Panel(std::to_string(kDubUid), 0, 0, 0)
      .Section("<samples><sample src=\"" + Base64Text(sample.string()) +
               "\" rights=\"0\" mode=\"1\" /></samples>")
      .Section(KeyMappings("<key-mapping x=\"3\" y=\"1\" type=\"8\" value=\"1\" uid=\"10\" cpid=\"4\" />"));
}

class ShapersAndDubDelayOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    CalibrateLetterKeys();
    song_ = folder_ / "song.kdl";
  }

  // Interleaved 16-bit stereo from the sink's monitor: `seconds` of it after the first fifth of a second,
  // which may still hold what played before.
  std::vector<int16_t> Tape(double seconds) {
    PulseRecorder recorder("c.monitor", static_cast<uint32_t>(seconds) + 2, 2);
    const size_t skip = PulseRecorder::kRate / 5 * 2;
    const auto length = static_cast<size_t>(seconds * PulseRecorder::kRate) * 2;
    if (!WaitPatiently([&] { return recorder.Taped().size() >= skip + length || Ended(); })) return {};
    recorder.Finish();
    std::vector<int16_t> taped = recorder.Taped();
    if (taped.size() < skip + length) return {};
    return {taped.begin() + static_cast<std::ptrdiff_t>(skip),
            taped.begin() + static_cast<std::ptrdiff_t>(skip + length)};
  }

  // Tapes until each side's peak is within half a decibel of its chain's.
  bool Hearing(const Vuvaze& vuvaze, const Zizoruru& zizoruru) {
    const double expected[] = {vuvaze.Level(), zizoruru.Level()};
    const bool heard = WaitPatiently([&] {
      const std::vector<int16_t> taped = Tape(1.0);
      if (taped.empty()) return Ended();
      bool all = true;
      heard_.clear();
      for (int c = 0; c < 2; ++c) {
        int peak = 0;
        for (size_t at = c; at < taped.size(); at += 2) peak = std::max(peak, std::abs(int{taped[at]}));
        const double level = Db(peak / 32768.0);
        const bool near = std::abs(level - expected[c]) < 0.5;
        all = all && near;
        heard_ += std::string(c == 0 ? "DuroVuvaze" : "ZizOruru Mk2") + ": heard " + std::to_string(level) +
                  " dB, expected " + std::to_string(expected[c]) + (near ? "\n" : "  <--\n");
      }
      return all || Ended();
    });
    return heard && !Ended();
  }

  // The song of the two waveshapers written and opened, and tapes until it is heard so.
  bool StartHearing(const Vuvaze& vuvaze, const Zizoruru& zizoruru) {
    ShapersSong(vuvaze, zizoruru).Write(song_);
    Start(song_);
    return Hearing(vuvaze, zizoruru);
  }

  // The sample made apart from the program.
  fs::path Burst() {
    const fs::path sample = folder_ / "burst.wav";
    EXPECT_EQ(server_.Run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", sample.string(), "synth",
                           std::to_string(kBurst), "sine", "441", "vol", "0.5", "pad", "0",
                           std::to_string(kLoop - kBurst)}),
              0);
    return sample;
  }

  // Two loops of the sample taped, its key pressed again while no burst is heard; until the right side holds
  // the dry share of the left side's burst where it starts and each repeat a delay time after the one before,
  // each within half a decibel of its level.
  bool Repeating(const Dub& dub) {
    const auto at = [](double seconds) { return static_cast<ptrdiff_t>(std::lround(seconds * kRate)); };
    const bool heard = WaitPatiently([&] {
      const std::vector<int16_t> taped = Tape(2.0 * kLoop);
      if (taped.empty()) return Ended();
      const auto side = [&](int c, ptrdiff_t i) { return std::abs(taped[2 * i + c]) / 32768.0; };
      const ptrdiff_t frames = static_cast<ptrdiff_t>(taped.size() / 2);
      double loudest = 0.0;
      for (ptrdiff_t i = 0; i < frames; ++i) loudest = std::max(loudest, side(0, i));
      // Where a burst starts on the left: the first sample above half its peak after 10 ms below it.
      ptrdiff_t start = -1;
      for (ptrdiff_t i = at(0.01), quiet = 0; i < at(kLoop) && start < 0 && loudest > 0.1; ++i) {
        quiet = side(0, i - 1) > 0.5 * loudest ? 0 : quiet + 1;
        if (side(0, i) > 0.5 * loudest && quiet >= at(0.01)) start = i;
      }
      heard_ = "no burst heard on the left\n";
      if (start < 0) {
        SendKeys(server_, VisibleWindow(server_, program_->Pid(), "^Screens \\["), {"q"});
        return Ended();
      }
      std::vector<double> burst;
      for (ptrdiff_t i = start - at(0.005); i < start + at(kBurst + 0.01); ++i)
        burst.push_back(taped[2 * i] / 32768.0);
      const std::vector<double> expected = dub.Levels(burst);
      heard_.clear();
      bool all = true;
      for (size_t k = 0; k < expected.size(); ++k) {
        const ptrdiff_t from = start + at(k * dub.time * 0.001 - 0.01), to = from + at(0.01 + kBurst + 0.01);
        if (to >= frames) return false;
        double level = 0.0;
        for (ptrdiff_t i = from; i < to; ++i) level = std::max(level, side(1, i));
        ptrdiff_t onset = from;
        while (onset < to && side(1, onset) <= 0.5 * level) ++onset;
        const double after = (onset - start) * 1000.0 / kRate;
        const bool near = expected[k] == 0.0 ? level < 0.01
                                             : std::abs(Db(level) - Db(expected[k])) < 0.5 &&
                                                   std::abs(after - k * dub.time) < 0.5;
        all = all && near;
        heard_ += "repeat " + std::to_string(k) + ": " + std::to_string(Db(level)) + " dB after " +
                  std::to_string(after) + " ms, expected " + std::to_string(Db(expected[k])) + " dB after " +
                  std::to_string(k * dub.time) + " ms" + (near ? "\n" : "  <--\n");
      }
      return all || Ended();
    });
    return heard && !Ended();
  }

  fs::path song_;
  std::string heard_;
};

TEST_F(ShapersAndDubDelayOnPulse, EachWaveshaperGivesTheToneTheLevelOfItsChain) {
  for (const Shaped& shaped : kShaped) {
    SCOPED_TRACE(shaped.name);
    EXPECT_TRUE(StartHearing(shaped.vuvaze, shaped.zizoruru)) << heard_ << Log();
    Shot(std::string("shapers-") + shaped.name);
    Stop();
  }
}

TEST_F(ShapersAndDubDelayOnPulse, TheDubDelayRepeatsABurstAtItsTimeLowerByItsFeedback) {
  const fs::path sample = Burst();
  for (const Dub& dub : kDubs) {
    SCOPED_TRACE(dub.name);
    DubSong(dub, sample).Write(song_);
    Start(song_);
    EXPECT_TRUE(Repeating(dub)) << heard_ << Log();
    Shot(std::string("dub-") + dub.name);
    Stop();
  }
}

// Where the knobs are on the screen: DuroVuvaze's "Amp", ZizOruru Mk2's "Drive" and the Dub Delay's
// "Feedback".
constexpr int kAmpX = 71, kAmpY = 441, kDriveX = 514, kDriveY = 20, kFeedbackX = 211, kFeedbackY = 21;

std::vector<int> Heights(int from, int to) {
  std::vector<int> heights;
  for (int y = from; from < to ? y <= to : y >= to; y += from < to ? 4 : -4) heights.push_back(y);
  return heights;
}

TEST_F(ShapersAndDubDelayOnPulse, KnobsTurnedWithTheMouseAreHeardSavedAndOpenedSo) {
  // DuroVuvaze's Amp up as far as it goes, then ZizOruru's Drive down to nothing.
  Vuvaze vuvaze = kShaped[1].vuvaze;
  Zizoruru zizoruru = kShaped[1].zizoruru;
  ASSERT_TRUE(StartHearing(vuvaze, zizoruru)) << heard_ << Log();
  vuvaze.amp = 12.0;
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kAmpX, kAmpY, Heights(kAmpY - 4, kAmpY - 600),
                            [&] { return Hearing(vuvaze, zizoruru); }))
      << heard_ << Log();
  zizoruru.drive = 0.0;
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kDriveX, kDriveY,
                            Heights(kDriveY + 4, kDriveY + 700), [&] { return Hearing(vuvaze, zizoruru); }))
      << heard_ << Log();
  Shot("shapers-turned");
  ASSERT_TRUE(Save(song_)) << Log();
  std::string saved = ReadFile(song_);
  EXPECT_THAT(
      SavedValues(saved, kVuvazeUid),
      testing::Pointwise(testing::DoubleNear(0.05), {12.0, 1000.0, 50.0, 30.0, 20.0, 60.0, 80.0, 0.0}))
      << saved;
  EXPECT_THAT(SavedValues(saved, kZizoruruUid),
              testing::Pointwise(testing::DoubleNear(0.05), {12.0, 0.0, 3000.0, 300.0, 2000.0, 0.0}))
      << saved;
  Stop();
  Start(song_);
  EXPECT_TRUE(Hearing(vuvaze, zizoruru)) << heard_ << Log();
  Stop();

  // The Dub Delay's Feedback down to nothing: the burst repeats once.
  Dub dub = kDubs[0];
  DubSong(dub, Burst()).Write(song_);
  Start(song_);
  ASSERT_TRUE(Repeating(dub)) << heard_ << Log();
  dub.feedback = 0.0;
  dub.repeats = 2;
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kFeedbackX, kFeedbackY,
                            Heights(kFeedbackY + 4, kFeedbackY + 700), [&] { return Repeating(dub); }))
      << heard_ << Log();
  Shot("dub-turned");
  ASSERT_TRUE(Save(song_)) << Log();
  saved = ReadFile(song_);
  // The default "Hi-Pass" of 0.0001 Hz that the song held lies below the knob's travel: it comes back at 1
  // Hz.
  EXPECT_THAT(SavedValues(saved, kDubUid),
              testing::Pointwise(testing::DoubleNear(0.05), {25.0, 300.0, 0.0, 1.0, 22000.0, 0.0, 0.0}))
      << saved;
  Stop();
  Start(song_);
  EXPECT_TRUE(Repeating(dub)) << heard_ << Log();
}

// The waveshapers' bypass keys: DuroVuvaze's small one, ZizOruru Mk2's pad.
constexpr int kVuvazeBypassX = 428, kVuvazeBypassY = 432, kZizoruruBypassX = 523, kZizoruruBypassY = 100;

TEST_F(ShapersAndDubDelayOnPulse, TheBypassKeysClickedPassTheToneAndAreSaved) {
  Vuvaze vuvaze = kShaped[1].vuvaze;
  Zizoruru zizoruru = kShaped[1].zizoruru;
  ASSERT_TRUE(StartHearing(vuvaze, zizoruru)) << heard_ << Log();
  // Each clicked again while its side is not yet the plain tone, as a click that a loaded machine lost is.
  const auto click = [&](int x, int y) {
    return WaitPatiently([&] {
             server_.Run(
                 {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
             return Hearing(vuvaze, zizoruru) || Ended();
           }) &&
           !Ended();
  };
  vuvaze.bypass = true;
  ASSERT_TRUE(click(kVuvazeBypassX, kVuvazeBypassY)) << heard_ << Log();
  zizoruru.bypass = true;
  ASSERT_TRUE(click(kZizoruruBypassX, kZizoruruBypassY)) << heard_ << Log();
  Shot("shapers-bypassed");
  ASSERT_TRUE(Save(song_)) << Log();
  const std::string saved = ReadFile(song_);
  EXPECT_THAT(SavedValues(saved, kVuvazeUid), testing::Pointwise(testing::DoubleNear(0.05), vuvaze.Values()))
      << saved;
  EXPECT_THAT(SavedValues(saved, kZizoruruUid),
              testing::Pointwise(testing::DoubleNear(0.05), zizoruru.Values()))
      << saved;
  Stop();
  Start(song_);
  EXPECT_TRUE(Hearing(vuvaze, zizoruru)) << heard_ << Log();
  // Released again: the chains come back.
  vuvaze.bypass = false;
  ASSERT_TRUE(click(kVuvazeBypassX, kVuvazeBypassY)) << heard_ << Log();
  zizoruru.bypass = false;
  EXPECT_TRUE(click(kZizoruruBypassX, kZizoruruBypassY)) << heard_ << Log();
}

}  // namespace
}  // namespace kd::test
