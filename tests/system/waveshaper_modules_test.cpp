// The soft clip, the inverters, the asymmetrical shapers, the polynomial shapers and the DC blocker as a
// musician plays them, in the real program on a private PulseAudio server: the signal that goes into the
// module on the left side of the stereo master and what comes out of it on the right, taped from the sink's
// monitor, and every sample on the right where the module's curve puts the one on the left for the values
// the song holds; a control moved with the mouse, heard, saved and opened again; the panels looked at.
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

double Gain(double db) { return db <= -150.0 ? 0.0 : std::pow(10.0, db / 20.0); }

// What a module makes of the signal that goes into it: one sample `u` after another, `n` counting them.
// A fresh one starts from silence, as the module's own filters would.
using Curve = std::function<double(double u, size_t n)>;
using Model = std::function<Curve()>;

// A module in a song: its kind, its name and the values of its ports in order.
struct Placed {
  ModuleKind kind;
  const char* name;
  std::vector<double> values;
};

// A song of the tone through a chain of modules: what goes into the last one on the left output, what comes
// out of it on the right, and its panel at the left of the first screen, half way down.
struct Chain {
  const char* title;
  double tone;  // dB
  std::vector<Placed> modules;
  // The curves that the last module may follow; the tape must show one of them.
  std::vector<Model> models;
  // Whether its powered panel shows a picture of its effect.
  bool picture = false;
};

SongBuilder ChainSong(const Chain& chain) {
  SongBuilder built(chain.title);
  built.Outputs("11").Module(10, kToneModule, "Tone", 40, 40).State(10, ToneState(444, chain.tone));
  int uid = 10;
  for (const Placed& module : chain.modules) {
    const int previous = uid++;
    built.Module(uid, module.kind, module.name, 240 + 140 * (uid - 11), 40, "0").Link(uid, 0, previous, 0);
    if (!module.values.empty()) built.State(uid, ModuleState(module.values));
  }
  return built.Link(0, 0, uid - 1, 0).Link(0, 1, uid, 0).Panel(std::to_string(uid), 0, 0, 6);
}

constexpr ModuleKind kSoftClip2{"INTERNAL", "SOFTCLIP2", 0, 8, 8, 2};
constexpr ModuleKind kAmpInvert{"INTERNAL", "AMPINVERT", 0, 8, 8, 2};
constexpr ModuleKind kSpecInvert{"INTERNAL", "SPECINVERT", 0, 8, 8, 2};
constexpr ModuleKind kAsymGain{"INTERNAL", "ASYMGAIN", 0, 8, 8, 3};
constexpr ModuleKind kAsymSat{"INTERNAL", "ASYMSAT", 0, 8, 8, 3};
constexpr ModuleKind kRadiDoridu{"INTERNAL", "RADIDORIDU1", 0, 8, 8, 11};
constexpr ModuleKind kRadiDoridu2{"INTERNAL", "RADIDORIDU2", 0, 8, 8, 11};
constexpr ModuleKind kDcOffset{"INTERNAL", "DCOFFSET", 0, 8, 8, 2};
constexpr ModuleKind kDcBlocker{"INTERNAL", "DCBLOCKER", 0, 8, 8, 0};

// Soft Clip Mk2 at a softness S in percent: tanh(k x) / k below the middle, linear up to h and bent above it
// in the upper half.
double SoftClip(double x, double s) {
  if (s <= 50.0) {
    const double k = 0.9999000000025262 * s * 0.02 + 0.0001;
    return std::tanh(x * k) / k;
  }
  const double h = (s - 50.0) * 0.02;
  if (std::abs(x) < h) return x;
  if (h >= 1.0) return x > 0.0 ? 1.0 : -1.0;
  const double bent = h + (1.0 - h) * std::tanh((std::abs(x) - h) / (1.0 - h));
  return x > 0.0 ? bent : -bent;
}

Model Stateless(std::function<double(double)> curve) {
  return [curve] { return [curve](double u, size_t) { return curve(u); }; };
}

// The spectrum inverter at a mix m: the sign of every other sample turned, from one sample or the next.
std::vector<Model> SpectrumInverter(double m) {
  std::vector<Model> models;
  for (const size_t phase : {0, 1})
    models.push_back([m, phase] {
      return
          [m, phase](double u, size_t n) { return m * u * ((n + phase) % 2 ? -1.0 : 1.0) + (1.0 - m) * u; };
    });
  return models;
}

