// The level, phase and presence meters and the latency report as a musician uses them, in the real program on
// a private PulseAudio server: a tone at a known level through the meters, their panels' lights read off the
// screen where the meters' scales put that level, what they pass on taped from the sink's monitor; noise
// through the latency report beside a direct path, the two sides of the tape as far apart as the delay it
// declares, its setting saved and opened again; the calibration's ping sent round the sink's monitor and
// back, its reading shown in either mode and the mode kept in the saved song; a click track at a known tempo
// played into the program's input and the beat and tempo meters' lights and digits read against it.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/platform/child_process.h"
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
constexpr ModuleKind kBeatMeter{"INTERNAL", "BEATMETER", 0, 2, 2, 3};
constexpr ModuleKind kBpmMeter{"INTERNAL", "BPMMETER1", 0, 2, 2, 3};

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

// A click track, made with sox: a 30 ms burst of 60 Hz at `amplitude` at the start of every beat, each beat
// `beat` samples long at 44100 Hz, `beats` of them.
bool WriteClicks(const XServer& server, const fs::path& file, int beat, double amplitude, int beats) {
  constexpr int kBurst = 1323;
  char volume[32];
  std::snprintf(volume, sizeof volume, "%g", amplitude);
  return server.Run({"sox",
                     "-r",
                     "44100",
                     "-n",
                     "-r",
                     "44100",
                     "-c",
                     "1",
                     "-b",
                     "16",
                     file.string(),
                     "synth",
                     std::to_string(kBurst) + "s",
                     "sine",
                     "60",
                     "vol",
                     volume,
                     "pad",
                     "0",
                     std::to_string(beat - kBurst) + "s",
                     "repeat",
                     std::to_string(beats - 1)}) == 0;
}

// The samples of a beat at this tempo, at 44100 Hz.
constexpr int BeatOf(int bpm) { return 44100 * 60 / bpm; }

// Plays files into a second null sink, "k", whose monitor the server then takes as its default source: the
// program's input hears what is played, and its outputs still go to "c".
class ClickPlayer {
 public:
  explicit ClickPlayer(const XServer& server) : server_(server) {}
  ~ClickPlayer() { Stop(); }
  bool Open() {
    return server_.Run({"pactl", "load-module", "module-null-sink", "sink_name=k", "norewinds=1"}) == 0 &&
           server_.Run({"pactl", "set-default-source", "k.monitor"}) == 0 &&
           server_.Run({"pactl", "set-default-sink", "c"}) == 0;
  }
  bool Play(const fs::path& file) {
    Stop();
    pid_ = StartChild({{"paplay", "--device=k", file.string()}, EnvironmentWith({})});
    return pid_ > 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  const XServer& server_;
  pid_t pid_ = -1;
};

// A grey picture, its ink from 0 to 255; a pixel is inked from half of its darkest ink on, whatever the
// colours that drew it.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;
  int darkest = 255;
  void Weigh() {
    if (!ink.empty()) darkest = std::max<int>(40, *std::max_element(ink.begin(), ink.end()));
  }
  // From 0, no ink, to 1, the darkest.
  double Ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0.0;
    return std::min(1.0, ink[static_cast<size_t>(y * width + x)] / static_cast<double>(darkest));
  }
  bool Inked(int x, int y) const { return Ink(x, y) > 0.5; }
};

// A binary PGM as ImageMagick writes it.
Picture FromPgm(const std::string& data) {
  Picture picture;
  int depth = 0, used = 0;
  if (std::sscanf(data.c_str(), "P5 %d %d %d%n", &picture.width, &picture.height, &depth, &used) != 3)
    return {};
  const size_t size = static_cast<size_t>(picture.width) * picture.height;
  if (data.size() < used + 1 + size) return {};
  picture.ink.assign(data.begin() + used + 1, data.begin() + used + 1 + size);
  picture.Weigh();
  return picture;
}

// Reads the digits of a text drawn in DejaVu Sans Mono at 16 pixels: each run of inked columns is matched
// against the glyphs that ImageMagick draws of that font, and the glyph that covers it best is taken. No
// spaces come out.
class DigitReader {
 public:
  explicit DigitReader(const XServer& server) {
    for (const char c : std::string("0123456789.BPM")) {
      glyphs_[c] =
          FromPgm(server.Output({"convert", "-background", "black", "-fill", "white", "-font",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "-pointsize", "16",
                                 std::string("label:") + c, "-trim", "+repage", "-depth", "8", "pgm:-"}));
    }
  }
  bool Ready() const {
    return std::all_of(glyphs_.begin(), glyphs_.end(), [](const auto& g) { return g.second.width > 0; });
  }

