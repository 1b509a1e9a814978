// The console's description: its ports with their laws and envelopes, its audio groups and its tap points.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "dsp/acu/acu_tables.h"
#include "framework/processing_module.h"
#include "modules/control/console/console.h"

namespace kd::console {
namespace {

// The fader's travel: positions at fractions of the decibel range (-150 .. +12 dB), linear between them:
// -36 dB at 5/22, -12 dB at 19/33, -6 dB at 49/66, and 0 dB at 82/99.
struct FaderPoint {
  // Both columns must rise strictly from row to row: AlongFader takes the first segment whose end
  // lies above x and divides by that segment's width, so two equal entries in a column would
  // divide by zero.
  double fraction, position;
};
constexpr FaderPoint kFaderPoints[] = {{0.0, 0.0},
                                       {19.0f / 27.0f, 5.0f / 22.0f},
                                       {23.0f / 27.0f, 19.0f / 33.0f},
                                       {8.0f / 9.0f, 49.0f / 66.0f},
                                       {1.0, 1.0}};

// Maps x along the piecewise-linear curve from the `from` to the `to` coordinates; at or beyond the top x
// stays as it is, below the bottom the first segment goes on.
template <typename From, typename To>
double AlongFader(double x, From from, To to) {
  // Both columns end at 1.0, so returning x unchanged joins the curve there without a jump, and a
  // position of 1.1 comes out as 1.1.
  if (x >= 1.0) return x;
  for (size_t k = 1; k < std::size(kFaderPoints); ++k) {
    const FaderPoint& a = kFaderPoints[k - 1];
    const FaderPoint& b = kFaderPoints[k];
    // The last segment takes whatever the earlier ones left. An x that sits exactly on an inner
    // point goes to the segment starting there, which gives the same result as the end of the one
    // before.
    if (x < from(b) || k + 1 == std::size(kFaderPoints)) {
      // For 0 dB on a -150 .. +12 dB port, x is 150/162 = 0.9259, a third of the way from 8/9 to
      // 1. The position is then 49/66 plus a third of 17/66, which is 0.8283.
      return to(a) + (x - from(a)) * (to(b) - to(a)) / (from(b) - from(a));
    }
  }
  return x;
}

// The decibel range comes from curveLower and curveUpper because OnTravel overwrites lower and
// upper with the 0..1 of the travel.
double CurveLow(const TMod_CPORT& port) { return port.curveLower.AsFloat(); }
// ValueToConsoleFaderCurve divides by this span, so a port on the fader law needs curve limits
// that differ.
double CurveSpan(const TMod_CPORT& port) { return port.curveUpper.AsFloat() - CurveLow(port); }

// Goes from position to decibels: the position column is looked up, and the fraction found is
// scaled over the port's range. Position 0.5 lies between 5/22 and 19/33, about 78% of the way
// from -36 to -12 dB, and so reads about -17.2 dB.
float ConsoleFaderValue(const TMod_CPORT& port, float position) {
  const double t = AlongFader(
      position, [](const FaderPoint& p) { return p.position; },
      [](const FaderPoint& p) { return p.fraction; });
  return static_cast<float>(CurveLow(port) + CurveSpan(port) * t);
}

// Rewrites the word in place from decibels to position, the opposite lookup to ConsoleFaderValue.
// That function is also handed to KeepingFloat as the way back, so a change to one direction must
// be made in the other too.
void ValueToConsoleFaderCurve(const TMod_CPORT& port, ControlValue& word) {
  const float value = word.AsFloat();
  // The value becomes a fraction of the range before the lookup: -12 dB gives 138/162 = 23/27,
  // which is the table's third row and lands on position 19/33.
  const double position =
      AlongFader((value - CurveLow(port)) / CurveSpan(port), [](const FaderPoint& p) { return p.fraction; },
                 [](const FaderPoint& p) { return p.position; });
  word = ControlValue::FromFloat(KeepingFloat(port, position, value, ConsoleFaderValue));
}

void ConsoleFaderCurveToValue(const TMod_CPORT& port, ControlValue& word) {
  word = ControlValue::FromFloat(ConsoleFaderValue(port, word.AsFloat()));
}

// The pre-gain knob: -20 dB at the left end, 0 dB in the centre, +40 dB at the right end.
float GainValue(const TMod_CPORT&, float position) {
  const double p = position;
  // The two halves have different slopes and meet at 0 dB: 0.75 gives 80 * 0.25 = +20 dB, 0.25
  // gives -40 * 0.25 = -10 dB. The slopes are fixed here and ignore the port, so new limits for
  // the Gain port in ChannelReal need new slopes both here and in ValueToGainCurve.
  return static_cast<float>(p >= 0.5 ? 80.0 * (p - 0.5) : -40.0 * (0.5 - p));
}

void ValueToGainCurve(const TMod_CPORT& port, ControlValue& word) {
  const float value = word.AsFloat();
  // The sign of the value picks the half, mirroring GainValue: +20 dB gives 0.5 + 20/80 = 0.75 and
  // -10 dB gives 0.5 - 10/40 = 0.25. Nothing is clamped, so a value outside -20 .. +40 dB gives a
  // position outside 0..1.
  const double position = value >= 0.0f ? 0.5 + value / 80.0 : 0.5 + value / 40.0;
  word = ControlValue::FromFloat(KeepingFloat(port, position, value, GainValue));
}

void GainCurveToValue(const TMod_CPORT& port, ControlValue& word) {
  word = ControlValue::FromFloat(GainValue(port, word.AsFloat()));
}

// A decibel control whose knob or fader travels 0..1 through the two conversions.
void OnTravel(TMod_CPORT& port, TMod_CPORT::Conversion to_curve, TMod_CPORT::Conversion to_value) {
  // Only the travel's limits change. The curve limits stay untouched, since the fader's
  // conversions still need the decibel range from them.
  port.lower = port.userLower = ControlValue::FromFloat(0.0f);
  port.upper = port.userUpper = ControlValue::FromFloat(1.0f);
  port.valueToCurve = std::move(to_curve);
  port.curveToValue = std::move(to_value);
}
// The two conversions passed must be inverses of each other. These wrappers take just the port,
// which is the form the adjust field of a ParameterDescription is given below.
void FaderTravel(TMod_CPORT& port) { OnTravel(port, ValueToConsoleFaderCurve, ConsoleFaderCurveToValue); }
void GainTravel(TMod_CPORT& port) { OnTravel(port, ValueToGainCurve, GainCurveToValue); }

// A level in decibels read from the conversion unit's table `kTable`, smoothed on the gain.
template <int32_t kTable, int kLower, int kUpper>
std::unique_ptr<TMB_Envelope> TableEnvelope(const TMod_CPORT& port) {
  // The limits are template arguments, so each instantiation is a plain function with no state,
  // and the constexpr descriptions can hold it. The envelope starts from the value the port has at
  // this moment.
  auto envelope = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(
      port.hostCallback, port.Value().AsFloat(), static_cast<float>(kLower), static_cast<float>(kUpper));
  envelope->SetTableRequest(kTable, acu::kQualityAutomatic);
  return envelope;
}
// The pre-gain's envelope spans -40..+40 over the -48..+48 dB table, so that the knob's decibels act 1.2
// times over: stored mixes rely on it.
constexpr auto kGainEnvelope = TableEnvelope<acu::kTypeLog48dB, -40, 40>;
// Here the limits repeat the -150 .. +12 dB of the volume ports, unlike those of the gain
// envelope. Change them together with the ports' lower and upper.
constexpr auto kFaderEnvelope = TableEnvelope<acu::kTypeLogTo12dB, -150, 12>;

std::unique_ptr<TMB_Envelope> BandEnvelope(const TMod_CPORT& port) {
  // The equalizer bands use no table: the envelope moves in decibels. Its limits repeat the -16 ..
  // +16 of the band ports in ChannelReal.
  return std::make_unique<TMB_EnvelopeSA_LinFixSpeed>(port.Value().AsFloat(), -16.0f, 16.0f);
}

// The detent sits at 0.82828283 = 82/99 because FaderTravel turns the control into a 0..1 travel,
// where that position is 0 dB. The detent is therefore given as a position, while value, lower and
// upper are in decibels.
constexpr ParameterDescription kMasterVolumePort = {
    .name = "Master Volume",
    .description = "Master volume control. Affects the global mix output volume.",
    .value = 0.0f,
    .lower = -150.0f,
    .upper = 12.0f,
    .unit = UNIT_DECIBEL,
    .detent = ParameterDetent{0.82828283f, 0.005f, 12},
    .adjust = FaderTravel,
    .envelope = kFaderEnvelope};

constexpr std::string_view kPflDescription =
    "Pre-fader level. When enabled the input is routed to the internal monitoring slot and mixed with the "
    "other enabled PFL inputs.";
constexpr std::string_view kEqInDescription =
    "Equalizer-in. When enabled the signal is routed through the 3-band equalizer. When disabled the "
    "signal is not processed and the path is completely transparent.";
constexpr std::string_view kMuteDescription = "This control allows to mute the associated channel.";
constexpr std::string_view kSoloDescription =
    "This control allows to mute all channels at once to listen only to the channels having their solo "
    "control enabled.";

// Describes the strip's continuous controls. BuildPorts makes PFL, EQ-In, Mute and Solo itself, so
// of the strip's ports just Volume reaches the default branch. The name stays empty here, and
// BuildPorts fills it in.
ParameterDescription ChannelReal(StripPort k) {
  switch (k) {
    case kGain:
      return {.description = "Pre-gain. Allow to boost or attenuate the input signal.",
              .value = 0.0f,
              .lower = -20.0f,
              .upper = 40.0f,
              .unit = UNIT_DECIBEL,
              .detent = ParameterDetent{0.5f, 0.0045f, 10},
              .adjust = GainTravel,
              .envelope = kGainEnvelope};
    case kEqHigh:
    case kEqMid:
    case kEqLow: {
      constexpr std::string_view kBands[] = {"Equalizer high band. Control the 12kHz high shelf filter gain.",
                                             "Equalizer middle band. Control the 4kHz bell filter gain.",
                                             "Equalizer low band. Control the 80Hz low shelf filter gain."};
      // The index needs kEqHigh, kEqMid and kEqLow to be consecutive and in the order of kBands:
      // kEqLow - kEqHigh must be 2.
      return {.description = kBands[k - kEqHigh],
              .value = 0.0f,
              .lower = -16.0f,
              .upper = 16.0f,
              .unit = UNIT_DECIBEL,
              .detent = ParameterDetent{0.5f, 0.0083333f, 10},
              .envelope = BandEnvelope};
    }
    case kPan:
      return {
          .description =
              "Stereo pan between left and right audio output channels. Pan law is -3dB at center. Control "
              "has no effect if the source is mono.",
          .value = 0.5f,
          .lower = 0.0f,
          .upper = 1.0f,
          .law = ParameterLaw::Pan,
          .detent = ParameterDetent{0.5f, 0.009f, 10}};
    default:
      // A channel starts at the bottom of its fader, position 0, whereas the master starts at 0
      // dB.
      return {.description = "Channel volume control. Amount of signal added to the global mix.",
              .value = -150.0f,
              .lower = -150.0f,
              .upper = 12.0f,
              .unit = UNIT_DECIBEL,
              .detent = ParameterDetent{0.82828283f, 0.005f, 10},
              .adjust = FaderTravel,
              .envelope = kFaderEnvelope};
  }
}

// Indexed by the same k that BuildPorts casts to StripPort, so the order must be that of the enum.
// The leading space belongs to the name: "Ch3" and " Gain" make "Ch3 Gain".
constexpr std::string_view kSuffixes[kPortsPerChannel] = {" PFL",    " Gain", " EQ-In", " EQ-Hi", " EQ-Mid",
                                                          " EQ-Low", " Pan",  " Mute",  " Solo",  " Volume"};

// The audio groups: a stereo pair out, and sixteen stereo pairs in that follow the output's pins.
constexpr PIN_RANGE kOutputGroup = {1, 2, 1, kAllPorts, 1, 1, ZN_NONE, 0, 0, "Output"};
// kInputGroups takes data() of these views, which works because they are whole string literals:
// terminated by a zero and alive as long as the program. A missing entry would be an empty view
// with a null pointer.
constexpr std::string_view kInputNames[kChannels] = {
    "Input 1", "Input 2",  "Input 3",  "Input 4",  "Input 5",  "Input 6",  "Input 7",  "Input 8",
    "Input 9", "Input 10", "Input 11", "Input 12", "Input 13", "Input 14", "Input 15", "Input 16"};
constexpr auto kInputGroups = [] {
  std::array<PIN_RANGE, kChannels> groups{};
  for (size_t n = 0; n < kChannels; ++n) groups[n] = {1, 2, 1, 0, 0, 1, ZN_NONE, 0, 0, kInputNames[n].data()};
  return groups;
}();

}  // namespace
}  // namespace kd::console