// The saturation of each half-wave above its threshold t = (100 - Sat) * 0.0098.
double Saturated(double u, double sat1, double sat2) {
  const double tp = (100.0 - sat1) * 0.0098, tn = (100.0 - sat2) * 0.0098;
  if (u > tp) {
    const double d = u - tp, a = d / (1.0 - tp);
    return tp + d / (a * a + 1.0);
  }
  if (u < -tn) {
    const double d = -u - tn, a = d / (1.0 - tn);
    return -(tn + d / (a * a + 1.0));
  }
  return u;
}

// A first-order DC blocker with its pole at 20 Hz at the sink's rate.
struct DcBlock {
  double Tick(double u) {
    const double y = (u - x1) + r * y1;
    x1 = u;
    y1 = y;
    return y;
  }
  double r = 1.0 - 40.0 * std::numbers::pi / PulseRecorder::kRate, x1 = 0.0, y1 = 0.0;
};

// The polynomials of orders 1 to 8 without their constants, weighted in percent and scaled, then four DC
// blockers and the gain after them.
using Polynomials = std::array<std::function<double(double)>, 8>;
const Polynomials kChebyshev = {
    [](double x) { return x; },
    [](double x) { return 2 * x * x; },
    [](double x) { return 4 * std::pow(x, 3) - 3 * x; },
    [](double x) { return 8 * std::pow(x, 4) - 8 * x * x; },
    [](double x) { return 16 * std::pow(x, 5) - 20 * std::pow(x, 3) + 5 * x; },
    [](double x) { return 32 * std::pow(x, 6) - 48 * std::pow(x, 4) + 18 * x * x; },
    [](double x) { return 64 * std::pow(x, 7) - 112 * std::pow(x, 5) + 56 * std::pow(x, 3) - 7 * x; },
    [](double x) { return 128 * std::pow(x, 8) - 256 * std::pow(x, 6) + 160 * std::pow(x, 4) - 32 * x * x; },
};
const Polynomials kLegendre = {
    [](double x) { return x; },
    [](double x) { return 1.5 * x * x; },
    [](double x) { return 2.5 * std::pow(x, 3) - 1.5 * x; },
    [](double x) { return 4.375 * std::pow(x, 4) - 3.75 * x * x; },
    [](double x) { return 7.875 * std::pow(x, 5) - 8.75 * std::pow(x, 3) + 1.875 * x; },
    [](double x) { return 14.4375 * std::pow(x, 6) - 19.6875 * std::pow(x, 4) + 6.5625 * x * x; },
    [](double x) {
      return 26.8125 * std::pow(x, 7) - 43.3125 * std::pow(x, 5) + 19.6875 * std::pow(x, 3) - 2.1875 * x;
    },
    [](double x) {
      return 50.2734375 * std::pow(x, 8) - 93.84375 * std::pow(x, 6) + 54.140625 * std::pow(x, 4) -
             9.84375 * x * x;
    },
};

Model Polynomial(const Polynomials& q, std::array<double, 8> scales, double pre_db,
                 std::array<double, 8> weights, double post_db) {
  return [=] {
    std::array<DcBlock, 4> stages;
    return [=](double u, size_t) mutable {
      const double x = Gain(pre_db) * u;
      double sum = 0.0;
      for (size_t k = 0; k < 8; ++k) sum += weights[k] * scales[k] * q[k](x);
      for (DcBlock& stage : stages) sum = stage.Tick(sum);
      return sum * Gain(post_db);
    };
  };
}
constexpr std::array<double, 8> kPercent = {0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01};
constexpr std::array<double, 8> kPercentSecondDoubled = {0.01, 0.02, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01};

Model DcBlocker() {
  return [] { return [stage = DcBlock()](double u, size_t) mutable { return stage.Tick(u); }; };
}

