// The recorder's ports, its groups and its per-block control: the hook that meters and writes the hooked
// channels inside the block, and the pass after the block that starts, cuts and stops takes at their frames.
#include <algorithm>
#include <cmath>

#include "audio/recorder.h"
#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/clock/clock.h"
#include "framework/control_port.h"
#include "platform/clocks.h"

namespace kd::audio {
namespace {

// Volume limit in decibels, applied as -12 to +12 alike to the port's values, its curve and
// display bounds and the envelope, so that all of them share one scale.
constexpr float kVolumeRange = 12.0f;
// About 8.3 ms.
constexpr float kVolumeTimeConstant = 1.0f / 120.0f;  // seconds
constexpr int32_t kVolumeQuality = 222223;
constexpr uint32_t kFixedBounds = CPF_LOWER_FIXED | CPF_UPPER_FIXED;

// Adds to the flags the port was constructed with and marks it powered, handing ownership back so
// that the constructor can use it inside its initializer list.
std::unique_ptr<TMod_CPORT> Powered(std::unique_ptr<TMod_CPORT> port, uint32_t flags) {
  port->flags |= flags;
  port->powered.store(true, std::memory_order_release);
  return port;
}

// An event of the enable or the cut port, merged in time order.
struct SwitchEvent {
  // Points into the port's own event list and is not owned; it is used only within the pass that
  // merged it.
  const CPORT_EVENT* event;
  // Names the port, not the value: true for an event of the enable port, also for one that
  // switches recording off.
  bool enable;
};

}  // namespace

TZN_AudioRecorder::TZN_AudioRecorder(const CoreCallback& core, TZN_DIOthread& disk,
                                     std::filesystem::path recordings_folder)
    : core_(core),
      disk_(disk),
      volume_(Powered(
          TMod_CPORT::ConstructReal(core, CPT_SYSTEM_REAL, TIMING_BLOCK, "Record Volume",
                                    "This is the master volume for the recorder. Range: [-12dB,+12dB]", 0.0f,
                                    -kVolumeRange, kVolumeRange, UNIT_DECIBEL, true),
          kFixedBounds)),
      selection_(Powered(TMod_CPORT::ConstructUInt(
                             core, CPT_SYSTEM_UNSIGNED, TIMING_BLOCK, "Record Group Selection",
                             "This control selects the source record group. A value of zero means no source.",
                             0, 0, kMaxGroupNumber, UNIT_NONE, true),
                         kFixedBounds)),
      enable_(
          Powered(TMod_CPORT::ConstructSwitch(
                      core, CPT_SYSTEM_SWITCH, TIMING_SAMPLE, "Record Enable",
                      "This control enables or disables the audio recorder. Once enabled recording starts "
                      "immediatly unless 'follow clock' option is activated.",
                      0, UNIT_NONE, true),
                  0)),
      cut_(Powered(TMod_CPORT::ConstructSwitch(
                       core, CPT_SYSTEM_SWITCH, TIMING_SAMPLE, "Record Cut",
                       "This control cuts (drops) the current recording and immediatly restarts recording.",
                       0, UNIT_NONE, true),
                   0)),
      sources_(core, *selection_, kRecordGroupsXml, &TZN_AudioRecorder::HookProcess, this, {}),
      listener_(core,
                [this](ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); }),
      recordings_(std::make_unique<AUDIO_RECORDING[]>(kMaxRecordings)) {
  volume_->curveLower = volume_->displayLower = ControlValue::FromFloat(-kVolumeRange);
  volume_->curveUpper = volume_->displayUpper = ControlValue::FromFloat(kVolumeRange);
  auto envelope = std::make_unique<TMB_EnvelopeFA_RCFilterFVEC2>(core, 0.0f, -kVolumeRange, kVolumeRange);
  envelope->SetTableRequest(acu::kTypeLog12dB, kVolumeQuality);
  envelope->InitTimeConstant(kVolumeTimeConstant);
  // The raw pointer is taken before ownership moves to the volume port. LoadVolume uses it, so the
  // envelope has to be in place before that call.
  envelope_ = envelope.get();
  volume_->envelope = std::move(envelope);
  LoadVolume();

  numbering_.folder = std::move(recordings_folder);
  std::error_code error;
  std::filesystem::create_directories(numbering_.folder, error);
  // A folder that cannot be made is only logged; construction goes on, and the recorder still
  // meters without it.
  if (error)
    TDELWIN::LogWarningF(LOG_GENERAL, "[REC] COULD NOT CREATE THE RECORDINGS FOLDER %s",
                         numbering_.folder.c_str());
}

