// The plug-in module's block: the three processing modes, the MIDI handed to the plug-in and the MIDI it
// sends, the control and preset events between stretches, and the block's ending (read-back, sanitising,
// the cut fade, peaks). Audio thread.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/config.h"
#include "base/log.h"
#include "framework/clock/clock.h"
#include "midi/engine/midi_brain.h"
#include "modules/vst/plugin_guard.h"
#include "modules/vst/vst_module.h"
#include "platform/floating_point.h"

namespace {

constexpr uint32_t kMidiCapacityStep = 20;
// The mark a frame-accurate cell's position gets once the module took its value; the event sequencer
// delivers a new value at position 0.
constexpr uint32_t kCellTaken = ZN_NONE;

bool IsNoteOff(const uint8_t* data) {
  const uint8_t kind = data[0] & 0xF0;
  return kind == 0x80 || (kind == 0x90 && data[2] == 0);
}

// The last event of a frame-accurate port's delivered list: the value of this block.
const CPORT_EVENT* LastEvent(const CPORT_EVENT* event) {
  while (event && event->next) event = event->next;
  return event;
}

float BlockPeak(const std::vector<std::unique_ptr<TMod_APORT>>& ports, uint32_t frames) {
  float peak = 0.0f;
  for (const auto& port : ports) {
    if (!port || !port->Connected() || !port->Buffer()) continue;
    for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, port->Buffer()[i]);
  }
  return peak;
}

}  // namespace

int TModule_VST::Process(const AUDIO_TOKEN& token) {
  if (Faulted()) return 1;
  // What the plug-in's call reads of its record (where the host finds the module, where the plug-in finds
  // itself, the processing entry), the time information it may ask for and the first of the read-back's
  // records, warmed while the rest of the block's set-up runs.
  const auto* record = reinterpret_cast<const char*>(effect_);
  __builtin_prefetch(record + offsetof(vst::AEffect, resvd1));
  __builtin_prefetch(record + offsetof(vst::AEffect, processReplacing));
  __builtin_prefetch(&timeInfo);
  __builtin_prefetch(blockReads_.begin(), 1);
  if (!presets) return 0;  // no presets port yet: the module is not set up to run
  if (token.frame_size > connectedFrames_) return 1;
  blockPosition = token.sample_position;
  const uint32_t rate = Vst().controlRate.load(std::memory_order_relaxed);
  // Every call into the plug-in in this block puts back the control words of the block's start. Between
  // the calls of a frame-accurate block the module only moves values and pointers: MXCSR is put back once,
  // after the last of them.
  // The walk's block gives the vector word of its start.
  const vst::FloatingPointScope floating_point(rate == VST_RATE_FRAME
                                                   ? vst::FloatingPointScope::Vector::kWhenSettled
                                                   : vst::FloatingPointScope::Vector::kAfterEachCall,
                                               kd::platform::BlockVectorWord());
  blockFrames.store(token.frame_size, std::memory_order_relaxed);
  blockSizeAnswer.store(rate == VST_RATE_FRAME && token.frame_size == lastBlockSize ? token.frame_size : 0,
                        std::memory_order_relaxed);
  struct InBlock {
    TModule_VST& module;
    ~InBlock() {
      module.blockFrames.store(0, std::memory_order_relaxed);
      module.blockSizeAnswer.store(0, std::memory_order_relaxed);
    }
  } const in_block{*this};
  TakeClockSegments();
  int result;
  if (rate == VST_RATE_FRAME) {
    result = ProcessFrameAccurate(token);
  } else if (rate == VST_RATE_SAMPLE) {
    result = ProcessSampleAccurate(token);
  } else {
    result = ProcessFixedRate(token);
  }
  // A plug-in that faulted inside this block is not called again; the master switches the module off.
  return Faulted() ? 1 : result;
}

