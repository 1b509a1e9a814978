// The clippers, the rectifiers and the DC offset as a musician plays them, in the real program on a private
// PulseAudio server: the test tone through one module to each side of the stereo master, taped from the
// sink's monitor, each side's highest and lowest sample where the module's curve puts the tone for the
// values the song holds; a panel's switch clicked with the mouse, the song saved and opened again with what
// was clicked, and the panels looked at.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kTone = 444.0;
const double kAmplitude = std::pow(10.0, -24.0 / 20.0);  // the test tone's -24 dB

double Gain(double db) { return std::pow(10.0, db / 20.0); }

// A module as the song holds it: its kind, the values of its ports in order ("Bypass" last, off), and the
// curve its description gives for those values.
struct Shaper {
  const char* name;
  ModuleKind kind;
  std::vector<double> values;
  double (*shape)(double x);
};

// Hard Clip at -30 dB, Auto-Gain off: the tone cut at the level.
double HardClip(double x) { return std::clamp(x, -Gain(-30), Gain(-30)); }
// Hard Clip at -30 dB, Auto-Gain on: cut, then brought back to full scale.
double HardClipAutoGain(double x) { return HardClip(x) / Gain(-30); }
// Asymmetrical Clip at -36 dB above and -30 dB below, Auto-Gain on: divided by the larger level.
double AsymClip(double x) { return std::clamp(x, -Gain(-30), Gain(-36)) / Gain(-30); }
// Soft Clip Mk1 at its full 100 %, Auto-Gain on: tanh(10 x).
double SoftClip(double x) { return std::tanh(10.0 * x); }
double FullRectifierOn(double x) { return -std::abs(x); }
double HalfRectifier(double x) { return x > 0.0 ? x : 0.0; }
double DcOffset(double x) { return x + 0.5; }

const Shaper kHardClip{"Hard Clip", {"INTERNAL", "HARDCLIP", 0, 8, 8, 3}, {-30, 0, 0}, HardClip};

// Two modules a song, the first on the left output and the second on the right. The soft clip's song holds
// 150 %, beyond its knob's travel, as a song written for a wider knob does: it plays at the end of it.
struct Song {
  Shaper left, right;
};
const Song kSongs[] = {
    {kHardClip, {"Asymmetrical Clip", {"INTERNAL", "ASYMCLIP", 0, 8, 8, 4}, {-36, -30, 1, 0}, AsymClip}},
    {{"Soft Clip Mk1", {"INTERNAL", "SOFTCLIP1", 0, 8, 8, 3}, {150, 1, 0}, SoftClip},
     {"Full-wave Rectifier", {"INTERNAL", "FULLRECTIFIER", 0, 8, 8, 2}, {1, 0}, FullRectifierOn}},
    {{"Half-wave Rectifier", {"INTERNAL", "HALFRECTIFIER", 0, 8, 8, 2}, {0, 0}, HalfRectifier},
     {"DC Offset", {"INTERNAL", "DCOFFSET", 0, 8, 8, 2}, {0.5, 0}, DcOffset}},
};

// The tone into both modules, the left one's panel at the left of the first screen, half way down, and
// the right one's under it.
SongBuilder ShaperSong(const Song& song) {
  SongBuilder built(std::string(song.left.name) + " and " + song.right.name);
  built.Outputs("11").Module(10, kToneModule, "Tone", 40, 40).State(10, ToneState(kTone));
  int uid = 11;
  for (const Shaper* shaper : {&song.left, &song.right}) {
    built.Module(uid, shaper->kind, shaper->name, 240, 40 + 100 * (uid - 11), "0")
        .Link(uid, 0, 10, 0)
        .Link(0, uid - 11, uid, 0)
        .State(uid, ModuleState(shaper->values))
        .Panel(std::to_string(uid), 0, 0, 6 + 2 * (uid - 11));
    ++uid;
  }
  return built;
}

// The highest and the lowest sample of the tone through a curve, over a whole number of its periods; the
// sink's 16-bit samples end at full scale.
std::pair<double, double> Extremes(double (*shape)(double)) {
  double high = -1.0, low = 1.0;
  for (int n = 0; n < 10000; ++n) {
    const double y =
        std::clamp(shape(kAmplitude * std::sin(2.0 * std::numbers::pi * n / 10000.0)), -1.0, 1.0);
    high = std::max(high, y);
    low = std::min(low, y);
  }
  return {high, low};
}

// Within half a decibel, or a hair of silence around zero.
// The display of the left one's panel and of the one two rows under it.
constexpr int kLcdX = 146, kLcdY = 264, kLowerLcdY = 350, kLcdWidth = 53, kLcdHeight = 30;

bool Near(double heard, double expected) {
  return std::abs(heard - expected) <= 0.06 * std::abs(expected) + 0.002;
}

class ShapersOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    song_ = folder_ / "shapers.kdl";
  }
  void Start() { ModuleShow::Start(song_); }

  // Tapes the sink's monitor until each side's highest and lowest sample are those that the two curves
  // give the tone.
  bool Hearing(double (*left)(double), double (*right)(double)) {
    const std::pair<double, double> expected[] = {Extremes(left), Extremes(right)};
    const bool heard = WaitPatiently([&] {
      // A second of sound after the first tenth, which may still hold the song's start.
      const size_t skip = PulseRecorder::kRate / 10 * 2, length = PulseRecorder::kRate * 2;
      const std::vector<int16_t> taped = TapeSink(skip + length);
      if (taped.size() < skip + length) return Ended();
      bool all = true;
      heard_.clear();
      for (int c = 0; c < 2; ++c) {
        double high = -1.0, low = 1.0;
        for (size_t at = skip + c; at < skip + length; at += 2) {
          high = std::max(high, taped[at] / 32768.0);
          low = std::min(low, taped[at] / 32768.0);
        }
        const bool near = Near(high, expected[c].first) && Near(low, expected[c].second);
        all = all && near;
        heard_ += std::string(c == 0 ? "left" : "right") + ": heard " + std::to_string(high) + " .. " +
                  std::to_string(low) + ", expected " + std::to_string(expected[c].first) + " .. " +
                  std::to_string(expected[c].second) + (near ? "\n" : "  <--\n");
      }
      return all || Ended();
    });
    return heard && !Ended();
  }
  // The picture of the module's curve that a powered panel shows beside its knobs, on the left one's panel
  // or on the one under it: lit pixels in its dark display.
  bool PictureShown(bool lower) {
    return WaitPatiently([&] {
             return LitPixels(server_, kLcdX, lower ? kLowerLcdY : kLcdY, kLcdWidth, kLcdHeight) >= 20 ||
                    Ended();
           }) &&
           !Ended();
  }

  fs::path song_;
  std::string heard_;
};

TEST_F(ShapersOnPulse, EachShaperGivesTheToneTheShapeOfItsCurve) {
  for (const Song& song : kSongs) {
    SCOPED_TRACE(std::string(song.left.name) + " and " + song.right.name);
    ShaperSong(song).Write(song_);
    Start();
    EXPECT_TRUE(Hearing(song.left.shape, song.right.shape)) << heard_ << Log();
    EXPECT_TRUE(PictureShown(false)) << song.left.name;
    EXPECT_TRUE(PictureShown(true)) << song.right.name;
    Shot(std::string("shapers-") + song.left.kind.cname);
    Stop();
  }
}

// The Hard Clip panel's "Clip" knob and "Auto-Gain" key, at the left of the first screen.
constexpr int kClipX = 72, kClipY = 280, kAutoGainX = 111, kAutoGainY = 270;

// Hard Clip at 0 dB: nothing of the tone is cut, and Auto-Gain divides by 1.
double Unclipped(double x) { return std::clamp(x, -1.0, 1.0); }

TEST_F(ShapersOnPulse, TheAutoGainKeyAndTheClipKnobTurnedWithTheMouseAreHeardAndSaved) {
  ShaperSong(kSongs[0]).Write(song_);
  Start();
  ASSERT_TRUE(Hearing(HardClip, AsymClip)) << heard_ << Log();
  EXPECT_TRUE(PictureShown(false));

  // Clicked again while the tone stays at the level, as a click that a loaded machine lost is made again.
  ASSERT_TRUE(WaitPatiently([&] {
                server_.Run({"xdotool", "mousemove", "--sync", std::to_string(kAutoGainX),
                             std::to_string(kAutoGainY), "click", "1"});
                return Hearing(HardClipAutoGain, AsymClip) || Ended();
              }) &&
              !Ended())
      << heard_ << Log();
  Shot("shapers-auto-gain");

  // The level dragged up as far as it goes: the tone passes whole.
  std::vector<int> up;
  for (int y = kClipY - 4; y >= kClipY - 600; y -= 4) up.push_back(y);
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kClipX, kClipY, up,
                            [&] { return Hearing(Unclipped, AsymClip); }))
      << heard_ << Log();

  ASSERT_TRUE(Save(song_)) << Log();
  const std::string saved = ReadFile(song_);
  EXPECT_THAT(SavedValues(saved, 11), testing::Pointwise(testing::DoubleNear(0.01), {0.0, 1.0, 0.0}))
      << saved;
  EXPECT_THAT(SavedValues(saved, 12), testing::Pointwise(testing::DoubleNear(0.01), {-36.0, -30.0, 1.0, 0.0}))
      << saved;
  Stop();
  Start();
  EXPECT_TRUE(Hearing(Unclipped, AsymClip)) << heard_ << Log();
  EXPECT_TRUE(PictureShown(false));
}

}  // namespace
}  // namespace kd::test
