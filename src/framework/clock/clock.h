// The musical clock of a document or of a module: transport, tempo, time signature, speed bias, the cycle
// switch with its two locators, and the position counted six ways. Once a block the meta sequencer hands it
// the events of its five ports and has it advance; the clock then offers the block's records, copies of its
// state at the block start and at every frame where something changed, so that readers know tempo,
// signature and position at every sample.
//
// Threads: construction, destruction, connection, power and the XML state run on the GUI thread while the
// patch does not run. `Process`, `Advance`, `Locate` and `ClearEvents` run on the audio thread, which
// allocates nothing: records come from a store filled at construction. `RequestLocate`, `SetCycleLocator`
// and `SetTimecode` may be called from the GUI thread at any time; they take effect at the next block start.
// `BlockStart` is for any other thread (the transport bar): a consistent copy of the last block's start.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/audio_token.h"
#include "base/requests.h"
#include "base/rt_queue.h"
#include "dsp/blocks/control_event.h"
#include "dsp/timecode/timecode.h"
#include "framework/control_port.h"
#include "framework/module.h"

class TiXmlElement;

// The state and change bits of `CLOCK_STATE::status`.
enum ClockStatus : uint32_t {
  CLK_RUNNING = 0x1,
  CLK_BACKWARD = 0x2,  // with CLK_RUNNING: playing backward
  CLK_CYCLE = 0x4,
  CLK_STATE_BITS = 0xFF,
  // Change flags, kept for the record in which the change happened.
  CLK_TRANSPORT_CHANGED = 0x100,
  CLK_TEMPO_CHANGED = 0x200,
  CLK_SIGNATURE_CHANGED = 0x400,
  CLK_LOCATED = 0x800,
  CLK_CYCLE_CHANGED = 0x1000,
  CLK_RATE_CHANGED = 0x2000,  // bias or sample rate
  CLK_TIMECODE_CHANGED = 0x4000,
  CLK_CHANGE_BITS = 0xFF00,
  CLK_RELOCATED_AGAIN = 0x40000000,  // report CLK_LOCATED again at the next block start
  CLK_KEEP_CHANGES = 0x80000000,     // changes made outside a block: keep them over the next block start
};

// The clock's ports, by index.
enum ClockPort : uint32_t {
  CLOCK_TRANSPORT = 0,
  CLOCK_TEMPO = 1,
  CLOCK_TIME_SIGNATURE = 2,
  CLOCK_CYCLE_ENABLE = 3,
  CLOCK_BIAS = 4,
};
inline constexpr uint32_t kClockPortCount = 5;

// Values of the "Transport" port.
enum ClockTransport : uint32_t {
  TRANSPORT_STOP = 0,
  TRANSPORT_PLAY = 1,
  TRANSPORT_RESET = 2,
  TRANSPORT_PLAY_BACKWARD = 3,
};

// Signatures are packed: numerator in the low 16 bits, denominator in the high 16 bits.
inline constexpr uint32_t PackSignature(uint32_t numerator, uint32_t denominator) {
  return (denominator << 16) | (numerator & 0xFFFF);
}
inline constexpr uint32_t SignatureNumerator(uint32_t signature) { return signature & 0xFFFF; }
inline constexpr uint32_t SignatureDenominator(uint32_t signature) { return signature >> 16; }
// A signature the clock can count in: a numerator of at least 1 and a power of two below.
bool IsValidSignature(uint32_t signature);

// The clock's running state; every record of a block is a complete copy of it. `positions[i]` counts in
// location mode i; the bar phase (mode 5) is the fraction of the current bar elapsed.
struct CLOCK_STATE {
  uint32_t recordOffset = 0;  // frame in the block where the record starts
  uint32_t status = 0;
  uint32_t timeSignature = PackSignature(4, 4);
  double sampleRate = 44100.0;
  double bias = 1.0;     // speed factor on elapsed frames
  double tempo = 120.0;  // quarter notes a minute
  std::array<CLOCK_POSITION, 6> positions{};
  CLOCK_LOCATION cycleStart, cycleEnd;
  const CLOCK_STATE* next = nullptr;  // the block's next record

  uint32_t Numerator() const { return SignatureNumerator(timeSignature); }
  uint32_t Denominator() const { return SignatureDenominator(timeSignature); }
  bool Running() const { return status & CLK_RUNNING; }
  bool Backward() const { return status & CLK_BACKWARD; }
};