using namespace kd::console;

// The count is held to 1 .. kChannels, so 0 makes one channel. Members are initialised in the
// order the class declares them, and readings_ takes its size from channels_, so channels_ must be
// declared first.
TModule_KONSOLE::TModule_KONSOLE(const kd::CoreCallback& host, uint32_t channels)
    : TModule(host),
      channels_(std::clamp<uint32_t>(channels, 1, kChannels)),
      readings_(channels_.size()),
      endActive_(ChannelCount()) {
  const uint32_t n = ChannelCount();
  TMod_IDC& id = identity;
  id.maker = "Ostrel";
  id.kind = MODULE_PROCESSOR;
  id.versionHigh = 1;
  id.versionLow = 0;
  // Each channel is stereo whatever its source: sixteen channels make 32 audio inputs.
  id.audioInputCount = 2 * n;
  id.audioOutputCount = 2;
  id.controlPortCount = kFirstChannelPort + kPortsPerChannel * n;
  // One slot for all inputs, one per channel, one for the internal monitoring and one for the
  // output. With sixteen channels that is 19: slot 0, slots 1 to 16, slot 17 and slot 18.
  id.hookSlotCount = n + 3;
  id.hasOwnPanel = true;
  // The catalogue name, bitmap and panel size are set for the full console alone. With fewer
  // channels these fields keep what TModule gave them.
  if (n == kChannels) {
    id.name = "Z-Uvaver Console x16";
    id.description =
        "Z-Uvaver live mixing console, to mix mono and stereo sources. Switchable British-style "
        "equalizers and integrated audio monitoring support.";
    id.smallBitmap = "MOD_KONSOLE_16_SMALL_BMP";
    id.ownPanelWidth = id.panelWidth = 4;
    id.ownPanelHeight = id.panelHeight = 10;
  }
  CreatePresetsPort(id.controlPortCount, id.controlPortCount, "ZN_MOD_KONSOLE_16");
  // BuildPorts sizes the port array from identity.controlPortCount, so the identity has to be
  // filled in before this call.
  BuildPorts();

  AllocAudioOutputs(2);
  CreateAudioPortGroup(PORT_OUTPUT, 0, 2, 0, "", &kOutputGroup, 0);
  AllocAudioInputs(2 * n);
  // Channel c owns the pins 2c and 2c + 1, so the third channel (c = 2) has pins 4 and 5.
  for (uint32_t c = 0; c < n; ++c) CreateAudioPortGroup(PORT_INPUT, 2 * c, 2, c, "", &kInputGroups[c], 0);

  AllocHookSlots(n + 3);
  CreateHookSlot(HOOK_INPUTS, 0, kAllPorts);
  for (uint32_t c = 0; c < n; ++c) CreateHookSlot(HOOK_INPUTS, c + 1, c);
  CreateCustomHookSlot(HOOK_CUSTOM, n + 1, "Internal monitoring", 2);
  CreateHookSlot(HOOK_OUTPUTS, n + 2, kAllPorts);
  TakeSnapshot();
}

