// Delivering the tracks' events to their ports for the block under way, and freeing what was delivered.
// Engine thread.
#include <array>
#include <atomic>

#include "midi/event_sequencer.h"
#include "midi/event_sequencer_marks.h"

namespace kd::seq {

namespace {

SeqEvent* EventOf(CPORT_EVENT* event) { return reinterpret_cast<SeqEvent*>(event); }

// Merges two lists in position order; of equal positions, those of `first` come first.
SeqEvent* Merge(SeqEvent* first, SeqEvent* second) {
  SeqEvent* head = nullptr;
  SeqEvent** tail = &head;
  while (first && second) {
    SeqEvent*& next = second->position < first->position ? second : first;
    *tail = next;
    tail = &next->link;
    next = next->link;
  }
  *tail = first ? first : second;
  return head;
}

// Sorts a list by position, equal positions in their order in the list, in n log n steps whatever the order:
// a panic's 2048 events, posted in order, cost an insertion sort two million steps on the audio thread.
SeqEvent* SortByPosition(SeqEvent* list) {
  std::array<SeqEvent*, 64> runs{};  // runs[k]: 2^k nodes in order, all from before those of runs[k - 1]
  while (list) {
    SeqEvent* run = list;
    list = list->link;
    run->link = nullptr;
    size_t k = 0;
    for (; k + 1 < runs.size() && runs[k]; ++k) {
      run = Merge(runs[k], run);
      runs[k] = nullptr;
    }
    runs[k] = Merge(runs[k], run);
  }
  SeqEvent* sorted = nullptr;
  for (SeqEvent* run : runs) sorted = Merge(run, sorted);
  return sorted;
}

}  // namespace

}  // namespace kd::seq

using kd::seq::FA_TRACK;
using kd::seq::SA_TRACK;
using kd::seq::SeqEvent;

void TZN_EventSequencer::DeliverPortEvents(TMod_CPORT& port, const AUDIO_TOKEN& token) {
  // Most ports get nothing in most blocks. A port at rest is left as it is, without a look at its track: a
  // sample-accurate one holds no events (a list freed after its block leaves only its tail to clear), a
  // frame-accurate one points at its last value.
  if (!port.eventsDue.load(std::memory_order_acquire)) {
    if (port.eventsTail) port.events = port.eventsTail = nullptr;
    return;
  }
  // Lowered before the track is read: a post that the delivery misses raises it again for the next block.
  port.eventsDue.store(false, std::memory_order_seq_cst);
  if (port.IsSampleAccurate()) {
    if (SA_TRACK* track = SaTrackOf(port)) {
      DeliverSampleAccurate(*track, token.sample_position, token.frame_size, false);
    }
  } else if (FA_TRACK* track = FaTrackOf(port)) {
    DeliverFrameAccurate(*track);
  }
}

void TZN_EventSequencer::DeliverPortEvents(TMod_CPORT& port) {
  AUDIO_TOKEN token;
  token.sample_position = blockStart_.load(std::memory_order_relaxed);
  token.frame_size = frameSize_.load(std::memory_order_relaxed);
  DeliverPortEvents(port, token);
}

void TZN_EventSequencer::DeliverFrameAccurate(FA_TRACK& track) noexcept {
  const uint32_t serial = serial_.load(std::memory_order_seq_cst);
  // Told before the slots are read: a post for this block that the reads miss sees it.
  track.takingSerial.store(serial, std::memory_order_seq_cst);
  bool found = false;
  bool later = false;
  uint32_t newest = track.deliveredSerial;
  ControlValue value;
  for (auto& slot : track.slots) {
    const uint64_t word = slot.load(std::memory_order_seq_cst);
    const auto mark = static_cast<uint32_t>(word >> 32);
    if (kd::seq::After(mark, serial)) {
      later = true;  // for the next block
    } else if (kd::seq::After(mark, newest)) {
      newest = mark;
      value = ControlValue::FromBits(static_cast<uint32_t>(word));
      found = true;
    }
  }
  if (later) track.port.RaiseEventsDue();
  if (found) {
    track.pseudo.value = value;
    track.pseudo.offset = 0;
  }
  // Nothing older than this block can come any more.
  track.deliveredSerial = found ? newest : serial;
  track.port.events = &track.pseudo;
}

