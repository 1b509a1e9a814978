// The MIDI brain's input path and the output's flush: messages taken from the drivers, their states kept,
// learned and dispatched through the mapping chains; notes turned off; the sinks' events handed to the
// worker.
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "base/audio_token.h"
#include "base/config.h"
#include "base/log.h"
#include "framework/control_port.h"
#include "midi/engine/midi_brain.h"
#include "midi/event_sequencer.h"

namespace {

constexpr uint32_t kNoteOffVelocity = 64;
// The top bit marks a stored message, so that a word of 0 means that nothing was learned, whatever
// the fields hold.
constexpr uint64_t kLearnedValid = uint64_t{1} << 63;

bool IsChannelMessage(uint32_t message) { return MidiStatus(message) >= 0x80 && MidiStatus(message) < 0xF0; }

// Kind, device, channel and index share one 64-bit word, so the GUI thread reads a learned message
// whole or not at all. The index takes bits 0 to 23, the channel 24 to 31, the device 32 to 39 and
// the kind 40 to 47: device 2, channel 3, index 74 gives 0x020300004A in the low 40 bits.
// TakeLearned unpacks the same layout.
uint64_t PackLearned(const MIDI_LEARNED& l) {
  return kLearnedValid | (uint64_t{l.kind} << 40) | (uint64_t{l.device} << 32) | (uint64_t{l.channel} << 24) |
         l.index;
}

}  // namespace

// The present moment, gone back by the time the message waited for this thread, and never before the stamp
// of the device's message before it. The wait is measured on the server's clock and the present read a
// moment later: a thread held up in between makes a message look as if it had come earlier than it did,
// and a message stamped before the one ahead of it would be played before it (a note's end before the note
// itself, or before what was played just ahead of it). A present before the last stamp is a new run of the
// sequencer, whose stamps start afresh.
StreamPosition TZN_MIDIBrain::InputPosition(uint32_t device, double late) {
  const StreamPosition now = events_.Now();
  const double rate = events_.Clock().SampleRate();
  StreamPosition position = now;
  if (late > 0.0 && rate > 0.0) {
    // Seconds become samples, cut to a whole number: 0.01 s at 48000 Hz is 480 samples back.
    const StreamPosition back = static_cast<StreamPosition>(late * rate);
    // Early in a run the wait can be longer than the run itself; the stamp then stops at 0.
    position = now > back ? now - back : 0;
  }
  // The device's input thread stamps, and the GUI thread for the engine's own note-offs.
  std::atomic<StreamPosition>& last = lastStamps_[device];
  StreamPosition before = last.load(std::memory_order_relaxed);
  for (;;) {
    // With now at 10000 and a wait of 480 the stamp would be 9520; a last stamp of 9600 raises it
    // to 9600, while a last stamp of 50000 lies beyond now and is ignored. A failed exchange
    // reloads `before`, so the stamp has to be worked out again on each turn.
    const StreamPosition stamp = before <= now ? std::max(position, before) : position;
    if (last.compare_exchange_weak(before, stamp, std::memory_order_relaxed)) return stamp;
  }
}

// Both run on the port's own thread: what a mapping throws stops there, with the message logged, and the
// port goes on delivering.
void TZN_MIDIBrain::ReceiveShort(uint32_t device, uint32_t message, double late) {
  // A message that arrives while input is closed or stopped is discarded, not kept for later. The
  // device test must come before TellDropped and InputPosition, which index their arrays without
  // one.
  if (!InOpened() || !InStarted() || device >= kMidiDeviceCount) return;
  try {
    TellDropped(device, false);
    const StreamPosition position = InputPosition(device, late);
    // The state is brought up to date before the converters run, and DispatchMessage relies on
    // that for the NRPN number. A message refused here reaches neither the synchronisation input
    // nor a mapping.
    if (PreprocessInput(device, message, position)) DispatchMessage(device, message, position);
  } catch (...) {
    TDELWIN::LogUXError("UNEXPECTED ERROR WHILE RECEIVING MIDI MESSAGE: " + std::to_string(message),
                        LOG_MIDI);
  }
}

// System exclusive data goes to the synchronisation receiver alone: it passes no filter, changes
// no input state, cannot be learned and is not counted in ReceivedCount.
void TZN_MIDIBrain::ReceiveSysex(uint32_t device, std::span<const uint8_t> data, double late) {
  if (!InOpened() || !InStarted() || device >= kMidiDeviceCount) return;
  try {
    TellDropped(device, false);
    if (services_.sync) services_.sync->ProcessControlSysex(device, data, InputPosition(device, late));
  } catch (...) {
    TDELWIN::LogUXError("UNEXPECTED ERROR WHILE RECEIVING MIDI MESSAGE: " + std::to_string(data.size()),
                        LOG_MIDI);
  }
}