TModule_KONSOLE::~TModule_KONSOLE() = default;

// The master ports come first, then ten ports for each channel. PFL and Solo are switches with
// block timing and no envelope; EQ-In and Mute have sample timing and a trigger envelope; the
// remaining six are built from ChannelReal.
void TModule_KONSOLE::BuildPorts() {
  AllocControlPorts(identity.controlPortCount);
  controlPorts[kMasterVolume] = MakeParameterPort(hostCallback, kMasterVolumePort);
  controlPorts[kMasterAfl] = TMod_CPORT::ConstructSwitch(
      hostCallback, CPT_SWITCH, TIMING_BLOCK, "Master AFL",
      "After-fader level. When enabled the master output is routed to the internal monitoring slot and mixed "
      "with the enabled PFL inputs.",
      0, UNIT_NONE, true);
  for (uint32_t c = 0; c < ChannelCount(); ++c) {
    const std::string prefix = "Ch" + std::to_string(c + 1);
    for (uint32_t k = 0; k < kPortsPerChannel; ++k) {
      const std::string name = prefix + std::string(kSuffixes[k]);
      std::unique_ptr<TMod_CPORT> port;
      switch (k) {
        case kPfl:
          port = TMod_CPORT::ConstructSwitch(hostCallback, CPT_SWITCH, TIMING_BLOCK, name, kPflDescription, 0,
                                             UNIT_NONE, true);
          break;
        case kSolo:
          port = TMod_CPORT::ConstructSwitch(hostCallback, CPT_SWITCH, TIMING_BLOCK, name, kSoloDescription,
                                             0, UNIT_NONE, true);
          break;
        case kEqIn:
          port = TMod_CPORT::ConstructSwitch(hostCallback, CPT_SWITCH, TIMING_SAMPLE, name, kEqInDescription,
                                             0, UNIT_NONE, true);
          port->envelope = std::make_unique<TMB_EnvelopeSA_LinCrossfadeTrigger>(0, 1.0f, 0.0f);
          break;
        case kMute:
          port = TMod_CPORT::ConstructSwitch(hostCallback, CPT_MUTE, TIMING_SAMPLE, name, kMuteDescription, 0,
                                             UNIT_NONE, true);
          port->envelope = std::make_unique<TMB_EnvelopeSA_LinFixSpeedTrigger>(0, 0.0f, 1.0f);
          break;
        default: {
          ParameterDescription real = ChannelReal(static_cast<StripPort>(k));
          // The name is added here because it holds the channel number, which ChannelReal does not
          // get.
          real.name = name;
          port = MakeParameterPort(hostCallback, real);
        }
      }
      // The slot comes from ChannelPortIndex and not from the order of building, so code that
      // looks a port up must use the same function.
      controlPorts[ChannelPortIndex(c, static_cast<StripPort>(k))] = std::move(port);
    }
  }
}

ModulePanel* TModule_KONSOLE::GetGUI() { return BuildPanel("KONSOLE GET GUI"); }
