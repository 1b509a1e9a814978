// The level, phase and presence meters and the latency report as a musician uses them, in the real program on
// a private PulseAudio server: a tone at a known level through the meters, their panels' lights read off the
// screen where the meters' scales put that level, what they pass on taped from the sink's monitor; noise
// through the latency report beside a direct path, the two sides of the tape as far apart as the delay it
// declares, its setting saved and opened again; the calibration's ping sent round the sink's monitor and
// back, its reading shown in either mode and the mode kept in the saved song.
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr ModuleKind kPeakMeter{"INTERNAL", "PEAKMETER", 0, 8, 8, 0};
constexpr ModuleKind kRmsMeter{"INTERNAL", "RMSMETER", 0, 8, 8, 0};
constexpr ModuleKind kPresenceMeter{"INTERNAL", "PRESENCEMETER1", 0, 8, 8, 0};
constexpr ModuleKind kPhaseMeter{"INTERNAL", "PHASEMETER", 0, 2, 2, 0};
constexpr ModuleKind kPhaseInverter{"INTERNAL", "PHASEINVERT", 0, 8, 8, 0};
constexpr ModuleKind kDcOffset{"INTERNAL", "DCOFFSET", 0, 8, 8, 2};
constexpr ModuleKind kWhiteNoise{"INTERNAL", "WHITENOISE1", 0, 0, 1, 2};
constexpr ModuleKind kLatencyReport{"INTERNAL", "LATENCYREPORT", 0, 8, 8, 0};
constexpr ModuleKind kCalibrationOut{"INTERNAL", "LATENCYCALIBOUT", 0, 0, 1, 0};
constexpr ModuleKind kCalibrationIn{"INTERNAL", "LATENCYCALIBIN", 0, 1, 1, 0};

// The test tone's state at a level in dB.
std::string ToneAt(double db) {
  char level[32];
  std::snprintf(level, sizeof level, "%g", db);
  return "<module-state usize=\"2\"><full-state><pdata value=\"" + std::string(level) +
         "\" /><pdata value=\"444\" /></full-state></module-state>";
}

double Gain(double db) { return std::pow(10.0, db / 20.0); }

// The lit LEDs of the peak and RMS meters' bar for a level in dB: one, and one more from -27 dB on for
// each 3 dB up to 14 at +9 dB.
int BarLeds(double db) {
  int lit = 1;
  for (double from = -27.0; from <= 9.0 && db >= from; from += 3.0) ++lit;
  return lit;
}

// The phase meter's 13 segments for a reading from 0 to 1: the tip (12 v rounded, plus 1) to the centre
// segment 7, both lit.
std::vector<bool> Segments(double reading) {
  const int tip = static_cast<int>(std::floor(12.0 * reading + 0.5)) + 1;
  std::vector<bool> lit(13);
  for (int s = 1; s <= 13; ++s) lit[s - 1] = (s >= std::min(tip, 7) && s <= std::max(tip, 7));
  return lit;
}

// Panels at the first screen's left edge, one every other row: their top left corner on the screen.
constexpr int kPanelX = 49, kPanelY = 2, kRow = 42;
int PanelTop(int row) { return kPanelY + kRow * row; }

class MetersOnPulse : public ModuleShowOnPulse {
 protected:
  // Which of `count` lights, `pitch` pixels apart from (x, y) on the screen, are lit, as seen at each
  // one's middle.
  std::vector<bool> Lights(int x, int y, int count, int pitch) {
    const std::string pixels = WindowPixels(server_, "root", x, y, pitch * count, 1);
    std::vector<bool> lit;
    for (int k = 0; k < count; ++k) {
      const size_t at = 3 * static_cast<size_t>(pitch * k + pitch / 2);
      if (at + 2 >= pixels.size()) return {};
      const auto channel = [&](size_t c) { return static_cast<unsigned char>(pixels[at + c]); };
      lit.push_back(std::max({channel(0), channel(1), channel(2)}) > 150);
    }
    return lit;
  }
  // Waits until the lights read `expected`, telling what they showed last.
  bool Showing(int x, int y, int pitch, const std::vector<bool>& expected, std::string& shown) {
    const bool seen = WaitPatiently([&] {
      const std::vector<bool> lit = Lights(x, y, static_cast<int>(expected.size()), pitch);
      shown.clear();
      for (const bool on : lit) shown += on ? '#' : '.';
      return lit == expected || Ended();
    });
    return seen && !Ended();
  }
  static std::vector<bool> FirstLit(int count, int lit) {
    std::vector<bool> lights(count);
    for (int k = 0; k < lit; ++k) lights[k] = true;
    return lights;
  }

