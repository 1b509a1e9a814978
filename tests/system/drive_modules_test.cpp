// The overdrives, fuzzes and the squasher as a musician plays them on stage, in the real program on a private
// jackd: the test tone through each of them to an output of its own, heard by the test's JACK recorder at the
// level that the module's chain of pre-gain, pre-filters, curve, mix and tone filter gives for the values the
// song holds; a panel's knobs turned with the mouse and by a MIDI controller, the song saved and opened again
// with what was turned, and the panels looked at.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "support/dsp/rc_reference.h"
#include "support/midi/jack_midi_gear.h"
#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kRate = 48000.0;  // the rig's jackd
constexpr double kTone = 500.0;
constexpr double kToneLevel = -24.0;
constexpr double kSilence = -100.0;

double Db(double amplitude) {
  return amplitude > 0.0 ? std::max(20.0 * std::log10(amplitude), kSilence) : kSilence;
}

// The curves, as the modules' descriptions give them: h is the pre-filtered sample, d the drive factor.
enum class Curve { Warm, LogTanh, TanhArccos, SinePower, FuzzLift, FuzzRoot, FuzzPink, Squash };

double Shape(Curve curve, double h, double d, double s, double q) {
  const double u = std::abs(h), sign = h < 0.0 ? -1.0 : 1.0;
  switch (curve) {
    case Curve::Warm:
      return std::tanh(2.0 * h);
    case Curve::LogTanh:
      return h == 0.0 ? 0.0 : u * std::tanh(2.7411111 * h) * std::log(2.7411111 / u);
    case Curve::TanhArccos: {
      const double c = std::min(u, 1.0);
      return sign * std::tanh(3.0 * c) * std::acos(c);
    }
    case Curve::SinePower:
      return h == 0.0 ? 0.0 : sign * std::sin(0.52 * u * u) / (std::pow(u, 1.1 + 0.4 * d) * 0.52);
    case Curve::FuzzLift:
      return h == 0.0 ? 0.0 : sign * std::pow(u, 1.38) / (1.46 * std::tanh(u));
    case Curve::FuzzRoot:
      return sign * (std::pow(u, 0.4) - 0.23 * u);
    case Curve::FuzzPink: {
      const double x = 0.686306 * (1.0 + 74.0 * d) * h;
      const double k = std::exp(-0.75 * std::sqrt(std::abs(x))), e = std::exp(x);
      return (1.0 - 0.70707 * d) * e * (e - std::exp(-x * (1.0 + k))) / (e * e + 1.0);
    }
    case Curve::Squash: {
      if (h == 0.0) return 0.0;
      const double sv = s * 0.075 + 0.5, qv = q * 0.07 + 1.0;
      return std::tanh(qv * sv * h * std::log10(sv * std::abs(std::tanh(h))));
    }
  }
  return 0.0;
}

// A module's values as its song holds them, in the order of its ports; "Bypass" off after them.
struct Settings {
  double amp = 0.0, first = 50.0, second = 50.0, tone = 10750.0, high = 1.0, low = 22000.0;
};

// A kind of drive: how the file names it, its curve and its ports.
struct Drive {
  const char* name;
  ModuleKind kind;
  Curve curve;
  double ampRange;  // the "Amp" knob's travel, +-dB

  bool PreFiltered() const { return curve != Curve::Warm; }
  bool TwoControls() const { return curve == Curve::Squash; }

  std::vector<double> Values(const Settings& s) const {
    std::vector<double> values{s.amp, s.first};
    if (TwoControls()) values.push_back(s.second);
    values.push_back(s.tone);
    if (PreFiltered()) values.insert(values.end(), {s.high, s.low});
    values.push_back(0.0);
    return values;
  }

  // The peak of the test tone through the chain, in dB full scale, once the filters have settled: a stored
  // "Amp" outside the knob's travel plays at its end.
  double Level(const Settings& s) const {
    const double gain = std::pow(10.0, 0.05 * std::clamp(s.amp, -ampRange, ampRange));
    const double d = s.first * 0.01;
    RcLowPass low(s.low, kRate), tone(s.tone, kRate);
    RcHighPass high(s.high, kRate);
    const double amplitude = std::pow(10.0, 0.05 * kToneLevel);
    double peak = 0.0;
    const int frames = static_cast<int>(kRate);
    for (int n = 0; n < frames; ++n) {
      const double x = gain * amplitude * std::sin(2.0 * std::numbers::pi * kTone * n / kRate);
      const double h = PreFiltered() ? high(low(x)) : x;
      const double shaped = Shape(curve, h, d, s.first, s.second);
      const double y = tone(TwoControls() ? shaped : (1.0 - d) * h + d * shaped);
      if (n > frames / 2) peak = std::max(peak, std::abs(y));
    }
    return Db(peak);
  }
};

