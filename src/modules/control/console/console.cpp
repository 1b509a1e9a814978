#include "modules/control/console/console.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>

#include "base/core_requests.h"
#include "base/sample_format.h"
#include "dsp/acu/acu_tables.h"
#include "framework/processing_module.h"

namespace kd::console {
namespace {

constexpr double kPi = std::numbers::pi;

// The fader's travel: positions at fractions of the decibel range (-150 .. +12 dB), linear between them:
// -36 dB at 5/22, -12 dB at 19/33, -6 dB at 49/66, and 0 dB at 82/99.
struct FaderPoint {
  float fraction, position;
};
constexpr FaderPoint kFaderPoints[] = {{0.0f, 0.0f},
                                       {19.0f / 27.0f, 5.0f / 22.0f},
                                       {23.0f / 27.0f, 19.0f / 33.0f},
                                       {8.0f / 9.0f, 49.0f / 66.0f},
                                       {1.0f, 1.0f}};

// Maps x along the piecewise-linear curve from the `from` to the `to` coordinates; at or beyond the top x
// stays as it is, below the bottom the first segment goes on.
template <typename From, typename To>
float AlongFader(float x, From from, To to) {
  if (x >= 1.0f) return x;
  for (size_t k = 1; k < std::size(kFaderPoints); ++k) {
    const FaderPoint& a = kFaderPoints[k - 1];
    const FaderPoint& b = kFaderPoints[k];
    if (x < from(b) || k + 1 == std::size(kFaderPoints)) {
      return to(a) + (x - from(a)) * (to(b) - to(a)) / (from(b) - from(a));
    }
  }
  return x;
}

float CurveLow(const TMod_CPORT& port) { return port.curveLower.AsFloat(); }
float CurveSpan(const TMod_CPORT& port) { return port.curveUpper.AsFloat() - port.curveLower.AsFloat(); }

void ValueToConsoleFaderCurve(const TMod_CPORT& port, ControlValue& word) {
  const float t = (word.AsFloat() - CurveLow(port)) / CurveSpan(port);
  word = ControlValue::FromFloat(AlongFader(
      t, [](const FaderPoint& p) { return p.fraction; }, [](const FaderPoint& p) { return p.position; }));
}

void ConsoleFaderCurveToValue(const TMod_CPORT& port, ControlValue& word) {
  const float t = AlongFader(
      word.AsFloat(), [](const FaderPoint& p) { return p.position; },
      [](const FaderPoint& p) { return p.fraction; });
  word = ControlValue::FromFloat(CurveLow(port) + CurveSpan(port) * t);
}

// The pre-gain knob: -20 dB at the left end, 0 dB in the centre, +40 dB at the right end.
void ValueToGainCurve(const TMod_CPORT&, ControlValue& word) {
  const float v = word.AsFloat();
  word = ControlValue::FromFloat(v >= 0.0f ? 0.5f + 0.0125f * v : 0.5f + 0.025f * v);
}

void GainCurveToValue(const TMod_CPORT&, ControlValue& word) {
  const float p = word.AsFloat();
  word = ControlValue::FromFloat(p >= 0.5f ? 80.0f * (p - 0.5f) : -40.0f * (0.5f - p));
}

// A decibel control whose knob or fader travels 0..1 through the two conversions.
void OnTravel(TMod_CPORT& port, TMod_CPORT::Conversion to_curve, TMod_CPORT::Conversion to_value) {
  port.lower = port.userLower = ControlValue::FromFloat(0.0f);
  port.upper = port.userUpper = ControlValue::FromFloat(1.0f);
  port.valueToCurve = std::move(to_curve);
  port.curveToValue = std::move(to_value);
}
void FaderTravel(TMod_CPORT& port) { OnTravel(port, ValueToConsoleFaderCurve, ConsoleFaderCurveToValue); }
void GainTravel(TMod_CPORT& port) { OnTravel(port, ValueToGainCurve, GainCurveToValue); }

// A level in decibels read from the conversion unit's table `kTable`, smoothed on the gain.
template <int32_t kTable, int kLower, int kUpper>
std::unique_ptr<TMB_Envelope> TableEnvelope(const TMod_CPORT& port) {
  auto envelope = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(
      port.hostCallback, port.Value().AsFloat(), static_cast<float>(kLower), static_cast<float>(kUpper));
  envelope->SetTableRequest(kTable, acu::kQualityAutomatic);
  return envelope;
}
// The pre-gain's envelope spans -40..+40 over the -48..+48 dB table, so that the knob's decibels act 1.2
// times over: stored mixes rely on it.
constexpr auto kGainEnvelope = TableEnvelope<acu::kTypeLog48dB, -40, 40>;
constexpr auto kFaderEnvelope = TableEnvelope<acu::kTypeLogTo12dB, -150, 12>;

std::unique_ptr<TMB_Envelope> BandEnvelope(const TMod_CPORT& port) {
  return std::make_unique<TMB_EnvelopeSA_LinFixSpeed>(port.Value().AsFloat(), -16.0f, 16.0f);
}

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

constexpr std::string_view kSuffixes[kPortsPerChannel] = {" PFL",    " Gain", " EQ-In", " EQ-Hi", " EQ-Mid",
                                                          " EQ-Low", " Pan",  " Mute",  " Solo",  " Volume"};

// The audio groups: a stereo pair out, and sixteen stereo pairs in that follow the output's pins.
constexpr PIN_RANGE kOutputGroup = {1, 2, 1, kAllPorts, 1, 1, ZN_NONE, 0, 0, "Output"};
constexpr std::string_view kInputNames[kChannels] = {
    "Input 1", "Input 2",  "Input 3",  "Input 4",  "Input 5",  "Input 6",  "Input 7",  "Input 8",
    "Input 9", "Input 10", "Input 11", "Input 12", "Input 13", "Input 14", "Input 15", "Input 16"};
constexpr auto kInputGroups = [] {
  std::array<PIN_RANGE, kChannels> groups{};
  for (size_t n = 0; n < kChannels; ++n) groups[n] = {1, 2, 1, 0, 0, 1, ZN_NONE, 0, 0, kInputNames[n].data()};
  return groups;
}();

// The thresholds of the signal and peak lights: -32 and -5 dBFS.
constexpr float kSignalLevel = 0.0251188643150958f;
constexpr float kPeakLevel = 0.5623413251903491f;

// The value a frame-accurate port was handed for this block.
ControlValue BlockValue(const TMod_CPORT& port) {
  const CPORT_EVENT* last = port.events;
  if (!last) return port.Value();
  while (last->next) last = last->next;
  return last->value;
}

bool Linked(const TMod_APORT& port) { return port.connected && port.buffer; }

}  // namespace

uint32_t MeterLeds(float db) {
  constexpr float kSteps[] = {0,   -1,  -2,  -3,  -4,  -5,  -6,  -7,  -8,  -9,  -10, -12, -14,
                              -16, -18, -20, -22, -24, -26, -28, -30, -32, -34, -36, -38, -40};
  uint32_t lit = 0;
  for (const float step : kSteps) lit += db >= step ? 1 : 0;
  return lit;
}

void DesignHighShelf(TMB_FilterIIR1& filter, double db, double t) {
  const double G = std::pow(10.0, db * 0.05);
  const double x = t * (1.0 + G) / 4.0;
  filter.c = (1.0 - x) / (1.0 + x);
  filter.g = (1.0 + filter.c) / 2.0;
  filter.H = G - 1.0;
}

void DesignLowShelf(TMB_FilterIIR1& filter, double db, double t) {
  const double G = std::pow(10.0, db * 0.05);
  const double x = t * 4.0 / (1.0 + G);
  filter.c = (1.0 - x) / (1.0 + x);
  filter.g = (1.0 - filter.c) / 2.0;
  filter.H = G - 1.0;
}

void DesignBell(TMB_FilterTSVF& filter, double db, double g) {
  const double A = std::pow(10.0, db * 0.025);
  const double Q = 0.4 + 0.4 * std::fabs(db) / 16.0;
  const double k = 1.0 / (Q * A);
  const double a2 = g / (1.0 + g * (g + k));
  filter.k = (A * A - 1.0) * k;
  filter.g1 = a2;
  filter.g2 = 2.0 * (g + k) * a2;
  filter.g3 = g * a2;
  filter.g4 = 2.0 * a2;
}

}  // namespace kd::console

