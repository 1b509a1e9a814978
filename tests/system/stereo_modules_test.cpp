// The stereo modules as a musician puts them between the test tone and the master, in the real program on a
// private PulseAudio server: what reaches the sink's monitor is taped, its left and right sides measured
// apart and their phases compared, against the pan and balance laws, the converters' sums, the averager's
// mean, the inverter's sign and the Haas delay's phase shift. Values that a song holds outside a control's
// range are heard as the nearest end of it. A panel's fader dragged with the mouse is heard, saved with the
// song and heard again when the song is opened again. A panel's control turned with the mouse is heard, saved
// with the song and heard again when the song is opened again.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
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

constexpr double kTone = 444.0;  // the test tone's own pitch
constexpr double kToneLevel = -24.0;
constexpr double kRate = PulseRecorder::kRate;
// A side the test hears as silent: far under the tone, above the tape's floor.
constexpr double kSilent = -60.0;
constexpr double kNoPhase = 1000.0;

double Db(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-9)); }
// The tone scaled by a gain, in dB.
double Scaled(double gain) { return kToneLevel + Db(std::abs(gain)); }

// The phase in degrees of the tone delayed by `ms`, wrapped into (-180, 180].
double DelayPhase(double ms) {
  double degrees = -360.0 * kTone * ms / 1000.0;
  degrees = std::remainder(degrees, 360.0);
  return degrees <= -180.0 ? degrees + 360.0 : degrees;
}

// What a side of the tape holds at the tone's pitch.
struct Sides {
  std::complex<double> left, right;
  double LeftDb() const { return Db(std::abs(left)); }
  double RightDb() const { return Db(std::abs(right)); }
  // The right side's phase from the left one's, in degrees.
  double Phase() const { return std::arg(right * std::conj(left)) * 180.0 / std::numbers::pi; }
};

// The frames measured at a time: a quarter second.
constexpr size_t kFrames = static_cast<size_t>(kRate / 4);

// The tone's amplitude and phase on both sides of the last quarter second of interleaved stereo, through a
// Hann window; none until that much has been taped.
std::optional<Sides> Measure(const std::vector<int16_t>& taped) {
  if (taped.size() < 2 * kFrames) return std::nullopt;
  const size_t first = taped.size() / 2 - kFrames;
  std::complex<double> sum[2];
  double weights = 0.0;
  for (size_t n = 0; n < kFrames; ++n) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / kFrames);
    const std::complex<double> turn =
        std::polar(w, -2.0 * std::numbers::pi * kTone * static_cast<double>(first + n) / kRate);
    for (int c = 0; c < 2; ++c) sum[c] += turn * (taped[2 * (first + n) + c] / 32768.0);
    weights += w;
  }
  return Sides{sum[0] * 2.0 / weights, sum[1] * 2.0 / weights};
}

// The stereo modules played here, as a live file names them.
constexpr ModuleKind kStereoPan{"INTERNAL", "STPAN", 0, 2, 2, 1};
constexpr ModuleKind kBalance{"INTERNAL", "STBALANCE", 0, 2, 2, 1};
constexpr ModuleKind kHaas{"INTERNAL", "PSEUDOSTEREO", 0, 2, 2, 1};
constexpr ModuleKind kToMiddleSides{"INTERNAL", "CONVERTLRMS", 0, 2, 2, 0};
constexpr ModuleKind kToLeftRight{"INTERNAL", "CONVERTMSLR", 0, 2, 2, 0};
constexpr ModuleKind kAverager{"INTERNAL", "NTO1AVERAGER", 0, 8, 1, 0};
constexpr ModuleKind kInverter{"INTERNAL", "PHASEINVERT", 0, 8, 8, 0};

// The wrapper type of a module's own panel.
constexpr const char* kOwnPanel = "0";

constexpr int kToneUid = 10, kFirstUid = 11, kSecondUid = 12;

// The tone into the first input of a two-in, two-out module whose place the song holds as a percentage
// either side of the centre, as files hold it; its outputs to the master's, its panel on the first screen.
SongBuilder MonoInto(const ModuleKind& kind, std::optional<double> value) {
  SongBuilder song = SongBuilder("Stereo")
                         .Outputs("11")
                         .Module(kToneUid, kToneModule, "Tone", 120, 60)
                         .Module(kFirstUid, kind, kind.cname, 320, 60, kOwnPanel)
                         .Link(kFirstUid, 0, kToneUid, 0)
                         .Link(0, 0, kFirstUid, 0)
                         .Link(0, 1, kFirstUid, 1)
                         .Panel(std::to_string(kFirstUid), 0, 0, 0);
  if (value) song.State(kFirstUid, ModuleState({*value}));
  return song;
}