// A change asked for between blocks.
struct CLOCK_REQUEST {
  enum Kind : uint8_t { kLocate, kCycleStart, kCycleEnd, kTimecode } kind = kLocate;
  CLOCK_LOCATION location;
  uint32_t format = 0;
  double offset_ms = 0.0;
};

class TMod_CLOCK final : public ModuleClock {
 public:
  // Builds the five ports, registering them with the host, and registers the clock itself.
  explicit TMod_CLOCK(const kd::CoreCallback& host);
  ~TMod_CLOCK() override;
  TMod_CLOCK(const TMod_CLOCK&) = delete;
  TMod_CLOCK& operator=(const TMod_CLOCK&) = delete;

  // Audio thread: one block of the token's frames, after the ports' events were delivered. 0.
  int Process(const AUDIO_TOKEN& token);
  // Moves the state on by `frames` frames from frame `from` of the block; answers the record to go on
  // with, which is a new one when a held signature took effect at a bar line on the way.
  CLOCK_STATE* Advance(uint32_t frames, CLOCK_STATE* record, uint32_t from);
  // Moves to the location now; with `repeat` the located bit is reported again at the next block start.
  void Locate(CLOCK_LOCATION location, bool repeat);
  // After the block: the block's records but the first are given back.
  void ClearEvents() noexcept;

  // GUI thread: adopts the document's format and keeps the position in time. 0.
  int Connect(const AUDIO_TOKEN& token);
  int Disconnect() { return 0; }
  void PowerOn() override;
  void PowerOff() override;

  // Any one thread at a time besides the audio thread; applied at the next block start, in call order.
  // False when too many requests wait already (the engine has not run a block for a long time).
  bool RequestLocate(const CLOCK_LOCATION& location);
  bool SetCycleLocator(uint32_t index, const CLOCK_LOCATION& location);
  bool SetTimecode(uint32_t format, double offset_ms);

  // "clock-state": reading posts transport, tempo, signature, cycle switch and bias to the ports, so the
  // next block applies them; the positions are set at once.
  int LoadXMLState(const TiXmlElement& element) override;
  void SaveXMLState(TiXmlElement& element) const override;
  static void SaveXMLState(const CLOCK_STATE& state, TiXmlElement& element);

  // The block's records (audio thread, during the block, and on the GUI thread while no engine runs).
  const CLOCK_STATE& Records() const { return records_.front(); }
  const CLOCK_STATE& State() const { return state_; }
  // Any thread: the state at the start of the last block processed (or as located or loaded since).
  CLOCK_STATE BlockStart() const;

  TMod_CPORT& Port(uint32_t index) const { return *ports_[index]; }
  const std::array<std::unique_ptr<TMod_CPORT>, kClockPortCount>& Ports() const { return ports_; }

  uint32_t clockId = ZN_NONE;         // the clock's id in clock links
  uint32_t leaderClockId = ZN_NONE;   // the clock this one follows
  uint32_t processingSlot = ZN_NONE;  // kept by the meta sequencer

  // Records a block can hold; a block with more change points merges the rest into its last record.
  static constexpr uint32_t kRecordCapacity = 256;

 private:
  void ResetState();
  void RefreshTimecode();
  void ApplyRequest(const CLOCK_REQUEST& request);
  void ApplyEvent(uint32_t port, ControlValue value);
  // The next record of the block, linked after `record`; `record` itself when the store is used up.
  CLOCK_STATE* NextRecord(CLOCK_STATE* record, uint32_t offset);
  void Publish() noexcept;
  void SetPositionsFromSamples(double samples);

  const kd::CoreCallback& host_;
  CLOCK_STATE state_;
  std::array<std::unique_ptr<TMod_CPORT>, kClockPortCount> ports_;
  std::array<const CPORT_EVENT*, kClockPortCount> cursors_{};
  double timecodeOffset_ = 0.0;  // linear milliseconds shown as timecode at position zero
  // A signature that waits for the next bar line (audio thread).
  bool signaturePending_ = false;
  uint32_t pendingSignature_ = 0;

  kd::rt::SpscQueue<CLOCK_REQUEST, 64> requests_;
  std::vector<CLOCK_STATE> records_;  // records_[0] is the block start; the rest are used in order
  uint32_t recordsUsed_ = 1;

  // `BlockStart`'s copy behind a sequence lock, as words so that readers never race the writer.
  static constexpr size_t kStateWords = (sizeof(CLOCK_STATE) + 7) / 8;
  std::atomic<uint32_t> sequence_{0};
  std::array<std::atomic<uint64_t>, kStateWords> published_{};
};
static_assert(std::is_trivially_copyable_v<CLOCK_STATE>);