using namespace kd::console;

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
  id.audioInputCount = 2 * n;
  id.audioOutputCount = 2;
  id.controlPortCount = kFirstChannelPort + kPortsPerChannel * n;
  id.hookSlotCount = n + 3;
  id.hasOwnPanel = true;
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
  BuildPorts();

  AllocAudioOutputs(2);
  CreateAudioPortGroup(PORT_OUTPUT, 0, 2, 0, "", &kOutputGroup, 0);
  AllocAudioInputs(2 * n);
  for (uint32_t c = 0; c < n; ++c) CreateAudioPortGroup(PORT_INPUT, 2 * c, 2, c, "", &kInputGroups[c], 0);

  AllocHookSlots(n + 3);
  CreateHookSlot(HOOK_INPUTS, 0, kAllPorts);
  for (uint32_t c = 0; c < n; ++c) CreateHookSlot(HOOK_INPUTS, c + 1, c);
  CreateCustomHookSlot(HOOK_CUSTOM, n + 1, "Internal monitoring", 2);
  CreateHookSlot(HOOK_OUTPUTS, n + 2, kAllPorts);
  TakeSnapshot();
}

TModule_KONSOLE::~TModule_KONSOLE() = default;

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
          real.name = name;
          port = MakeParameterPort(hostCallback, real);
        }
      }
      controlPorts[ChannelPortIndex(c, static_cast<StripPort>(k))] = std::move(port);
    }
  }
}