// The tone into the chosen inputs of a converter, its two outputs to the master's.
SongBuilder Converter(const ModuleKind& kind, bool first, bool second) {
  SongBuilder song = SongBuilder("Converter")
                         .Outputs("11")
                         .Module(kToneUid, kToneModule, "Tone", 120, 60)
                         .Module(kFirstUid, kind, kind.cname, 320, 60, kOwnPanel)
                         .Link(0, 0, kFirstUid, 0)
                         .Link(0, 1, kFirstUid, 1)
                         .Panel(std::to_string(kFirstUid), 0, 0, 0);
  if (first) song.Link(kFirstUid, 0, kToneUid, 0);
  if (second) song.Link(kFirstUid, 1, kToneUid, 0);
  return song;
}

// The tone's left side into the encoder, its pair into the decoder, the decoder's pair to the master.
SongBuilder ThereAndBack() {
  return SongBuilder("Both ways")
      .Outputs("11")
      .Module(kToneUid, kToneModule, "Tone", 120, 60)
      .Module(kFirstUid, kToMiddleSides, "Encoder", 320, 60, kOwnPanel)
      .Module(kSecondUid, kToLeftRight, "Decoder", 520, 60, kOwnPanel)
      .Link(kFirstUid, 0, kToneUid, 0)
      .Link(kSecondUid, 0, kFirstUid, 0)
      .Link(kSecondUid, 1, kFirstUid, 1)
      .Link(0, 0, kSecondUid, 0)
      .Link(0, 1, kSecondUid, 1)
      .Panel(std::to_string(kFirstUid), 0, 0, 0)
      .Panel(std::to_string(kSecondUid), 0, 1, 0);
}

// The tone straight to the left output, and through the inverter's first channel to the right one.
SongBuilder Inverted() {
  return SongBuilder("Inverted")
      .Outputs("11")
      .Module(kToneUid, kToneModule, "Tone", 120, 60)
      .Module(kFirstUid, kInverter, "Inverter", 320, 60, kOwnPanel)
      .Link(kFirstUid, 0, kToneUid, 0)
      .Link(0, 0, kToneUid, 0)
      .Link(0, 1, kFirstUid, 0)
      .Panel(std::to_string(kFirstUid), 0, 0, 0);
}

// The averager's mean of the tone on its inputs 1 and 3 and the inverted tone on its input 5, on the left
// output; the tone itself on the right one.
SongBuilder Averaged() {
  return SongBuilder("Averaged")
      .Outputs("11")
      .Module(kToneUid, kToneModule, "Tone", 120, 60)
      .Module(kFirstUid, kAverager, "Averager", 320, 60, kOwnPanel)
      .Module(kSecondUid, kInverter, "Inverter", 320, 160, kOwnPanel)
      .Link(kSecondUid, 0, kToneUid, 0)
      .Link(kFirstUid, 0, kToneUid, 0)
      .Link(kFirstUid, 2, kToneUid, 0)
      .Link(kFirstUid, 4, kSecondUid, 0)
      .Link(0, 0, kFirstUid, 0)
      .Link(0, 1, kToneUid, 0)
      .Panel(std::to_string(kFirstUid), 0, 0, 0)
      .Panel(std::to_string(kSecondUid), 0, 1, 0);
}

class StereoOnPulse : public ModuleShowOnPulse {
 protected:
  void SetUp() override {
    ModuleShowOnPulse::SetUp();
    song_ = folder_ / "stereo.kdl";
  }

  // The sink's monitor taped from before the program starts until it has stopped.
  void Start() {
    recorder_.emplace("c.monitor", 600);
    ModuleShow::Start(song_);
  }
  void Stop() {
    ModuleShow::Stop();
    recorder_.reset();
  }