  std::string Read(const Picture& text) const {
    std::string read;
    for (int x = 0; x < text.width;) {
      const auto inked_column = [&](int column) {
        for (int y = 0; y < text.height; ++y)
          if (text.Inked(column, y)) return true;
        return false;
      };
      if (!inked_column(x)) {
        ++x;
        continue;
      }
      int right = x;
      while (right + 1 < text.width && inked_column(right + 1)) ++right;
      int top = text.height, bottom = -1;
      for (int y = 0; y < text.height; ++y) {
        for (int column = x; column <= right; ++column) {
          if (text.Inked(column, y)) top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
      read += Best(text, x, top, right - x + 1, bottom - top + 1);
      x = right + 1;
    }
    return read;
  }

 private:
  // The glyph that best covers the ink of this box, '?' when none comes near it.
  char Best(const Picture& text, int left, int top, int width, int height) const {
    char best = '?';
    double best_cover = 0.3;
    for (const auto& [c, glyph] : glyphs_) {
      if (std::abs(glyph.width - width) > 2 || std::abs(glyph.height - height) > 2) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
          double both = 0.0, either = 0.0;
          for (int y = -1; y <= std::max(height, glyph.height); ++y) {
            for (int x = -1; x <= std::max(width, glyph.width); ++x) {
              const double seen = x < width && y < height ? text.Ink(left + x, top + y) : 0.0;
              const double drawn = glyph.Ink(x - dx, y - dy);
              both += std::min(seen, drawn);
              either += std::max(seen, drawn);
            }
          }
          const double cover = either > 0.0 ? both / either : 0.0;
          if (cover > best_cover) best_cover = cover, best = c;
        }
      }
    }
    return best;
  }

  std::map<char, Picture> glyphs_;
};

// The BPM meters' panels: the tempo text at (38, 18), 16 pixels high in red, and the beat light at (147, 23),
// 14 pixels square; the beat meter's 13 lights from (41, 24), 9 pixels apart.
constexpr int kTempoX = 38, kTempoY = 18, kTempoWidth = 104, kTempoHeight = 22;
constexpr int kBeatLightX = 147 + 7, kBeatLightY = 23 + 7;
constexpr int kFlashX = 41, kFlashY = 27;

class BeatsOnPulse : public MetersOnPulse {
 protected:
  void SetUp() override {
    MetersOnPulse::SetUp();
    ASSERT_TRUE(player_.Open());
    ASSERT_TRUE(reader_.Ready()) << "ImageMagick drew no glyphs";
    // The default source, "k.monitor", is the master's input.
    Prepare("<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>");
  }

  // The tempo text of the BPM meter panel in this row as read off the screen.
  std::string Tempo(int row) {
    const std::string pixels =
        WindowPixels(server_, "root", kPanelX + kTempoX, PanelTop(row) + kTempoY, kTempoWidth, kTempoHeight);
    Picture text{kTempoWidth, kTempoHeight, {}};
    if (pixels.size() < 3u * kTempoWidth * kTempoHeight) return {};
    for (size_t at = 0; at + 2 < pixels.size(); at += 3) {
      const int red = static_cast<unsigned char>(pixels[at]);
      const int rest =
          std::max(static_cast<unsigned char>(pixels[at + 1]), static_cast<unsigned char>(pixels[at + 2]));
      text.ink.push_back(static_cast<uint8_t>(std::clamp(red - rest, 0, 255)));
    }
    text.Weigh();
    return reader_.Read(text);
  }
  // Until the panel in this row reads `expected`, telling what it read last.
  bool TempoShown(int row, const std::string& expected, std::string& shown) {
    const bool seen = WaitPatiently([&] {
      shown = Tempo(row);
      return shown == expected || Ended();
    });
    if (!seen) Shot("meters-beats-unread");
    return seen && !Ended();
  }
  // Until the beat light of the BPM meter panel in this row has been seen lit and unlit.
  bool Blinking(int row) {
    bool lit = false, unlit = false;
    return WaitPatiently([&] {
             const std::vector<bool> light =
                 Lights(kPanelX + kBeatLightX - 1, PanelTop(row) + kBeatLightY, 1, 2);
             if (light.size() == 1) (light[0] ? lit : unlit) = true;
             return (lit && unlit) || Ended();
           }) &&
           !Ended();
  }
  // How many of the beat meter panel's 13 lights in this row are lit, from the first on; -1 when they are not
  // lit from the first on.
  int Flash(int row) {
    const std::vector<bool> lights = Lights(kPanelX + kFlashX, PanelTop(row) + kFlashY, 13, 9);
    const auto first_off = std::find(lights.begin(), lights.end(), false);
    if (lights.empty() || std::find(first_off, lights.end(), true) != lights.end()) return -1;
    return static_cast<int>(first_off - lights.begin());
  }

  ClickPlayer player_{server_};
  DigitReader reader_{server_};
};