ModulePanel* TModule_KONSOLE::GetGUI() { return BuildPanel("KONSOLE GET GUI"); }

// --- connection ---

int TModule_KONSOLE::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  const bool left = Linked(*audioOutputs[0]);
  const bool right = Linked(*audioOutputs[1]);
  stereoOutput_ = left && right;
  monoOutput_ = stereoOutput_ || left ? 0 : 1;
  const uint32_t sides = stereoOutput_ ? 2 : 1;
  MONITOR_HOOK_SLOT& slot = MonitoringSlot();
  slot.channelCount = sides;
  for (uint32_t s = 0; s < 2; ++s) {
    work_[s].assign(s < sides ? token.frame_size : 0, 0.0f);
    bus_[s].assign(s < sides ? token.frame_size : 0, 0.0f);
    slot.channels[s] = s < sides ? bus_[s].data() : nullptr;
  }

  soloFadeLength_ = token.frame_size >= 64 ? 64 : 32;
  if (soloFade_.Connect(token) != 0) return 1;
  soloFade_.SetLength(soloFadeLength_);

  const double fs = SampleRateToReal(token.sample_rate);
  bellPrewarp_ = std::tan(1280.0 * std::numbers::pi / fs);
  // Above 0.49 x the rate the shelf's tangent passes its pole and the filter runs away.
  highPrewarp_ = std::tan(std::numbers::pi * std::min(10240.0, 0.49 * fs) / fs);
  lowPrewarp_ = std::tan(std::numbers::pi * 80.0 / fs);

  firstActive_ = 0;
  endActive_ = ChannelCount();
  bool found = false;
  for (uint32_t c = 0; c < ChannelCount(); ++c) {
    Channel& channel = channels_[c];
    const bool inLeft = Linked(*audioInputs[2 * c]);
    const bool inRight = Linked(*audioInputs[2 * c + 1]);
    channel.active = inLeft || inRight;
    if (channel.active) {
      channel.stereoSource = inLeft && inRight;
      channel.monoInput = inLeft ? 0 : 1;
    }
    if (channel.panLeft.Connect(token) != 0 || channel.panRight.Connect(token) != 0) return 1;
    // A loaded file sets the pan's value and sends no event: the gains start from it.
    JumpPan(channel, Port(c, kPan).Value().AsFloat());
    EnvelopeOf<TMB_EnvelopeSA_LinFixSpeedTrigger>(ChannelPortIndex(c, kMute)).SetSpeed(11100.0f);
    EnvelopeOf<TMB_EnvelopeSA_LinCrossfadeTrigger>(ChannelPortIndex(c, kEqIn)).SetSpeed(11100.0f);
    for (const StripPort band : {kEqHigh, kEqMid, kEqLow}) {
      EnvelopeOf<TMB_EnvelopeSA_LinFixSpeed>(ChannelPortIndex(c, band)).SetSpeed(1000.0f);
      DesignBand(c, band, Port(c, band).Value().AsFloat());
    }
    readings_[c].signal.store(false, std::memory_order_relaxed);
    readings_[c].peak.store(false, std::memory_order_relaxed);
    if (!channel.active) continue;
    if (!found) firstActive_ = c;
    found = true;
    endActive_ = c + 1;
  }
  return 0;
}

