#include "support/midi/jack_midi_gear.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/sound/jack_clients.h"
#include "platform/sound/port_buffers.h"
#include "platform/sound/server_callback.h"
#include "support/platform/slowdown.h"

// libjack's ring buffer, which the MIDI layer's JACK input passes messages through, is lock-free
// with its own memory barriers in a library that the thread sanitizer does not see into.
extern "C" const char* __tsan_default_suppressions() {
  return "race:jack_ringbuffer_read\nrace:jack_ringbuffer_peek\nrace:jack_ringbuffer_write\n"
         "race:jack_ringbuffer_read_advance\nrace:jack_ringbuffer_write_space\nrace:jack_ringbuffer_read_"
         "space\n";
}

namespace kd::test {

namespace {

// Holds the calling process callback until `clock`, the server's, which runs on meanwhile, is `frames`
// past `from`, and `also` holds: at most a second. The clock that the server estimates from its wake-ups can
// stand a little behind the frame its cycle began at, so the two are compared as signed.
using ServerClock = jack_nframes_t (*)(const jack_client_t*);
template <typename Condition>
void Hold(jack_client_t* client, ServerClock clock, jack_nframes_t from, jack_nframes_t frames,
          Condition also) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  const auto past = [&] {
    return static_cast<int32_t>(clock(client) - from) >= static_cast<int32_t>(frames);
  };
  while (!(past() && also()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
void Hold(jack_client_t* client, ServerClock clock, jack_nframes_t from, jack_nframes_t frames) {
  Hold(client, clock, from, frames, [] { return true; });
}

}  // namespace

bool JackMidiGear::Open() {
  Close();
  // A loaded server answers late or turns a client away while it is busy with another: one that is not
  // reachable yet is waited for, and one that was reached but refused the client or its activation is asked
  // again, a bounded number of times.
  constexpr int kTries = 5;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20 * kSlowdown);
  for (int tries = 0; tries < kTries;) {
    jack_status_t status{};
    client_ = jack_client_open("gear", JackNoStartServer, &status);
    if (!client_) {
      const bool reached = (status & JackServerFailed) == 0;
      if (reached) ++tries;
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(reached ? 100 : 20));
      continue;
    }
    if (Activate()) return true;
    Close();
    ++tries;
    std::fprintf(stderr, "the gear's client was not activated, try %d of %d\n", tries, kTries);
  }
  std::fprintf(stderr, "the gear's client did not open\n");
  return false;
}

bool JackMidiGear::Activate() {
  out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!out_ || !in_) return false;
  jack_set_process_callback(client_, &JackMidiGear::Process, this);
  jack_set_xrun_callback(
      client_,
      [](void* self) {
        sound::ServerCallback(
            [self] { static_cast<JackMidiGear*>(self)->xruns_.fetch_add(1, std::memory_order_acq_rel); });
        return 0;
      },
      this);
  return jack_activate(client_) == 0;
}

void JackMidiGear::Close() {
  if (!client_) return;
  sound::CloseClient(client_);
  client_ = nullptr;
  out_ = in_ = nullptr;
}

void JackMidiGear::Send(std::vector<std::vector<uint8_t>> messages) {
  std::lock_guard lock(mutex_);
  pending_.fetch_add(messages.size(), std::memory_order_release);
  for (auto& m : messages) outgoing_.push_back(std::move(m));
}

void JackMidiGear::SendHeld(std::vector<std::vector<std::vector<uint8_t>>> cycles, int hold_periods,
                            bool tear_last, int late_periods) {
  std::lock_guard lock(mutex_);
  for (const auto& cycle : cycles) pending_.fetch_add(cycle.size(), std::memory_order_release);
  holdPeriods_ = hold_periods;
  for (auto& cycle : cycles) held_.push_back({std::move(cycle), tear_last, late_periods});
}

void JackMidiGear::SendSplit(std::vector<std::vector<uint8_t>> first, std::vector<std::vector<uint8_t>> rest,
                             int hold_periods, int late_periods) {
  std::lock_guard lock(mutex_);
  pending_.fetch_add(first.size() + rest.size(), std::memory_order_release);
  holdPeriods_ = hold_periods;
  held_.push_back({std::move(first), false, late_periods, std::move(rest)});
}

std::vector<std::vector<uint8_t>> JackMidiGear::Received() {
  std::vector<std::vector<uint8_t>> messages;
  const size_t count = receivedCount_.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i)
    messages.emplace_back(received_[i].bytes.begin(), received_[i].bytes.begin() + received_[i].size);
  return messages;
}

std::vector<JackMidiGear::Timed> JackMidiGear::ReceivedAt() {
  std::vector<Timed> messages;
  const size_t count = receivedCount_.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i) {
    const Record& r = received_[i];
    messages.push_back({std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + r.size), r.frame});
  }
  return messages;
}

void JackMidiGear::StartClock(double period, std::vector<uint8_t> first) {
  std::lock_guard lock(mutex_);
  clockPeriod_ = period;
  timecode_ = false;
  clockFirst_ = std::move(first);
  clockStarting_ = true;
  clockStopping_ = false;
  ticking_.store(true, std::memory_order_release);
}