void TModule_VST::CopyClockSegments() {
  size_t n = 0;
  for (const CLOCK_STATE* r = &followed_->Records(); r && n < segments_.size(); r = r->next, ++n) {
    VST_CLOCK_SEGMENT& s = segments_[n];
    s.startFrame = r->recordOffset;
    s.status = r->status;
    s.numerator = static_cast<uint16_t>(r->Numerator());
    s.denominator = static_cast<uint16_t>(r->Denominator());
    s.sampleRate = r->sampleRate;
    s.bias = r->bias;
    s.tempo = r->tempo;
    s.bar = r->positions[LOCATION_MUSICAL].bar;
    s.timeMs = r->positions[LOCATION_LINEAR].value;
    s.smpteCode = static_cast<int32_t>(r->positions[LOCATION_TIMECODE].parameter);
    s.samplePosition = r->positions[LOCATION_SAMPLES].value;
    s.quarterPosition = r->positions[LOCATION_PPQN].value;
    s.next = nullptr;
    if (n > 0) segments_[n - 1].next = &s;
  }
  clockSegments = n > 0 ? segments_.data() : nullptr;
}

bool TModule_VST::CallProcess(float** inputs, float** outputs, uint32_t frames) {
  if (Faulted()) return false;
  const auto count = static_cast<int32_t>(frames);
  const vst::ProcessProc process = replacing ? effect_->processReplacing : effect_->process;
  // A call that never returns is broken off by the watch, and then counts as a fault.
  const vst::GuardResult result =
      vst::GuardedWatchedCall(processWatch_, [&] { process(effect_, inputs, outputs, count); });
  if (result == vst::GuardResult::kReturned) return true;
  vst::SettleFloatingPointScope();  // a call broken off returns as if it had ended
  MarkFaulted("PROCESS", result == vst::GuardResult::kHung);
  return false;
}

void TModule_VST::ClearConnectedOutputs(uint32_t frames) {
  for (const auto& port : audioOutputs) {
    if (port && port->Connected() && port->Buffer()) std::fill_n(port->Buffer(), frames, 0.0f);
  }
  if (discardInUse_) std::fill_n(discard_.data(), std::min<size_t>(frames, discard_.size()), 0.0f);
}

// Inline in Process, as are its steps below: a block sets up one frame for them, not one each.
inline __attribute__((always_inline)) int TModule_VST::ProcessFrameAccurate(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  // Only an instrument has its note port: the port list's line stays unread for the others.
  if (instrument && !notePorts.empty()) {
    midiCursor_ = notePorts[0]->events;
    SendMidiEvents(0, frames);
  }
  if (eventsReceived.load(std::memory_order_relaxed)) eventsReceived.store(false, std::memory_order_relaxed);
  blockOffset.store(0, std::memory_order_relaxed);
  blockSets_.clear();
  // Ports that the walk did not deliver in this block bring nothing new, and their lines stay unread.
  if (portsDelivered) {
    // A program posted for this block: its cell is marked until the module takes it. The plug-in itself is
    // asked which program it is on, since one chosen outside the blocks (an import, a file's state) may not
    // be the port's yet; a cell that brings nothing new asks nothing.
    if (CPORT_EVENT* event = const_cast<CPORT_EVENT*>(LastEvent(ProgramPort().events));
        event && event->offset != kCellTaken) {
      event->offset = kCellTaken;
      const uint32_t wanted = event->value.AsUInt();
      if (wanted < programCount_ && static_cast<uint32_t>(Dispatch(vst::effGetProgram)) != wanted)
        Dispatch(vst::effSetProgram, 0, wanted);
    }
    // The parameter ports hold what the plug-in was last read to have: only a value that differs from it may
    // be a change.
    for (uint32_t i = 1; i <= parameterCount_; ++i) {
      TMod_CPORT& port = *controlPorts[i];
      const CPORT_EVENT* event = LastEvent(port.events);
      if (event && !(event->value == port.Value())) blockSets_.push_back({i, event->value.AsFloat()});
    }
  }
  const bool clear = !replacing || config_.Get(kd::config::VST_AlwaysClearBuffers);
  if (!RunFrameAccurateCalls(frames, clear)) return 1;
  if (!blockReads_.empty()) PublishReadBack(true);
  BlockEnding(token);
  return 0;
}

// The calls are inline in the guard made for them, which is then the only frame between the block and the
// plug-in.
inline __attribute__((always_inline)) bool TModule_VST::RunFrameAccurateCalls(uint32_t frames, bool clear) {
  const vst::GuardResult result = vst::GuardedWatchedCallInline(
      processWatch_,
      [ this, frames, clear ]() __attribute__((always_inline)) { FrameAccurateCalls(frames, clear); });
  if (result == vst::GuardResult::kReturned) return true;
  FrameAccurateCallsFailed(result);
  return false;
}