int TModule_KONSOLE::Disconnect() {
  if (TModule::Disconnect() != 0) return 1;
  MONITOR_HOOK_SLOT& slot = MonitoringSlot();
  for (uint32_t s = 0; s < 2; ++s) {
    slot.channels[s] = nullptr;
    work_[s] = {};
    bus_[s] = {};
  }
  return 0;
}

// --- the block ---

float* TModule_KONSOLE::Output(uint32_t side) const {
  const TMod_APORT& port = *audioOutputs[side];
  return Linked(port) ? port.buffer : nullptr;
}

int TModule_KONSOLE::Process(const AUDIO_TOKEN& token) {
  const auto frames = static_cast<uint32_t>(std::min<size_t>(token.frame_size, work_[0].size()));
  peaks_ = {1e-7f, 1e-7f};
  for (Channel& channel : channels_) channel.signal = channel.peak = false;

  TakeMonitoringRequests();
  AdvanceSolo();

  const uint32_t sides = stereoOutput_ ? 2 : 1;
  const uint32_t first = stereoOutput_ ? 0 : monoOutput_;
  if (frames == 0 || !Output(first) || (stereoOutput_ && !Output(1))) {
    // Nothing to write: every control follows its port.
    for (uint32_t c = 0; c < ChannelCount(); ++c) IdleChannel(c);
    TMod_CPORT& master = *controlPorts[kMasterVolume];
    master.SetValue(master.envelope->ProcessEvents(master.events));
    master.envelope->SetValue(master.Value());
    return 0;
  }
  for (uint32_t s = 0; s < sides; ++s) {
    std::fill_n(Output(first + s), frames, 0.0f);
    std::fill_n(bus_[s].data(), frames, 0.0f);
  }
  for (uint32_t c = 0; c < ChannelCount(); ++c) {
    if (channels_[c].active) {
      RunChannel(c, frames);
    } else {
      IdleChannel(c);
    }
  }
  MasterSection(frames);
  Publish();
  return 0;
}

void TModule_KONSOLE::TakeMonitoringRequests() {
  bool pressed = false;
  const auto take = [&pressed](TMod_CPORT& port) {
    const ControlValue block = BlockValue(port);
    pressed = pressed || (block.IsOn() && !port.Value().IsOn());
    port.SetValue(block);
  };
  take(*controlPorts[kMasterAfl]);
  for (uint32_t c = 0; c < ChannelCount(); ++c) take(Port(c, kPfl));
  // The core takes the slot in an atomic on the audio thread; the GUI hands it to the monitor.
  if (pressed) hostCallback(kd::CCB_NOTIFY_MHS_SELECTED, &MonitoringSlot());
}

