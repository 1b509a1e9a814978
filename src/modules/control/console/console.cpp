/*
 * Mixes mono and stereo channels into one or two outputs, block by block, and fills a separate
 * monitoring bus. Connect fixes the modes, sizes the buffers and designs the filters. Process
 * first settles monitoring and solo for the whole desk, then takes the channels in turn through
 * shared scratch buffers and ends with the master fader. A control port holds the previous block's
 * value until some stage stores the new one, and several stages compare the two.
 */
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

// The thresholds of the signal and peak lights: -32 and -5 dBFS.
constexpr float kSignalLevel = 0.0251188643150958f;
constexpr float kPeakLevel = 0.5623413251903491f;

// The value a frame-accurate port was handed for this block.
ControlValue BlockValue(const TMod_CPORT& port) {
  // Of several changes in a block the last one counts. Nothing is stored here, so callers can
  // still compare the result with the port's old value.
  const CPORT_EVENT* last = port.events;
  if (!last) return port.Value();
  while (last->next) last = last->next;
  return last->value;
}

bool Linked(const TMod_APORT& port) { return port.Connected() && port.Buffer(); }

}  // namespace

// Counts the steps that the level reaches: -11 dB misses the eleven from 0 to -10 and lights the
// other 15. A NaN fails the comparisons and lights none.
uint32_t MeterLeds(float db) {
  constexpr float kSteps[] = {0,   -1,  -2,  -3,  -4,  -5,  -6,  -7,  -8,  -9,  -10, -12, -14,
                              -16, -18, -20, -22, -24, -26, -28, -30, -32, -34, -36, -38, -40};
  uint32_t lit = 0;
  for (const float step : kSteps) lit += db >= step ? 1 : 0;
  return lit;
}

// G is the linear gain, about 2 at +6 dB. At 0 dB it is 1, so H becomes 0 and x is t / 2; the low
// shelf has 1 + G in the divisor instead, which gives 2t.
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

// A is the square root of the linear gain. Q grows from 0.4 at 0 dB to 0.8 at 16 dB either way. At
// 0 dB A * A - 1 is 0, and filter.k with it.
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

// --- connection ---

int TModule_KONSOLE::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  // The links decide the modes; the master hands out the buffers only after every module connected.
  const bool left = audioOutputs[0]->Connected();
  const bool right = audioOutputs[1]->Connected();
  // Two linked outputs make stereo mode; otherwise the linked side is used. With neither linked
  // the choice falls on side 1, and Process finds no buffer and idles.
  stereoOutput_ = left && right;
  monoOutput_ = stereoOutput_ || left ? 0 : 1;
  const uint32_t sides = stereoOutput_ ? 2 : 1;
  MONITOR_HOOK_SLOT& slot = MonitoringSlot();
  slot.channelCount = sides;
  // The slot holds raw pointers into bus_, so those vectors must not be resized without updating
  // it. An unused side gets an empty buffer and a null pointer.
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

  // The range runs up to, but not including, endActive_: links on channels 2 and 5 give 2 and 6,
  // idle ones between included. With no link it stays the whole desk.
  firstActive_ = 0;
  endActive_ = ChannelCount();
  bool found = false;
  for (uint32_t c = 0; c < ChannelCount(); ++c) {
    Channel& channel = channels_[c];
    const bool inLeft = audioInputs[2 * c]->Connected();
    const bool inRight = audioInputs[2 * c + 1]->Connected();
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
    // Publish leaves channels outside the active range alone, so a light from an earlier
    // connection has to be cleared here.
    readings_[c].signal.store(false, std::memory_order_relaxed);
    readings_[c].peak.store(false, std::memory_order_relaxed);
    if (!channel.active) continue;
    if (!found) firstActive_ = c;
    found = true;
    endActive_ = c + 1;
  }
  return 0;
}

// The slot's pointers are cleared before the vectors behind them are freed. The empty work buffers
// also make Process count zero frames and take its idle path.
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
  return Linked(port) ? port.Buffer() : nullptr;
}

