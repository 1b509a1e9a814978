/*
 * Lets the user listen to chosen tap points of the patch through output channels of their own or
 * on top of the patch's outputs. During a block each hook adds its slot's buffers into
 * accumulators, one row per monitor channel; OutputProcess then follows the selection, applies the
 * volume ramp, writes the rows to the outputs and empties them for the next block.
 * ReserveOutputChannels claims room in the output grid, and Connect sizes the buffers and hooks
 * the current group. The peak counts, set as hooks are attached, tell both hooks and output how
 * many rows are in use.
 */
#include "audio/monitor/preview_engine.h"

#include <algorithm>
#include <cstring>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/control_port.h"

namespace kd::audio {
namespace {

constexpr float kVolumeFloor = -150.0f;
constexpr float kVolumeCeiling = 12.0f;
constexpr float kVolumeTimeConstant = 0.004f;  // seconds
constexpr int32_t kVolumeQuality = 222223;
constexpr uint32_t kFixedBounds = CPF_LOWER_FIXED | CPF_UPPER_FIXED;

// A null buffer is accepted, so outputs that were not connected need no test at the call.
void Zero(float* samples, uint32_t frames) {
  if (samples) std::memset(samples, 0, frames * sizeof(float));
}

void AddInto(float* to, const float* from, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) to[i] += from[i];
}

}  // namespace

TZN_PreviewEngine::TZN_PreviewEngine(const CoreCallback& core)
    : core_(core),
      volume_(TMod_CPORT::ConstructReal(core, CPT_SYSTEM_REAL, TIMING_BLOCK, "Monitor Volume",
                                        "This is the master volume for the monitor. Range: [-inf,+12dB]",
                                        kVolumeFloor, 0.0f, 1.0f, UNIT_DECIBEL, true)),
      selection_(TMod_CPORT::ConstructUInt(
          core, CPT_SYSTEM_UNSIGNED, TIMING_BLOCK, "Monitor Group Selection",
          "This control selects the source monitor group. A value of zero means no source.", 0, 0,
          kMaxGroupNumber, UNIT_NONE, true)),
      sources_(
          core, *selection_, kMonitorGroupsXml, Hook, this,
          [this](HOOK_LINK_ENTRY& entry) { Attached(entry); }, [this] { real_peak_ = current_peak_ = 0; }),
      listener_(core,
                [this](ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); }) {
  volume_->curveLower = volume_->displayLower = ControlValue::FromFloat(kVolumeFloor);
  volume_->curveUpper = volume_->displayUpper = ControlValue::FromFloat(kVolumeCeiling);
  volume_->valueToCurve = ValueToFaderCurve;
  volume_->curveToValue = FaderCurveToValue;
  volume_->flags |= kFixedBounds;
  selection_->flags |= kFixedBounds;
  // The volume port owns the envelope; envelope_ is only a plain pointer to it, valid as long as
  // volume_ keeps it.
  auto envelope =
      std::make_unique<TMB_EnvelopeFA_RCFilterFVEC2>(core, kVolumeFloor, kVolumeFloor, kVolumeCeiling);
  envelope->SetTableRequest(acu::kTypeLogTo12dB, kVolumeQuality);
  envelope->InitTimeConstant(kVolumeTimeConstant);
  envelope_ = envelope.get();
  volume_->envelope = std::move(envelope);
  volume_->powered.store(true, std::memory_order_release);
  selection_->powered.store(true, std::memory_order_release);
  // Runs last because it sets the volume on both the port and the envelope and uses the curve
  // functions assigned above.
  LoadSettings();
}

TZN_PreviewEngine::~TZN_PreviewEngine() { StoreVolume(); }

void TZN_PreviewEngine::LoadSettings() {
  mode_ = Config().Get(config::MON_MonitorMode) == 0 ? MONITOR_DEDICATED : MONITOR_OVERLAY;
  mono_mix_ = Config().Get(config::MON_DedicatedMonoMixMode) == 0 ? MONO_FIRST_CHANNEL : MONO_MIX_ALL;
  overlay_ = Config().Get(config::MON_OverlayType) == 0 ? OVERLAY_MIX : OVERLAY_TALK_OVER;
  channel_count_ = Config().Get(config::MON_DedicatedChanCount);
  base_channel_ = Config().Get(config::MON_DedicatedBaseChan);
  outputs_.fill(nullptr);
  const auto volume = ControlValue::FromFloat(Config().Get(config::MON_Volume));
  volume_->SetValue(volume);
  envelope_->SetValue(volume);
  // The post carries a position on the fader curve, not decibels, so the stored volume is
  // converted first.
  ControlValue position = volume;
  if (volume_->valueToCurve) volume_->valueToCurve(*volume_, position);
  volume_->Post(kPostNow, position);
}