void TModule_KONSOLE::AdvanceSolo() {
  bool requested = false;
  for (uint32_t c = 0; c < ChannelCount() && !requested; ++c) requested = BlockValue(Port(c, kSolo)).IsOn();
  const bool was = soloState_ == SOLO_ENGAGED || soloState_ == SOLO_HELD;
  if (requested) {
    soloState_ = was ? SOLO_HELD : SOLO_ENGAGED;
  } else {
    soloState_ = was ? SOLO_RELEASED : SOLO_NONE;
  }
}

void TModule_KONSOLE::IdleChannel(uint32_t c) {
  for (const StripPort k : {kGain, kEqIn, kEqHigh, kEqMid, kEqLow, kMute, kVolume}) {
    TMod_CPORT& port = Port(c, k);
    const ControlValue value = port.envelope->ProcessEvents(port.events);
    port.SetValue(value);
    port.envelope->SetValue(value);
  }
  TMod_CPORT& pan = Port(c, kPan);
  if (pan.events) {
    const ControlValue last = BlockValue(pan);
    AimPan(channels_[c], last.AsFloat());
    pan.SetValue(last);
  }
  TMod_CPORT& solo = Port(c, kSolo);
  solo.SetValue(BlockValue(solo));
}

void TModule_KONSOLE::RunChannel(uint32_t c, uint32_t frames) {
  GainStage(c, frames);
  if (stereoOutput_) {
    PanStage(c, frames);
  } else {
    // The pan does not sound here; it keeps its value for the next stereo connect.
    TMod_CPORT& pan = Port(c, kPan);
    pan.SetValue(BlockValue(pan));
  }
  Equalise(c, frames);
  if (Port(c, kPfl).Value().IsOn()) {
    for (uint32_t s = 0; s < (stereoOutput_ ? 2u : 1u); ++s) {
      float* bus = bus_[s].data();
      const float* work = work_[s].data();
      for (uint32_t j = 0; j < frames; ++j) bus[j] += work[j];
    }
  }
  Detect(c, frames);
  FaderStage(c, frames);
  MuteAndSolo(c, frames);
}

void TModule_KONSOLE::GainStage(uint32_t c, uint32_t frames) {
  const Channel& channel = channels_[c];
  TMod_CPORT& port = Port(c, kGain);
  auto& gain = static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*port.envelope);
  port.SetValue(gain.ProcessEvents(port.events));
  const auto input = [this, c](uint32_t side) {
    const TMod_APORT& in = *audioInputs[2 * c + side];
    return Linked(in) ? in.buffer : kd::frame::kSilence.data();
  };
  float* L = work_[0].data();
  if (stereoOutput_ && channel.stereoSource) {
    const float* inL = input(0);
    const float* inR = input(1);
    float* R = work_[1].data();
    kd::RunEnvelopes(
        frames,
        [&](uint32_t j, float g) {
          L[j] = inL[j] * g;
          R[j] = inR[j] * g;
        },
        gain);
    return;
  }
  // A mono source, or a stereo one heard on the side of the one output in use.
  const float* in = input(channel.stereoSource ? monoOutput_ : channel.monoInput);
  kd::RunEnvelopes(
      frames, [&](uint32_t j, float g) { L[j] = in[j] * g; }, gain);
  if (stereoOutput_) std::copy_n(L, frames, work_[1].data());
}

void TModule_KONSOLE::AimPan(Channel& channel, float pan) {
  const double angle = pan * kd::console::kPi / 2.0;
  const CPORT_EVENT left{0, ControlValue::FromFloat(static_cast<float>(std::cos(angle))), nullptr};
  const CPORT_EVENT right{0, ControlValue::FromFloat(static_cast<float>(std::sin(angle))), nullptr};
  channel.panLeft.ProcessEvents(&left);
  channel.panRight.ProcessEvents(&right);
}

