// The event sequencer: the one road by which control values reach the control ports of modules while a
// patch runs. Every registered control port gets a track. Producers on any thread post values stamped with
// a stream position; once a block the engine thread advances the sequencer, and right before a module runs
// its master asks for the events of each of the module's ports: a sample-accurate port then finds its
// events of the block with their frame offsets, a frame-accurate port the latest value posted for it.
//
// Threads: registration, connection, reset, clock binding and the presets-link edits run on the GUI thread;
// posting on any thread, without locks and without waiting; `NextBlock`, the deliveries, the propagation of
// the presets links and the release of delivered events on the engine thread, which allocates nothing for
// them: events come from a pool filled at construction.
#pragma once

#include <optional>

#include "base/module_events.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/audio_token.h"
#include "base/requests.h"
#include "base/rt_pool.h"
#include "base/types.h"
#include "dsp/blocks/control_event.h"
#include "framework/control_port.h"
#include "midi/engine_links.h"
#include "midi/event_sequencer_clock.h"
#include "midi/midi_effect_chain.h"
#include "midi/patch_links.h"
#include "midi/presets_links.h"

class TModule;
class TMod_MIDIFX;

namespace kd::seq {

// A queued event: the delivered form, its absolute position while queued, and its link in a queue.
struct SeqEvent {
  CPORT_EVENT event;
  StreamPosition position = 0;
  SeqEvent* link = nullptr;
};

// The posting stack of one side of a sample-accurate track. Producers push with one compare-and-exchange;
// the engine thread takes everything with one exchange, which also closes the queue until it is handed back.
// A producer never reads a node that is not its own, so nodes can be recycled while producers hold the queue.
struct EventQueue {
  std::atomic<SeqEvent*> head{nullptr};
};

struct SA_TRACK {
  explicit SA_TRACK(TMod_CPORT& port);

  TMod_CPORT& port;
  TMod_MIDIFX* const* midiEffects = nullptr;   // the chain head of a MIDI port
  std::unique_ptr<MidiChainNotes> chainNotes;  // what the chain let sound, for a MIDI port
  std::array<EventQueue, 2> queues;
  std::atomic<EventQueue*> current;  // where producers post
  // A value applied at once while the port was not being delivered: bit 32 marks it, the low word holds it.
  std::atomic<uint64_t> held{0};
  std::atomic<TMod_CPORT*> link{nullptr};  // the presets link that the port's posts go to
  // The last value posted while running, as a control position, and the stream position it is due at
  // (`kNothingPending` when none waits); the position is written last and read on both sides of the value.
  std::atomic<uint32_t> pendingBits{0};
  std::atomic<StreamPosition> pendingAt{kNothingPending};
  static constexpr StreamPosition kNothingPending = -1;
  // Engine thread only.
  SeqEvent* carry = nullptr;      // events due in a later block, in position order
  SeqEvent* delivered = nullptr;  // this block's list
  bool listed = false;            // in the sequencer's list of the block's deliveries
};

struct FA_TRACK {
  FA_TRACK(TMod_CPORT& port, uint32_t serial);

  TMod_CPORT& port;
  // Value in the low word, the serial of the block that may take it in the high word. A slot's index is its
  // serial's parity, so the two slots never carry the same serial.
  std::array<std::atomic<uint64_t>, 2> slots;
  std::atomic<TMod_CPORT*> link{nullptr};
  // The block whose delivery has begun: a value written for it after this has come too late for it, and
  // its poster writes it for the next block too.
  std::atomic<uint32_t> takingSerial;
  // Engine thread only.
  uint32_t deliveredSerial;
  CPORT_EVENT pseudo;  // what the port's events point at: the last value delivered
};

// Tracks by index in chunks that never move: readers on any thread find a track without a lock while the
// GUI thread adds chunks. The table owns its tracks.
template <typename Track, uint32_t kChunkSize>
class TrackTable {
 public:
  static constexpr uint32_t kMaxChunks = 256;

  TrackTable() { AddChunk(); }
  ~TrackTable();
  TrackTable(const TrackTable&) = delete;
  TrackTable& operator=(const TrackTable&) = delete;

  // Any thread.
  Track* At(uint32_t index) const noexcept {
    const uint32_t chunk = index / kChunkSize;
    if (chunk >= kMaxChunks) return nullptr;
    const auto* cells = chunks_[chunk].load(std::memory_order_acquire);
    return cells ? cells[index % kChunkSize].load(std::memory_order_acquire) : nullptr;
  }
  uint32_t Size() const noexcept { return chunkCount_.load(std::memory_order_acquire) * kChunkSize; }

  // GUI thread. The first free index, growing the table by a chunk when it is full.
  uint32_t Insert(std::unique_ptr<Track> track);
  // Takes the track out of the table, to be deleted by the caller.
  std::unique_ptr<Track> Remove(uint32_t index) noexcept;
  // Drops the trailing chunks beyond the first that hold no track.
  void Shrink() noexcept;