void TZN_MIDIBrain::TellDropped(uint32_t device, bool closing) {
  // The port's count is a running total, and `droppedTold_` holds how much of it has been logged:
  // a total of 12 with 5 told logs 7.
  const uint64_t dropped = inputs_[device]->RejectedCount();
  uint64_t told = droppedTold_[device].load(std::memory_order_relaxed);
  if (dropped == told || (!closing && !droppedLines_[device].Due())) return;
  // The exchange claims the difference before it is logged, so of two threads that read the same
  // totals only one writes the line.
  if (!droppedTold_[device].compare_exchange_strong(told, dropped, std::memory_order_relaxed)) return;
  TDELWIN::LogWarning("MIDI INPUT DROPPED MESSAGES: " + std::to_string(dropped - told) + " (" +
                      inputs_[device]->Name() + ")");
}

bool TZN_MIDIBrain::PreprocessInput(uint32_t device, uint32_t message, StreamPosition position) {
  (void)position;
  if (device >= kMidiDeviceCount) return false;
  // Stored and counted before the filters, so the mapping monitor also sees messages that a filter
  // drops.
  lastInput_.store(uint64_t{device} << 32 | message, std::memory_order_relaxed);
  received_.fetch_add(1, std::memory_order_relaxed);
  const uint32_t t = MillisecondTick();
  MIDI_INPUT_STATE& state = input_[device];
  // ResetInputStates skips a device whose mark is 0, so the mark has to be set before any state of
  // the device is written.
  if (state.heard.load(std::memory_order_relaxed) == 0) state.heard.store(1, std::memory_order_relaxed);
  state.lastMessageTime.store(t, std::memory_order_relaxed);
  const uint8_t status = MidiStatus(message);
  if (status < 0x80) return false;
  if (Filtering()) {
    // The message class is the status byte's high half less 8: 0x80 gives 0, 0xB0 gives 3, and all
    // system messages share 7.
    const size_t cls = (status >> 4) - 8;
    const auto& config = kd::Config();
    auto drops = [&](size_t index) {
      const MIDI_FILTER f = config.MIDIFilter(index);
      return f.active && f.filters[cls];
    };
    // One active filter of the three levels is enough to drop the message. A system message has no
    // channel, its low four bits being part of its type, so the channel filter is left out for it.
    // A dropped message leaves the channel's state as it was and is not learned.
    if (drops(kMIDIFilterGlobal) || drops(MIDIDeviceFilterIndex(device)) ||
        (status < 0xF0 && drops(MIDIChannelFilterIndex(device, status & 0x0F))))
      return false;
  }
  if (status >= 0xF0) {
    if (status == 0xFE) state.lastActiveSensing.store(t, std::memory_order_relaxed);
    return true;
  }
  MIDI_CHANNEL_STATE& c = state.channels[status & 0x0F];
  c.lastMessageTime.store(t, std::memory_order_relaxed);
  const uint32_t d1 = MidiData1(message), d2 = MidiData2(message);
  auto set = [](MidiStateValue& field, uint32_t v) {
    field.store(static_cast<uint16_t>(v), std::memory_order_relaxed);
  };
  auto get = [](const MidiStateValue& field) -> uint32_t { return field.load(std::memory_order_relaxed); };
  switch (status & 0xF0) {
    case 0x80:
      set(c.velocities[d1], 0);
      set(c.polyAftertouch[d1], 0);
      break;
    // A note-on with velocity 0 is MIDI's other form of note-off; the stored 0 marks the key as
    // up, and SendNotesOff then passes over it.
    case 0x90:
      set(c.velocities[d1], d2);
      break;
    case 0xA0:
      set(c.polyAftertouch[d1], d2);
      break;
    case 0xB0: {
      set(c.controllers[d1], d2);
      // Controllers 0 to 31 carry the high seven bits of a 14-bit value and 32 to 63 the low seven
      // of the controller 32 below. Each half replaces only its own bits: controller 1 at 64 gives
      // 8192, and controller 33 at 5 then makes it 8197.
      if (d1 < 32)
        set(c.controllers14[d1], (get(c.controllers14[d1]) & 0x7F) | (d2 << 7));
      else if (d1 < 64)
        set(c.controllers14[d1 - 32], (get(c.controllers14[d1 - 32]) & 0x3F80) | d2);
      // The value is that of the number chosen by earlier messages. Controllers 99 and 98 set the
      // number's high and low halves, so 99 at 1 and 98 at 8 choose 128 + 8 = 136, and the data
      // controllers below then change value 136.
      const uint32_t number = get(c.nrpnNumber);
      MidiStateValue& nrpn = c.nrpnValues[number];
      switch (d1) {
        case 99:
          set(c.nrpnNumber, (number & 0x7F) | (d2 << 7));
          break;
        case 98:
          set(c.nrpnNumber, (number & 0x3F80) | d2);
          break;
        case 6:
          set(nrpn, (get(nrpn) & 0x7F) | (d2 << 7));
          break;
        case 38:
          set(nrpn, (get(nrpn) & 0x3F80) | d2);
          break;
        case 96:
          // Increment and decrement stop at the ends of the 14-bit range, 0 and 16383, instead of
          // wrapping round.
          if (get(nrpn) < 16383) set(nrpn, get(nrpn) + 1);
          break;
        case 97:
          if (get(nrpn) > 0) set(nrpn, get(nrpn) - 1);
          break;
        default:
          break;
      }
      break;
    }
    case 0xC0:
      set(c.program, d1);
      break;
    case 0xD0:
      set(c.channelPressure, d1);
      break;
    case 0xE0:
      set(c.pitchBend, Make14BitValue(d1, d2));
      break;
  }
  // Learning comes after the state update, because LearnMessage reads the NRPN number that this
  // very message may have completed. The learned message is still dispatched to the mappings.
  if (Learning()) LearnMessage(device, message);
  return true;
}