const Drive kDrives[] = {
    {"Overdrive Mk1", {"INTERNAL", "ODRIVE1", 0, 8, 8, 4}, Curve::Warm, 6.0},
    {"Overdrive Mk2", {"INTERNAL", "ODRIVE2", 0, 8, 8, 6}, Curve::LogTanh, 6.0},
    {"RivizIdavu", {"INTERNAL", "RIVIZIDAVU1", 0, 8, 8, 6}, Curve::TanhArccos, 6.0},
    {"ZizOruru Mk1", {"INTERNAL", "ZIZORURU1", 0, 8, 8, 6}, Curve::SinePower, 12.0},
    {"Davov Izev Mk1", {"INTERNAL", "BLACKFUZZ1", 0, 8, 8, 6}, Curve::FuzzLift, 12.0},
    {"Davov Izev Mk2", {"INTERNAL", "BLACKFUZZ2", 0, 8, 8, 6}, Curve::FuzzRoot, 12.0},
    {"Rova Zidu", {"INTERNAL", "PINKFUZZ1", 0, 8, 8, 6}, Curve::FuzzPink, 12.0},
    {"Ruvorazar Orovavedir", {"INTERNAL", "SASQUATCH", 0, 8, 8, 7}, Curve::Squash, 6.0},
};
constexpr int kKinds = static_cast<int>(std::size(kDrives));
// The master's outputs, as many as the rig's server has: one a kind.
constexpr int kOutputs = kKinds;

// Each kind twice: once driven hard and once with its filters shaping the tone; the second of some stores an
// "Amp" beyond the knob's travel, as a song written for a wider knob does.
struct Played {
  Settings hard, filtered;
};
const Played kPlayed[kKinds] = {
    {{.amp = 6, .first = 100, .tone = 22000}, {.amp = 0, .first = 0, .tone = 500}},
    {{.amp = 6, .first = 100}, {.amp = 12, .first = 0, .high = 1000}},
    {{.amp = 6, .first = 100}, {.amp = -6, .first = 50, .low = 200}},
    {{.amp = 12, .first = 100}, {.amp = -12, .first = 50, .tone = 500}},
    {{.amp = 0, .first = 100}, {.amp = 12, .first = 30, .high = 2000}},
    {{.amp = 12, .first = 100}, {.amp = -20, .first = 0, .tone = 1000}},
    {{.amp = 0, .first = 100}, {.amp = -12, .first = 50, .low = 1000}},
    {{.amp = 0, .first = 50, .second = 50}, {.amp = 6, .first = 0, .second = 100, .tone = 2000}},
};

// The uid of the module of kind k played `hard` or not.
int Uid(int k, bool hard) { return 11 + 2 * k + (hard ? 0 : 1); }

// The tone into every module, the hard-driven ones or the filtered ones each to its own output of an
// eight-channel master; the hard-driven ones' panels on the first screen, the five-knob panels side by side
// in the top row and the others under them.
SongBuilder DriveSong(const Played (&played)[kKinds], bool heard_hard, const std::string& mappings = {}) {
  SongBuilder song("Drives");
  song.Master("OCTOMUSE")
      .Outputs(std::string(kOutputs, '1'))
      .Module(10, kToneModule, "Tone", 40, 40)
      .State(10, ToneState(kTone));
  for (int k = 0; k < kKinds; ++k) {
    for (const bool hard : {true, false}) {
      const int uid = Uid(k, hard);
      song.Module(uid, kDrives[k].kind, kDrives[k].name, 240 + 200 * (k % 4), 40 + 60 * uid % 480, "0")
          .Link(uid, 0, 10, 0)
          .State(uid, ModuleState(kDrives[k].Values(hard ? played[k].hard : played[k].filtered)));
    }
    song.Link(0, k, Uid(k, heard_hard), 0);
    const bool top = k >= 1 && k <= 6;
    song.Panel(std::to_string(Uid(k, true)), 0, top ? k - 1 : k / 7, top ? 0 : 4);
  }
  if (!mappings.empty()) song.Section(mappings);
  return song;
}

class DrivesOnJack : public ModuleShowOnJack {
 protected:
  void SetUp() override {
    ModuleShowOnJack::SetUp();
    song_ = folder_ / "drives.kdl";
  }
  void Start() { ModuleShow::Start(song_); }

  // A quarter of a second of every output, heard from the program's ports.
  std::optional<std::vector<double>> Levels() { return TapeOutputs(kOutputs); }
  // Tapes again until every output is within half a decibel of what the song's values give.
  bool Hearing(const Played (&played)[kKinds], bool hard = true) {
    std::vector<double> expected;
    for (int k = 0; k < kKinds; ++k)
      expected.push_back(kDrives[k].Level(hard ? played[k].hard : played[k].filtered));
    const bool heard = WaitPatiently([&] {
      const auto levels = Levels();
      heard_.clear();
      bool all = levels.has_value();
      for (int c = 0; levels && c < kOutputs; ++c) {
        const bool near = std::abs((*levels)[c] - expected[c]) < 0.5;
        all = all && near;
        heard_ += std::string(kDrives[c].name) + (hard ? " hard" : " filtered") + ": heard " +
                  std::to_string((*levels)[c]) + " dB, expected " + std::to_string(expected[c]) +
                  (near ? "\n" : "  <--\n");
      }
      return all || Ended();
    });
    return heard && !Ended();
  }
  fs::path song_;
  std::string heard_;
};