void TZN_PreviewEngine::StoreVolume() const { Config().Set(config::MON_Volume, volume_->Value().AsFloat()); }

// Marks the monitor's channels in the grid, shifting the patch's channels upward where they are in
// the way. `moves` maps each old channel to its new one, or to ZN_NONE if it was pushed past the
// end. It is the identity for an overlay monitor, which reserves nothing, and on refusal.
int TZN_PreviewEngine::ReserveOutputChannels(CONNECTION_GRID& grid,
                                              std::array<uint32_t, kGridChannels>* moves) const {
  std::array<uint32_t, kGridChannels> place;
  for (uint32_t c = 0; c < kGridChannels; ++c) place[c] = c;
  if (moves) *moves = place;
  if (mode_ != MONITOR_DEDICATED) return 0;
  auto& flags = grid.output_flags;
  const uint32_t used = static_cast<uint32_t>(std::count(flags.begin(), flags.end(), kGridUsed));
  // Widened to 64 bits so that large configured values cannot wrap around in the sums and pass the
  // range check.
  const uint64_t base = base_channel_, count = channel_count_;
  // This refusal and the one below come before the first flag is changed, so a failed call leaves
  // the grid as it was.
  if (used + count + grid.output_offset > kGridChannels || base + count > kGridChannels) {
    TDELWIN::LogWarning("NOT ENOUGH AUDIO OUTPUT CHANNELS AVAILABLE OR OUT OF RANGE");
    return 1;
  }
  // Channels below output_offset count as taken even when their flag is free.
  auto collides = [&](uint32_t c) { return flags[c] == kGridUsed || c < grid.output_offset; };
  uint32_t collisions = 0;
  for (uint32_t c = base_channel_; c < base_channel_ + channel_count_; ++c) collisions += collides(c);
  if (collisions != 0) {
    bool top_used = false;
    for (uint32_t c = kGridChannels - collisions; c < kGridChannels; ++c) top_used |= flags[c] == kGridUsed;
    if (top_used || base + count + collisions > kGridChannels) {
      TDELWIN::LogWarning("NOT ENOUGH AUDIO OUTPUT CHANNELS AVAILABLE OR OUT OF RANGE");
      return 1;
    }
    // Each channel is tested anew, since an earlier shift may have pushed a used one into it. With
    // the patch on 0 to 2, no offset and the monitor on 2 and 3, the first shift moves channel 2
    // to 3 and the second to 4: the monitor gets 2 and 3, and moves[2] is 4.
    for (uint32_t c = base_channel_; c < base_channel_ + channel_count_; ++c) {
      if (!collides(c)) continue;
      for (uint32_t k = kGridChannels - 1; k > c; --k) flags[k] = flags[k - 1];
      flags[c] = kGridFree;
      for (uint32_t& p : place)
        if (p != ZN_NONE && p >= c) p = p + 1 < kGridChannels ? p + 1 : ZN_NONE;
    }
  }
  for (uint32_t c = base_channel_; c < base_channel_ + channel_count_; ++c) flags[c] = kGridMonitor;
  if (moves) *moves = place;
  return 0;
}

