#include "midi/event_sequencer.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "framework/note_port.h"
#include "midi/midi_effect_chain.h"
#include "platform/clocks.h"

namespace kd::seq {

namespace {

constexpr uint64_t kHeldMark = uint64_t{1} << 32;

// Marks a queue that the engine thread has emptied and not handed back yet; never dereferenced.
SeqEvent* Closed() {
  static SeqEvent mark;
  return &mark;
}

uint64_t SlotWord(uint32_t serial, ControlValue value) { return uint64_t{serial} << 32 | value.Bits(); }

// Serials compare across their wrap.
bool After(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

SeqEvent* EventOf(CPORT_EVENT* event) { return reinterpret_cast<SeqEvent*>(event); }

}  // namespace

SA_TRACK::SA_TRACK(TMod_CPORT& port) : port(port), current(&queues[0]) {
  if (port.type == CPT_MIDI) {
    if (auto* note_port = dynamic_cast<TMod_NPORT*>(&port)) midiEffects = &note_port->midiEffects;
  }
}

FA_TRACK::FA_TRACK(TMod_CPORT& port, uint32_t serial)
    : port(port), slots{SlotWord(serial, {}), SlotWord(serial, {})}, deliveredSerial(serial) {
  pseudo.value = port.Value();
}

template <typename Track, uint32_t kChunkSize>
TrackTable<Track, kChunkSize>::~TrackTable() {
  ForEach([](uint32_t, Track& track) { delete &track; });
}

template <typename Track, uint32_t kChunkSize>
void TrackTable<Track, kChunkSize>::AddChunk() {
  const uint32_t chunk = chunkCount_.load(std::memory_order_relaxed);
  if (chunk >= kMaxChunks) throw std::length_error("the track table is full");
  owned_[chunk] = std::make_unique<std::atomic<Track*>[]>(kChunkSize);
  for (uint32_t i = 0; i < kChunkSize; ++i) owned_[chunk][i].store(nullptr, std::memory_order_relaxed);
  chunks_[chunk].store(owned_[chunk].get(), std::memory_order_release);
  chunkCount_.store(chunk + 1, std::memory_order_release);
}

template <typename Track, uint32_t kChunkSize>
uint32_t TrackTable<Track, kChunkSize>::Insert(std::unique_ptr<Track> track) {
  const uint32_t chunks = chunkCount_.load(std::memory_order_relaxed);
  for (uint32_t c = 0; c <= chunks; ++c) {
    if (c == chunkCount_.load(std::memory_order_relaxed)) AddChunk();
    auto* cells = owned_[c].get();
    for (uint32_t i = 0; i < kChunkSize; ++i) {
      if (!cells[i].load(std::memory_order_relaxed)) {
        cells[i].store(track.release(), std::memory_order_release);
        return c * kChunkSize + i;
      }
    }
  }
  throw std::length_error("the track table is full");
}

template <typename Track, uint32_t kChunkSize>
std::unique_ptr<Track> TrackTable<Track, kChunkSize>::Remove(uint32_t index) noexcept {
  const uint32_t chunk = index / kChunkSize;
  if (chunk >= chunkCount_.load(std::memory_order_relaxed)) return nullptr;
  return std::unique_ptr<Track>(
      owned_[chunk][index % kChunkSize].exchange(nullptr, std::memory_order_acq_rel));
}

template <typename Track, uint32_t kChunkSize>
void TrackTable<Track, kChunkSize>::Shrink() noexcept {
  uint32_t chunks = chunkCount_.load(std::memory_order_relaxed);
  while (chunks > 1) {
    auto* cells = owned_[chunks - 1].get();
    for (uint32_t i = 0; i < kChunkSize; ++i) {
      if (cells[i].load(std::memory_order_relaxed)) return;  // a system port keeps its index
    }
    --chunks;
    chunkCount_.store(chunks, std::memory_order_release);
    chunks_[chunks].store(nullptr, std::memory_order_release);
    owned_[chunks].reset();
  }
}

template class TrackTable<SA_TRACK, kSaChunk>;
template class TrackTable<FA_TRACK, kFaChunk>;

}  // namespace kd::seq

using kd::seq::FA_TRACK;
using kd::seq::SA_TRACK;
using kd::seq::SeqEvent;

TZN_EventSequencer::TZN_EventSequencer(const kd::CoreCallback& core, const kd::MasterCallback& master)
    : core_(core), master_(master), clock_(core, master), links_(*this, core) {
  clock_.Calibrate();
  moduleEvents_.emplace(core_, [this](kd::ModuleEvent event, TModule& module, uintptr_t) {
    links_.OnModuleEvent(event, module);
  });
}

TZN_EventSequencer::~TZN_EventSequencer() {
  links_.Clear();
  CollectRetired(true);
  sa_.ForEach([this](uint32_t index, SA_TRACK&) { DeleteSa(sa_.Remove(index)); });
  fa_.ForEach([this](uint32_t index, FA_TRACK&) { fa_.Remove(index); });
  const uint64_t lost = LostEventCount();
  if (lost > 0) TDELWIN::LogInfo("THERE WERE " + std::to_string(lost) + " LOST CONTROL EVENTS");
}

// --- registration
// --------------------------------------------------------------------------------------------

void TZN_EventSequencer::RegisterPort(TMod_CPORT& port) {
  // A port has one track: a second one would outlive the port, which unregisters only the track it knows.
  if (SaTrackOf(port) || FaTrackOf(port)) return;
  kd::GuardedAction("ZNSEQ REGISTER CPORT", [&] {
    CollectRetired(false);
    port.linkTarget = nullptr;
    port.events = nullptr;
    port.eventsTail = nullptr;
    if (port.type == CPT_MIDI && port.IsSampleAccurate()) {
      port.postValue = [this](TMod_CPORT& p, PostTime t, ControlValue v) { PostMIDIValue(p, t, v); };
    } else {
      port.postValue = [this](TMod_CPORT& p, PostTime t, ControlValue v) { PostValue(p, t, v); };
    }
    if (port.IsSampleAccurate()) {
      port.deliverEvents = [this](TMod_CPORT& p, CPORT_EVENT* first, CPORT_EVENT* last) {
        PostEventList(p, first, last);
      };
      port.track = sa_.Insert(std::make_unique<SA_TRACK>(port));
    } else {
      port.setBlockValue = [this](TMod_CPORT& p, PostTime t, ControlValue v) { PostValueNow(p, t, v); };
      auto track = std::make_unique<FA_TRACK>(port, serial_.load(std::memory_order_acquire));
      CPORT_EVENT* pseudo = &track->pseudo;
      port.track = fa_.Insert(std::move(track));
      port.events = pseudo;
    }
  });
}

void TZN_EventSequencer::UnregisterPort(TMod_CPORT& port) {
  if (port.IsSampleAccurate()) {
    if (SaTrackOf(port)) {
      kd::GuardedAction("SEQ DELETE C-TRACK", [&] { RetireSa(sa_.Remove(port.track)); });
    }
  } else if (FaTrackOf(port)) {
    kd::GuardedAction("SEQ DELETE FA-TRACK", [&] { RetireFa(fa_.Remove(port.track)); });
  }
  port.events = nullptr;
  port.eventsTail = nullptr;
}

SA_TRACK* TZN_EventSequencer::SaTrackOf(const TMod_CPORT& port) const noexcept {
  SA_TRACK* track = sa_.At(port.track);
  return track && &track->port == &port ? track : nullptr;
}

FA_TRACK* TZN_EventSequencer::FaTrackOf(const TMod_CPORT& port) const noexcept {
  FA_TRACK* track = fa_.At(port.track);
  return track && &track->port == &port ? track : nullptr;
}

void TZN_EventSequencer::RetireSa(std::unique_ptr<SA_TRACK> track) {
  if (!track) return;
  if (!IsRunning()) {
    DeleteSa(std::move(track));
    return;
  }
  retiredSa_.push_back({std::move(track), serial_.load(std::memory_order_acquire)});
}

void TZN_EventSequencer::RetireFa(std::unique_ptr<FA_TRACK> track) {
  if (!track || !IsRunning()) return;  // deleted here when no engine may hold it
  retiredFa_.push_back({std::move(track), serial_.load(std::memory_order_acquire)});
}

void TZN_EventSequencer::CollectRetired(bool all) noexcept {
  // The engine thread may hold a track that it found in the table until the block after the one in which
  // it was taken out has begun.
  const uint32_t now = serial_.load(std::memory_order_acquire);
  const bool quiet = all || !IsRunning();
  auto due = [&](uint32_t serial) { return quiet || static_cast<int32_t>(now - serial) >= 2; };
  std::erase_if(retiredSa_, [&](auto& retired) {
    if (!due(retired.serial)) return false;
    DeleteSa(std::move(retired.track));
    return true;
  });
  std::erase_if(retiredFa_, [&](auto& retired) { return due(retired.serial); });
}

void TZN_EventSequencer::DeleteSa(std::unique_ptr<SA_TRACK> track) noexcept {
  if (!track) return;
  kd::GuardedAction("ZNSEQ DELETE EVENTS", [&] {
    FlushTrack(*track);
    FreeDelivered(*track);
  });
}

// --- connection, start and stop
// ------------------------------------------------------------------------------

void TZN_EventSequencer::Connect(const AUDIO_TOKEN& token) {
  const StreamPosition frames = token.frame_size;
  const StreamPosition latency = frames * token.frame_count;
  frameSize_.store(token.frame_size, std::memory_order_relaxed);
  latencyOffset_.store(latency, std::memory_order_relaxed);
  faMagic_.store(latency - (frames + 22), std::memory_order_relaxed);
  blockStart_.store(token.sample_position, std::memory_order_relaxed);
  clock_.SetSampleRate(static_cast<double>(token.sample_rate));
}

void TZN_EventSequencer::Disconnect() {
  sa_.ForEach([this](uint32_t, SA_TRACK& track) {
    KeepLastPending(track);
    FlushTrack(track);
    FreeDelivered(track);
    track.port.events = nullptr;
  });
  blockStart_.store(0, std::memory_order_relaxed);
  frameSize_.store(0, std::memory_order_relaxed);
  latencyOffset_.store(0, std::memory_order_relaxed);
  faMagic_.store(0, std::memory_order_relaxed);
  running_.store(false, std::memory_order_release);
}

void TZN_EventSequencer::KeepLastPending(SA_TRACK& track) {
  // A value posted while running but not yet due (a knob turned just before a restart) is not lost with the
  // run: the last one is applied at once and held for the next run's first block, as with audio off. Notes
  // are events, not values, and go.
  if (track.port.type == CPT_MIDI) return;
  const SeqEvent* last = nullptr;
  auto scan = [&](const SeqEvent* chain) {
    for (; chain && chain != kd::seq::Closed(); chain = chain->link)
      if (!last || chain->position > last->position) last = chain;
  };
  // Newest posts first: the queue producers post to, newest first, then the other one, then the carry.
  const kd::seq::EventQueue* current = track.current.load(std::memory_order_acquire);
  scan(current->head.load(std::memory_order_acquire));
  for (const auto& queue : track.queues)
    if (&queue != current) scan(queue.head.load(std::memory_order_acquire));
  scan(track.carry);
  if (!last) return;
  Hold(track, last->event.value);
  ApplyAtOnce(track.port, last->event.value);
}

void TZN_EventSequencer::FlushTrack(SA_TRACK& track) noexcept {
  FreeChain(track.carry);
  track.carry = nullptr;
  for (auto& queue : track.queues) {
    SeqEvent* chain = queue.head.exchange(nullptr, std::memory_order_acquire);
    if (chain != kd::seq::Closed()) FreeChain(chain);
  }
  track.current.store(&track.queues[0], std::memory_order_release);
}

void TZN_EventSequencer::Start() {
  master_(kd::MCB_SET_THREAD_PRIORITIES, TunedThread::Engine);
  if (kd::Config().Get(kd::config::CORE_AggressiveSchedGranularity)) {
    master_(kd::MCB_SET_SCHED_GRANULARITY, true);
  }
  stamped_.store(false, std::memory_order_release);
  running_.store(true, std::memory_order_release);
}

void TZN_EventSequencer::Stop() {
  running_.store(false, std::memory_order_release);
  master_(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine);
  master_(kd::MCB_RESTORE_SCHED_GRANULARITY, true);
}

void TZN_EventSequencer::RebaseTimeStamps() {
  if (!clock_.RebaseTimeStamps(blockStart_.load(std::memory_order_relaxed))) {
    TDELWIN::LogUXError("ZNSEQ UNEXPECTED PATH #1879422");
  }
  stamped_.store(true, std::memory_order_release);
}

void TZN_EventSequencer::NextBlock(const AUDIO_TOKEN& token, bool resync) {
  serial_.fetch_add(1, std::memory_order_seq_cst);
  blockStart_.store(token.sample_position, std::memory_order_relaxed);
  frameSize_.store(token.frame_size, std::memory_order_relaxed);
  if (resync) clock_.Resync(token.sample_position, token.frame_size);
  const uint64_t lost = LostEventCount();
  if (lost != lostReported_) {
    lostReported_ = lost;
    TDELWIN::LogUXError("LOST EVENT(S)", LOG_DSP);
  }
}

// --- posting
// -------------------------------------------------------------------------------------------------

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
    if (queue->head.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed))
      return;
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
      return;
    }
  }
}