// The clicks into the master's first input, on to both of the BPM meter's inputs (or from the module
// `source`), where each beat is found on both sides at once and counts once, and to the beat meter's second
// (the one it then analyses); through the meters to the two outputs.
SongBuilder ClickSong(const std::string& bpm_state = {}, int source = 0) {
  SongBuilder song("Clicks");
  song.Inputs("1")
      .Outputs("11")
      .Module(11, kBpmMeter, "BPM Meter", 240, 40, "0")
      .Link(11, 0, source, 0)
      .Link(11, 1, source, 0)
      .Link(0, 0, 11, 0)
      .Module(12, kBeatMeter, "Beat Meter", 240, 240, "0")
      .Link(12, 1, 0, 0)
      .Link(0, 1, 12, 1)
      .Panel("11", 0, 0, 0)
      .Panel("12", 0, 0, 2);
  if (!bpm_state.empty()) song.State(11, bpm_state);
  return song;
}

TEST_F(BeatsOnPulse, TheMetersFollowTheTempoOfAClickTrackPlayedIntoTheInput) {
  const fs::path song = folder_ / "clicks.kdl";
  const fs::path fast = folder_ / "120.wav", slow = folder_ / "90.wav";
  ASSERT_TRUE(WriteClicks(server_, fast, BeatOf(120), 0.5, 80));
  ASSERT_TRUE(WriteClicks(server_, slow, BeatOf(90), 0.5, 60));
  ClickSong().Write(song);
  Start(song);

  // Before any beat: no tempo, and the bar's first light alone.
  std::string shown;
  EXPECT_TRUE(TempoShown(0, "000.00BPM", shown)) << "read " << shown << Log();
  EXPECT_TRUE(WaitPatiently([&] { return Flash(2) == 1 || Ended(); }) && !Ended()) << Flash(2);
  Shot("meters-beats-silent");

  ASSERT_TRUE(player_.Play(fast));
  EXPECT_TRUE(TempoShown(0, "120.00BPM", shown)) << "read " << shown << Log();
  EXPECT_TRUE(Blinking(0));
  // The whole bar at a beat, then its decay with 0.3 s: 12 e^(-t/0.3) rounded, plus 1, lit; about 3 when
  // the next beat comes half a second later.
  EXPECT_TRUE(WaitPatiently([&] { return Flash(2) == 13 || Ended(); }) && !Ended());
  EXPECT_TRUE(WaitPatiently([&] {
                const int lit = Flash(2);
                return (lit >= 2 && lit <= 6) || Ended();
              }) &&
              !Ended());
  Shot("meters-beats-120");
  // The clicks pass both meters unchanged.
  EXPECT_TRUE(Peaks(0.5, 0.5)) << heard_;

  // Eight beats at the new tempo replace the mean.
  ASSERT_TRUE(player_.Play(slow));
  EXPECT_TRUE(TempoShown(0, "090.00BPM", shown)) << "read " << shown;
  Shot("meters-beats-90");
}

// The settings as saved: the cut-offs kept through their logarithmic curves to a few parts in a million.
testing::Matcher<std::vector<double>> Settings(const std::vector<double>& values) {
  std::vector<testing::Matcher<double>> near;
  for (const double value : values) near.push_back(testing::DoubleNear(value, 1e-5 * std::max(1.0, value)));
  return testing::ElementsAreArray(near);
}

// Clicks too quiet for the detector at 0 dB are counted once Sensitivity lifts them by 6 dB; the meter's
// settings are kept in the saved song and work again when it is opened. A second BPM meter before it at 0 dB
// counts none.
TEST_F(BeatsOnPulse, TheSensitivityLiftsQuietClicksOverTheThresholdAndIsKept) {
  const fs::path song = folder_ / "quiet.kdl";
  const fs::path clicks = folder_ / "quiet.wav";
  // 0.25 of full scale, 0.86 of it through the detector's own low-pass at 60 Hz: 0.22 under its threshold of
  // 0.3, 0.43 over it when doubled.
  ASSERT_TRUE(WriteClicks(server_, clicks, BeatOf(120), 0.25, 400));
  ClickSong(ModuleState({5, 10000, 6}), 13)
      .Module(13, kBpmMeter, "Deaf", 40, 40, "0")
      .Link(13, 0, 0, 0)
      .State(13, ModuleState({5, 10000, 0}))
      .Panel("13", 0, 0, 4)
      .Write(song);
  ASSERT_TRUE(player_.Play(clicks));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "as written" : "as saved");
    Start(song);
    std::string shown;
    EXPECT_TRUE(TempoShown(0, "120.00BPM", shown)) << "read " << shown << Log();
    EXPECT_TRUE(Blinking(0));
    EXPECT_EQ(Tempo(4), "000.00BPM");
    Shot("meters-beats-quiet");
    ASSERT_TRUE(Save(song)) << Log();
    const std::string saved = ReadFile(song);
    EXPECT_THAT(SavedValues(saved, 11), Settings({5, 10000, 6}));
    EXPECT_THAT(SavedValues(saved, 13), Settings({5, 10000, 0}));
    Stop();
  }
}

}  // namespace
}  // namespace kd::test