TZN_AudioRecorder::~TZN_AudioRecorder() {
  StoreVolume();
  // The disk thread may still report on these records; the owner ends the takes and waits first.
  ClearRecordings();
}

// Brings port and envelope to the stored volume together, then posts the same value as a curve
// position, converted first when the port has a conversion for it.
void TZN_AudioRecorder::LoadVolume() {
  const auto volume = ControlValue::FromFloat(Config().Get(config::REC_Volume));
  volume_->SetValue(volume);
  envelope_->SetValue(volume);
  ControlValue position = volume;
  if (volume_->valueToCurve) volume_->valueToCurve(*volume_, position);
  volume_->Post(kPostNow, position);
}

void TZN_AudioRecorder::StoreVolume() const { Config().Set(config::REC_Volume, volume_->Value().AsFloat()); }

int TZN_AudioRecorder::Connect(const AUDIO_TOKEN& token, const TMod_CLOCK* clock) {
  return GuardedStepOr(
      "RECORDER CONNECT",
      [&] {
        // Comes first so that a failure returns before any hook is attached or any state is
        // changed.
        if (envelope_->Connect(token) != 0) return 1;
        clock_ = clock;
        if (HOOK_GROUP* current = sources_.Current()) sources_.Attach(*current);
        // Needs the hooks attached, because it counts the entries that the sources hold at that
        // moment; the status below depends on the sum.
        RecountHooks();
        ResetBlock();
        block_peak_ = 0.0f;
        displayed_peak_ = peak_hold_ = 0.0f;
        overrun_ = io_error_ = false;
        status_ = sources_.Current() && hooked_channel_count_ != 0 ? RECORDER_READY : RECORDER_NO_SOURCE;
        return 0;
      },
      1);
}

int TZN_AudioRecorder::Disconnect() {
  return GuardedStepOr(
      "RECORDER DISCONNECT",
      [&] {
        // The hooks go first, so none is left to write into a take file when the take is ended
        // below.
        sources_.Detach();
        hooked_channel_count_ = 0;
        hook_entries_ = 0;
        EndRecordings();
        ResetBlock();
        clock_ = nullptr;
        status_ = RECORDER_NO_SOURCE;
        // Leaves the switch off, so that after the next connect a take needs a new enable event.
        enable_->SetValue(ControlValue::FromUInt(0));
        return envelope_->Disconnect() != 0 ? 1 : 0;
      },
      1);
}

void TZN_AudioRecorder::Reset() {
  status_ = RECORDER_NO_SOURCE;
  clock_ = nullptr;
  ResetTakeCounter();
  ResetBlock();
  hooked_channel_count_ = 0;
  block_peak_ = 0.0f;
  displayed_peak_ = peak_hold_ = 0.0f;
  take_start_ms_ = 0;
  overrun_ = io_error_ = false;
  sources_.Reset();
  ClearRecordings();
}