TEST_F(DrivesOnJack, EachDriveGivesTheToneTheLevelOfItsChain) {
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "driven hard" : "filtered");
    DriveSong(kPlayed, hard).Write(song_);
    Start();
    EXPECT_TRUE(Hearing(kPlayed, hard)) << heard_ << Log();
    Shot(hard ? "drives-hard" : "drives-filtered");
    Stop();
  }
}

// Controllers mapped to the "Hi-Pass" (port 3) and the "Bypass" (port 5) of the hard-driven Overdrive Mk2,
// and the "Drive" knob of the hard-driven RivizIdavu on the screen.
constexpr uint8_t kHighPassCC = 9, kBypassCC = 10;
constexpr int kMk2 = 1, kRiviz = 2;
constexpr int kDriveKnobX = 317, kDriveKnobY = 20;

TEST_F(DrivesOnJack, AFiveKnobPanelFollowsTheMouseAndAControllerAndIsSavedSo) {
  DriveSong(kPlayed, true,
            "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"" + std::to_string(Uid(kMk2, true)) +
                "\" cpid=\"3\" chan=\"0\" type=\"0\" source=\"1\" index=\"" + std::to_string(kHighPassCC) +
                "\"/><MIDI-mapping uid=\"" + std::to_string(Uid(kMk2, true)) +
                "\" cpid=\"5\" chan=\"0\" type=\"0\" source=\"1\" index=\"" + std::to_string(kBypassCC) +
                "\"/></MIDI-mappings>")
      .Write(song_);
  Start();
  ASSERT_TRUE(Hearing(kPlayed)) << heard_ << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); })) << Log();

  // The controller at 64 puts the logarithmic knob at 64 / 127 of its travel: 1 + (10^p - 1) / 9 x 14999 Hz.
  Played turned[kKinds];
  std::copy(std::begin(kPlayed), std::end(kPlayed), std::begin(turned));
  turned[kMk2].hard.high = 1.0 + (std::pow(10.0, 64.0 / 127.0) - 1.0) / 9.0 * 14999.0;
  ASSERT_TRUE(WaitPatiently([&] {
                gear_.Send({{0xB0, kHighPassCC, 64}});
                return Hearing(turned) || Ended();
              }) &&
              !Ended())
      << heard_ << Log();

  // Its bypass switched on and off again by a second controller while it plays: the plain tone, then the
  // driven chain again, from filters cleared while it rested.
  const auto bypassed = [&](bool on) {
    return WaitPatiently([&] {
             gear_.Send({{0xB0, kBypassCC, static_cast<uint8_t>(on ? 127 : 0)}});
             const auto levels = Levels();
             const double expected = on ? kToneLevel : kDrives[kMk2].Level(turned[kMk2].hard);
             return (levels && std::abs((*levels)[kMk2] - expected) < 0.5) || Ended();
           }) &&
           !Ended();
  };
  EXPECT_TRUE(bypassed(true)) << Log();
  EXPECT_TRUE(bypassed(false)) << Log();

  // The hard-driven RivizIdavu's Drive dragged down as far as it goes: its curve falls away, the gained tone
  // is left.
  turned[kRiviz].hard.first = 0.0;
  std::vector<int> down;
  for (int y = kDriveKnobY + 4; y <= kDriveKnobY + 700; y += 4) down.push_back(y);
  ASSERT_TRUE(DragKnobUntil(server_, program_->Pid(), "", kDriveKnobX, kDriveKnobY, down,
                            [&] { return Hearing(turned); }))
      << heard_ << Log();
  Shot("drives-turned");

  // Saved with the song, and heard so when it is opened again.
  ASSERT_TRUE(Save(song_)) << Log();
  const std::string saved = ReadFile(song_);
  const std::vector<double> hard = SavedValues(saved, Uid(kRiviz, true));
  const std::vector<double> mk2 = SavedValues(saved, Uid(kMk2, true));
  ASSERT_GE(hard.size(), 5u) << saved;
  ASSERT_GE(mk2.size(), 5u) << saved;
  EXPECT_NEAR(hard[1], 0.0, 0.5) << saved;
  EXPECT_NEAR(mk2[3], turned[kMk2].hard.high, turned[kMk2].hard.high * 0.01) << saved;
  Stop();
  Start();
  EXPECT_TRUE(Hearing(turned)) << heard_ << Log();
}

}  // namespace
}  // namespace kd::test