void TModule_KONSOLE::JumpPan(Channel& channel, float pan) {
  const double angle = pan * kd::console::kPi / 2.0;
  channel.panLeft.SetValue(ControlValue::FromFloat(static_cast<float>(std::cos(angle))));
  channel.panRight.SetValue(ControlValue::FromFloat(static_cast<float>(std::sin(angle))));
}

void TModule_KONSOLE::PanStage(uint32_t c, uint32_t frames) {
  Channel& channel = channels_[c];
  TMod_CPORT& port = Port(c, kPan);
  float* L = work_[0].data();
  float* R = work_[1].data();
  uint32_t j = 0;
  // Each event sets new targets from its own frame; one at or past the block's end from the end.
  for (const CPORT_EVENT* event = port.events;; event = event->next) {
    const uint32_t until = event ? std::clamp(event->offset, j, frames) : frames;
    kd::RunEnvelopes(
        until - j,
        [&, from = j](uint32_t i, float left, float right) {
          L[from + i] *= left;
          R[from + i] *= right;
        },
        channel.panLeft, channel.panRight);
    j = until;
    if (!event) break;
    AimPan(channel, event->value.AsFloat());
    port.SetValue(event->value);
  }
  channel.panLeft.SnapToTarget();
  channel.panRight.SnapToTarget();
}

void TModule_KONSOLE::DesignBand(uint32_t c, StripPort band, float db) {
  Channel& channel = channels_[c];
  switch (band) {
    case kEqHigh:
      DesignHighShelf(channel.highShelf[0], db, highPrewarp_);
      DesignHighShelf(channel.highShelf[1], db, highPrewarp_);
      break;
    case kEqMid:
      DesignBell(channel.bell[0], db, bellPrewarp_);
      DesignBell(channel.bell[1], db, bellPrewarp_);
      break;
    default:
      DesignLowShelf(channel.lowShelf[0], db, lowPrewarp_);
      DesignLowShelf(channel.lowShelf[1], db, lowPrewarp_);
      break;
  }
}

void TModule_KONSOLE::Equalise(uint32_t c, uint32_t frames) {
  Channel& channel = channels_[c];
  TMod_CPORT& inPort = Port(c, kEqIn);
  auto& crossfade = static_cast<TMB_EnvelopeSA_LinCrossfadeTrigger&>(*inPort.envelope);
  inPort.SetValue(crossfade.ProcessEvents(inPort.events));
  crossfade.SaveState();
  constexpr StripPort kBands[] = {kEqHigh, kEqMid, kEqLow};
  std::array<TMB_EnvelopeSA_LinFixSpeed*, 3> bands{};
  for (size_t b = 0; b < 3; ++b) {
    TMod_CPORT& port = Port(c, kBands[b]);
    bands[b] = static_cast<TMB_EnvelopeSA_LinFixSpeed*>(port.envelope.get());
    port.SetValue(bands[b]->ProcessEvents(port.events));
  }

  if (!inPort.Value().IsOn() && crossfade.IsSettled()) {
    // At rest the path is transparent; the controls follow their ports and the filters keep their states.
    crossfade.SetValue(inPort.Value());
    for (size_t b = 0; b < 3; ++b) {
      const bool busy = !bands[b]->IsSettled();
      const ControlValue value = Port(c, kBands[b]).Value();
      bands[b]->SetValue(value);
      if (busy) DesignBand(c, kBands[b], value.AsFloat());
    }
    return;
  }

  const uint32_t sides = stereoOutput_ ? 2 : 1;
  // The equalised sample under the crossfade. While the crossfade is fully out the filters rest, as they do
  // with the equaliser off, so that the samples do not depend on where a block begins.
  const auto mix = [&channel](uint32_t s, float x, float xf) {
    if (xf == 0.0f) return x;
    const float h = channel.highShelf[s].TickHighPass(x);
    const float m = channel.bell[s].Tick(h);
    const float e = channel.lowShelf[s].TickLowPass(m);
    return xf * e + (1.0f - xf) * x;
  };
  if (bands[0]->IsSettled() && bands[1]->IsSettled() && bands[2]->IsSettled()) {
    for (uint32_t s = 0; s < sides; ++s) {
      float* work = work_[s].data();
      if (s == 1) crossfade.RestoreState(inPort.events);
      kd::RunEnvelopes(
          frames, [&](uint32_t j, float xf) { work[j] = mix(s, work[j], xf); }, crossfade);
    }
    return;
  }
  // A band moves: its coefficients follow it sample by sample.
  float* L = work_[0].data();
  float* R = work_[1].data();
  for (uint32_t j = 0; j < frames; ++j) {
    std::array<bool, 3> busy{};
    std::array<float, 3> value{};
    for (size_t b = 0; b < 3; ++b) busy[b] = !bands[b]->IsSettled();
    for (size_t b = 0; b < 3; ++b) value[b] = bands[b]->Tick();
    for (size_t b = 0; b < 3; ++b) {
      if (busy[b]) DesignBand(c, kBands[b], value[b]);
    }
    const float xf = crossfade.Tick();
    L[j] = mix(0, L[j], xf);
    if (sides == 2) R[j] = mix(1, R[j], xf);
  }
}