void TZN_EventSequencer::QueueSample(SA_TRACK& track, StreamPosition position, ControlValue value) {
  TMod_CPORT& port = track.port;
  port.curveToValue(port, value);
  if (Delivering(port)) {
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
  // began in between. Sequentially consistent on both sides: either this thread sees the new serial, or the
  // block's delivery sees the value.
  uint32_t serial = serial_.load(std::memory_order_seq_cst);
  for (;;) {
    const uint32_t mark = serial + (this_block ? 0 : 1);
    track.slots[mark & 1].store(kd::seq::SlotWord(mark, value), std::memory_order_seq_cst);
    const uint32_t now = serial_.load(std::memory_order_seq_cst);
    if (now == serial) return;
    serial = now;
  }
}

void TZN_EventSequencer::PostMIDIValue(TMod_CPORT& port, PostTime time, ControlValue message) {
  SA_TRACK* track = SaTrackOf(port);
  if (!track) return;
  if (TMod_CPORT* link = track->link.load(std::memory_order_acquire))
    return PostLinkedValue(*link, time, message);
  StreamPosition position = time.value_or(Now());
  uint32_t bits = message.Bits();
  if (track->midiEffects && RunMidiEffects(*track->midiEffects, bits, position)) return;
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

// --- delivery
// ------------------------------------------------------------------------------------------------

void TZN_EventSequencer::DeliverPortEvents(TMod_CPORT& port, const AUDIO_TOKEN& token) {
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
  bool found = false;
  uint32_t newest = track.deliveredSerial;
  ControlValue value;
  for (auto& slot : track.slots) {
    const uint64_t word = slot.load(std::memory_order_seq_cst);
    const auto mark = static_cast<uint32_t>(word >> 32);
    if (kd::seq::After(mark, newest) && !kd::seq::After(mark, serial)) {
      newest = mark;
      value = ControlValue::FromBits(static_cast<uint32_t>(word));
      found = true;
    }
  }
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
  if (!track.delivered && !track.carry && !(track.held.load(std::memory_order_relaxed) & kd::seq::kHeldMark) &&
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

  // Stable insertion sort by position: equal positions keep their posting order.
  SeqEvent* sorted = nullptr;
  while (list) {
    SeqEvent* node = list;
    list = list->link;
    SeqEvent** at = &sorted;
    while (*at && (*at)->position <= node->position) at = &(*at)->link;
    node->link = *at;
    *at = node;
  }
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
  sa_.ForEach([this](uint32_t, SA_TRACK& track) {
    if (!track.delivered || !track.port.powered.load(std::memory_order_acquire)) return;
    FreeDelivered(track);
    track.port.events = nullptr;
  });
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

// --- reset and status
// ----------------------------------------------------------------------------------------

void TZN_EventSequencer::Reset() {
  links_.Clear();
  running_.store(false, std::memory_order_release);
  CollectRetired(true);
  sa_.ForEach([this](uint32_t index, SA_TRACK& track) {
    if (track.port.flags & CPF_SYSTEM) {
      FlushTrack(track);
      FreeDelivered(track);
      track.port.events = nullptr;
      return;
    }
    kd::GuardedAction("SEQ DELETE C-TRACK", [&] { DeleteSa(sa_.Remove(index)); });
  });
  fa_.ForEach([this](uint32_t index, FA_TRACK& track) {
    if (track.port.flags & CPF_SYSTEM) return;
    kd::GuardedAction("SEQ DELETE FA-TRACK", [&] { fa_.Remove(index); });
  });
  sa_.Shrink();
  fa_.Shrink();
  clock_.Clear();
  blockStart_.store(0, std::memory_order_relaxed);
  frameSize_.store(0, std::memory_order_relaxed);
  latencyOffset_.store(0, std::memory_order_relaxed);
  faMagic_.store(0, std::memory_order_relaxed);
}

void TZN_EventSequencer::StatusDump() const {
  auto line = [](const std::string& text) { TDELWIN::LogInfo(text); };
  auto real = [](double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return std::string(text);
  };
  line("[EVENT SEQUENCER - STATUS DUMP]");
  line(std::string("ENABLED            : ") + (IsRunning() ? "TRUE" : "FALSE"));
  line("AUDIO SRATE      : " + real(clock_.SampleRate()));
  line("TSC FREQ         : " + real(clock_.Frequency(kd::seq::CLOCK_TSC)));
  line("HPC FREQ         : " + real(clock_.Frequency(kd::seq::CLOCK_COUNTER)));
  line("TC FREQ          : " + real(clock_.Frequency(kd::seq::CLOCK_TICK)));
  line("FATRACK ASIZE    : " + std::to_string(fa_.Size()));
  line("SATRACK ASIZE    : " + std::to_string(sa_.Size()));
  line("SAMPLE COUNT     : " + std::to_string(blockStart_.load(std::memory_order_relaxed)));
  line("FRAME SIZE       : " + std::to_string(frameSize_.load(std::memory_order_relaxed)));
  line("LATENCY OFFSET   : " + std::to_string(latencyOffset_.load(std::memory_order_relaxed)));
  line("FA MAGIC         : " + std::to_string(faMagic_.load(std::memory_order_relaxed)));
}

void TZN_EventSequencer::BindClockReference(std::function<StreamPosition()> engine_clock) {
  clock_.Bind(std::move(engine_clock));
}