__attribute__((noinline)) void TModule_VST::FrameAccurateCallsFailed(vst::GuardResult result) {
  vst::SettleFloatingPointScope();  // a call broken off returns as if it had ended
  blockReads_.clear();              // the ports keep the last values the plug-in gave
  static constexpr const char* kCallNames[] = {"PROCESS", "SETPARAMETER", "GETPARAMETER", "DISPATCHER"};
  if (inCall_ == IN_DISPATCHER) TDELWIN::LogError("VST DISPATCHER CALL FAILED", LOG_DSP);
  MarkFaulted(kCallNames[inCall_], result == vst::GuardResult::kHung);
}

// Under the guard: only the calls, and what they take and give in the module's own arrays. Inline under the
// guard.
inline __attribute__((always_inline)) void TModule_VST::FrameAccurateCalls(uint32_t frames, bool clear) {
  if (!blockSets_.empty()) {
    inCall_ = IN_SETPARAMETER;
    for (const BlockSet& set : blockSets_)
      effect_->setParameter(effect_, static_cast<int32_t>(set.port - 1), set.value);
    inCall_ = IN_PROCESS;
  }
  // The processing pointers are the connected outputs' buffers and the discard buffer.
  if (clear) {
    for (float* output : OutputPointers()) std::fill_n(output, frames, 0.0f);
  }
  const vst::ProcessProc process = replacing ? effect_->processReplacing : effect_->process;
  process(effect_, pins_, pins_ + inputPins_, static_cast<int32_t>(frames));
  // Chosen after the processing, which may report changes of its own.
  ChooseReadBack();
  if (blockReads_.empty()) return;
  for (BlockRead& read : blockReads_) {
    if (read.port != 0) {
      inCall_ = IN_GETPARAMETER;
      read.value = effect_->getParameter(effect_, static_cast<int32_t>(read.port - 1));
    } else {
      inCall_ = IN_DISPATCHER;
      read.program = effect_->dispatcher(effect_, vst::effGetProgram, 0, 0, nullptr, 0.0f);
    }
  }
  inCall_ = IN_PROCESS;
}

inline __attribute__((always_inline)) void TModule_VST::ChooseReadBack() {
  blockReads_.clear();
  const auto read = [this](uint32_t port) __attribute__((always_inline)) {
    blockReads_.push_back({port, 0.0f, 0});
  };
  if (readBackAll_.load(std::memory_order_relaxed) &&
      readBackAll_.exchange(false, std::memory_order_acq_rel)) {
    for (uint32_t i = 0; i <= parameterCount_; ++i) read(i);
    return;
  }
  // A plug-in may round what it is given.
  for (const BlockSet& set : blockSets_) read(set.port);
  refreshDue_ += parameterCount_ + 1;
  for (; refreshDue_ >= refreshBlocks_; refreshDue_ -= refreshBlocks_) {
    read(refreshCursor_);
    refreshCursor_ = refreshCursor_ >= parameterCount_ ? 0 : refreshCursor_ + 1;
  }
}

inline __attribute__((always_inline)) void TModule_VST::PublishReadBack(bool frame_accurate) {
  for (const BlockRead& read : blockReads_) {
    if (read.port == 0) {
      // A frame-accurate block asked the plug-in under its own guard.
      if (frame_accurate) {
        PublishProgram(read.program, true);
      } else {
        ReadProgram();
      }
    } else {
      PublishParameter(read.port, Readable(read.value), frame_accurate);
    }
  }
  blockReads_.clear();
}

void TModule_VST::SetupCursors() {
  for (uint32_t p = 0; p < controlCursors_.size(); ++p) controlCursors_[p] = controlPorts[p]->events;
  for (size_t i = 0; i < inputCursors_.size(); ++i) {
    const bool own = i < audioInputs.size() && audioInputs[i]->Buffer();
    inputCursors_[i] = own ? audioInputs[i]->Buffer() : silence_.data();
  }
  for (size_t i = 0; i < outputCursors_.size(); ++i) {
    const bool own = i < audioOutputs.size() && audioOutputs[i]->Buffer();
    outputCursors_[i] = own ? audioOutputs[i]->Buffer() : discard_.data();
  }
  presetCursor_ = presets ? presets->events : nullptr;
  midiCursor_ = notePorts.empty() ? nullptr : notePorts[0]->events;
}