void TZN_EventSequencer::DeliverSampleAccurate(SA_TRACK& track, StreamPosition block_start, uint32_t frames,
                                               bool take_held) {
  TMod_CPORT& port = track.port;
  // Most ports get nothing in most blocks: with nothing delivered last time, carried, held or posted, the
  // queue stays where it is and the port's list stays empty. A post that lands just after this look is taken
  // in the next block, as one that lands just after the queues are swapped.
  if (!track.delivered && !track.carry &&
      !(track.held.load(std::memory_order_relaxed) & kd::seq::kHeldMark) &&
      !track.current.load(std::memory_order_relaxed)->head.load(std::memory_order_relaxed)) {
    port.events = nullptr;
    port.eventsTail = nullptr;
    return;
  }
  FreeDelivered(track);

  // Hand the other queue out, then take everything posted to the old one.
  kd::seq::EventQueue* old = track.current.load(std::memory_order_relaxed);
  kd::seq::EventQueue* fresh = old == &track.queues[0] ? &track.queues[1] : &track.queues[0];
  fresh->head.store(nullptr, std::memory_order_release);
  track.current.store(fresh, std::memory_order_release);
  SeqEvent* stack = old->head.exchange(kd::seq::Closed(), std::memory_order_acquire);

  // The stack holds the newest first: reverse it into posting order.
  SeqEvent* posted = nullptr;
  while (stack) {
    SeqEvent* next = stack->link;
    stack->link = posted;
    posted = stack;
    stack = next;
  }

  // A value applied at once before the port was delivered comes again as an event at the block start.
  if ((take_held || port.powered.load(std::memory_order_acquire)) &&
      (track.held.load(std::memory_order_relaxed) & kd::seq::kHeldMark)) {
    const uint64_t held = track.held.exchange(0, std::memory_order_acq_rel);
    if (held & kd::seq::kHeldMark) {
      if (SeqEvent* node = pool_.New()) {
        node->position = block_start;
        node->event.value = ControlValue::FromBits(static_cast<uint32_t>(held));
        node->link = posted;
        posted = node;
      } else {
        lost_.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }

  // Carried events first, then the new ones.
  SeqEvent* list = track.carry;
  track.carry = nullptr;
  if (list) {
    SeqEvent* tail = list;
    while (tail->link) tail = tail->link;
    tail->link = posted;
  } else {
    list = posted;
  }

  // By position; equal positions keep their posting order.
  SeqEvent* sorted = kd::seq::SortByPosition(list);
  // Unless the port keeps every event, the last value posted for a position wins.
  if (!(port.flags & CPF_KEEP_SIMULTANEOUS)) {
    for (SeqEvent* node = sorted; node && node->link;) {
      SeqEvent* next = node->link;
      if (next->position == node->position) {
        node->event.value = next->event.value;
        node->link = next->link;
        pool_.Delete(next);
      } else {
        node = next;
      }
    }
  }

  // Offsets. Late events take 0, 1, 2...; an on-time event below that counter is raised to it; whatever
  // reaches the block's end waits for a later block.
  const StreamPosition end = block_start + frames;
  uint32_t counter = 0;
  SeqEvent* head = nullptr;
  SeqEvent* last = nullptr;
  SeqEvent* node = sorted;
  while (node) {
    uint32_t offset;
    if (node->position < block_start) {
      offset = counter++;
    } else if (node->position >= end) {
      break;
    } else {
      offset = static_cast<uint32_t>(node->position - block_start);
      if (counter != 0 && offset < counter) offset = counter++;
    }
    if (offset >= frames) break;
    node->event.offset = offset;
    node->event.next = nullptr;
    if (last) {
      last->event.next = &node->event;
    } else {
      head = node;
    }
    last = node;
    node = node->link;
  }
  track.carry = node;
  track.delivered = head;
  port.events = head ? &head->event : nullptr;
  port.eventsTail = last ? &last->event : nullptr;
  if (head && !track.listed) {
    if (deliveredCount_ < deliveredTracks_.size()) {
      deliveredTracks_[deliveredCount_++] = &track;
      track.listed = true;
    } else {
      deliveredOverflow_ = true;
    }
  }
  // What is delivered is freed, and what is carried or held is taken, by a delivery to come.
  if (head || node || (track.held.load(std::memory_order_relaxed) & kd::seq::kHeldMark)) {
    port.RaiseEventsDue();
  }
}

void TZN_EventSequencer::FreeChain(SeqEvent* chain) noexcept {
  while (chain) {
    SeqEvent* next = chain->link;
    pool_.Delete(chain);
    chain = next;
  }
}

void TZN_EventSequencer::FreeDelivered(SA_TRACK& track) noexcept {
  SeqEvent* node = track.delivered;
  while (node) {
    SeqEvent* next = node->event.next ? kd::seq::EventOf(node->event.next) : nullptr;
    pool_.Delete(node);
    node = next;
  }
  track.delivered = nullptr;
}

void TZN_EventSequencer::FreeDeliveredEvents() noexcept {
  auto release = [this](SA_TRACK& track) {
    if (!track.delivered || !track.port.powered.load(std::memory_order_acquire)) return;
    FreeDelivered(track);
    track.port.events = nullptr;
  };
  if (deliveredOverflow_) {
    sa_.ForEach([&](uint32_t, SA_TRACK& track) { release(track); });
  } else {
    for (uint32_t n = 0; n < deliveredCount_; ++n) release(*deliveredTracks_[n]);
  }
  ForgetDeliveries();
}

void TZN_EventSequencer::ForgetDeliveries() noexcept {
  // A list left undelivered here (an unpowered port's) is freed by the port's next delivery.
  for (uint32_t n = 0; n < deliveredCount_; ++n) deliveredTracks_[n]->listed = false;
  deliveredCount_ = 0;
  deliveredOverflow_ = false;
}

void TZN_EventSequencer::FreePortEventList(TMod_CPORT& port) noexcept {
  if (SA_TRACK* track = SaTrackOf(port)) {
    FreeDelivered(*track);
    port.events = nullptr;
  }
}

int TZN_EventSequencer::ProcessPresetsLinks(const AUDIO_TOKEN& token) {
  return links_.ProcessPresetsLinks(token);
}
