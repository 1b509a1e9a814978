// Posting values and event lists to control ports: at once with audio off, else into the ports' tracks for
// the engine thread to deliver. Any thread.
#include <atomic>

#include "midi/event_sequencer.h"
#include "midi/event_sequencer_marks.h"
#include "midi/midi_effect_chain.h"
#include "platform/clocks.h"

using kd::seq::FA_TRACK;
using kd::seq::SA_TRACK;
using kd::seq::SeqEvent;

StreamPosition TZN_EventSequencer::Now() const noexcept {
  // While an engine starts, before its stamps are taken, the present is the block the run begins with: an
  // interpolated position would lie as far ahead as the pause or the whole uptime, and a value posted for
  // now would wait that long.
  const uint32_t reference = clock_.BoundReference();
  if ((reference == kd::seq::REF_TICK_COUNTER || reference == kd::seq::REF_PERFORMANCE_COUNTER ||
       reference == kd::seq::REF_TSC) &&
      !stamped_.load(std::memory_order_acquire)) {
    return blockStart_.load(std::memory_order_relaxed) + latencyOffset_.load(std::memory_order_relaxed);
  }
  return clock_.Position(blockStart_.load(std::memory_order_relaxed),
                         faMagic_.load(std::memory_order_relaxed)) +
         latencyOffset_.load(std::memory_order_relaxed);
}

void TZN_EventSequencer::ApplyAtOnce(TMod_CPORT& port, ControlValue value) {
  if (port.envelope) port.envelope->SetValue(value);
  // A module's knob turned with audio off is what its document saves.
  if (!(port.flags & CPF_SYSTEM)) port.SetValue(value);
}

void TZN_EventSequencer::Hold(SA_TRACK& track, ControlValue value) noexcept {
  track.held.store(kd::seq::kHeldMark | value.Bits(), std::memory_order_release);
  track.port.RaiseEventsDue();
}

void TZN_EventSequencer::Enqueue(SA_TRACK& track, StreamPosition position, ControlValue value) {
  SeqEvent* node = pool_.New();
  if (!node) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  node->position = position;
  node->event.value = value;
  for (;;) {
    kd::seq::EventQueue* queue = track.current.load(std::memory_order_acquire);
    SeqEvent* head = queue->head.load(std::memory_order_relaxed);
    if (head == kd::seq::Closed()) {
      // The engine has just taken this queue and is handing the other one out; with audio stopped the value
      // waits as the port's held value instead.
      if (!IsRunning()) {
        pool_.Delete(node);
        Hold(track, value);
        return;
      }
      kd::platform::SpinPause();
      continue;
    }
    node->link = head;
    if (queue->head.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed)) {
      track.port.RaiseEventsDue();
      return;
    }
  }
}