void JackMidiGear::StartTimecode(double period, uint32_t frames, std::vector<uint8_t> first) {
  std::lock_guard lock(mutex_);
  clockPeriod_ = period;
  timecode_ = true;
  timecodeFrames_ = frames;
  quarter_ = 0;
  clockFirst_ = std::move(first);
  clockStarting_ = true;
  clockStopping_ = false;
  ticking_.store(true, std::memory_order_release);
}

void JackMidiGear::StopClock(std::vector<uint8_t> last) {
  std::lock_guard lock(mutex_);
  clockLast_ = std::move(last);
  clockStopping_ = true;
}

jack_nframes_t JackMidiGear::RunClock(void* out, jack_nframes_t cycle, jack_nframes_t frames) {
  jack_nframes_t last = 0;
  if (!ticking_.load(std::memory_order_relaxed)) return last;
  if (clockStarting_) {
    clockStarting_ = false;
    nextTick_ = cycle;
    if (!clockFirst_.empty()) jack_midi_event_write(out, 0, clockFirst_.data(), clockFirst_.size());
  }
  // A tick that a busy lock held back leaves at the start of the next cycle.
  for (double d = nextTick_ - cycle; d < frames; d = nextTick_ - cycle) {
    const jack_nframes_t at = d > 0.0 ? static_cast<jack_nframes_t>(d) : 0;
    if (clockStopping_) {
      if (!clockLast_.empty() && jack_midi_event_write(out, at, clockLast_.data(), clockLast_.size()) == 0)
        last = at;
      clockStopping_ = false;
      ticking_.store(false, std::memory_order_release);
      return last;
    }
    uint8_t tick[2] = {0xF8, 0};
    if (timecode_) {
      // The pieces of the frame at which the group's first one left, the low nibble first.
      const uint32_t piece = quarter_ % 8;
      const uint32_t frame = timecodeFrames_ + quarter_ / 8 * 2;
      const uint32_t fields[4] = {frame % 30, frame / 30 % 60, frame / 1800 % 60, frame / 108000 % 24};
      uint32_t value = fields[piece / 2];
      value = piece % 2 == 0 ? value & 0x0F : value >> 4;
      if (piece == 7) value |= 0x3 << 1;  // 30 frames a second
      tick[0] = 0xF1;
      tick[1] = static_cast<uint8_t>(piece << 4 | value);
    }
    if (jack_midi_event_write(out, at, tick, timecode_ ? 2 : 1) == 0) {
      last = at;
      ++quarter_;
      const size_t count = tickCount_.load(std::memory_order_relaxed);
      if (count < ticks_.size()) {
        ticks_[count] = cycle + at;
        tickCount_.store(count + 1, std::memory_order_release);
      }
    }
    nextTick_ += clockPeriod_;
  }
  return last;
}

std::vector<jack_nframes_t> JackMidiGear::Ticks() const {
  const size_t count = tickCount_.load(std::memory_order_acquire);
  return {ticks_.begin(), ticks_.begin() + static_cast<std::ptrdiff_t>(count)};
}

size_t JackMidiGear::ReceivedCount() { return receivedCount_.load(std::memory_order_acquire); }

bool JackMidiGear::RunHeld(jack_nframes_t cycle, jack_nframes_t frames) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock || !outgoing_.empty() || held_.empty()) return false;
  const HeldCycle held = std::move(held_.front());
  held_.pop_front();
  const std::vector<std::vector<uint8_t>>& group = held.messages;
  const jack_nframes_t hold = static_cast<jack_nframes_t>(holdPeriods_) * frames;
  lock.unlock();
  // Until the server has begun as many cycles: a server that runs behind the clock catches up on the
  // clock's time at once.
  holding_.store(true, std::memory_order_release);
  Hold(client_, &jack_last_frame_time, cycle, hold);
  holding_.store(false, std::memory_order_release);
  void* out = jack_port_get_buffer(out_, frames);
  sound::TakePortBuffer(out);
  jack_midi_clear_buffer(out);
  for (size_t i = 0; i < group.size(); ++i) {
    const auto& m = group[i];
    if (held.tear && i + 1 == group.size()) {
      tornPlace_ = jack_midi_event_reserve(out, 0, m.size());
      tornBytes_ = m;
      tornLate_ = held.late;
    } else {
      jack_midi_event_write(out, 0, m.data(), m.size());
    }
  }
  pending_.fetch_sub(group.size(), std::memory_order_release);
  sound::HandOverPortBuffer(out);
  if (!held.rest.empty()) {
    rest_ = held.rest;
    tornLate_ = held.late;
    adding_ = true;
  }
  // The call that the server queued meanwhile comes in the cycle reached, and must not rewrite the buffer.
  ranCycle_ = jack_last_frame_time(client_);
  heldLast_ = true;
  return true;
}