// With a silent engine nothing is set up and the result is still 0. Otherwise the buffers, the
// channel count and the routine have to be in place before the current group is hooked at the end.
int TZN_PreviewEngine::Connect(const AUDIO_TOKEN& token, const CONNECTION_GRID& grid,
                               const std::array<float*, kGridChannels>& outputs, bool silent_engine) {
  if (silent_engine) return 0;
  return GuardedStepOr(
      "MONITOR CONNECT",
      [&] {
        if (envelope_->Connect(token) != 0) return 1;
        outputs_.fill(nullptr);
        if (mode_ == MONITOR_DEDICATED) {
          if (base_channel_ + channel_count_ > kGridChannels) return 1;
          for (uint32_t k = 0; k < channel_count_; ++k) {
            outputs_[k] = outputs[base_channel_ + k];
            // A dedicated channel without a buffer fails the connect, because RunOutput writes to
            // these pointers without testing them.
            if (!outputs_[k]) return 1;
          }
          combine_ = Combine::kReplace;
        } else {
          uint32_t count = 0;
          // The used outputs are packed without gaps: with 0, 1 and 4 in use, outputs_[2] is the
          // patch's channel 4 and the monitor has three channels.
          for (uint32_t c = 0; c < kGridChannels; ++c)
            if (grid.output_flags[c] == kGridUsed && outputs[c]) outputs_[count++] = outputs[c];
          channel_count_ = count;
          base_channel_ = 0;
          combine_ = overlay_ == OVERLAY_MIX ? Combine::kMix : Combine::kTalkOver;
        }
        frames_ = token.frame_size;
        // One row of frames_ samples per channel: with 256 frames, channel 2 starts at sample 512.
        // The cast keeps the product from being formed in 32 bits.
        accumulators_.assign(static_cast<size_t>(channel_count_) * frames_, 0.0f);
        if (DedicatedMono() && mono_mix_ == MONO_MIX_ALL)
          mono_mix_buffer_.assign(frames_, 0.0f);
        else
          mono_mix_buffer_.clear();
        // Attach gives each hook the routine set at that moment, so this precedes it.
        sources_.SetRoutine(DedicatedMono() ? HookMonoMix : Hook);
        connected_ = true;
        expand_mono_ = Config().Get(config::MON_ExpandMonoSources);
        real_peak_ = current_peak_ = 0;
        // Loading makes a group current without hooking it; its hooks are placed here.
        if (HOOK_GROUP* current = sources_.Current()) sources_.Attach(*current);
        return 0;
      },
      1);
}

int TZN_PreviewEngine::Disconnect() {
  return GuardedStepOr(
      "MONITOR DISCONNECT",
      [&] {
        // The hooks go first, as they write into the accumulators freed below. The group stays
        // current, so that the next Connect hooks it again.
        sources_.Detach();
        real_peak_ = current_peak_ = 0;
        outputs_.fill(nullptr);
        accumulators_.clear();
        accumulators_.shrink_to_fit();
        mono_mix_buffer_.clear();
        // Overlay mode counts its channels again in Connect; a dedicated monitor's count is read
        // from the settings by LoadSettings.
        channel_count_ = 0;
        connected_ = false;
        return envelope_->Disconnect() != 0 ? 1 : 0;
      },
      1);
}

void TZN_PreviewEngine::Reset() {
  sources_.Reset();
  channel_count_ = 0;
  real_peak_ = current_peak_ = 0;
}

void TZN_PreviewEngine::StatusDump() const {
  TDELWIN::LogInfo("[AUDIO MONITOR - STATUS DUMP]");
  TDELWIN::LogInfoF(LOG_GENERAL, "OPERATING MODE    : %u", mode_);
  TDELWIN::LogInfoF(LOG_GENERAL, "OVERLAY TYPE      : %u", overlay_);
  TDELWIN::LogInfoF(LOG_GENERAL, "MONO MIX MODE     : %u", mono_mix_);
  TDELWIN::LogInfoF(LOG_GENERAL, "CHANNEL COUNT     : %u", channel_count_);
  TDELWIN::LogInfoF(LOG_GENERAL, "BASE CHANNEL      : %u", base_channel_);
  TDELWIN::LogInfoF(LOG_GENERAL, "REAL CHANNEL PEAK : %u", RealChannelPeak());
  TDELWIN::LogInfoF(LOG_GENERAL, "CURR CHANNEL PEAK : %u", CurrentChannelPeak());
}

