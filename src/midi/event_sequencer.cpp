#include "midi/event_sequencer.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "framework/note_port.h"
#include "midi/event_sequencer_marks.h"
#include "midi/midi_effect_chain.h"

namespace kd::seq {

SA_TRACK::SA_TRACK(TMod_CPORT& port) : port(port), current(&queues[0]) {
  if (port.type == CPT_MIDI) {
    if (auto* note_port = dynamic_cast<TMod_NPORT*>(&port)) {
      midiEffects = &note_port->midiEffects;
      chainNotes = std::make_unique<MidiChainNotes>();
    }
  }
}

// The slots start as delivered, of the block before the one the port registers in: marked with the
// block under way they would read as a value coming for it, and until that block ended the port's coming
// position would be a zero nobody posted.
FA_TRACK::FA_TRACK(TMod_CPORT& port, uint32_t serial)
    : port(port),
      slots{SlotWord(serial - 1, port.Value()), SlotWord(serial - 1, port.Value())},
      takingSerial(serial),
      deliveredSerial(serial) {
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
  // The first free index, looked for from the lowest one that may be free: every index below it is taken,
  // so a patch's ports register in a time that grows with their number, not with its square.
  const uint32_t chunks = chunkCount_.load(std::memory_order_relaxed);
  for (uint32_t index = firstFree_.load(std::memory_order_relaxed);; ++index) {
    const uint32_t c = index / kChunkSize;
    if (c > chunks) break;
    if (c == chunkCount_.load(std::memory_order_relaxed)) AddChunk();
    auto& cell = owned_[c][index % kChunkSize];
    if (!cell.load(std::memory_order_relaxed)) {
      cell.store(track.release(), std::memory_order_release);
      firstFree_.store(index + 1, std::memory_order_relaxed);
      ++held_;
      return index;
    }
  }
  throw std::length_error("the track table is full");
}

template <typename Track, uint32_t kChunkSize>
std::unique_ptr<Track> TrackTable<Track, kChunkSize>::Remove(uint32_t index) noexcept {
  const uint32_t chunk = index / kChunkSize;
  if (chunk >= chunkCount_.load(std::memory_order_relaxed)) return nullptr;
  std::unique_ptr<Track> track(
      owned_[chunk][index % kChunkSize].exchange(nullptr, std::memory_order_acq_rel));
  if (track) --held_;
  uint32_t first = firstFree_.load(std::memory_order_relaxed);
  while (track && index < first &&
         !firstFree_.compare_exchange_weak(first, index, std::memory_order_relaxed)) {
  }
  return track;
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
    if (firstFree_.load(std::memory_order_relaxed) > chunks * kChunkSize) {
      firstFree_.store(chunks * kChunkSize, std::memory_order_relaxed);
    }
  }
}

template class TrackTable<SA_TRACK, kSaChunk>;
template class TrackTable<FA_TRACK, kFaChunk>;

}  // namespace kd::seq

using kd::seq::FA_TRACK;
using kd::seq::SA_TRACK;
using kd::seq::SeqEvent;

TZN_EventSequencer::TZN_EventSequencer(const kd::CoreCallback& core, const kd::MasterCallback& master)
    : core_(core), master_(master), clock_(core), links_(*this, core) {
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
    if (port.type != CPT_MIDI) port.pendingPost = [this](const TMod_CPORT& p) { return PendingPost(p); };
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
  ForgetDeliveries();
  sa_.ForEach([this](uint32_t, SA_TRACK& track) {
    KeepLastPending(track);
    track.pendingAt.store(SA_TRACK::kNothingPending, std::memory_order_release);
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
  ForgetDeliveries();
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
  const uint32_t serial = serial_.fetch_add(1, std::memory_order_seq_cst) + 1;
  // Deliveries that no release followed belong to a block that is over.
  if (deliveredCount_ != 0 || deliveredOverflow_) ForgetDeliveries();
  AgeFrameTrack(serial);
  blockStart_.store(token.sample_position, std::memory_order_relaxed);
  frameSize_.store(token.frame_size, std::memory_order_relaxed);
  if (resync) clock_.Resync(token.sample_position, token.frame_size);
  const uint64_t lost = LostEventCount();
  if (lost != lostReported_) {
    lostReported_ = lost;
    TDELWIN::LogUXError("LOST EVENT(S)", LOG_DSP);
  }
}

void TZN_EventSequencer::AgeFrameTrack(uint32_t serial) noexcept {
  // A frame-accurate port at rest is not delivered, so its track's serials would stand still while the
  // block serial runs on and, after half its range, wraps past them. One track a block is brought up to
  // two blocks back when it holds nothing undelivered: what is posted from now on still comes after it.
  const uint32_t size = fa_.Size();
  FA_TRACK* track = size ? fa_.At(serial % size) : nullptr;
  if (!track) return;
  const uint32_t past = serial - 2;
  auto after = [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; };
  if (!after(past, track->deliveredSerial)) return;
  std::array<uint64_t, 2> words{};
  for (size_t n = 0; n < words.size(); ++n) {
    words[n] = track->slots[n].load(std::memory_order_seq_cst);
    if (after(static_cast<uint32_t>(words[n] >> 32), track->deliveredSerial)) return;
  }
  track->deliveredSerial = past;
  // The slots' values are delivered: their marks follow, unless a post has written one since.
  for (size_t n = 0; n < words.size(); ++n) {
    const auto value = ControlValue::FromBits(static_cast<uint32_t>(words[n]));
    track->slots[n].compare_exchange_strong(words[n], kd::seq::SlotWord(past, value),
                                            std::memory_order_seq_cst);
  }
}

// --- reset and status
// ----------------------------------------------------------------------------------------

void TZN_EventSequencer::Reset() {
  links_.Clear();
  running_.store(false, std::memory_order_release);
  ForgetDeliveries();
  CollectRetired(true);
  sa_.ForEachHeld([this](uint32_t index, SA_TRACK& track) {
    if (track.port.flags & CPF_SYSTEM) {
      FlushTrack(track);
      FreeDelivered(track);
      track.port.events = nullptr;
      return;
    }
    kd::GuardedAction("SEQ DELETE C-TRACK", [&] { DeleteSa(sa_.Remove(index)); });
  });
  fa_.ForEachHeld([this](uint32_t index, FA_TRACK& track) {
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