void TModule_VST::AdvanceCursors(uint32_t frames) {
  for (float*& cursor : inputCursors_) cursor += frames;
  for (float*& cursor : outputCursors_) cursor += frames;
}

void TModule_VST::ApplyControlEvent(uint32_t port, const CPORT_EVENT& event) {
  if (port == 0) {
    if (event.value.AsUInt() < programCount_) Dispatch(vst::effSetProgram, 0, event.value.AsUInt());
  } else {
    SetParameterInBlock(port, event.value.AsFloat());
  }
}

void TModule_VST::SetParameterInBlock(uint32_t port, float value) {
  CallSetParameter(static_cast<int32_t>(port - 1), value);
  if (port < setMark_.size() && !setMark_[port]) {
    setMark_[port] = 1;
    blockSets_.push_back({port, value});  // within the capacity reserved at connection
  }
}

int TModule_VST::ProcessFixedRate(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  const uint32_t size = Vst().subBlockSize.load(std::memory_order_relaxed);
  const uint32_t count = Vst().subBlockCount.load(std::memory_order_relaxed);
  if (size == 0 || size * count > frames) return 1;
  SetupCursors();
  eventsReceived.store(false, std::memory_order_relaxed);
  if (!replacing || config_.Get(kd::config::VST_AlwaysClearBuffers)) ClearConnectedOutputs(frames);
  uint32_t offset = 0;
  blockOffset.store(0, std::memory_order_relaxed);
  for (uint32_t n = 0; n < count; ++n) {
    if (!notePorts.empty()) SendMidiEvents(offset, size);
    if (!CallProcess(inputCursors_.data(), outputCursors_.data(), size)) return 1;
    AdvanceCursors(size);
    offset += size;
    blockOffset.store(offset, std::memory_order_relaxed);
    if (presetsMode != VST_PRESETS_PARAMETERS) {
      while (presetCursor_ && presetCursor_->offset < offset) {
        const CPORT_EVENT* event = presetCursor_;
        presetCursor_ = event->next;
        // A later event due in the same stretch supersedes this one; deletions are always carried out.
        const bool superseded = presetCursor_ && presetCursor_->offset < offset;
        const PRESET_SLOT* record = TakePresetEvent(*event);
        if (record && !superseded) RecallOnAudioThread(*record, event->value.AsUInt(), event->offset, true);
      }
    }
    for (uint32_t p = 0; p < controlCursors_.size(); ++p) {
      const CPORT_EVENT* last = nullptr;
      while (controlCursors_[p] && controlCursors_[p]->offset < offset) {
        last = controlCursors_[p];
        controlCursors_[p] = last->next;
      }
      if (last) ApplyControlEvent(p, *last);
    }
  }
  ReadBack();
  BlockEnding(token);
  return 0;
}

