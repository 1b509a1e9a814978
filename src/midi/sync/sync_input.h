// Synchro and transport input: the document's master clock follows an external source.
//
// The synchro input takes MIDI clock ticks or MIDI timecode quarter frames and steers the master clock's
// tempo (MIDI clock) or its rate through "Clock Bias" (MTC), and with MTC its position. The transport input
// takes start, stop, continue, reset and locate commands from the space bar, the first MIDI note, the
// standard MIDI real-time messages, MIDI Machine Control or MIDI Show Control. Synchro and transport output
// exist only as switches: nothing is sent.
//
// The message entry points turn what arrives into events on the meta sequencer's "Sync-In Transport" and
// "Sync-In Sink" ports, into posts to the master clock's ports and into a pending locate; once a block,
// before the clocks run, `ProcessSyncRing` turns those into actions on the master clock.
//
// Threads: the switches, the queries and `HandleTransportKey` run on the GUI thread; the message entry
// points on the MIDI input threads, where they only post to ports and write the pending locate (its fields
// first, its flag last); `ProcessSyncRing` on the engine thread, which allocates nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "base/audio_token.h"
#include "base/requests.h"
#include "dsp/timecode/timecode.h"
#include "midi/engine/midi_brain.h"
#include "midi/meta_sequencer.h"

class TMod_CLOCK;
class TMod_CPORT;
class TZN_MetaSequencer;

// Protocols of "SYNC-ClockInProtocol".
enum SyncProtocol : uint32_t {
  SYNC_NONE = 0,
  SYNC_MIDI_CLOCK = 1,
  SYNC_MTC = 2,
  SYNC_MIDI_TICK = 3,  // status 0xF9; reached only through an edited configuration
};

// Protocols of "SYNC-ControlInProtocol".
enum ControlProtocol : uint32_t {
  CONTROL_NONE = 0,
  CONTROL_SPACE_BAR = 1,
  CONTROL_FIRST_NOTE = 2,
  CONTROL_STANDARD_MIDI = 3,
  CONTROL_MMC = 4,
  CONTROL_MSC = 5,
};

// Values of "Sync-In Transport". Start is only ever seen on that port: the clock's value 3 is play backward.
enum SyncTransport : uint32_t {
  SYNC_STOP = 0,
  SYNC_CONTINUE = 1,
  SYNC_RESET = 2,
  SYNC_START = 3,
};

// The six parameters of a convergence scheme: the capacities of the rate and phase histories, the messages
// between two rate estimations and between two phase corrections, and the two smoothing factors.
struct SYNC_SCHEME {
  uint32_t n, w, a, b;
  double k1, k2;
};
// The scheme of a protocol (1 or 2) and a scheme number (0-4); null for any other pair.
const SYNC_SCHEME* FindSyncScheme(uint32_t protocol, uint32_t scheme);

// A key event of the space bar, as the main window's keyboard hook reports it.
struct TRANSPORT_KEY {
  bool repeat = false;  // the key was down already
  bool released = false;
  bool alt = false, ctrl = false, shift = false;
  uint32_t key = 0x20;
};

class TZN_SyncInput final : public MidiSyncReceiver {
 public:
  static constexpr uint32_t kHistoryCapacity = 1440;
  static constexpr uint32_t kTapCount = 16;
  static constexpr double kSilenceLimitMs = 300.0;
  static constexpr double kTapSeriesGap = 14.0;        // seconds
  static constexpr uint32_t kSpaceBarMemoryMs = 1000;  // presses closer than this toggle the remembered state

  // `milliseconds` is the tick count the space bar is timed with.
  TZN_SyncInput(const kd::CoreCallback& core, TZN_MetaSequencer& meta,
                std::function<uint32_t()> milliseconds = {});
  TZN_SyncInput(const TZN_SyncInput&) = delete;
  TZN_SyncInput& operator=(const TZN_SyncInput&) = delete;