  // Measures the tape again until both sides are heard at these levels, within half a decibel (a silent
  // side under kSilent), and, where both sides sound and a phase is given, with the right side that many
  // degrees from the left within three. The tape is read afresh each time: a block that a loaded machine
  // dropped spoils one measure, not the next.
  bool Hearing(double left, double right, double phase = kNoPhase) {
    return WaitPatiently([&] { return HeardNow(left, right, phase) || Ended(); }) && !Ended();
  }
  // One measure of the next quarter second taped.
  bool HeardNow(double left, double right, double phase) {
    const auto near = [](double heard, double expected) {
      return expected <= kSilent ? heard < kSilent : std::abs(heard - expected) < 0.5;
    };
    const size_t seen = recorder_->Taped().size();
    if (!WaitPatiently([&] { return recorder_->Taped().size() >= seen + 2 * kFrames || Ended(); }) || Ended())
      return false;
    heard_ = Measure(recorder_->Taped());
    if (!heard_) return false;
    const bool phased = phase == kNoPhase || left <= kSilent || right <= kSilent ||
                        std::abs(std::remainder(heard_->Phase() - phase, 360.0)) < 3.0;
    return near(heard_->LeftDb(), left) && near(heard_->RightDb(), right) && phased;
  }
  std::string Heard() const {
    return heard_
               ? "heard " + std::to_string(heard_->LeftDb()) + " and " + std::to_string(heard_->RightDb()) +
                     " dB, the right side " + std::to_string(heard_->Phase()) + " degrees from the left\n"
               : "heard nothing\n";
  }

  fs::path song_;
  std::optional<PulseRecorder> recorder_;
  std::optional<Sides> heard_;
};

// A song and how its two sides are heard.
struct StereoCase {
  const char* name;
  SongBuilder song;
  double left, right;  // dB
  double phase = kNoPhase;
};
void PrintTo(const StereoCase& played, std::ostream* out) { *out << played.name; }

const double kQuarter = std::numbers::pi / 2.0;

// The sine/cosine pan law and the linear balance, at the ends, the centre and between; values past the ends
// as the end itself.
const StereoCase kStereoCases[] = {
    {"PanHardLeft", MonoInto(kStereoPan, -100.0), kToneLevel, kSilent - 1.0},
    {"PanHardRight", MonoInto(kStereoPan, 100.0), kSilent - 1.0, kToneLevel},
    {"PanCentre", MonoInto(kStereoPan, 0.0), Scaled(std::cos(kQuarter * 0.5)),
     Scaled(std::sin(kQuarter * 0.5)), 0.0},
    {"PanAQuarterLeft", MonoInto(kStereoPan, -50.0), Scaled(std::cos(kQuarter * 0.25)),
     Scaled(std::sin(kQuarter * 0.25)), 0.0},
    {"PanStoredPastTheRight", MonoInto(kStereoPan, 200.0), kSilent - 1.0, kToneLevel},
    {"PanStoredPastTheLeft", MonoInto(kStereoPan, -300.0), kToneLevel, kSilent - 1.0},
    {"BalanceAtCentre", MonoInto(kBalance, std::nullopt), kToneLevel, kToneLevel, 0.0},
    {"BalanceAQuarterLeft", MonoInto(kBalance, -50.0), kToneLevel, Scaled(2.0 * 0.25), 0.0},
    {"BalanceThreeQuartersRight", MonoInto(kBalance, 50.0), Scaled(1.0 - 2.0 * 0.25), kToneLevel, 0.0},
    {"BalanceHardRight", MonoInto(kBalance, 100.0), kSilent - 1.0, kToneLevel},
    {"BalanceStoredPastTheRight", MonoInto(kBalance, 250.0), kSilent - 1.0, kToneLevel},
    // The Haas delay: 32 ms on the right at 0, 16 ms on the left at 0.75; both sides at the tone's level.
    {"HaasAtCentre", MonoInto(kHaas, 0.0), kToneLevel, kToneLevel, 0.0},
    {"HaasHardLeft", MonoInto(kHaas, -100.0), kToneLevel, kToneLevel, DelayPhase(32.0)},
    {"HaasThreeQuartersRight", MonoInto(kHaas, 50.0), kToneLevel, kToneLevel, -DelayPhase(16.0)},
    {"HaasStoredPastTheRight", MonoInto(kHaas, 200.0), kToneLevel, kToneLevel, -DelayPhase(32.0)},
    // M = L + R, S = L - R; L = (M + S) / 2, R = (M - S) / 2.
    {"MiddleOfTwoEqualSides", Converter(kToMiddleSides, true, true), Scaled(2.0), kSilent - 1.0},
    {"MiddleAndSidesOfTheLeftAlone", Converter(kToMiddleSides, true, false), kToneLevel, kToneLevel, 0.0},
    {"MiddleAloneDecoded", Converter(kToLeftRight, true, false), Scaled(0.5), Scaled(0.5), 0.0},
    {"SidesAloneDecoded", Converter(kToLeftRight, false, true), Scaled(0.5), Scaled(0.5), 180.0},
    {"EncodedAndDecodedAgain", ThereAndBack(), kToneLevel, kSilent - 1.0},
    // The inverter's sign, and the averager's mean of (1 + 1 - 1) / 3.
    {"Inverted", Inverted(), kToneLevel, kToneLevel, 180.0},
    {"AveragedOverThreeInputs", Averaged(), Scaled(1.0 / 3.0), kToneLevel, 0.0},
};