int TModule_VST::ProcessSampleAccurate(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  SetupCursors();
  const VST_CLOCK_SEGMENT* clock = clockSegments ? clockSegments->next : nullptr;
  eventsReceived.store(false, std::memory_order_relaxed);
  if (!replacing || config_.Get(kd::config::VST_AlwaysClearBuffers)) ClearConnectedOutputs(frames);
  enum : uint32_t { kNone = 0xFFFFFFFF, kClock = 0xFFFFFFFE, kPreset = 0xFFFFFFFD };
  uint32_t offset = 0;
  blockOffset.store(0, std::memory_order_relaxed);
  while (offset < frames) {
    uint32_t next = frames;
    uint32_t source = kNone;
    // Equal offsets: the highest parameter port first, but the program port before any parameter, so that
    // a preset's parameters land in the program it selects.
    const auto earliest = [&](uint32_t port) {
      const CPORT_EVENT* event = controlCursors_[port];
      if (event && event->offset <= next) {
        next = std::max(event->offset, offset);
        source = port;
      }
    };
    for (uint32_t p = 1; p < controlCursors_.size(); ++p) earliest(p);
    if (!controlCursors_.empty()) earliest(0);
    if (clock && clock->startFrame <= next) {
      next = std::max(clock->startFrame, offset);
      source = kClock;
    }
    if (presetsMode != VST_PRESETS_PARAMETERS && presetCursor_ && presetCursor_->offset <= next) {
      next = std::max(presetCursor_->offset, offset);
      source = kPreset;
    }
    next = std::min(next, frames);
    const uint32_t length = next - offset;
    if (length != 0) {
      subBlockLength.store(length, std::memory_order_relaxed);
      if (!notePorts.empty()) SendMidiEvents(offset, length);
      Dispatch(vst::effSetBlockSize, 0, length);
      if (!CallProcess(inputCursors_.data(), outputCursors_.data(), length)) return 1;
      AdvanceCursors(length);
      offset += length;
      blockOffset.store(offset, std::memory_order_relaxed);
    }
    if (source == kNone) break;
    if (source == kClock) {
      clock = clock->next;
    } else if (source == kPreset) {
      const CPORT_EVENT* event = presetCursor_;
      presetCursor_ = event->next;
      if (const PRESET_SLOT* record = TakePresetEvent(*event))
        RecallOnAudioThread(*record, event->value.AsUInt(), event->offset, true);
    } else {
      const CPORT_EVENT* event = controlCursors_[source];
      controlCursors_[source] = event->next;
      ApplyControlEvent(source, *event);
    }
  }
  ReadBack();
  BlockEnding(token);
  return 0;
}

inline __attribute__((always_inline)) void TModule_VST::BlockEnding(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  vst::SettleFloatingPointScope();  // the block's calls into the plug-in are over
  if (config_.Get(kd::config::VST_SanitizeOutput)) SanitizeOutputs(token);
  if (cutPort) {
    if (cutIsMute_) {
      RunMuteFade(token);
    } else {
      ApplyBypassFade(token);
    }
  }
  if (metering.load(std::memory_order_relaxed)) {
    inputPeak.store(BlockPeak(audioInputs, frames), std::memory_order_relaxed);
    outputPeak.store(BlockPeak(audioOutputs, frames), std::memory_order_relaxed);
  }
}

// The split-block modes' read-back: each value under a guard of its own, after the block's calls.
void TModule_VST::ReadBack() {
  ChooseReadBack();
  // A fault keeps in the ports the last values the plug-in gave.
  size_t kept = 0;
  for (BlockRead& read : blockReads_) {
    if (read.port != 0 && !Faulted()) read.value = GetParameter(static_cast<int32_t>(read.port - 1));
    if (Faulted()) break;
    ++kept;
  }
  blockReads_.resize(kept);
  PublishReadBack(false);
  for (const BlockSet& set : blockSets_) setMark_[set.port] = 0;
  blockSets_.clear();
}

// The frame-accurate cell follows the plug-in, so that the next block sends only real changes.
void TModule_VST::ReadProgram() {
  if (Faulted()) return;  // the port keeps the last program the plug-in gave
  PublishProgram(Dispatch(vst::effGetProgram), false);
}

// Inline in the read-back, as are the two below.
inline __attribute__((always_inline)) void TModule_VST::PublishProgram(intptr_t answer, bool frame_accurate) {
  if (answer < 0 || static_cast<uintptr_t>(answer) >= programCount_) return;
  PublishValue(ProgramPort(), ControlValue::FromUInt(static_cast<uint32_t>(answer)), frame_accurate);
}

inline __attribute__((always_inline)) void TModule_VST::PublishParameter(uint32_t index, float read,
                                                                         bool frame_accurate) {
  PublishValue(*controlPorts[index], ControlValue::FromFloat(read), frame_accurate);
}

inline __attribute__((always_inline)) void TModule_VST::PublishValue(TMod_CPORT& port, ControlValue value,
                                                                     bool frame_accurate) {
  // Most reads find what the port and its cell hold already: nothing is written then.
  if (!(port.Value() == value)) port.SetValue(value);
  if (frame_accurate) {
    CPORT_EVENT* cell = const_cast<CPORT_EVENT*>(LastEvent(port.events));
    if (cell && !(cell->value == value)) cell->value = value;
  }
}