void TModule_KONSOLE::Detect(uint32_t c, uint32_t frames) {
  Channel& channel = channels_[c];
  const float* L = work_[0].data();
  const float* R = stereoOutput_ ? work_[1].data() : nullptr;
  const auto reaches = [&](float level) {
    for (uint32_t j = 0; j < frames; ++j) {
      if (std::fabs(L[j]) >= level || (R && std::fabs(R[j]) >= level)) return true;
    }
    return false;
  };
  channel.signal = reaches(kSignalLevel);
  channel.peak = reaches(kPeakLevel);
}

void TModule_KONSOLE::FaderStage(uint32_t c, uint32_t frames) {
  TMod_CPORT& port = Port(c, kVolume);
  auto& volume = static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*port.envelope);
  port.SetValue(volume.ProcessEvents(port.events));
  float* L = work_[0].data();
  if (stereoOutput_) {
    float* R = work_[1].data();
    kd::RunEnvelopes(
        frames,
        [&](uint32_t j, float g) {
          L[j] *= g;
          R[j] *= g;
        },
        volume);
  } else {
    kd::RunEnvelopes(
        frames, [&](uint32_t j, float g) { L[j] *= g; }, volume);
  }
}

void TModule_KONSOLE::ArmFade(bool in) {
  const CPORT_EVENT target{0, ControlValue::FromInt(in ? 1 : 0), nullptr};
  soloFade_.SetValue(ControlValue::FromInt(in ? 0 : 1));
  soloFade_.ProcessEvents(&target);
}