// An old result is cleared and the kind stored before the flag goes up with release order; an
// input thread that sees the flag therefore also sees the new kind.
void TZN_MIDIBrain::StartLearning(uint32_t dialog_kind) {
  learned_.store(0, std::memory_order_relaxed);
  learnDialogKind_.store(dialog_kind, std::memory_order_relaxed);
  learning_.store(true, std::memory_order_release);
}

void TZN_MIDIBrain::StopLearning() { learning_.store(false, std::memory_order_release); }

std::optional<MIDI_LEARNED> TZN_MIDIBrain::TakeLearned() {
  // Taking and emptying are one step, so a learned message is handed out once.
  const uint64_t word = learned_.exchange(0, std::memory_order_acq_rel);
  if (!(word & kLearnedValid)) return std::nullopt;
  return MIDI_LEARNED{static_cast<uint32_t>((word >> 40) & 0xFF), static_cast<uint32_t>((word >> 32) & 0xFF),
                      static_cast<uint32_t>((word >> 24) & 0xFF), static_cast<uint32_t>(word & 0xFFFFFF)};
}

void TZN_MIDIBrain::LearnMessage(uint32_t device, uint32_t message) {
  const uint8_t status = MidiStatus(message);
  // Notes, aftertouch and plain controllers keep the first data byte as their index; the cases for
  // messages that exist once per channel set it to 0.
  MIDI_LEARNED learned{MMK_NONE, device, status & 0x0Fu, MidiData1(message)};
  const uint32_t dialog = learnDialogKind_.load(std::memory_order_relaxed);
  switch (status & 0xF0) {
    case 0xE0:
      learned.kind = MMK_PITCH_BEND, learned.index = 0;
      break;
    case 0xD0:
      learned.kind = MMK_CHANNEL_PRESSURE, learned.index = 0;
      break;
    case 0xC0:
      learned.kind = MMK_PROGRAM_CHANGE, learned.index = 0;
      break;
    case 0x90:
      learned.kind = MMK_NOTE;
      break;
    case 0xA0:
      learned.kind = MMK_NOTE_AFTERTOUCH;
      break;
    case 0xB0: {
      const uint32_t c = MidiData1(message);
      if (dialog == MMK_NRPN) {
        if (c == 99) return;  // the number's high half: wait for the low half
        if (c == 98) {
          learned.kind = MMK_NRPN;
          // The state already holds both halves, this message's low half included: 99 at 1 and
          // then 98 at 8 are learned as NRPN 136.
          learned.index = input_[device].channels[learned.channel].nrpnNumber.load(std::memory_order_relaxed);
        } else {
          learned.kind = MMK_CONTROL_CHANGE;  // another controller in NRPN mode is a plain controller
        }
      } else if (dialog == MMK_CONTROL_CHANGE_14 && c < 64) {
        learned.kind = MMK_CONTROL_CHANGE_14;
        // Either half names the same pair: controllers 1 and 33 are both learned as index 1.
        learned.index = c < 32 ? c : c - 32;
      } else {
        learned.kind = MMK_CONTROL_CHANGE;
      }
      break;
    }
    default:
      return;  // note-offs and system messages are not learned
  }
  // The result is stored before the flag falls, so a thread that finds learning ended also finds
  // the message.
  learned_.store(PackLearned(learned), std::memory_order_release);
  learning_.store(false, std::memory_order_release);
}

