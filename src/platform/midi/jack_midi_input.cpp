#include "platform/midi/jack_midi_input.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstring>

#include "platform/sound/port_buffers.h"

namespace kd::midi {

namespace {

// The bytes of a message split over events that a system exclusive gathers: one more than the longest the
// layer takes, so that a longer one is still seen as too long.
constexpr size_t kGatherBytes = kMaxSysexBytes + 1;

}  // namespace

MidiPortStatus JackMidiInput::Open(const std::string& client_name, const std::string& source,
                                   const std::string& port, Handler handler) {
  Close();
  jack_status_t status;
  client_ = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
  if (!client_) return MidiPortStatus::NoSystem;
  port_ = jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!port_) {
    Close();
    return MidiPortStatus::Failed;
  }
  bufferBytes_ = jack_port_type_get_buffer_size(client_, JACK_DEFAULT_MIDI_TYPE);
  staged_.assign(bufferBytes_, 0);
  events_.assign(bufferBytes_ / sizeof(Event) + 1, Event{});
  sysex_.clear();
  sysex_.reserve(kGatherBytes);
  gathering_ = read_ = overran_ = false;
  handler_ = std::move(handler);
  if (jack_set_process_callback(client_, &JackMidiInput::Process, this) != 0 || jack_activate(client_) != 0) {
    Close();
    return MidiPortStatus::Failed;
  }
  if (jack_connect(client_, source.c_str(), jack_port_name(port_)) != 0) {
    Close();
    return MidiPortStatus::Busy;
  }
  return MidiPortStatus::Ok;
}

void JackMidiInput::Close() {
  if (!client_) return;
  jack_deactivate(client_);  // no process call runs once this returns
  jack_client_close(client_);
  client_ = nullptr;
  port_ = nullptr;
  handler_ = nullptr;
}

bool JackMidiInput::Copy(void* buffer) {
  stagedEvents_ = 0;
  const uint8_t* const begin = static_cast<const uint8_t*>(buffer);
  const uint32_t count = jack_midi_get_event_count(buffer);
  size_t used = 0;
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) return false;
    if (event.size == 0) continue;
    // An event read while its writer rewrites the buffer may point anywhere: only bytes of the buffer are
    // taken (a short event's bytes lie in its header, within the buffer too).
    const uint8_t* const data = event.buffer;
    if (data < begin || data + event.size > begin + bufferBytes_) return false;
    if (used + event.size > staged_.size() || stagedEvents_ == events_.size()) return false;
    std::memcpy(staged_.data() + used, data, event.size);
    events_[stagedEvents_++] = {static_cast<uint32_t>(used), static_cast<uint32_t>(event.size)};
    used += event.size;
  }
  return true;
}

void JackMidiInput::Deliver(std::span<const uint8_t> event) {
  const uint8_t first = event.front();
  if (gathering_) {
    // Real-time bytes may come in the middle of a system exclusive message; another status ends it broken.
    if (first >= 0xF8 && event.size() == 1) {
      handler_(event);
      return;
    }
    if (first < 0x80 || first == 0xF7) {
      const size_t room = kGatherBytes - std::min(sysex_.size(), kGatherBytes);
      sysex_.insert(sysex_.end(), event.begin(), event.begin() + std::min(room, event.size()));
      if (event.back() != 0xF7) return;
      gathering_ = false;
      handler_(sysex_);
      return;
    }
    gathering_ = false;
    handler_(sysex_);
  }
  if (first == 0xF0 && event.back() != 0xF7) {
    gathering_ = true;
    sysex_.assign(event.begin(), event.begin() + std::min(kGatherBytes, event.size()));
    return;
  }
  handler_(event);
}

int JackMidiInput::Process(jack_nframes_t frames, void* context) {
  auto& self = *static_cast<JackMidiInput*>(context);
  const jack_nframes_t cycle = jack_last_frame_time(self.client_);
  // A call after one that outlasted its cycle may be the wake-up of a cycle gone by, while the sources are
  // still writing the current one: it reads nothing, and the current cycle counts as read.
  const bool stale = self.overran_;
  self.overran_ = false;
  // Woken twice in one cycle: the buffer is the one read already.
  if (self.read_ && cycle == self.readCycle_) return 0;
  self.read_ = true;
  self.readCycle_ = cycle;
  if (stale) return 0;
  void* const buffer = jack_port_get_buffer(self.port_, frames);
  kd::sound::TakePortBuffer(buffer);
  const bool copied = self.Copy(buffer);
  // Once the next cycle has begun, its sources may have rewritten the buffer under the copy.
  const bool whole = copied && jack_last_frame_time(self.client_) == cycle;
  for (size_t i = 0; whole && i < self.stagedEvents_; ++i) {
    const Event& event = self.events_[i];
    self.Deliver({self.staged_.data() + event.offset, event.size});
  }
  self.overran_ = jack_last_frame_time(self.client_) != cycle;
  return 0;
}

}  // namespace kd::midi