  template <typename F>
  void ForEach(F&& f) const {
    const uint32_t chunks = chunkCount_.load(std::memory_order_acquire);
    for (uint32_t c = 0; c < chunks; ++c) {
      const auto* cells = chunks_[c].load(std::memory_order_acquire);
      for (uint32_t i = 0; i < kChunkSize; ++i) {
        if (Track* track = cells[i].load(std::memory_order_acquire)) f(c * kChunkSize + i, *track);
      }
    }
  }
  // GUI thread, where the table changes: as ForEach, but it stops after the last track the table held when
  // it began, and f may remove the track it is given.
  template <typename F>
  void ForEachHeld(F&& f) {
    uint32_t left = held_;
    const uint32_t chunks = chunkCount_.load(std::memory_order_relaxed);
    for (uint32_t c = 0; c < chunks && left; ++c) {
      const auto* cells = owned_[c].get();
      for (uint32_t i = 0; i < kChunkSize && left; ++i) {
        if (Track* track = cells[i].load(std::memory_order_relaxed)) {
          --left;
          f(c * kChunkSize + i, *track);
        }
      }
    }
  }

 private:
  void AddChunk();

  std::array<std::atomic<std::atomic<Track*>*>, kMaxChunks> chunks_{};
  std::array<std::unique_ptr<std::atomic<Track*>[]>, kMaxChunks> owned_;
  std::atomic<uint32_t> chunkCount_{0};
  std::atomic<uint32_t> firstFree_{0};  // no index below it is free
  uint32_t held_ = 0;                   // the tracks in the table (GUI thread)
};

inline constexpr uint32_t kSaChunk = 4096;
inline constexpr uint32_t kFaChunk = 8192;
inline constexpr uint32_t kEventPoolSize = 1u << 17;
// The tracks given events in one block that the release after the block visits; beyond them it visits all.
inline constexpr uint32_t kDeliveredListSize = 4096;

}  // namespace kd::seq

class TZN_EventSequencer final : public EngineSequencerLink, public PatchEventLink {
 public:
  TZN_EventSequencer(const kd::CoreCallback& core, const kd::MasterCallback& master);
  ~TZN_EventSequencer() override;
  TZN_EventSequencer(const TZN_EventSequencer&) = delete;
  TZN_EventSequencer& operator=(const TZN_EventSequencer&) = delete;

  // GUI thread. The core routes the ports' registration requests here.
  void RegisterPort(TMod_CPORT& port);
  void UnregisterPort(TMod_CPORT& port);
  void Connect(const AUDIO_TOKEN& token) override;
  void Disconnect() override;
  void Reset();  // the document closes: only the system ports keep their tracks
  void StatusDump() const;

  // Engine thread.
  void Start() override;
  void Stop() override;
  bool IsRunning() const override { return running_.load(std::memory_order_acquire); }
  void TakeTimeStamps() override { clock_.TakeTimeStamps(); }
  void RefineTimeStamps() override { clock_.RefineTimeStamps(); }
  void RebaseTimeStamps() override;
  void NextBlock(const AUDIO_TOKEN& token, bool resync) override;
  void DeliverPortEvents(TMod_CPORT& port, const AUDIO_TOKEN& token) override;
  void DeliverPortEvents(TMod_CPORT& port);  // at the block the last `NextBlock` began
  int ProcessPresetsLinks(const AUDIO_TOKEN& token) override;
  // After every block: frees the delivered lists of the powered sample-accurate ports.
  void FreeDeliveredEvents() noexcept;
  void FreePortEventList(TMod_CPORT& port) noexcept;

  // The posting operations that the port closures run; any thread. `time` none is now.
  void PostValue(TMod_CPORT& port, PostTime time, ControlValue value);
  void PostMIDIValue(TMod_CPORT& port, PostTime time, ControlValue message);
  void PostValueNow(TMod_CPORT& port, PostTime time, ControlValue value);
  void PostEventList(TMod_CPORT& port, CPORT_EVENT* first, CPORT_EVENT* last);

  // The present moment as a stream position, plus the latency offset: where a post for "now" lands.
  StreamPosition Now() const noexcept;

  // Clock references (GUI thread, no engine running).
  void CheckClockReference(bool quiet) { clock_.CheckClockReference(quiet); }
  void BindClockReference(std::function<StreamPosition()> engine_clock);

  TZN_PresetsLinks& PresetsLinks() { return links_; }
  kd::seq::SequencerClock& Clock() { return clock_; }
  const kd::seq::SequencerClock& Clock() const { return clock_; }

  // Events that could not be queued or delivered since construction.
  uint64_t LostEventCount() const noexcept { return lost_.load(std::memory_order_relaxed); }
  uint32_t SaTableSize() const noexcept { return sa_.Size(); }
  uint32_t FaTableSize() const noexcept { return fa_.Size(); }

 private:
  friend class TZN_PresetsLinks;
  using SeqEvent = kd::seq::SeqEvent;