// Each song: the stored values are in range unless the comment says otherwise, and then the module plays at
// the end of the range the value lies beyond.
const Chain kChains[] = {
    {"Soft Clip Mk2 soft", -1, {{kSoftClip2, "Soft", {25, 0}}}, {Stateless([](double x) {
       return SoftClip(x, 25);
     })}},
    {"Soft Clip Mk2 hard", -1, {{kSoftClip2, "Hard", {75, 0}}}, {Stateless([](double x) {
       return SoftClip(x, 75);
     })}},
    // -50 %: below the travel, linear at 0 %.
    {"Soft Clip Mk2 below", -1, {{kSoftClip2, "Below", {-50, 0}}}, {Stateless([](double x) {
       return SoftClip(x, 0);
     })}},
    {"Amplitude Inverter",
     -6,
     {{kAmpInvert, "Inverter", {-6, 0}}},
     {Stateless([](double u) { return u > 0   ? (1 - u) * Gain(-6)
                                      : u < 0 ? (-1 - u) * Gain(-6)
                                              : 0.0; })},
     true},
    {"Spectrum Inverter", -3, {{kSpecInvert, "Inverter", {70, 0}}}, SpectrumInverter(0.7), true},
    // Gain 1 at +6 dB: above the travel, 0 dB.
    {"Asymmetrical Gain",
     -3,
     {{kAsymGain, "Gain", {6, -150, 0}}},
     {Stateless([](double u) { return u > 0 ? u : 0.0; })},
     true},
    {"Asymmetrical Saturation",
     -1,
     {{kAsymSat, "Saturation", {100, 40, 0}}},
     {Stateless([](double u) { return Saturated(u, 100, 40); })},
     true},
    {"RadiDoridu",
     -1,
     {{kRadiDoridu, "Chebyshev", {0, 0, 50, 50, 0, 0, 0, 0, 0, -6, 0}}},
     {Polynomial(kChebyshev, kPercent, 0, {0, 50, 50, 0, 0, 0, 0, 0}, -6)}},
    // Order 3 at 150 %: above the travel, 100 %.
    {"Radidoridu Mk2",
     -6,
     {{kRadiDoridu2, "Legendre", {6, 0, 20, 150, 0, 0, 0, 0, 0, -6, 0}}},
     {Polynomial(kLegendre, kPercentSecondDoubled, 6, {0, 20, 100, 0, 0, 0, 0, 0}, -6)}},
    {"DC Blocker", -12, {{kDcOffset, "Offset", {0.5, 0}}, {kDcBlocker, "Blocker", {}}}, {DcBlocker()}},
    // At full scale: the hard clip at its top meets ±1 without dividing by nothing, and the saturation of
    // both half-waves keeps below 0 dBFS.
    {"Soft Clip Mk2 full scale", 0, {{kSoftClip2, "Top", {100, 0}}}, {Stateless([](double x) {
       return SoftClip(x, 100);
     })}},
    {"Asymmetrical Saturation full scale",
     0,
     {{kAsymSat, "Saturation", {0, 0, 0}}},
     {Stateless([](double u) { return Saturated(u, 0, 0); })},
     true},
};

class WaveshapersOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    song_ = folder_ / "shapers.kdl";
  }

  // Tapes the sink's monitor until every sample on the right is where one of the models puts the sample on
  // the left at the same time. The models' filters run over the first fifth of a second before the samples
  // are compared, so that what came before the tape has died away in them.
  bool Hearing(const std::vector<Model>& models) {
    const bool heard = WaitPatiently([&] {
      PulseRecorder recorder("c.monitor", 3);
      const size_t skip = PulseRecorder::kRate / 10 * 2, settle = PulseRecorder::kRate / 5 * 2,
                   length = PulseRecorder::kRate * 2;
      if (!WaitPatiently([&] { return recorder.Taped().size() >= skip + settle + length || Ended(); }))
        return false;
      recorder.Finish();
      const std::vector<int16_t> taped = recorder.Taped();
      if (taped.size() < skip + settle + length) return Ended();
      heard_.clear();
      for (const Model& model : models) {
        Curve curve = model();
        size_t wrong = 0, compared = 0;
        std::string first;
        for (size_t at = skip; at + 1 < skip + settle + length; at += 2) {
          const double u = taped[at] / 32768.0, heard = taped[at + 1] / 32768.0;
          const double expected = std::clamp(curve(u, at / 2), -1.0, 32767.0 / 32768.0);
          // Around silence the input's last bit decides the amplitude inverter's jump; those are left out.
          if (at < skip + settle || std::abs(u) < 4.0 / 32768.0) continue;
          ++compared;
          if (std::abs(heard - expected) > 0.01 * std::abs(expected) + 0.002) {
            if (++wrong <= 3)
              first += " at " + std::to_string(at / 2) + " in " + std::to_string(u) + " heard " +
                       std::to_string(heard) + " expected " + std::to_string(expected) + ";";
          }
        }
        heard_ +=
            std::to_string(wrong) + " of " + std::to_string(compared) + " samples wrong:" + first + "\n";
        if (wrong == 0 && compared > 0) return true;
      }
      return Ended();
    });
    return heard && !Ended();
  }

  // The picture of the module's curve that a powered panel shows beside its knobs: lit pixels in its dark
  // display.
  bool PictureShown() {
    return WaitPatiently([&] { return LitPixels(server_, 146, 264, 53, 30) >= 20 || Ended(); }) && !Ended();
  }

  // The chain's song played and heard as its curves give it.
  void Playing(const Chain& chain) {
    ChainSong(chain).Write(song_);
    Start(song_);
    ASSERT_TRUE(Hearing(chain.models)) << heard_ << Log();
  }
  // The song saved, the module's values in it, and the song opened again to the same sound.
  void KeptInTheSong(const std::vector<double>& values, const std::vector<Model>& models) {
    ASSERT_TRUE(Save(song_)) << Log();
    const std::string saved = ReadFile(song_);
    EXPECT_THAT(SavedValues(saved, 11), testing::Pointwise(testing::DoubleNear(0.01), values)) << saved;
    Stop();
    Start(song_);
    EXPECT_TRUE(Hearing(models)) << heard_ << Log();
  }

  fs::path song_;
  std::string heard_;
};