  // The switches, GUI thread; each answers 0.
  int EnableControlInput();
  int DisableControlInput();
  int EnableSynchroInput();
  int DisableSynchroInput();
  int EnableControlOutput() { return SetFlag(controlOutputOn_, true); }
  int DisableControlOutput() { return SetFlag(controlOutputOn_, false); }
  int EnableSynchroOutput() { return SetFlag(syncOutputOn_, true); }
  int DisableSynchroOutput() { return SetFlag(syncOutputOn_, false); }

  // The queries the main window asks before the switches.
  bool IsSynchroInputConfigured() const;
  bool IsControlInputConfigured() const;
  static bool SynchroInputUsesMIDI();
  static bool ControlInputUsesMIDI();
  static bool IsSynchroOutputConfigured() { return false; }
  static bool IsControlOutputConfigured() { return false; }
  static bool SynchroOutputUsesMIDI() { return false; }
  static bool ControlOutputUsesMIDI() { return false; }
  bool UsesMIDIClockIn() const { return midiClockIn_.load(std::memory_order_acquire); }
  bool UsesMTCIn() const { return mtcIn_.load(std::memory_order_acquire); }
  bool UsesMIDIControlIn() const { return midiTransport_.load(std::memory_order_acquire); }
  bool SynchroInputOn() const { return syncInputOn_.load(std::memory_order_acquire); }
  bool ControlInputOn() const { return controlInputOn_.load(std::memory_order_acquire); }
  bool SynchroOutputOn() const { return syncOutputOn_.load(std::memory_order_acquire); }
  bool ControlOutputOn() const { return controlOutputOn_.load(std::memory_order_acquire); }
  uint32_t SynchroProtocol() const { return syncProtocol_.load(std::memory_order_acquire); }
  uint32_t ControlProtocol() const { return controlProtocol_.load(std::memory_order_acquire); }
  const SYNC_SCHEME& Scheme() const { return scheme_; }

  // MIDI input threads.
  void ProcessSyncMessage(uint32_t device, uint32_t message, StreamPosition stamp) override;
  void ProcessFirstNote(uint32_t device, uint32_t message, StreamPosition stamp) override;
  void ProcessControlSysex(uint32_t device, std::span<const uint8_t> data, StreamPosition stamp) override;
  // GUI thread: every event of the space bar, before the keyboard mapper sees it.
  void HandleTransportKey(const TRANSPORT_KEY& key);

  // Engine thread, before the clocks run. 0.
  int ProcessSyncRing(const AUDIO_TOKEN& token);

  // Without a document (construction and the workspace's deletion), GUI thread.
  void ResetSyncState();
  // The tempo-tap history starts again (when the patch disconnects).
  void ClearTaps();
  // The switches for the meta sequencer's status dump.
  META_SYNC_STATUS Status() const;

  // For the status dump and the tests.
  int64_t TickCounter() const { return tickCounter_; }
  bool LocatePending() const { return locatePending_.load(std::memory_order_acquire); }
  double LastFullTimecode() const { return lastFullTimecode_; }
  bool TimecodeValid() const { return timecodeValid_; }

 private:
  struct History {
    std::array<double, kHistoryCapacity> values{};
    uint32_t count = 0, index = 0;
    void Clear() { count = index = 0; }
    void Write(double value, uint32_t capacity);
    double TrimmedMean(uint32_t capacity) const;
  };
  static constexpr uint32_t kNoFrame = 0xFFFFFFFF;

  static int SetFlag(std::atomic<bool>& flag, bool on) {
    flag.store(on, std::memory_order_release);
    return 0;
  }
  TMod_CLOCK* MasterClock() const;
  TMod_CPORT& Port(uint32_t slot) const;
  bool Connected() const;
  static bool SourceAccepted(uint32_t configured, uint32_t device) {
    return configured == ZN_NONE || configured == device;
  }
  double TimecodeRate() const;
  // MIDI input thread: a locate for the next blocks, at `stamp`.
  void SetPendingLocate(const CLOCK_LOCATION& command, StreamPosition stamp);
  void SetTimecodeLocate(double milliseconds, StreamPosition stamp);
  void ProcessTransportSysex(std::span<const uint8_t> data, StreamPosition stamp);