  // Tapes the sink's monitor for a second after the first tenth, both sides.
  std::vector<int16_t> Tape() {
    const size_t skip = PulseRecorder::kRate / 10 * 2;
    std::vector<int16_t> taped = TapeSink(skip + PulseRecorder::kRate * 2);
    if (taped.size() < skip + PulseRecorder::kRate * 2 && !Ended()) return {};
    taped.erase(taped.begin(), taped.begin() + std::min(taped.size(), skip));
    return taped;
  }
  // Until each side's highest sample is near this one.
  bool Peaks(double left, double right) {
    return WaitPatiently([&] {
             const std::vector<int16_t> taped = Tape();
             double high[2] = {0.0, 0.0};
             for (size_t at = 0; at < taped.size(); ++at)
               high[at % 2] = std::max(high[at % 2], std::abs(taped[at] / 32768.0));
             heard_ = "heard " + std::to_string(high[0]) + " and " + std::to_string(high[1]);
             return (std::abs(high[0] - left) < 0.05 * left && std::abs(high[1] - right) < 0.05 * right) ||
                    Ended();
           }) &&
           !Ended();
  }

  // Until the right side of the tape follows the left by this many samples: the lag, within a second
  // either way, at which the two sides agree best.
  bool Lagging(int expected) {
    return WaitPatiently([&] {
             const std::vector<int16_t> taped = Tape();
             constexpr int kMost = 2000, kSpan = 20000;
             if (taped.size() < 2 * static_cast<size_t>(kSpan + 2 * kMost)) return Ended();
             int best = 0;
             double best_sum = 0.0;
             for (int lag = -kMost; lag <= kMost; ++lag) {
               double sum = 0.0;
               for (int n = kMost; n < kMost + kSpan; ++n)
                 sum += double{taped[2 * n]} * taped[2 * (n + lag) + 1];
               if (sum > best_sum) best_sum = sum, best = lag;
             }
             heard_ = "the right side " + std::to_string(best) + " samples after the left";
             return best == expected || Ended();
           }) &&
           !Ended();
  }

  std::string heard_;
};

// The tone into two phase meters, one fed it on both sides and one fed it on one side and inverted on the
// other, and on through the peak meter to the left output and through the RMS meter to the right: the
// modules pass all they meter on to the outputs, which power them.
TEST_F(MetersOnPulse, EachMeterShowsTheToneWhereItsScalePutsIt) {
  constexpr double kLevel = -10.0;
  const fs::path song = folder_ / "meters.kdl";
  SongBuilder("Meters")
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 40, 40)
      .State(10, ToneAt(kLevel))
      .Module(13, kPhaseMeter, "In Phase", 240, 40, "0")
      .Link(13, 0, 10, 0)
      .Link(13, 1, 10, 0)
      .Module(14, kPhaseInverter, "Inverter", 240, 140, "0")
      .Link(14, 0, 10, 0)
      .Module(15, kPhaseMeter, "Opposite", 240, 240, "0")
      .Link(15, 0, 10, 0)
      .Link(15, 1, 14, 0)
      .Module(11, kPeakMeter, "Peak Meter", 440, 40, "0")
      .Link(11, 0, 13, 0)
      .Link(11, 1, 13, 1)
      .Link(0, 0, 11, 0)
      .Module(12, kRmsMeter, "RMS Meter", 440, 240, "0")
      .Link(12, 0, 15, 0)
      .Link(12, 1, 15, 1)
      .Link(0, 1, 12, 0)
      .Panel("11", 0, 0, 0)
      .Panel("12", 0, 0, 2)
      .Panel("13", 0, 0, 4)
      .Panel("15", 0, 0, 6)
      .Write(song);
  Start(song);

  // A sine's peak is its amplitude, its RMS level 3.01 dB under it.
  std::string shown;
  EXPECT_TRUE(Showing(kPanelX + 36, PanelTop(0) + 28, 9, FirstLit(14, BarLeds(kLevel)), shown))
      << "peak: " << shown << Log();
  EXPECT_TRUE(
      Showing(kPanelX + 36, PanelTop(2) + 28, 9, FirstLit(14, BarLeds(kLevel - 10 * std::log10(2.0))), shown))
      << "RMS: " << shown << Log();
  // Same signs throughout read 1, opposite signs 0.
  EXPECT_TRUE(Showing(kPanelX + 41, PanelTop(4) + 27, 9, Segments(1.0), shown)) << "in phase: " << shown;
  EXPECT_TRUE(Showing(kPanelX + 41, PanelTop(6) + 27, 9, Segments(0.0), shown)) << "opposite: " << shown;
  EXPECT_TRUE(Peaks(Gain(kLevel), Gain(kLevel))) << heard_;
  Shot("meters-levels");
}