void TZN_MIDIBrain::RunChain(const std::atomic<MIDI_MAPPING*>* head, uint32_t message,
                             StreamPosition position) {
  if (!head) return;
  for (MIDI_MAPPING* m = head->load(std::memory_order_acquire); m;
       m = m->next.load(std::memory_order_acquire)) {
    // Inactive records, and those without a converter, stay linked and are passed over; they do
    // not count as heard.
    if (!m->converter || !m->active.load(std::memory_order_acquire)) continue;
    m->heard.fetch_add(1, std::memory_order_relaxed);
    m->lastHeard.store(message, std::memory_order_relaxed);
    m->converter(*this, *m, message, position);
  }
}

void TZN_MIDIBrain::DispatchMessage(uint32_t device, uint32_t message, StreamPosition position) {
  if (device >= kMidiDeviceCount) return;
  // The count goes up before any chain head is read: it tells the GUI thread that an input thread
  // may be standing on a mapping record, which must not be freed until then.
  walkers_.fetch_add(1, std::memory_order_seq_cst);
  const uint8_t status = MidiStatus(message);
  if (status >= 0xF0 && services_.sync) services_.sync->ProcessSyncMessage(device, message, position);
  // Device codes start at 128, just above the channel codes, which run from 0 to 7 * 16 + 15 =
  // 127.
  const uint32_t device_code = 128 + device;
  RunChain(GetMappingSlot(MMK_DEVICE_WIDE, device_code, 1), message, position);
  RunChain(GetMappingSlot(MMK_DEVICE_WIDE, device_code, 0), message, position);
  if (IsChannelMessage(message)) {
    const uint32_t channel = status & 0x0F;
    const uint32_t code = device * 16 + channel;
    RunChain(GetMappingSlot(MMK_CHANNEL_WIDE, code, 1), message, position);
    RunChain(GetMappingSlot(MMK_CHANNEL_WIDE, code, 0), message, position);
    // The focus mapping sits in no chain, so it is called here directly, and only for the
    // keyboard's own device and channel. Its `active` and `heard` fields play no part.
    if (MIDI_MAPPING* focus = focusMapping_.load(std::memory_order_acquire);
        focus && focus->converter && device == KeyboardDevice() && channel == KeyboardChannel())
      focus->converter(*this, *focus, message, position);
    const uint32_t d1 = MidiData1(message);
    switch (status & 0xF0) {
      case 0x90:
        if (services_.sync) services_.sync->ProcessFirstNote(device, message, position);
        RunChain(GetMappingSlot(MMK_NOTE, code, d1), message, position);
        break;
      case 0xA0:
        RunChain(GetMappingSlot(MMK_NOTE_AFTERTOUCH, code, d1), message, position);
        break;
      case 0xC0:
        RunChain(GetMappingSlot(MMK_PROGRAM_CHANGE, code, 0), message, position);
        break;
      case 0xD0:
        RunChain(GetMappingSlot(MMK_CHANNEL_PRESSURE, code, 0), message, position);
        break;
      case 0xE0:
        RunChain(GetMappingSlot(MMK_PITCH_BEND, code, 0), message, position);
        break;
      case 0xB0:
        // One controller message can run three chains: controller 38 runs the 14-bit chain 6, the
        // chain of the current NRPN number and the plain chain 38.
        if (d1 < 64)
          RunChain(GetMappingSlot(MMK_CONTROL_CHANGE_14, code, d1 < 32 ? d1 : d1 - 32), message, position);
        // Only the controllers that change an NRPN value run its chain; 98 and 99 merely choose
        // the number.
        if (d1 == 6 || d1 == 38 || d1 == 96 || d1 == 97) {
          const uint32_t number = input_[device].channels[channel].nrpnNumber.load(std::memory_order_relaxed);
          RunChain(GetMappingSlot(MMK_NRPN, code, number), message, position);
        }
        RunChain(GetMappingSlot(MMK_CONTROL_CHANGE, code, d1), message, position);
        break;
      default:
        break;  // a note-off reaches no note chain
    }
  }
  walkers_.fetch_sub(1, std::memory_order_seq_cst);
}