class EveryStereoModule : public StereoOnPulse, public testing::WithParamInterface<StereoCase> {};

TEST_P(EveryStereoModule, IsHeardOnBothSidesAsItsLawSays) {
  const StereoCase& played = GetParam();
  played.song.Write(song_);
  Start();
  EXPECT_TRUE(Hearing(played.left, played.right, played.phase)) << Heard() << Log();
  Shot(std::string("stereo-") + played.name);
}

INSTANTIATE_TEST_SUITE_P(Songs, EveryStereoModule, testing::ValuesIn(kStereoCases),
                         [](const testing::TestParamInfo<StereoCase>& info) { return info.param.name; });

// A module whose fader is dragged to its right end, and how it is heard there.
struct DraggedCase {
  const char* name;
  ModuleKind kind;
  double left, right;
  double phase = kNoPhase;
};
void PrintTo(const DraggedCase& dragged, std::ostream* out) { *out << dragged.name; }

const DraggedCase kDraggedCases[] = {
    {"Pan", kStereoPan, kSilent - 1.0, kToneLevel},
    {"Balance", kBalance, kSilent - 1.0, kToneLevel},
    {"Haas", kHaas, kToneLevel, kToneLevel, -DelayPhase(32.0)},
};

// The fader's cap at the centre of its track, on the screen: the panel is the first screen's first cell.
constexpr int kCapX = 155, kCapY = 23;

class EveryStereoFader : public StereoOnPulse, public testing::WithParamInterface<DraggedCase> {};

TEST_P(EveryStereoFader, DraggedToTheRightIsHeardSoAndSavedSo) {
  const DraggedCase& dragged = GetParam();
  MonoInto(dragged.kind, std::nullopt).Write(song_);
  Start();
  // At the centre the pan is 3 dB down on both sides, the others leave the tone as it is.
  const double centre =
      dragged.kind.cname == kStereoPan.cname ? Scaled(std::cos(kQuarter * 0.5)) : kToneLevel;
  ASSERT_TRUE(Hearing(centre, centre, 0.0)) << Heard() << Log();

  // The cap pressed and slid as a hand slides it past the right end of its track, each move read by the
  // program before the next (the centre's detent holds the cap for nine moves), and slid again, as a user
  // would, until it is heard there: a slide made before the program takes the mouse is lost.
  ASSERT_TRUE(WaitPatiently([&] {
                SlideAsAHand(server_, program_->Pid(), kCapX, kCapY, kCapX + 200);
                return WaitFor(
                           [&] { return HeardNow(dragged.left, dragged.right, dragged.phase) || Ended(); },
                           5.0) ||
                       Ended();
              }) &&
              !Ended())
      << Heard() << Log();
  Shot(std::string("stereo-dragged-") + dragged.name);

  // Saved as the right end, 100 % right, and heard there when the song is opened again.
  ASSERT_TRUE(Save(song_)) << Log();
  const std::vector<double> saved = SavedValues(ReadFile(song_), kFirstUid);
  ASSERT_EQ(saved.size(), 1u) << ReadFile(song_);
  EXPECT_DOUBLE_EQ(saved[0], 100.0);
  Stop();
  Start();
  EXPECT_TRUE(Hearing(dragged.left, dragged.right, dragged.phase)) << Heard() << Log();
}

INSTANTIATE_TEST_SUITE_P(Panels, EveryStereoFader, testing::ValuesIn(kDraggedCases),
                         [](const testing::TestParamInfo<DraggedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kd::test