// Updates both peaks for one new hook. `real` is the number of rows to play, `current` the highest
// channel the sources themselves reach. On 8 channels with expansion on, a mono tap on its first
// channel gives 8 and 1; a stereo tap added to it leaves 8 and raises `current` to 2.
void TZN_PreviewEngine::Attached(HOOK_LINK_ENTRY& entry) {
  uint32_t real = real_peak_.load(std::memory_order_relaxed);
  uint32_t current = current_peak_.load(std::memory_order_relaxed);
  if (entry.used == 1 && channel_count_ > 1 && expand_mono_) {
    real = channel_count_;
    current = std::max(current, 1u);
  } else {
    current = std::min(std::max(current, entry.highest), channel_count_);
    real = std::max(real, current);
  }
  real_peak_.store(real, std::memory_order_relaxed);
  current_peak_.store(current, std::memory_order_relaxed);
}

int TZN_PreviewEngine::Hook(void* data, const AUDIO_TOKEN& token) {
  const auto& entry = *static_cast<const HOOK_LINK_ENTRY*>(data);
  auto& monitor = *static_cast<TZN_PreviewEngine*>(entry.owner);
  return GuardedStepOr(
      "MONITOR HOOK PROCESS FAILURE",
      [&] {
        monitor.AddHook(entry, token.frame_size);
        return 0;
      },
      1, LOG_DSP);
}

int TZN_PreviewEngine::HookMonoMix(void* data, const AUDIO_TOKEN& token) {
  const auto& entry = *static_cast<const HOOK_LINK_ENTRY*>(data);
  auto& monitor = *static_cast<TZN_PreviewEngine*>(entry.owner);
  return GuardedStepOr(
      "MONITOR HOOK MONO-MIX PROCESS FAILURE",
      [&] {
        monitor.AddHookMonoMix(entry, token.frame_size);
        return 0;
      },
      1, LOG_DSP);
}

// Adds one slot's buffers to the rows, so several taps on the same channel sum up. A block longer
// than frames_ is dropped, since it would run into the next channel's row.
void TZN_PreviewEngine::AddHook(const HOOK_LINK_ENTRY& entry, uint32_t frames) {
  if (!entry.slot || frames > frames_) return;
  const MONITOR_HOOK_SLOT& slot = *entry.slot;
  const uint32_t real = real_peak_.load(std::memory_order_relaxed);
  const uint32_t channels =
      std::min<uint32_t>(slot.channelCount, static_cast<uint32_t>(slot.channels.size()));
  if (entry.used == 1 && real > 1 && expand_mono_) {
    const float* source = nullptr;
    // The single buffer may sit on any channel of the slot, so the first one that is not null is
    // taken and spread over the rows in use.
    for (uint32_t k = 0; k < channels && !source; ++k) source = slot.channels[k];
    if (!source) return;
    for (uint32_t k = 0; k < real && k < channel_count_; ++k)
      AddInto(&accumulators_[k * frames_], source, frames);
    return;
  }
  // Rows at or above the real peak are neither played nor emptied by RunOutput, so samples added
  // there would pile up from block to block.
  const uint32_t n = std::min({channels, real, channel_count_});
  for (uint32_t k = 0; k < n; ++k)
    if (slot.channels[k]) AddInto(&accumulators_[k * frames_], slot.channels[k], frames);
}

// Folds a slot into the one row of a mono monitor.
void TZN_PreviewEngine::AddHookMonoMix(const HOOK_LINK_ENTRY& entry, uint32_t frames) {
  if (!entry.slot || frames > frames_ || channel_count_ == 0) return;
  const MONITOR_HOOK_SLOT& slot = *entry.slot;
  const uint32_t channels =
      std::min<uint32_t>(slot.channelCount, static_cast<uint32_t>(slot.channels.size()));
  float* sum = accumulators_.data();
  // A lone buffer is added at full level in either mono mode, whatever channel it is on; the
  // divisor below would make it quieter.
  if (entry.used == 1) {
    for (uint32_t k = 0; k < channels; ++k)
      if (slot.channels[k]) AddInto(sum, slot.channels[k], frames);
    return;
  }
  if (channels == 0) return;
  if (mono_mix_ == MONO_FIRST_CHANNEL) {
    // Without a first channel there is nothing to hear in this mode.
    if (slot.channels[0]) AddInto(sum, slot.channels[0], frames);
    return;
  }
  // Mixed aside first, because the row may already hold other slots' samples, which must not be
  // divided. Connect allocates this buffer only for the mix-all mode.
  float* mix = mono_mix_buffer_.data();
  if (slot.channels[0])
    std::memcpy(mix, slot.channels[0], frames * sizeof(float));
  else
    Zero(mix, frames);
  for (uint32_t k = 1; k < channels; ++k)
    if (slot.channels[k]) AddInto(mix, slot.channels[k], frames);
  // Channels without a buffer count too: two buffers at 0.8 in a slot of four channels give 1.6 /
  // 4 = 0.4.
  const float divisor = static_cast<float>(slot.channelCount);
  for (uint32_t i = 0; i < frames; ++i) sum[i] += mix[i] / divisor;
}

