// The delay connectors and the phase inverter as a musician uses them, in the real program on a private
// PulseAudio server: noise through the module to the left output and straight to the right, the sink's
// monitor taped and the two sides found as far apart as the module's delay and the patch-delay compensation
// put them, with the compensation on and off; the delay setting saved and opened again; the inverter's
// side found the other side's mirror image.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr ModuleKind kWhiteNoise{"INTERNAL", "WHITENOISE1", 0, 0, 1, 2};
constexpr ModuleKind kManualCompensation{"INTERNAL", "DCRETARD", 0, 8, 8, 0};
constexpr ModuleKind kNonCompensated{"INTERNAL", "NDCRETARD", 0, 8, 8, 0};
constexpr ModuleKind kPhaseInverter{"INTERNAL", "PHASEINVERT", 0, 8, 8, 0};
constexpr ModuleKind kStressTool{"INTERNAL", "STRESSTOOL", 0, 0, 0, 3};

// The module's panel at the first screen's top left corner.
constexpr int kPanelX = 49, kPanelY = 2;

std::string DelaySettings(int delay, bool samples) {
  return "<modgui-config><settings delay=\"" + std::to_string(delay) + "\" mode=\"" + (samples ? "1" : "0") +
         "\" /></modgui-config>";
}

// Noise through the module's first channel to the left output and straight to the right.
SongBuilder BesideSong(const ModuleKind& kind, const std::string& name, const std::string& state) {
  SongBuilder song("Beside");
  song.Outputs("11")
      .Module(10, kWhiteNoise, "Noise", 40, 40)
      .Module(11, kind, name.c_str(), 240, 40, "0")
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 10, 0)
      .Panel("11", 0, 0, 0);
  if (!state.empty()) song.State(11, state);
  return song;
}

class ConnectorsOnPulse : public ModuleShowOnPulse {
 protected:
  // Starts over with the patch-delay compensation on or off.
  void Compensating(bool on) {
    Prepare(std::string("<SMME-woDeviceID id=\"0\"/><CORE-PatchDelayCompensation bool=\"") +
            (on ? "1" : "0") + "\"/>");
  }

  // How alike the right side of a second of tape is to the left one `lag` samples earlier: 1 for the same
  // signal, -1 for its mirror image, near 0 for noise against other noise.
  double Likeness(int lag) {
    PulseRecorder recorder("c.monitor", 2);
    constexpr size_t kSkip = PulseRecorder::kRate / 10, kSpan = PulseRecorder::kRate;
    const size_t frames = kSkip + kSpan + 4000;
    if (!WaitPatiently([&] { return recorder.Taped().size() >= 2 * frames || Ended(); })) return 0.0;
    recorder.Finish();
    const std::vector<int16_t> taped = recorder.Taped();
    if (taped.size() < 2 * frames) return 0.0;
    double both = 0.0, left = 0.0, right = 0.0;
    for (size_t n = kSkip + 2000; n < kSkip + 2000 + kSpan; ++n) {
      const double l = taped[2 * n], r = taped[2 * (n + lag) + 1];
      both += l * r, left += l * l, right += r * r;
    }
    return left > 0.0 && right > 0.0 ? both / std::sqrt(left * right) : 0.0;
  }
  // Until the right side follows the left by `lag` samples, alike (or mirrored when `sign` is -1).
  bool Agreeing(int lag, int sign) {
    return WaitPatiently([&] {
             const double likeness = Likeness(lag);
             heard_ = "likeness " + std::to_string(likeness) + " at " + std::to_string(lag) + " samples";
             return sign * likeness > 0.9 || Ended();
           }) &&
           !Ended();
  }

  // Until the panel's unit lights show the unit: MS lit and SMP dark for milliseconds, the other way for
  // samples, each light seen at its middle.
  bool ShowingUnit(bool samples) {
    const auto lit = [&](int y) {
      const std::string pixel = WindowPixels(server_, "root", kPanelX + 161, kPanelY + y + 1, 1, 1);
      return pixel.size() >= 3 &&
             std::max({static_cast<unsigned char>(pixel[0]), static_cast<unsigned char>(pixel[1]),
                       static_cast<unsigned char>(pixel[2])}) > 150;
    };
    return WaitPatiently([&] {
             shown_ = std::string("MS ") + (lit(12) ? "lit" : "dark") + ", SMP " + (lit(25) ? "lit" : "dark");
             return (lit(12) != samples && lit(25) == samples) || Ended();
           }) &&
           !Ended();
  }

  // The share of a second of tape, left side, that carries sound rather than silence.
  double Sounding() {
    PulseRecorder recorder("c.monitor", 2);
    constexpr size_t kSkip = PulseRecorder::kRate / 2, kSpan = PulseRecorder::kRate;
    if (!WaitPatiently([&] { return recorder.Taped().size() >= 2 * (kSkip + kSpan) || Ended(); })) return 0.0;
    recorder.Finish();
    const std::vector<int16_t> taped = recorder.Taped();
    if (taped.size() < 2 * (kSkip + kSpan)) return 0.0;
    size_t sounding = 0;
    for (size_t n = kSkip; n < kSkip + kSpan; ++n) sounding += std::abs(taped[2 * n]) > 30;
    return static_cast<double>(sounding) / kSpan;
  }

