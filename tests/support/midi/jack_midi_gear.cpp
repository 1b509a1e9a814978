#include "support/midi/jack_midi_gear.h"

#include <jack/midiport.h>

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
  std::lock_guard lock(mutex_);
  return received_;
}

size_t JackMidiGear::ReceivedCount() {
  std::lock_guard lock(mutex_);
  return received_.size();
}

int JackMidiGear::Process(jack_nframes_t frames, void* context) {
  auto& self = *static_cast<JackMidiGear*>(context);
  void* out = jack_port_get_buffer(self.out_, frames);
  jack_midi_clear_buffer(out);
  void* in = jack_port_get_buffer(self.in_, frames);
  std::unique_lock lock(self.mutex_, std::try_to_lock);
  if (!lock) return 0;
  const uint32_t count = jack_midi_get_event_count(in);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, in, i) == 0)
      self.received_.emplace_back(event.buffer, event.buffer + event.size);
  }
  jack_nframes_t frame = 0;
  size_t sent = 0;
  for (; sent < self.outgoing_.size() && frame < frames; ++sent, ++frame) {
    const auto& m = self.outgoing_[sent];
    jack_midi_event_write(out, frame, m.data(), m.size());
  }
  self.outgoing_.erase(self.outgoing_.begin(), self.outgoing_.begin() + static_cast<std::ptrdiff_t>(sent));
  self.pending_.fetch_sub(sent, std::memory_order_release);
  return 0;
}

}  // namespace kd::test