void TZN_AudioRecorder::StatusDump() const {
  const HOOK_GROUP* current = sources_.Current();
  TDELWIN::LogInfo("[AUDIO RECORDER - STATUS DUMP]");
  TDELWIN::LogInfoF(LOG_GENERAL, "OPERATING MODE    : %u", OperatingMode());
  TDELWIN::LogInfoF(LOG_GENERAL, "OPERATING STATUS  : %u", Status());
  // Despite the label this is the number of hooked channels, not a signal level.
  TDELWIN::LogInfoF(LOG_GENERAL, "CURR CHANNEL PEAK : %u", hooked_channel_count_);
  TDELWIN::LogInfoF(LOG_GENERAL, "CURR RECORD GROUP : %s", current ? current->name.c_str() : "NONE");
  TDELWIN::LogInfoF(LOG_GENERAL, "GROUP COUNT       : %zu", sources_.Groups().size());
  TDELWIN::LogInfoF(LOG_GENERAL, "ACTIVE HOOKS      : %u", sources_.HookCount());
  // Counts the files of the running take, so a take with one file per channel shows several.
  TDELWIN::LogInfoF(LOG_GENERAL, "ACTIVE RECORDINGS : %u", take_count_);
}

// Takes the totals from the attached hooks. A hook counts with its used channels: two entries
// using 2 and 1 give 3 hooked channels.
void TZN_AudioRecorder::RecountHooks() {
  hook_entries_ = sources_.HookCount();
  hooked_channel_count_ = 0;
  for (uint32_t i = 0; i < hook_entries_; ++i) hooked_channel_count_ += sources_.Hook(i).used;
}

// Both values only rise here. The block peak starts again with the first hook of a block, while
// the hold lasts until it is cleared elsewhere.
void TZN_AudioRecorder::Raise(float peak) {
  block_peak_ = std::max(block_peak_, peak);
  if (peak > peak_hold_.load(std::memory_order_relaxed)) peak_hold_.store(peak, std::memory_order_relaxed);
}

void TZN_AudioRecorder::SetEnable(uint32_t value) { enable_->SetValue(ControlValue::FromUInt(value)); }

// Plain function for the hook list: the entry arrives as the data pointer, and its owner is the
// recorder that was handed to the sources in the constructor.
int TZN_AudioRecorder::HookProcess(void* data, const AUDIO_TOKEN& token) {
  const auto& entry = *static_cast<const HOOK_LINK_ENTRY*>(data);
  auto& recorder = *static_cast<TZN_AudioRecorder*>(entry.owner);
  return GuardedStepOr(
      "RECORD HOOK PROCESS FAILURE",
      [&] {
        recorder.Hook(entry, token.frame_size);
        return 0;
      },
      1, LOG_DSP);
}

void TZN_AudioRecorder::Hook(const HOOK_LINK_ENTRY& entry, uint32_t frames) {
  // The first hook call of a block starts a new peak. This relies on LazyProcess having set the
  // call count back to zero after the previous block.
  if (hook_calls_ == 0) block_peak_ = 0.0f;
  CountHookCall();
  if (!entry.slot) return;
  const MONITOR_HOOK_SLOT& slot = *entry.slot;
  const uint32_t channels =
      std::min<uint32_t>(slot.channelCount, static_cast<uint32_t>(slot.channels.size()));
  const uint32_t status = status_.load(std::memory_order_relaxed);
  // No samples are written in these states, so the meter makes do with one gain value for the
  // whole block instead of a tick per frame.
  if (status == RECORDER_READY || status == RECORDER_OPENING) {
    envelope_->SetValue(volume_->Value());
    const float gain = envelope_->Tick();
    for (uint32_t k = 0; k < channels; ++k) {
      const float* samples = slot.channels[k];
      if (!samples) continue;
      float peak = 0.0f;
      for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i] * gain));
      Raise(peak);
    }
  } else if (status == RECORDER_ARMED || status == RECORDER_RECORDING) {
    for (uint32_t k = 0; k < channels; ++k) {
      const float* samples = slot.channels[k];
      if (!samples) continue;
      // Each channel rewinds the envelope to the state saved by RunPass, so all channels get the
      // same gain ramp. Without it the second channel would continue where the first one ended.
      envelope_->RestoreState(nullptr);
      float peak = 0.0f;
      // When WriteChannel skips the channel, for a full ring or a failed file, the lambda never
      // runs; the peak then stays 0 and Raise changes nothing.
      WriteChannel(frames, [&](uint32_t i) {
        const float scaled = samples[i] * envelope_->Tick();
        peak = std::max(peak, std::fabs(scaled));
        return scaled;
      });
      Raise(peak);
    }
  }
}

