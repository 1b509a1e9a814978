#include "support/midi/jack_midi_gear.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/sound/port_buffers.h"

// libjack's ring buffer, which the MIDI layer's JACK input passes messages through, is lock-free
// with its own memory barriers in a library that the thread sanitizer does not see into.
extern "C" const char* __tsan_default_suppressions() {
  return "race:jack_ringbuffer_read\nrace:jack_ringbuffer_peek\nrace:jack_ringbuffer_write\n"
         "race:jack_ringbuffer_read_advance\nrace:jack_ringbuffer_write_space\nrace:jack_ringbuffer_read_"
         "space\n";
}

namespace kd::test {

bool JackMidiGear::Open() {
  jack_status_t status;
  client_ = jack_client_open("gear", JackNoStartServer, &status);
  if (!client_) return false;
  out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client_, &JackMidiGear::Process, this);
  return out_ && in_ && jack_activate(client_) == 0;
}

void JackMidiGear::Close() {
  if (!client_) return;
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
}

void JackMidiGear::Send(std::vector<std::vector<uint8_t>> messages) {
  std::lock_guard lock(mutex_);
  pending_.fetch_add(messages.size(), std::memory_order_release);
  for (auto& m : messages) outgoing_.push_back(std::move(m));
}

std::vector<std::vector<uint8_t>> JackMidiGear::Received() {
  std::vector<std::vector<uint8_t>> messages;
  const size_t count = receivedCount_.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i)
    messages.emplace_back(received_[i].bytes.begin(), received_[i].bytes.begin() + received_[i].size);
  return messages;
}

size_t JackMidiGear::ReceivedCount() { return receivedCount_.load(std::memory_order_acquire); }

int JackMidiGear::Process(jack_nframes_t frames, void* context) {
  auto& self = *static_cast<JackMidiGear*>(context);
  // A second call in one cycle would rewrite what a reader may be reading, and record the input twice.
  const jack_nframes_t cycle = jack_last_frame_time(self.client_);
  if (self.ran_ && cycle == self.ranCycle_) return 0;
  self.ran_ = true;
  self.ranCycle_ = cycle;
  void* out = jack_port_get_buffer(self.out_, frames);
  void* in = jack_port_get_buffer(self.in_, frames);
  // The buffers come from the server; the program's own clients hand theirs over the same way.
  sound::TakePortBuffer(out);
  sound::TakePortBuffer(in);
  jack_midi_clear_buffer(out);
  uint32_t count = jack_midi_get_event_count(in);
  if (count > 0 && self.missNext_.exchange(false, std::memory_order_acq_rel)) {
    count = 0;
    // Three periods on the server's clock, which runs on while the gear keeps its cycle.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (jack_frame_time(self.client_) - cycle < 3 * frames && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  size_t stored = self.receivedCount_.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < count && stored < kRecordSize; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, in, i) != 0) continue;
    Record& record = self.received_[stored++];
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
  // A cycle's buffer holds a limited number of bytes: what does not fit waits for the next cycle.
  jack_nframes_t frame = 0;
  size_t sent = 0;
  for (; sent < self.outgoing_.size() && frame < frames; ++sent, ++frame) {
    const auto& m = self.outgoing_[sent];
    if (jack_midi_event_write(out, frame, m.data(), m.size()) != 0 && frame > 0) break;
  }
  self.outgoing_.erase(self.outgoing_.begin(), self.outgoing_.begin() + static_cast<std::ptrdiff_t>(sent));
  self.pending_.fetch_sub(sent, std::memory_order_release);
  sound::HandOverPortBuffer(out);
  return 0;
}

}  // namespace kd::test