int TZN_PreviewEngine::OutputProcess(const AUDIO_TOKEN& token) {
  if (!connected_) return 0;
  // Indexed by combine_, so the texts must stay in the order of Combine's values: replace, mix,
  // talk-over.
  static constexpr const char* kFailure[] = {"MONITOR DEDICATED PROCESS FAILURE",
                                             "MONITOR OVERLAY PROCESS FAILURE",
                                             "MONITOR TALK-OVER PROCESS FAILURE"};
  return GuardedStepOr(
      kFailure[static_cast<int>(combine_)], [&] { return RunOutput(token, combine_); }, 1, LOG_DSP);
}

int TZN_PreviewEngine::RunOutput(const AUDIO_TOKEN& token, Combine combine) {
  const uint32_t frames = std::min(token.frame_size, frames_);
  expand_mono_ = Config().Get(config::MON_ExpandMonoSources);
  // Read before FollowSelection, because changing groups resets the peaks while the rows still
  // hold what the old group's hooks added.
  const uint32_t peak_before = real_peak_.load(std::memory_order_relaxed);
  const bool had_group = sources_.Current() != nullptr;
  const bool changed = sources_.FollowSelection();
  const bool has_group = sources_.Current() != nullptr;
  if (changed && !has_group) {
    // With no group left, the rows are not played below and so not emptied there; their samples
    // would sound at the start of the next group.
    std::fill(accumulators_.begin(), accumulators_.end(), 0.0f);
    if (combine == Combine::kReplace)
      for (uint32_t k = 0; k < channel_count_; ++k) Zero(outputs_[k], frames);
  }

  volume_->SetValue(envelope_->ProcessEvents(volume_->events));
  // Events are processed once per block. Each channel then restores this state and runs the same
  // ramp; without that, the second channel would start where the first one's ramp ended.
  envelope_->SaveState();

  uint32_t n = 0;
  // When one group replaces another, this block still plays the old group's rows, hence the old
  // peak. A group chosen from nothing has filled no rows yet and starts with the next block.
  if (had_group && has_group) n = std::min(changed ? peak_before : RealChannelPeak(), channel_count_);
  for (uint32_t k = 0; k < n; ++k) {
    float* out = outputs_[k];
    float* acc = &accumulators_[k * frames_];
    envelope_->RestoreState(nullptr);
    switch (combine) {
      case Combine::kReplace:
        for (uint32_t i = 0; i < frames; ++i) out[i] = acc[i] * envelope_->Tick();
        break;
      case Combine::kMix:
        for (uint32_t i = 0; i < frames; ++i) out[i] += acc[i] * envelope_->Tick();
        break;
      case Combine::kTalkOver:
        for (uint32_t i = 0; i < frames; ++i) {
          const float monitor_gain = envelope_->Tick() * 1.0f;
          // The patch gives way as the monitor gets louder: a monitor gain of 0.25 leaves it 0.75,
          // and from 1 upward it is silent. The limit at 0 keeps a boosted monitor from turning
          // the patch's sign.
          const float patch_gain = std::max(1.0f - monitor_gain, 0.0f);
          out[i] = out[i] * patch_gain + acc[i] * monitor_gain;
        }
        break;
    }
    envelope_->SnapToTarget();
    // The callback gets the samples before the volume is applied, and must run before the row is
    // emptied.
    if (level_callback_) level_callback_(token, k, acc);
    // The whole row is cleared, not just this block's frames, because the hooks add to whatever is
    // there.
    Zero(acc, frames_);
  }
  // Dedicated channels that the source no longer fills fall silent rather than repeat their last block.
  if (combine == Combine::kReplace && has_group)
    for (uint32_t k = n; k < channel_count_; ++k) Zero(outputs_[k], frames);
  return 0;
}

}  // namespace kd::audio