int TZN_AudioRecorder::LazyProcess(const AUDIO_TOKEN& token) {
  const int result = GuardedStepOr(
      "RECORDER PROCESS FAILURE",
      [&] {
        RunPass(token);
        return 0;
      },
      1, LOG_DSP);
  // Whatever happened, the next block's hooks start from the first entry and channel.
  ResetBlock();
  return result;
}

// Requires every take file to be open. The files enter recording first, as ending a take drops
// those that never did. The start time and the peak hold begin anew with the take.
void TZN_AudioRecorder::BeginRecording() {
  EnterRecording();
  status_ = RECORDER_RECORDING;
  take_start_ms_ = platform::TickMilliseconds();
  peak_hold_ = 0.0f;
}

// Returns to ready with the switch off. Because the status is ready again at once, a later enable
// event of the same block can start the next take.
void TZN_AudioRecorder::EndTake() {
  EndRecordings();
  status_ = RECORDER_READY;
  SetEnable(0);
}

// Order matters here: group change, volume, file errors, switch events, clock records, and last
// the hand-over of whatever part of the block is still due.
void TZN_AudioRecorder::RunPass(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  const HOOK_GROUP* before = sources_.Current();
  const uint32_t status_before = Status();
  // The counts of the hooks that ran in this block stay until their block is committed.
  const bool changed = sources_.FollowSelection();
  if (changed) {
    if (before) {
      // The hooks of the old group already filled this block, so it is committed whole before the
      // take ends; a take never continues across a group change.
      if (status_before == RECORDER_RECORDING) WriteChunks(token, 0, frames);
      EndRecordings();
      SetEnable(0);
    }
    RecountHooks();
    status_ = sources_.Current() ? RECORDER_READY : RECORDER_NO_SOURCE;
    block_peak_ = 0.0f;
    displayed_peak_ = peak_hold_ = 0.0f;
    overrun_ = false;
  }

  // This block's hooks have already run, so its volume events shape the gain from the next block
  // on. The state saved below is the one each channel of that block starts from.
  volume_->SetValue(envelope_->ProcessEvents(volume_->events));
  envelope_->SaveState();
  // A hold measured at the old gain no longer fits the new one. During a recording it is kept, so
  // that it still shows the highest peak of the take.
  if (envelope_->Changed() && (Status() == RECORDER_READY || Status() == RECORDER_ARMED)) peak_hold_ = 0.0f;

  if (!sources_.Current()) return;
  if (!changed) displayed_peak_.store(block_peak_, std::memory_order_relaxed);

  bool overrun = false;
  // Reads the flags before any WriteChunks of this pass, which clears the overrun bits. One failed
  // file ends the whole take, and the loop must stop there because the take's list is over.
  for (uint32_t i = 0; i < take_count_; ++i) {
    const uint32_t flags = take_[i]->flags.load(std::memory_order_relaxed);
    if (flags & (RF_IO_ERROR | RF_OTHER_FAILURE)) {
      EndTake();
      io_error_ = true;
      break;
    }
    overrun |= (flags & RF_OVERRUN) != 0;
  }
  overrun_.store(overrun, std::memory_order_relaxed);

  // The enable and cut events of the block, in time order; a cut at an enable event's frame is skipped.
  std::array<SwitchEvent, 64> events;
  uint32_t count = 0;
  const CPORT_EVENT* enable = enable_->events;
  const CPORT_EVENT* cut = cut_->events;
  // Example: enable events at frames 10 and 50 with cuts at 10 and 30 give enable 10, cut 30,
  // enable 50. At most 64 events are taken from one block.
  while ((enable || cut) && count < events.size()) {
    if (enable && (!cut || enable->offset <= cut->offset)) {
      if (cut && cut->offset == enable->offset) cut = cut->next;
      events[count++] = {enable, true};
      enable = enable->next;
    } else {
      events[count++] = {cut, false};
      cut = cut->next;
    }
  }
  // First frame of this block that belongs to the take. A cut at frame 100 of 256 leaves frames
  // 100 to 255 for the final write; a switch-off at 200 leaves 100 to 199.
  uint32_t cut_offset = 0;
  uint32_t opened_at = 0;  // the frame at which a take was started in this block
  for (uint32_t e = 0; e < count; ++e) {
    const CPORT_EVENT& event = *events[e].event;
    const uint32_t at = std::min(event.offset, frames);
    const bool on = event.value.AsUInt() == 1;
    if (events[e].enable) {
      if (on) {
        // Switching on while a take is opening, armed or running changes nothing.
        if (Status() != RECORDER_READY) continue;
        io_error_ = false;
        // May throw, so the status moves on only after it returned; a failed start leaves the
        // recorder ready.
        StartRecordings(token);
        status_ = RECORDER_OPENING;
        opened_at = at;
        clock_started_ = false;
        SetEnable(1);
        peak_hold_ = 0.0f;
        overrun_ = false;
      } else {
        // Frames from the switch-off on are left out. A take that is still opening or armed has
        // nothing to commit, and ending it drops its files.
        if (Status() == RECORDER_RECORDING) WriteChunks(token, cut_offset, at);
        EndTake();
      }
    } else if (on) {
      // Only a running recording has material to drop, but the offset, the hold and the start time
      // are renewed in the other states too.
      if (Status() == RECORDER_RECORDING) CutRecordings();
      cut_offset = at;
      peak_hold_ = 0.0f;
      take_start_ms_ = platform::TickMilliseconds();
      overrun_ = false;
    }
  }

  // Without a connected clock the option has no effect and recording starts as soon as the files
  // allow.
  const bool following = Config().Get(config::REC_FollowClockMode) && clock_;
  if (following) {
    for (const CLOCK_STATE* record = &clock_->Records(); record; record = record->next) {
      const uint32_t at = std::min(record->recordOffset, frames);
      const bool transport = record->status & CLK_TRANSPORT_CHANGED;
      // Changes before the take was started do not count: with an enable at frame 100, a clock
      // start at 50 is ignored and one at 120 is remembered. In later blocks opened_at is 0, so
      // every change counts.
      if (Status() == RECORDER_OPENING && transport && at >= opened_at) {
        // The take's files are still being opened: the last start or stop before they are decides
        // whether the take runs as soon as they are.
        clock_started_ = record->Running();
      } else if (Status() == RECORDER_ARMED && transport && record->Running()) {
        // The clock started: the take starts at this record's frame.
        BeginRecording();
        // The later of cut and clock start wins. With a start at 64 and a stop at 192 in one
        // block, exactly frames 64 to 191 are written.
        cut_offset = std::max(cut_offset, at);
      } else if (Status() == RECORDER_RECORDING && transport && !record->Running()) {
        WriteChunks(token, cut_offset, at);
        EndTake();
        break;
      }
    }
  }

  if (Status() == RECORDER_OPENING && AllTakeFilesOpen()) {
    status_ = RECORDER_ARMED;
    // The clock started while the files were opened: the take starts with the next block, the first whose
    // hooks write to them. This block's hooks wrote nothing.
    if (following && clock_started_) BeginRecording();
    // Going on would let the next step begin recording and commit a block without samples. Instead
    // the hooks fill the next block as armed, and that is the first one committed.
    return;
  }
  // The option is read in every pass, so turning clock following off while armed also starts the
  // recording here.
  if (Status() == RECORDER_ARMED && !following) {
    // Without the clock to follow, recording starts with the first block in which every file is open.
    BeginRecording();
    WriteChunks(token, cut_offset, frames);
    return;
  }
  // Serves a take that was already running, one cut in this block and one started by the clock
  // above; cut_offset holds the right first frame for each.
  if (Status() == RECORDER_RECORDING) WriteChunks(token, cut_offset, frames);
}

}  // namespace kd::audio