void TModule_KONSOLE::MuteAndSolo(uint32_t c, uint32_t frames) {
  TMod_CPORT& mutePort = Port(c, kMute);
  TMod_CPORT& soloPort = Port(c, kSolo);
  auto& mute = static_cast<TMB_EnvelopeSA_LinFixSpeedTrigger&>(*mutePort.envelope);
  const bool soloNew = BlockValue(soloPort).IsOn();
  const bool soloOld = soloPort.Value().IsOn();
  const uint32_t len = std::min(soloFadeLength_, frames);
  const uint32_t sides = stereoOutput_ ? 2 : 1;
  float* out[2] = {Output(stereoOutput_ ? 0 : monoOutput_), stereoOutput_ ? Output(1) : nullptr};
  float* buf[2] = {work_[0].data(), work_[1].data()};

  // out += buf over the first `count` frames, each frame through `gain`.
  const auto add = [&](uint32_t count, auto&& gain) {
    for (uint32_t j = 0; j < count; ++j) {
      const float g = gain();
      for (uint32_t s = 0; s < sides; ++s) out[s][j] += g * buf[s][j];
    }
  };
  const auto addAll = [&] { add(frames, [] { return 1.0f; }); };
  // The channel comes in under the fade, then stays at full level.
  const auto fadeInThenHold = [&] {
    ArmFade(true);
    for (uint32_t j = 0; j < len; ++j) {
      const float f = soloFade_.Tick();
      for (uint32_t s = 0; s < sides; ++s) buf[s][j] *= f;
    }
    addAll();
  };
  const auto fadeOut = [&] {
    ArmFade(false);
    add(len, [this] { return soloFade_.Tick(); });
  };
  const auto takeMute = [&] {
    const ControlValue value = mute.ProcessEvents(mutePort.events);
    mutePort.SetValue(value);
    return value;
  };

  switch (soloState_) {
    case SOLO_NONE: {
      takeMute();
      if (mute.IsSettled()) {
        const float m = mute.Current();
        if (m != 0.0f) add(frames, [m] { return m; });
      } else {
        add(frames, [&mute] { return mute.Tick(); });
      }
      break;
    }
    case SOLO_ENGAGED: {
      const bool muted = mutePort.Value().IsOn();
      if (soloNew) {
        if (muted) {
          fadeInThenHold();
        } else {
          addAll();
        }
      } else if (!(muted && !mutePort.events && mute.IsSettled())) {
        fadeOut();
      }
      mute.SetValue(takeMute());
      break;
    }
    case SOLO_HELD:
      if (soloNew) {
        if (!soloOld) {
          fadeInThenHold();
        } else {
          addAll();
        }
      } else if (soloOld) {
        fadeOut();
      }
      mute.SetValue(takeMute());
      break;
    default: {
      const ControlValue value = takeMute();
      const bool muted = value.IsOn();
      if (soloOld) {
        if (muted) {
          fadeOut();
        } else {
          addAll();
        }
      } else if (!muted) {
        ArmFade(true);
        add(frames, [this] { return soloFade_.Tick(); });
      }
      mute.SetValue(value);
      break;
    }
  }
  soloPort.SetValue(ControlValue::FromUInt(soloNew ? 1 : 0));
}

void TModule_KONSOLE::MasterSection(uint32_t frames) {
  TMod_CPORT& port = *controlPorts[kMasterVolume];
  auto& master = static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*port.envelope);
  port.SetValue(master.ProcessEvents(port.events));
  float* L = Output(stereoOutput_ ? 0 : monoOutput_);
  float peakL = peaks_[0];
  if (stereoOutput_) {
    float* R = Output(1);
    float peakR = peaks_[1];
    kd::RunEnvelopes(
        frames,
        [&](uint32_t j, float g) {
          L[j] *= g;
          R[j] *= g;
          peakL = std::max(peakL, std::fabs(L[j]));
          peakR = std::max(peakR, std::fabs(R[j]));
        },
        master);
    peaks_ = {peakL, peakR};
  } else {
    kd::RunEnvelopes(
        frames,
        [&](uint32_t j, float g) {
          L[j] *= g;
          peakL = std::max(peakL, std::fabs(L[j]));
        },
        master);
    peaks_ = {peakL, peakL};
  }
  master.Settle();
  if (controlPorts[kMasterAfl]->Value().IsOn()) {
    for (uint32_t s = 0; s < (stereoOutput_ ? 2u : 1u); ++s) {
      const float* out = s == 0 ? L : Output(1);
      float* bus = bus_[s].data();
      for (uint32_t j = 0; j < frames; ++j) bus[j] += out[j];
    }
  }
}

void TModule_KONSOLE::Publish() {
  for (uint32_t c = firstActive_; c < endActive_; ++c) {
    readings_[c].signal.store(channels_[c].signal, std::memory_order_relaxed);
    readings_[c].peak.store(channels_[c].peak, std::memory_order_relaxed);
  }
  for (uint32_t side = 0; side < 2; ++side) {
    if (Linked(*audioOutputs[side]))
      meters_[side].store(MeterLeds(20.0f * std::log10(peaks_[side])), std::memory_order_relaxed);
  }
}