TEST_F(WaveshapersOnPulse, EachModuleGivesWhatGoesInTheShapeOfItsCurve) {
  for (const Chain& chain : kChains) {
    SCOPED_TRACE(chain.title);
    ChainSong(chain).Write(song_);
    Start(song_);
    EXPECT_TRUE(Hearing(chain.models)) << heard_ << Log();
    if (chain.picture) EXPECT_TRUE(PictureShown());
    std::string name = chain.title;
    std::replace(name.begin(), name.end(), ' ', '-');
    Shot("waveshapers-" + name);
    Stop();
  }
}

// The Soft Clip Mk2 panel's "Softness" fader cap at 25 %, and the bypass key of a panel, at the left of the
// first screen.
constexpr int kCapX = 115, kCapY = 270, kBypassX = 232, kBypassY = 264;

TEST_F(WaveshapersOnPulse, TheSoftnessFaderDraggedToItsEndIsAHardClipSavedAndLoaded) {
  ASSERT_NO_FATAL_FAILURE(Playing(kChains[0]));

  // Dragged to the right as far as it goes: at 100 % the tone, below full scale, passes whole.
  const std::vector<Model> hard = {Stateless([](double x) { return SoftClip(x, 100); })};
  ASSERT_TRUE(
      WaitPatiently([&] {
        std::vector<std::string> drag = {
            "xdotool", "mousemove", "--sync", std::to_string(kCapX), std::to_string(kCapY), "mousedown", "1"};
        for (int x = kCapX + 4; x <= kCapX + 160; x += 4)
          for (const std::string& word : {std::string("mousemove"), std::to_string(x), std::to_string(kCapY)})
            drag.push_back(word);
        drag.push_back("mouseup");
        drag.push_back("1");
        server_.Run(drag);
        return Hearing(hard) || Ended();
      }) &&
      !Ended())
      << heard_ << Log();
  Shot("waveshapers-softness-dragged");

  KeptInTheSong({100.0, 0.0}, hard);
}

TEST_F(WaveshapersOnPulse, TheBypassKeyClickedPassesTheSignalAndIsSavedAndLoaded) {
  const Chain& saturation = kChains[6];
  ASSERT_STREQ(saturation.title, "Asymmetrical Saturation");
  ASSERT_NO_FATAL_FAILURE(Playing(saturation));

  const std::vector<Model> dry = {Stateless([](double u) { return u; })};
  ASSERT_TRUE(WaitPatiently([&] {
                server_.Run({"xdotool", "mousemove", "--sync", std::to_string(kBypassX),
                             std::to_string(kBypassY), "click", "1"});
                return Hearing(dry) || Ended();
              }) &&
              !Ended())
      << heard_ << Log();
  Shot("waveshapers-bypassed");

  KeptInTheSong({100.0, 40.0, 1.0}, dry);
}

// The RadiDoridu panel's "Order 2" knob, the second of its eight, at the left of the first screen.
constexpr int kOrder2X = 150, kOrder2Y = 276;

TEST_F(WaveshapersOnPulse, AnOrderKnobTurnedDownInvertsItsHarmonicSavedAndLoaded) {
  const Chain& chebyshev = kChains[7];
  ASSERT_STREQ(chebyshev.title, "RadiDoridu");
  ASSERT_NO_FATAL_FAILURE(Playing(chebyshev));

  // Dragged down past the end of its travel: the second harmonic at -100 %.
  const std::vector<Model> turned = {Polynomial(kChebyshev, kPercent, 0, {0, -100, 50, 0, 0, 0, 0, 0}, -6)};
  std::vector<int> down;
  for (int y = kOrder2Y + 4; y <= kOrder2Y + 320; y += 4) down.push_back(y);
  ASSERT_TRUE(
      DragKnobUntil(server_, program_->Pid(), "", kOrder2X, kOrder2Y, down, [&] { return Hearing(turned); }))
      << heard_ << Log();
  Shot("waveshapers-order-turned");

  KeptInTheSong({0.0, 0.0, -100.0, 50.0, 0.0, 0.0, 0.0, 0.0, 0.0, -6.0, 0.0}, turned);
}

}  // namespace
}  // namespace kd::test