// The client library stops the process thread by cancelling it where it stands when the client is
// deactivated: a cycle that is still running is let finish first, so that the lock, the counts and the
// sanitizer's own state it holds are never left half done.
int JackMidiGear::Process(jack_nframes_t frames, void* context) {
  return sound::ServerCallback([&] { return RunCycle(frames, context); });
}

int JackMidiGear::RunCycle(jack_nframes_t frames, void* context) {
  auto& self = *static_cast<JackMidiGear*>(context);
  // A second call in one cycle would rewrite what a reader may be reading, and record the input twice.
  const jack_nframes_t cycle = jack_last_frame_time(self.client_);
  // A message that the held call tore is written by the next call, a moment after it comes, in whichever
  // cycle; the buffer then stays as it is until the cycle after that one has run.
  if (self.tornPlace_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    void* out = jack_port_get_buffer(self.out_, frames);
    sound::TakePortBuffer(out);
    std::copy(self.tornBytes_.begin(), self.tornBytes_.end(), self.tornPlace_);
    sound::HandOverPortBuffer(out);
    self.tornPlace_ = nullptr;
    self.heldLast_ = false;
    if (self.tornLate_ > 0)
      Hold(self.client_, &jack_last_frame_time, cycle, static_cast<jack_nframes_t>(self.tornLate_) * frames);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    self.keeping_ = true;
    self.keptUntil_ = jack_last_frame_time(self.client_) + frames;
    return 0;
  }
  if (self.adding_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Hold(self.client_, &jack_last_frame_time, cycle, static_cast<jack_nframes_t>(self.tornLate_) * frames);
    void* out = jack_port_get_buffer(self.out_, frames);
    sound::TakePortBuffer(out);
    for (const auto& m : self.rest_) jack_midi_event_write(out, 0, m.data(), m.size());
    sound::HandOverPortBuffer(out);
    self.pending_.fetch_sub(self.rest_.size(), std::memory_order_release);
    self.rest_.clear();
    self.adding_ = false;
    self.heldLast_ = false;
    self.keeping_ = true;
    self.keptUntil_ = jack_last_frame_time(self.client_) + frames;
    return 0;
  }
  if (self.keeping_) {
    if (static_cast<int32_t>(cycle - self.keptUntil_) <= 0) return 0;
    self.keeping_ = false;
  }
  if (self.ran_ && cycle == self.ranCycle_) {
    if (self.heldLast_) {
      self.heldLast_ = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  self.heldLast_ = false;
  self.ran_ = true;
  self.ranCycle_ = cycle;
  if (self.RunHeld(cycle, frames)) return 0;
  void* out = jack_port_get_buffer(self.out_, frames);
  void* in = jack_port_get_buffer(self.in_, frames);
  // The buffers come from the server; the program's own clients hand theirs over the same way.
  sound::TakePortBuffer(out);
  sound::TakePortBuffer(in);
  jack_midi_clear_buffer(out);
  uint32_t count = jack_midi_get_event_count(in);
  if (count > 0 && self.missNext_.exchange(false, std::memory_order_acq_rel)) {
    // Lost only with an overrun that the server tells, as it tells every client: held until then.
    count = 0;
    const uint64_t xruns = self.xruns_.load(std::memory_order_acquire);
    Hold(self.client_, &jack_frame_time, cycle, 3 * frames,
         [&] { return self.xruns_.load(std::memory_order_acquire) != xruns; });
  }
  size_t stored = self.receivedCount_.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < count && stored < kRecordSize; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, in, i) != 0) continue;
    Record& record = self.received_[stored++];
    record.frame = cycle + event.time;
    record.size = static_cast<uint8_t>(std::min<size_t>(event.size, record.bytes.size()));
    std::copy_n(event.buffer, record.size, record.bytes.begin());
  }
  self.receivedCount_.store(stored, std::memory_order_release);
  sound::HandOverPortBuffer(in);
  std::unique_lock lock(self.mutex_, std::try_to_lock);
  if (!lock) {
    sound::HandOverPortBuffer(out);
    return 0;
  }
  // The clock's messages keep their frames; what the test queued follows them, one per frame from the
  // last of them on, since a buffer takes its events in the order of their frames and refuses one that
  // comes earlier than the one before. A cycle's buffer holds a limited number of bytes: what does not fit
  // waits for the next cycle, and only a message too large for an empty buffer is dropped.
  jack_nframes_t frame = self.RunClock(out, cycle, frames);
  size_t sent = 0;
  for (; sent < self.outgoing_.size() && frame < frames; ++sent, ++frame) {
    const auto& m = self.outgoing_[sent];
    const bool empty = jack_midi_get_event_count(out) == 0;
    if (jack_midi_event_write(out, frame, m.data(), m.size()) != 0) {
      if (!empty) break;
      self.dropped_.fetch_add(1, std::memory_order_release);
    }
  }
  self.outgoing_.erase(self.outgoing_.begin(), self.outgoing_.begin() + static_cast<std::ptrdiff_t>(sent));
  self.pending_.fetch_sub(sent, std::memory_order_release);
  sound::HandOverPortBuffer(out);
  return 0;
}

}  // namespace kd::test