  kd::seq::SA_TRACK* SaTrackOf(const TMod_CPORT& port) const noexcept;
  // What `TMod_CPORT::pendingPost` answers for a sample-accurate port.
  std::optional<ControlValue> PendingPost(const TMod_CPORT& port) const noexcept;
  // A block-accurate port's share of it: a value posted for a block that has not been delivered yet.
  std::optional<ControlValue> PendingFrameValue(const TMod_CPORT& port) const noexcept;
  kd::seq::FA_TRACK* FaTrackOf(const TMod_CPORT& port) const noexcept;
  bool Delivering(const TMod_CPORT& port) const noexcept {
    return IsRunning() && port.powered.load(std::memory_order_acquire);
  }

  // The paths every post ends in.
  void Enqueue(kd::seq::SA_TRACK& track, StreamPosition position, ControlValue value);
  void EnqueueChain(kd::seq::SA_TRACK& track, const CPORT_EVENT* first, const CPORT_EVENT* last,
                    int32_t delay, bool convert);
  static void Hold(kd::seq::SA_TRACK& track, ControlValue value) noexcept;
  static void ApplyAtOnce(TMod_CPORT& port, ControlValue value);
  void PostFrameValue(kd::seq::FA_TRACK& track, ControlValue value, bool this_block);
  // The posts of a presets link's member, redirected to the link port.
  void PostLinkedValue(TMod_CPORT& link, PostTime time, ControlValue value);
  void PostLinkedEventList(TMod_CPORT& member, TMod_CPORT& link, CPORT_EVENT* first, CPORT_EVENT* last);
  // A converted value for the port's own track: queued while delivered, else applied at once and held.
  void QueueSample(kd::seq::SA_TRACK& track, StreamPosition position, ControlValue value);
  // Queues for the member's own track, whatever link it belongs to.
  void PostToMember(TMod_CPORT& member, StreamPosition position, ControlValue value);

  void DeliverSampleAccurate(kd::seq::SA_TRACK& track, StreamPosition block_start, uint32_t frames,
                             bool take_held);
  void DeliverFrameAccurate(kd::seq::FA_TRACK& track) noexcept;
  void FreeChain(SeqEvent* chain) noexcept;  // linked through `link`
  void FreeDelivered(kd::seq::SA_TRACK& track) noexcept;
  void ForgetDeliveries() noexcept;  // empties the list of the block's deliveries, freeing nothing
  void AgeFrameTrack(uint32_t serial) noexcept;
  void KeepLastPending(kd::seq::SA_TRACK& track);  // before a flush at disconnection
  void FlushTrack(kd::seq::SA_TRACK& track) noexcept;
  // Deletes a track now when no engine may hold it, else once two blocks have begun.
  void RetireSa(std::unique_ptr<kd::seq::SA_TRACK> track);
  void RetireFa(std::unique_ptr<kd::seq::FA_TRACK> track);
  void CollectRetired(bool all) noexcept;
  void DeleteSa(std::unique_ptr<kd::seq::SA_TRACK> track) noexcept;

  const kd::CoreCallback& core_;
  const kd::MasterCallback& master_;

  kd::rt::NodePool<SeqEvent> pool_{kd::seq::kEventPoolSize};
  kd::seq::TrackTable<kd::seq::SA_TRACK, kd::seq::kSaChunk> sa_;
  kd::seq::TrackTable<kd::seq::FA_TRACK, kd::seq::kFaChunk> fa_;

  template <typename Track>
  struct Retired {
    std::unique_ptr<Track> track;
    uint32_t serial;
  };
  std::vector<Retired<kd::seq::SA_TRACK>> retiredSa_;
  std::vector<Retired<kd::seq::FA_TRACK>> retiredFa_;

  std::atomic<bool> running_{false};
  // This run's stamps are taken: from `Start` until `RebaseTimeStamps` an interpolating clock still maps the
  // present to a past run, or to position 0 after a reset.
  std::atomic<bool> stamped_{false};
  std::atomic<uint32_t> serial_{0};  // blocks begun; the frame slots' serials
  std::atomic<StreamPosition> blockStart_{0};
  std::atomic<uint32_t> frameSize_{0};
  std::atomic<StreamPosition> latencyOffset_{0};
  std::atomic<StreamPosition> faMagic_{0};

  std::atomic<uint64_t> lost_{0};
  uint64_t lostReported_ = 0;  // engine thread

  // Engine thread: the tracks that were given events since the last release, so that the release after a
  // block costs what was delivered, not what is registered.
  std::array<kd::seq::SA_TRACK*, kd::seq::kDeliveredListSize> deliveredTracks_{};
  uint32_t deliveredCount_ = 0;
  bool deliveredOverflow_ = false;

  kd::seq::SequencerClock clock_;
  TZN_PresetsLinks links_;

  // Registered last, so that it goes first.
  std::optional<kd::ModuleEventSubscription> moduleEvents_;
};