void TZN_MIDIBrain::SendNotesOff(uint32_t device, uint32_t channel, StreamPosition position,
                                 MIDI_MAPPING* mapping) {
  if (device >= kMidiDeviceCount || channel >= 16) return;
  MIDI_CHANNEL_STATE& c = input_[device].channels[channel];
  for (uint32_t note = 0; note < 128; ++note) {
    // A stored velocity other than 0 means the note is still held; the others need no note-off.
    if (c.velocities[note].load(std::memory_order_relaxed) == 0) continue;
    const uint32_t off = MidiShortMessage(0x80 | channel, note, kNoteOffVelocity);
    // With a mapping given, only that mapping hears the note-offs, and the notes stay marked as
    // held for the other mappings.
    if (mapping) {
      if (mapping->converter) mapping->converter(*this, *mapping, off, position);
    } else {
      // This goes past PreprocessInput, so no filter can stop the note-off and it is not counted
      // as received; the state that a received note-off would clear is therefore cleared here.
      DispatchMessage(device, off, position);
      c.velocities[note].store(0, std::memory_order_relaxed);
      c.polyAftertouch[note].store(0, std::memory_order_relaxed);
    }
  }
}

void TZN_MIDIBrain::SendChannelNotesOff(TMod_CPORT* port, uint32_t channel) {
  // No record is kept of which notes sound on an output, so each of the channel's 128 notes is
  // turned off; SendAllNotesOff thus posts 16 * 128 = 2048 events to a port.
  if (!port) return;
  for (uint32_t note = 0; note < 128; ++note)
    port->Post(kPostNow,
               kd::ControlValue::FromUInt(MidiShortMessage(0x80 | channel, note, kNoteOffVelocity)));
}

void TZN_MIDIBrain::SendAllNotesOff(TMod_CPORT* port) {
  for (uint32_t channel = 0; channel < 16; ++channel) SendChannelNotesOff(port, channel);
}

void TZN_MIDIBrain::SendOutputNotesOff() const {
  if (!OutOpened()) return;
  for (uint32_t slot = 0; slot < kMidiDeviceCount && slot < kMidiSinkCount; ++slot) {
    if (outputs_[slot]) SendAllNotesOff(sinks_[slot].get());
  }
}

void TZN_MIDIBrain::ResetInputStates() {
  for (uint32_t d = 0; d < kMidiDeviceCount; ++d) {
    MIDI_INPUT_STATE& s = input_[d];
    // A device that sent nothing since the last reset has nothing to clear: its 0.5 MB are not read.
    if (s.heard.load(std::memory_order_relaxed) == 0) continue;
    // Only what holds a value is written: a page that reads zero stays one that no message wrote.
    auto zero = [](auto& field) {
      if (field.load(std::memory_order_relaxed) != 0) field.store(0, std::memory_order_relaxed);
    };
    auto zero_all = [&](auto& fields) {
      for (auto& field : fields) zero(field);
    };
    zero(s.lastMessageTime);
    zero(s.lastActiveSensing);
    for (MIDI_CHANNEL_STATE& c : s.channels) {
      zero(c.lastMessageTime);
      zero_all(c.controllers);
      zero_all(c.controllers14);
      zero_all(c.nrpnValues);
      zero_all(c.velocities);
      zero_all(c.polyAftertouch);
      zero(c.channelPressure);
      zero(c.pitchBend);
      zero(c.program);
      zero(c.nrpnNumber);
    }
    s.heard.store(0, std::memory_order_relaxed);
  }
}

void TZN_MIDIBrain::FlushOutput(const AUDIO_TOKEN& token) {
  // Delivery comes first, as the lists offered below are read from the sinks; it also runs while
  // output is stopped or has no worker.
  for (auto& sink : sinks_) events_.DeliverPortEvents(*sink);
  TZN_MIDIWorker* worker = Worker();
  if (!OutStarted() || !worker || !worker->IsRunning()) return;
  for (uint32_t i = 0; i < kMidiSinkCount; ++i) {
    TMod_CPORT& sink = *sinks_[i];
    if (!sink.powered.load(std::memory_order_acquire) || !sink.events) continue;
    // A refused list is an x-run: the worker reports it, and the sequencer frees the events after the flush.
    worker->Offer(i, sink.events);
  }
  // Publishing follows once for the whole block, after all the sinks' lists have been offered, and
  // carries the block's sample position.
  worker->Publish(token.sample_position);
}