void TZN_EventSequencer::EnqueueChain(SA_TRACK& track, const CPORT_EVENT* first, const CPORT_EVENT* last,
                                      int32_t delay, bool convert) {
  // The chain is copied into the pool, newest first, as the queue keeps it; it stays the caller's.
  const StreamPosition now = Now();
  SeqEvent* newest = nullptr;
  SeqEvent* oldest = nullptr;
  for (const CPORT_EVENT* event = first; event; event = event == last ? nullptr : event->next) {
    SeqEvent* node = pool_.New();
    if (!node) {
      lost_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    ControlValue value = event->value;
    if (convert) track.port.curveToValue(track.port, value);
    node->event.value = value;
    node->position = now + event->offset + delay;
    node->link = newest;
    newest = node;
    if (!oldest) oldest = node;
  }
  if (!newest) return;
  for (;;) {
    kd::seq::EventQueue* queue = track.current.load(std::memory_order_acquire);
    SeqEvent* head = queue->head.load(std::memory_order_relaxed);
    if (head == kd::seq::Closed()) {
      if (!IsRunning()) {
        Hold(track, newest->event.value);
        FreeChain(newest);
        return;
      }
      kd::platform::SpinPause();
      continue;
    }
    oldest->link = head;
    if (queue->head.compare_exchange_weak(head, newest, std::memory_order_release,
                                          std::memory_order_relaxed)) {
      track.port.RaiseEventsDue();
      return;
    }
  }
}

void TZN_EventSequencer::QueueSample(SA_TRACK& track, StreamPosition position, ControlValue value) {
  TMod_CPORT& port = track.port;
  const ControlValue posted = value;
  port.curveToValue(port, value);
  if (Delivering(port)) {
    track.pendingBits.store(posted.Bits(), std::memory_order_relaxed);
    track.pendingAt.store(position + port.eventDelay, std::memory_order_release);
    Enqueue(track, position + port.eventDelay, value);
  } else {
    Hold(track, value);
    ApplyAtOnce(port, value);
  }
}

void TZN_EventSequencer::PostValue(TMod_CPORT& port, PostTime time, ControlValue value) {
  if (port.IsSampleAccurate()) {
    SA_TRACK* track = SaTrackOf(port);
    if (!track) return;
    if (TMod_CPORT* link = track->link.load(std::memory_order_acquire))
      return PostLinkedValue(*link, time, value);
    QueueSample(*track, time.value_or(Now()), value);
    return;
  }
  FA_TRACK* track = FaTrackOf(port);
  if (!track) return;
  if (TMod_CPORT* link = track->link.load(std::memory_order_acquire))
    return PostLinkedValue(*link, time, value);
  port.curveToValue(port, value);
  PostFrameValue(*track, value, false);
  if (!Delivering(port)) ApplyAtOnce(port, value);
}

std::optional<ControlValue> TZN_EventSequencer::PendingPost(const TMod_CPORT& port) const noexcept {
  if (!port.IsSampleAccurate()) return PendingFrameValue(port);
  const SA_TRACK* track = SaTrackOf(port);
  if (!track || !Delivering(port)) return std::nullopt;
  // Due in the block under way or a later one: the engine has not written it to the port yet.
  for (;;) {
    const StreamPosition at = track->pendingAt.load(std::memory_order_acquire);
    if (at == SA_TRACK::kNothingPending || at < blockStart_.load(std::memory_order_relaxed))
      return std::nullopt;
    const uint32_t bits = track->pendingBits.load(std::memory_order_relaxed);
    if (track->pendingAt.load(std::memory_order_acquire) == at) return ControlValue::FromBits(bits);
  }
}

std::optional<ControlValue> TZN_EventSequencer::PendingFrameValue(const TMod_CPORT& port) const noexcept {
  const FA_TRACK* track = FaTrackOf(port);
  if (!track || !Delivering(port)) return std::nullopt;
  // A slot of the block under way or the next: the newest of them is the value the port takes next. One of an
  // older block has been delivered.
  const uint32_t serial = serial_.load(std::memory_order_seq_cst);
  std::optional<uint64_t> newest;
  for (const auto& slot : track->slots) {
    const uint64_t word = slot.load(std::memory_order_seq_cst);
    const auto mark = static_cast<uint32_t>(word >> 32);
    if (kd::seq::After(serial, mark)) continue;
    if (!newest || kd::seq::After(mark, static_cast<uint32_t>(*newest >> 32))) newest = word;
  }
  if (!newest) return std::nullopt;
  ControlValue position = ControlValue::FromBits(static_cast<uint32_t>(*newest));
  if (port.valueToCurve) port.valueToCurve(port, position);
  return position;
}

void TZN_EventSequencer::PostValueNow(TMod_CPORT& port, PostTime time, ControlValue value) {
  FA_TRACK* track = FaTrackOf(port);
  if (!track) return;
  if (TMod_CPORT* link = track->link.load(std::memory_order_acquire))
    return PostLinkedValue(*link, time, value);
  port.curveToValue(port, value);
  PostFrameValue(*track, value, true);
}

void TZN_EventSequencer::PostFrameValue(FA_TRACK& track, ControlValue value, bool this_block) {
  // The block being prepared takes a value posted for it; any other waits for the next block. A poster held
  // up between reading the serial and writing the slot may find that block delivered already, which would
  // then pass the value over for good: it writes again for the block now being prepared until no block
  // began in between. A value for the block under way whose port has been delivered in it already (a
  // controller turned while the patch runs) is written for the next block as well. Sequentially consistent
  // on both sides: either this thread sees the new serial or the delivery's start, or the delivery sees the
  // value.
  uint32_t serial = serial_.load(std::memory_order_seq_cst);
  uint32_t ahead = this_block ? 0 : 1;
  for (;;) {
    const uint32_t mark = serial + ahead;
    track.slots[mark & 1].store(kd::seq::SlotWord(mark, value), std::memory_order_seq_cst);
    track.port.RaiseEventsDue();
    const uint32_t now = serial_.load(std::memory_order_seq_cst);
    if (now != serial) {
      serial = now;
      ahead = this_block ? 0 : 1;
      continue;
    }
    if (ahead == 0 && track.takingSerial.load(std::memory_order_seq_cst) == serial) {
      ahead = 1;
      continue;
    }
    return;
  }
}

void TZN_EventSequencer::PostMIDIValue(TMod_CPORT& port, PostTime time, ControlValue message) {
  SA_TRACK* track = SaTrackOf(port);
  if (!track) return;
  if (TMod_CPORT* link = track->link.load(std::memory_order_acquire))
    return PostLinkedValue(*link, time, message);
  StreamPosition position = time.value_or(Now());
  uint32_t bits = message.Bits();
  if (track->midiEffects && RunMidiEffects(*track->midiEffects, track->chainNotes.get(), bits, position))
    return;
  const ControlValue value = ControlValue::FromBits(bits);
  if (Delivering(port)) {
    Enqueue(*track, position + port.eventDelay, value);
  } else {
    Hold(*track, value);
  }
}

void TZN_EventSequencer::PostEventList(TMod_CPORT& port, CPORT_EVENT* first, CPORT_EVENT* last) {
  SA_TRACK* track = SaTrackOf(port);
  if (!track || !first) return;
  if (TMod_CPORT* link = track->link.load(std::memory_order_acquire)) {
    return PostLinkedEventList(port, *link, first, last);
  }
  if (IsRunning()) {
    EnqueueChain(*track, first, last, port.eventDelay, true);
    return;
  }
  ControlValue value = (last ? last : first)->value;
  port.curveToValue(port, value);
  Hold(*track, value);
}

void TZN_EventSequencer::PostLinkedValue(TMod_CPORT& link, PostTime time, ControlValue value) {
  SA_TRACK* track = SaTrackOf(link);
  if (!track) return;
  if (IsRunning()) {
    Enqueue(*track, time.value_or(Now()), value);
  } else {
    Hold(*track, value);
  }
}

void TZN_EventSequencer::PostLinkedEventList(TMod_CPORT& member, TMod_CPORT& link, CPORT_EVENT* first,
                                             CPORT_EVENT* last) {
  SA_TRACK* track = SaTrackOf(link);
  if (!track) return;
  if (Delivering(member)) {
    EnqueueChain(*track, first, last, 0, false);
  } else {
    Hold(*track, (last ? last : first)->value);
  }
}

void TZN_EventSequencer::PostToMember(TMod_CPORT& member, StreamPosition position, ControlValue value) {
  if (member.IsSampleAccurate()) {
    if (SA_TRACK* track = SaTrackOf(member)) QueueSample(*track, position, value);
    return;
  }
  if (FA_TRACK* track = FaTrackOf(member)) {
    member.curveToValue(member, value);
    PostFrameValue(*track, value, true);
  }
}