void TModule_VST::SendMidiEvents(uint32_t first, uint32_t count) {
  const uint32_t end = first + count;
  uint32_t events = 0;
  for (const CPORT_EVENT* e = midiCursor_; e; e = e->next) {
    if (e->offset >= first && e->offset < end) ++events;
  }
  if (events == 0) {
    eventsSent.store(false, std::memory_order_relaxed);
    return;
  }
  if (events > midiCapacity_) {
    // Only a stretch with more events than ever before allocates.
    while (midiCapacity_ < events) midiCapacity_ += kMidiCapacityStep;
    midiBlock_.assign(vst::VstEventsBytes(midiCapacity_), 0);
    midiRecords_.assign(midiCapacity_, vst::VstMidiEvent{});
    auto* block = reinterpret_cast<vst::VstEvents*>(midiBlock_.data());
    for (uint32_t i = 0; i < midiCapacity_; ++i) {
      vst::VstMidiEvent& record = midiRecords_[i];
      record.type = vst::kVstMidiType;
      record.byteSize = sizeof(vst::VstMidiEvent);
      record.flags = vst::kVstMidiEventIsRealtime;
      record.noteOffVelocity = 64;
      block->events[i] = reinterpret_cast<vst::VstEvent*>(&record);
    }
  }
  auto* block = reinterpret_cast<vst::VstEvents*>(midiBlock_.data());
  block->numEvents = static_cast<int32_t>(events);
  uint32_t filled = 0;
  const CPORT_EVENT* e = midiCursor_;
  for (; e && filled < events; e = e->next) {
    if (e->offset < first || e->offset >= end) continue;
    vst::VstMidiEvent& record = midiRecords_[filled++];
    record.deltaFrames = static_cast<int32_t>(e->offset - first);
    const uint32_t message = e->value.AsUInt();
    for (int b = 0; b < 4; ++b) record.midiData[b] = static_cast<uint8_t>(message >> (8 * b));
  }
  midiCursor_ = e;
  Dispatch(vst::effProcessEvents, 0, 0, block);
  eventsSent.store(true, std::memory_order_relaxed);
}

void TModule_VST::RouteMidiOutput(const vst::VstEvents* events) {
  try {
    MIDI_INTERLINK* link = midiInterlink.load(std::memory_order_acquire);
    if (!events || !link || !link->active.load(std::memory_order_acquire) || !link->destination) return;
    TModule& destination = *link->destination;
    if (!link->resolved.load(std::memory_order_acquire)) {
      const auto there = hostCallback(kd::CCB_GET_EXECUTION_SLOT, destination.identity.uniqueId);
      const auto here = hostCallback(kd::CCB_GET_EXECUTION_SLOT, identity.uniqueId);
      const bool first = there && here && there->index < here->index;
      link->resolving.store(first ? 1 : 0, std::memory_order_relaxed);
      link->resolved.store(1, std::memory_order_release);
    }
    const AUDIO_TOKEN* token = hostCallback(kd::CCB_GET_AUDIO_TOKEN);
    if (!token) return;
    StreamPosition base = token->sample_position;
    if (link->resolving.load(std::memory_order_relaxed)) base += token->frame_size;
    if (destination.notePorts.empty() || !destination.notePorts[0] ||
        destination.notePorts[0]->type != CPT_MIDI)
      return;
    TMod_NPORT& port = *destination.notePorts[0];
    const bool cut = cutPort && cutPort->Value().IsOn();
    for (int32_t i = 0; i < events->numEvents; ++i) {
      const vst::VstEvent* event = events->events[i];
      if (!event || event->type != vst::kVstMidiType) continue;
      const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
      StreamPosition time =
          base + static_cast<StreamPosition>(midi->deltaFrames) + blockOffset.load(std::memory_order_relaxed);
      if (time == 0) time = 1;
      if (cut && !IsNoteOff(midi->midiData)) continue;
      if (!cut) eventsReceived.store(true, std::memory_order_relaxed);
      const uint32_t message = midi->midiData[0] | (midi->midiData[1] << 8) | (midi->midiData[2] << 16) |
                               (static_cast<uint32_t>(midi->midiData[3]) << 24);
      port.Post(PostTime(time), ControlValue::FromUInt(message));
    }
  } catch (...) {
    TDELWIN::LogError("CRASH WHEN PROCESSING VST MIDI EVENTS (INTERLINK)", LOG_DSP);
  }
}