  // The steps of the ring, engine thread.
  void ApplyOffsetChange(TMod_CLOCK& clock, uint32_t rate);
  void ApplySyncToPush(TMod_CLOCK& clock, const AUDIO_TOKEN& token);
  void ApplyTempoTaps(TMod_CLOCK& clock, const AUDIO_TOKEN& token);
  void ProcessTap(TMod_CLOCK& clock, StreamPosition t, uint32_t rate);
  void WalkEvents(TMod_CLOCK& clock, const AUDIO_TOKEN& token);
  void HandleTransport(TMod_CLOCK& clock, const AUDIO_TOKEN& token, CPORT_EVENT& event);
  void HandleLocate(TMod_CLOCK& clock, uint32_t frame);
  // Engine thread: copies the pending locate into takenLocate_; false when there is none or it is being
  // written.
  bool TakeLocate();
  void HandleSynchro(TMod_CLOCK& clock, const AUDIO_TOKEN& token, uint32_t value, uint32_t frame);
  void Estimate(TMod_CLOCK& clock, StreamPosition at);
  void ResetTimecode();
  bool Chase() const { return UsesMIDIControlIn() && (UsesMIDIClockIn() || UsesMTCIn()); }
  bool Follow() const { return !UsesMIDIControlIn() && (UsesMIDIClockIn() || UsesMTCIn()); }
  uint32_t SyncTransport() const;
  void SetSyncTransport(uint32_t value);

  const kd::CoreCallback& core_;
  TZN_MetaSequencer& meta_;
  std::function<uint32_t()> milliseconds_;

  std::atomic<bool> syncInputOn_{false}, syncOutputOn_{false}, controlInputOn_{false},
      controlOutputOn_{false};
  std::atomic<uint32_t> syncProtocol_{0}, controlProtocol_{0};
  std::atomic<bool> midiClockIn_{false}, mtcIn_{false}, midiTransport_{false};
  float nominalTempo_ = 120.0f;

  // The pending locate, written by the MIDI input threads and the GUI thread under the guard, which they
  // wait for; the engine thread only tries it and, finding it taken, looks again at the next block.
  struct PendingLocate {
    CLOCK_LOCATION command;
    StreamPosition stamp = -1;
    uint64_t serial = 0;  // counts the locates set, so that the engine clears only the one it applied
  };
  // Writes under the guard.
  template <typename F>
  void WithLocate(F&& write);
  std::atomic_flag locateGuard_;
  PendingLocate pendingLocate_;
  std::atomic<bool> locatePending_{false};
  PendingLocate takenLocate_;  // engine thread: the copy being walked

  // Engine thread.
  int64_t tickCounter_ = -1;
  std::atomic<uint32_t> awaitedStart_{kNoFrame};  // also cleared by the GUI thread
  StreamPosition lastSyncPosition_ = 0;
  std::array<uint8_t, 8> pieces_{};
  uint32_t pieceCount_ = 0;
  double lastFullTimecode_ = 0.0;
  bool timecodeValid_ = false;
  History phase_, rate_;
  SYNC_SCHEME scheme_{0, 0, 1, 1, 1.0, 1.0};
  uint32_t rateCountdown_ = 1, phaseCountdown_ = 1;
  bool phaseCaptured_ = false;
  double initialPhaseDifference_ = 0.0;
  std::array<StreamPosition, kTapCount> taps_{};
  uint32_t tapIndex_ = 0, tapsInSeries_ = 0;

  // GUI thread.
  std::atomic<bool> restartQueued_{false};  // Ctrl+Space: taken by the engine thread at the next block
  uint32_t lastSpacePress_ = 0;
  bool rememberedTransport_ = false;
};