// The tone at -3 dB on the presence meter's first channel, raised by half of full scale on its second, and
// on its third, whose output leads nowhere; the first two channels on to the outputs.
TEST_F(MetersOnPulse, ThePresenceMeterLightsTheChannelsThatCarrySignalAndThoseOverFullScale) {
  constexpr double kLevel = -3.0;
  const fs::path song = folder_ / "presence.kdl";
  SongBuilder("Presence")
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 40, 40)
      .State(10, ToneAt(kLevel))
      .Module(11, kDcOffset, "DC Offset", 240, 140, "0")
      .Link(11, 0, 10, 0)
      .State(11, ModuleState({0.5, 0}))
      .Module(12, kPresenceMeter, "Presence Meter", 440, 40, "0")
      .Link(12, 0, 10, 0)
      .Link(12, 1, 11, 0)
      .Link(12, 2, 10, 0)
      .Link(0, 0, 12, 0)
      .Link(0, 1, 12, 1)
      .Panel("12", 0, 0, 0)
      .Write(song);
  Start(song);
  std::string shown;
  const std::vector<bool> signal = {true, true, false, false, false, false, false, false};
  const std::vector<bool> over = {false, true, false, false, false, false, false, false};
  EXPECT_TRUE(Showing(kPanelX + 53, PanelTop(0) + 21, 14, signal, shown)) << "signal: " << shown << Log();
  EXPECT_TRUE(Showing(kPanelX + 53, PanelTop(0) + 32, 14, over, shown)) << "over: " << shown;
  // The raised side ends at the sink's full scale.
  EXPECT_TRUE(Peaks(Gain(kLevel), 32767.0 / 32768.0)) << heard_;
  Shot("meters-presence");
}

// The latency report's panel settings as the song holds them.
std::string ReportSettings(int delay, bool samples) {
  return "<modgui-config><settings delay=\"" + std::to_string(delay) + "\" mode=\"" + (samples ? "1" : "0") +
         "\" /></modgui-config>";
}

// Noise through the latency report to the left output and straight to the right: the report delays nothing
// itself, so the patch-delay compensation holds the right side back by what it declares.
SongBuilder ReportSong(int delay, bool samples) {
  return SongBuilder("Report")
      .Outputs("11")
      .Module(10, kWhiteNoise, "Noise", 40, 40)
      .Module(11, kLatencyReport, "Latency Report", 240, 40, "0")
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 10, 0)
      .State(11, ReportSettings(delay, samples))
      .Panel("11", 0, 0, 0);
}