  std::string heard_, shown_;
};

// The manual compensation delays its channel and declares the same delay, so that the compensation holds the
// direct side back as far; the non-compensated delay declares nothing. Without compensation the direct side
// runs ahead of both by the delay. 10 ms at the engine's 44100 Hz are 441 samples, 5 ms are 220.5 taken up to
// 221, 1 ms is 44.1 taken to 44.
TEST_F(ConnectorsOnPulse, EachDelayIsHeardAgainstTheDirectPathWithTheCompensationOnAndOff) {
  struct Case {
    const ModuleKind* kind;
    const char* name;
    int delay;
    bool samples;
    bool compensation;
    int lag;
  };
  const Case cases[] = {
      {&kManualCompensation, "Manual Delay-Compensation", 10, false, true, 0},
      {&kManualCompensation, "Manual Delay-Compensation", 10, false, false, -441},
      {&kManualCompensation, "Manual Delay-Compensation", 5, false, false, -221},
      {&kManualCompensation, "Manual Delay-Compensation", 300, true, false, -300},
      {&kNonCompensated, "Non-Compensated Delay", 1, false, true, -44},
      {&kNonCompensated, "Non-Compensated Delay", 300, true, true, -300},
      {&kNonCompensated, "Non-Compensated Delay", 10, false, false, -441},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.delay) + (c.samples ? " samples" : " ms") +
                 (c.compensation ? ", compensated" : ", not compensated"));
    Compensating(c.compensation);
    const fs::path song = folder_ / "beside.kdl";
    BesideSong(*c.kind, c.name, DelaySettings(c.delay, c.samples)).Write(song);
    Start(song);
    EXPECT_TRUE(Agreeing(c.lag, 1)) << heard_ << Log();
    ASSERT_TRUE(Save(song)) << Log();
    Stop();
    const std::string saved = ReadFile(song);
    EXPECT_THAT(saved, testing::ContainsRegex("<settings delay=\"" + std::to_string(c.delay) + "\" mode=\"" +
                                              (c.samples ? "1" : "0") + "\""))
        << saved;
    // Opened again, the saved setting gives the same delay.
    Start(song);
    EXPECT_TRUE(Agreeing(c.lag, 1)) << heard_ << Log();
    EXPECT_TRUE(ShowingUnit(c.samples)) << shown_;
    Shot(std::string("connector-") + c.kind->cname + "-" + std::to_string(c.delay));
    Stop();
  }
}

TEST_F(ConnectorsOnPulse, ThePhaseInverterTurnsItsSideUpsideDown) {
  const fs::path song = folder_ / "inverter.kdl";
  BesideSong(kPhaseInverter, "Phase Inverter", "").Write(song);
  Start(song);
  EXPECT_TRUE(Agreeing(0, -1)) << heard_ << Log();
  Shot("connector-inverter");
}

// Noise straight to both outputs beside the stress tool, which no audio path links to the master: while
// either switch is on, every block waits its amount, longer than the sink's block lasts, so the engine
// falls behind and the sink hears the noise in short bursts between gaps (some noise, to tell it from a
// program not playing yet); with both off the noise plays on unbroken. The settings come from the song.
TEST_F(ConnectorsOnPulse, TheStressToolStarvesTheOutputWhileASwitchIsOn) {
  struct Case {
    double amount, constant, burst;
    bool starved;
  };
  for (const Case& c : {Case{500, 0, 0, false}, Case{500, 1, 0, true}, Case{500, 0, 1, true}}) {
    SCOPED_TRACE("constant " + std::to_string(c.constant) + ", burst " + std::to_string(c.burst));
    const fs::path song = folder_ / "stress.kdl";
    SongBuilder("Stress")
        .Outputs("11")
        .Module(10, kWhiteNoise, "Noise", 40, 40)
        .Module(11, kStressTool, "Stress Tool", 240, 40, "0")
        .Link(0, 0, 10, 0)
        .Link(0, 1, 10, 0)
        .State(11, ModuleState({c.amount, c.constant, c.burst}))
        .Panel("11", 0, 0, 0)
        .Write(song);
    Start(song);
    if (c.starved) {
      EXPECT_TRUE(WaitPatiently([&] {
                    const double sounding = Sounding();
                    heard_ = "sounding " + std::to_string(sounding);
                    return (sounding > 0.01 && sounding < 0.5) || Ended();
                  }) &&
                  !Ended())
          << heard_ << Log();
    } else {
      EXPECT_TRUE(WaitPatiently([&] {
                    const double sounding = Sounding();
                    heard_ = "sounding " + std::to_string(sounding);
                    return sounding > 0.95 || Ended();
                  }) &&
                  !Ended())
          << heard_ << Log();
    }
    Shot("connector-stress-" + std::to_string(static_cast<int>(c.constant + 2 * c.burst)));
    // Saved again as it was opened.
    ASSERT_TRUE(Save(song)) << Log();
    const std::string saved = ReadFile(song);
    EXPECT_THAT(SavedValues(saved, 11), testing::ElementsAre(c.amount, c.constant, c.burst)) << saved;
    Stop();
  }
}

}  // namespace
}  // namespace kd::test
