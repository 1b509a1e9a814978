// External MIDI gear on a private jackd: a JACK client "gear" with a MIDI output "out", which sends what the
// test queues, and a MIDI input "in", which records every message it receives. Written on libjack directly,
// so that the program's own MIDI layer is tested against an independent peer.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kd::test {

class JackMidiGear {
 public:
  JackMidiGear() = default;
  ~JackMidiGear() { Close(); }
  JackMidiGear(const JackMidiGear&) = delete;
  JackMidiGear& operator=(const JackMidiGear&) = delete;

  // Waits for the server, and asks again while a busy server turns the client away.
  bool Open();
  void Close();
  // The name the server gave the client: a second gear opened beside the first is not "gear".
  std::string Name() const { return client_ ? jack_get_client_name(client_) : std::string(); }

  // Queued messages leave in order, one per frame, from the next cycle on, after the clock's messages of
  // the cycle: as many as a cycle's buffer holds go in each cycle, and one too large for an empty buffer is
  // dropped.
  void Send(std::vector<std::vector<uint8_t>> messages);
  // JACK connects asynchronously: what is sent before the connection is in place is lost.
  bool OutConnected() const { return jack_port_connected(out_) > 0; }
  bool InConnected() const { return jack_port_connected(in_) > 0; }
  bool Sent() const { return pending_.load(std::memory_order_acquire) == 0; }
  // The queued messages that never left, each too large for an empty buffer.
  size_t Dropped() const { return dropped_.load(std::memory_order_acquire); }
  // Once what Send queued has left, each group of messages leaves at frame 0 of a cycle of its own that the
  // gear holds, before it touches its buffers, for `hold_periods` of the server's periods, as a source that
  // falls behind does (the input records nothing of it). Its reader is woken only when the cycle returns.
  // The call that the server's cycles queued for the gear meanwhile comes at once, in the cycle reached: it
  // rewrites nothing, but waits a moment before it returns, so that the reader, woken by the held cycle,
  // has read the buffer when this return wakes it again, to the very same buffer.
  // With `tear_last`, each cycle's last message takes its place in the buffer in the held call, which
  // leaves its bytes what that place held before, and the next call writes them, a moment after it comes:
  // a source held up between the two, as its reader may find it. The buffer then stays as it is for a
  // cycle, as a source's that is behind. With `late_periods` as well, the call that writes the torn bytes
  // then holds on for as many periods before it returns, so that the reader's wake-up to the finished
  // buffer comes that late.
  void SendHeld(std::vector<std::vector<std::vector<uint8_t>>> cycles, int hold_periods,
                bool tear_last = false, int late_periods = 0);
  // A source held up in the middle of writing a cycle: `first` leaves at frame 0 of a held cycle, as above,
  // and the reader is woken to it; the next call holds on for `late_periods` of the server's periods, then
  // adds `rest` to the same buffer and returns, so that the reader's wake-up to the whole cycle comes that
  // late. The buffer then stays as it is for a cycle.
  void SendSplit(std::vector<std::vector<uint8_t>> first, std::vector<std::vector<uint8_t>> rest,
                 int hold_periods, int late_periods);
  // A held cycle is holding the gear's process thread.
  bool Holding() const { return holding_.load(std::memory_order_acquire); }
  // The next cycle that brings messages is lost, as one that the server overran: the gear records nothing
  // of it and runs past the cycle's end, until the server has told of the overrun.
  void MissNextInput() { missNext_.store(true, std::memory_order_release); }
  std::vector<std::vector<uint8_t>> Received();
  size_t ReceivedCount();
  // What came in with the server's frame at which each message came.
  struct Timed {
    std::vector<uint8_t> bytes;
    jack_nframes_t frame;
  };
  std::vector<Timed> ReceivedAt();
  // A MIDI clock: a timing clock message every `period` frames from the next cycle on, `first` (a start or
  // a continue, say) ahead of the first one in the same frame; `StopClock` ends the ticks, `last` (a stop)
  // in the frame where the next tick would have come.
  void StartClock(double period, std::vector<uint8_t> first);
  void StopClock(std::vector<uint8_t> last);
  // MIDI time code instead of the timing clock: quarter frames of a 30-frame code that starts at
  // `frames` (counted from 00:00:00:00, a multiple of two), four to a frame, one every `period` frames of
  // the server; each group of eight carries the frame at which its first piece leaves. `StopClock` ends it.
  void StartTimecode(double period, uint32_t frames, std::vector<uint8_t> first);
  bool Ticking() const { return ticking_.load(std::memory_order_acquire); }
  // The server's frames of the timing clock messages sent so far.
  std::vector<jack_nframes_t> Ticks() const;
  jack_nframes_t SampleRate() const { return jack_get_sample_rate(client_); }
  // The overruns the server has told since the gear opened: a cycle of any client that overran may have
  // lost what it carried.
  uint64_t Xruns() const { return xruns_.load(std::memory_order_acquire); }
  // The server's clock, in frames: it runs on whether or not clients keep up.
  jack_nframes_t FrameTime() const { return jack_frame_time(client_); }