TEST_F(MetersOnPulse, TheLatencyReportDeclaresItsDelayInMillisecondsOrSamplesAndKeepsIt) {
  const fs::path song = folder_ / "report.kdl";
  struct Case {
    int delay;
    bool samples;
    int lag;
  };
  // 10 ms at the engine's 44100 Hz.
  for (const Case& c : {Case{10, false, 441}, Case{300, true, 300}}) {
    SCOPED_TRACE(std::to_string(c.delay) + (c.samples ? " samples" : " ms"));
    ReportSong(c.delay, c.samples).Write(song);
    Start(song);
    EXPECT_TRUE(Lagging(c.lag)) << heard_ << Log();
    Shot(std::string("meters-report-") + (c.samples ? "samples" : "ms"));
    ASSERT_TRUE(Save(song)) << Log();
    const std::string saved = ReadFile(song);
    EXPECT_THAT(saved, testing::ContainsRegex("<settings delay=\"" + std::to_string(c.delay) + "\" mode=\"" +
                                              (c.samples ? "1" : "0") + "\""))
        << saved;
    Stop();
  }
}

// The calibration's out part on the left output, the sink's monitor back on the master's first input and
// on to the in part, which passes it to the right output; the out part's panel in the first row, the in
// part's in the third.
SongBuilder CalibrationSong() {
  return SongBuilder("Calibration")
      .Inputs("1")
      .Outputs("11")
      .Module(11, kCalibrationOut, "Ping", 40, 40, "0")
      .Module(12, kCalibrationIn, "Pong", 240, 40, "0")
      .Link(0, 0, 11, 0)
      .Link(12, 0, 0, 0)
      .Link(0, 1, 12, 0)
      .Panel("11", 0, 0, 0)
      .Panel("12", 0, 0, 2);
}

// Both panels' MODE and PING keys, and the in part's FULL and DIFF lights and its reading.
constexpr int kKeyX = kPanelX + 148, kKeyY = 21, kFullY = 13, kDiffY = 26, kLightX = kPanelX + 161;
constexpr int kReadingX = kPanelX + 24, kReadingY = 15, kReadingWidth = 100, kReadingHeight = 16;

TEST_F(MetersOnPulse, ThePingComesBackThroughTheLoopAndItsReadingIsShownInEitherMode) {
  // The sink's monitor is the default input device.
  Prepare("<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>");
  const fs::path song = folder_ / "calibration.kdl";
  CalibrationSong().Write(song);
  Start(song);
  const auto reading = [&] {
    return WindowPixels(server_, "root", kReadingX, PanelTop(2) + kReadingY, kReadingWidth, kReadingHeight);
  };
  const auto click = [&](int x, int y) {
    server_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  };
  const auto lit = [&](int y) { return Lights(kLightX, PanelTop(2) + y, 1, 1); };
  // "Ready" in FULL mode until a ping has come back.
  ASSERT_TRUE(WaitPatiently([&] { return lit(kFullY) == std::vector<bool>{true} || Ended(); }) && !Ended())
      << Log();
  EXPECT_EQ(lit(kDiffY), std::vector<bool>{false});
  const std::string ready = reading();
  Shot("meters-calibration-ready");

  // Pressed again while nothing came back, as a press that a loaded machine lost is made again.
  EXPECT_TRUE(WaitPatiently([&] {
                click(kKeyX, PanelTop(0) + kKeyY);
                return reading() != ready || Ended();
              }) &&
              !Ended())
      << Log();
  const std::string full = reading();
  Shot("meters-calibration-full");

  click(kKeyX, PanelTop(2) + kKeyY);
  EXPECT_TRUE(WaitPatiently([&] { return lit(kDiffY) == std::vector<bool>{true} || Ended(); }) && !Ended());
  EXPECT_EQ(lit(kFullY), std::vector<bool>{false});
  EXPECT_NE(reading(), ready);
  Shot("meters-calibration-diff");

  ASSERT_TRUE(Save(song)) << Log();
  const std::string saved = ReadFile(song);
  EXPECT_THAT(saved, testing::HasSubstr("<settings mode=\"0\""));
  Stop();
  Start(song);
  EXPECT_TRUE(WaitPatiently([&] { return lit(kDiffY) == std::vector<bool>{true} || Ended(); }) && !Ended())
      << Log();
  EXPECT_EQ(lit(kFullY), std::vector<bool>{false});
}

}  // namespace
}  // namespace kd::test