int TModule_KONSOLE::Process(const AUDIO_TOKEN& token) {
  const auto frames = static_cast<uint32_t>(std::min<size_t>(token.frame_size, work_[0].size()));
  // The floor keeps the logarithm in Publish finite: silence reads -140 dB, below the lowest LED.
  peaks_ = {1e-7f, 1e-7f};
  for (Channel& channel : channels_) channel.signal = channel.peak = false;

  // Both run before any channel is mixed: a solo on one channel changes how the others sound, and
  // RunChannel reads the PFL values stored here.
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
  // The scratch buffers are shared, so a channel passes through all its stages before the next one
  // starts. The master fader has to wait for the finished sum.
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

// A press is a change from off to on against the stored value, so a key held on sends nothing
// more, and several presses in one block give one notification. Unlinked channels count too.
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

// A solo held for three blocks gives ENGAGED, HELD, HELD, then RELEASED for one block and NONE.
// The solo ports are read but not stored, since MuteAndSolo still needs their old values.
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

// Keeps the controls current without rendering: the envelopes jump to their new values, so no old
// glide is left for when the channel sounds again. PFL is absent because TakeMonitoringRequests
// has stored it already.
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

// The order decides what is heard where: PFL and the lights take the signal after the equaliser
// but before fader, mute and solo, so a muted channel can still be checked.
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
    return Linked(in) ? in.Buffer() : kd::frame::kSilence.data();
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
  // A mono source goes to both sides at equal level, and the pan gains then weight them.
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
    // In a block of 64, events at 16 and 80 give the stretches 0-15 and 16-63. An offset that lies
    // before j is raised to it, so until - j cannot wrap below zero.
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

// Takes one of three paths: off and settled, which leaves the samples untouched; bands at rest,
// where the sides run one after the other; and a moving band, where both sides advance together
// because the coefficients change between frames.
void TModule_KONSOLE::Equalise(uint32_t c, uint32_t frames) {
  Channel& channel = channels_[c];
  TMod_CPORT& inPort = Port(c, kEqIn);
  auto& crossfade = static_cast<TMB_EnvelopeSA_LinCrossfadeTrigger&>(*inPort.envelope);
  inPort.SetValue(crossfade.ProcessEvents(inPort.events));
  // The left side's loop uses up the crossfade, so its start is kept for the right side to replay
  // the same curve.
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
      // Asked before SetValue replaces the state: a band caught moving has coefficients for a
      // value on the way and needs a new design.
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
    // Read before the tick, so the tick that reaches the target still gets its design.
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

// One sample at the threshold on either side is enough. R stays null in mono mode, where the
// second work buffer is empty.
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

// Runs for muted and unsoloed channels as well, so the fader keeps following its port while the
// channel is silent.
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

// Places the envelope at the opposite end first, so the fade covers the full range wherever the
// last one stopped. One envelope can serve all channels because they run in turn and rearm it
// before ticking.
void TModule_KONSOLE::ArmFade(bool in) {
  const CPORT_EVENT target{0, ControlValue::FromInt(in ? 1 : 0), nullptr};
  soloFade_.SetValue(ControlValue::FromInt(in ? 0 : 1));
  soloFade_.ProcessEvents(&target);
}

// Adds the channel to the outputs as the solo state demands. While a solo is on, soloed channels
// are heard even when muted and the others go silent; short fades cover the changes between heard
// and silent.
void TModule_KONSOLE::MuteAndSolo(uint32_t c, uint32_t frames) {
  TMod_CPORT& mutePort = Port(c, kMute);
  TMod_CPORT& soloPort = Port(c, kSolo);
  auto& mute = static_cast<TMB_EnvelopeSA_LinFixSpeedTrigger&>(*mutePort.envelope);
  // The port still holds the previous block's value, so the two together tell a change from a
  // steady state. The new value is stored at the very end for that reason.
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
  // Frames after the fade get nothing added: with 64 of 256 faded, this channel is silent for the
  // other 192.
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
      // A settled mute needs one gain for the whole block, and a gain of zero skips the mixing.
      if (mute.IsSettled()) {
        const float m = mute.Current();
        if (m != 0.0f) add(frames, [m] { return m; });
      } else {
        add(frames, [&mute] { return mute.Tick(); });
      }
      break;
    }
    case SOLO_ENGAGED: {
      // Read before takeMute overwrites the port: what matters is whether the channel was audible
      // up to now. One that was muted, settled and without new mute events is already silent and
      // needs no fade out.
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
      // The mute jumps to its value, because a solo hides its glide and none should be left over
      // at the release.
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
    // No channel is soloed any more. One that was soloed plays on unless muted, and the rest come
    // back under the fade unless muted.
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
    // The linked side may be either one, so both entries take the single peak and Publish can read
    // the side it needs.
    peaks_ = {peakL, peakL};
  }
  master.Settle();
  // This follows the fader loop so that the bus gets the master level. It adds to any PFL signal
  // already there.
  if (controlPorts[kMasterAfl]->Value().IsOn()) {
    for (uint32_t s = 0; s < (stereoOutput_ ? 2u : 1u); ++s) {
      const float* out = s == 0 ? L : Output(1);
      float* bus = bus_[s].data();
      for (uint32_t j = 0; j < frames; ++j) bus[j] += out[j];
    }
  }
}

// A peak of 0.5 is about -6.02 dB, which misses the seven steps from 0 to -6 and lights 19 LEDs.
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