 private:
  // The ports and callbacks of an opened client, and its activation.
  bool Activate();
  static int Process(jack_nframes_t frames, void* self);
  static int RunCycle(jack_nframes_t frames, void* self);
  // Runs a held cycle when one is due; false when none is.
  bool RunHeld(jack_nframes_t cycle, jack_nframes_t frames);

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  std::mutex mutex_;  // the test's queue; the process callback only tries it
  // Taken from the front a cycle's worth at a time: a queue of thousands moved up every cycle made the gear
  // itself fall behind the server under the sanitizers.
  std::deque<std::vector<uint8_t>> outgoing_;
  struct HeldCycle {
    std::vector<std::vector<uint8_t>> messages;
    bool tear = false;
    int late = 0;
    std::vector<std::vector<uint8_t>> rest;  // added by the next call
  };
  std::deque<HeldCycle> held_;
  int holdPeriods_ = 0;
  // What came in, written by the process callback alone and published by the count: nothing is lost to a
  // busy lock.
  static constexpr size_t kRecordSize = 8192;
  struct Record {
    std::array<uint8_t, 3> bytes{};
    uint8_t size = 0;
    jack_nframes_t frame = 0;
  };
  std::array<Record, kRecordSize> received_;
  std::atomic<size_t> receivedCount_{0};
  std::atomic<size_t> pending_{0};
  std::atomic<size_t> dropped_{0};
  std::atomic<bool> missNext_{false};
  std::atomic<uint64_t> xruns_{0};
  std::atomic<bool> holding_{false};
  // The clock's next tick, in the server's frames with their fraction, and the messages that go with the
  // first tick and after the last; taken under the test's lock.
  // Returns the frame of the last message it wrote in this cycle, 0 when none.
  jack_nframes_t RunClock(void* out, jack_nframes_t cycle, jack_nframes_t frames);
  std::atomic<bool> ticking_{false};
  bool clockStarting_ = false, clockStopping_ = false;
  double clockPeriod_ = 0.0, nextTick_ = 0.0;
  bool timecode_ = false;  // quarter frames rather than timing clocks
  uint32_t timecodeFrames_ = 0, quarter_ = 0;
  std::vector<uint8_t> clockFirst_, clockLast_;
  std::array<jack_nframes_t, 65536> ticks_{};
  std::atomic<size_t> tickCount_{0};
  // The cycle the process callback last ran in: a late call's wake-up may come again in the same cycle.
  bool ran_ = false;
  jack_nframes_t ranCycle_ = 0;
  bool heldLast_ = false;  // the last call held on: a second call in its cycle waits before returning
  // The place of a torn message, and its bytes, that the next call writes; and the cycle until which the
  // buffer then stays as it is.
  uint8_t* tornPlace_ = nullptr;
  std::vector<uint8_t> tornBytes_;
  int tornLate_ = 0;
  std::vector<std::vector<uint8_t>> rest_;  // what the next call adds to a split cycle
  bool adding_ = false;
  bool keeping_ = false;
  jack_nframes_t keptUntil_ = 0;
};

}  // namespace kd::test
