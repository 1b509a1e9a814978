#include "platform/midi/jack_midi_input.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/sound/port_buffers.h"
#include "platform/sound/server_callback.h"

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
  for (Copy* copy : {&staged_, &check_, &delivered_}) {
    copy->bytes.assign(bufferBytes_, 0);
    copy->events.assign(bufferBytes_ / sizeof(Event) + 1, Event{});
    copy->count = copy->used = 0;
  }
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

bool JackMidiInput::Copy::Matches(const Copy& other) const {
  return count == other.count && used == other.used &&
         std::equal(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(count), other.events.begin()) &&
         std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used), other.bytes.begin());
}

bool JackMidiInput::Take(void* buffer, Copy& copy) const {
  copy.count = copy.used = 0;
  const uint8_t* const begin = static_cast<const uint8_t*>(buffer);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) return false;
    if (event.size == 0) continue;
    // An event read while its writer rewrites the buffer may point anywhere: only bytes of the buffer are
    // taken (a short event's bytes lie in its header, within the buffer too).
    const uint8_t* const data = event.buffer;
    if (data < begin || data + event.size > begin + bufferBytes_) return false;
    if (copy.used + event.size > copy.bytes.size() || copy.count == copy.events.size()) return false;
    std::memcpy(copy.bytes.data() + copy.used, data, event.size);
    copy.events[copy.count++] = {static_cast<uint32_t>(copy.used), static_cast<uint32_t>(event.size),
                                 event.time};
    copy.used += event.size;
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
  // The handlers run here, into the engine: the thread is never stopped in the middle of them.
  return kd::sound::ServerCallback([&] { return static_cast<JackMidiInput*>(context)->Read(frames); });
}

int JackMidiInput::Read(jack_nframes_t frames) {
  const jack_nframes_t cycle = jack_last_frame_time(client_);
  // A call after one that outlasted its cycle may be the wake-up of a cycle gone by, while the sources are
  // still writing the current one: it reads nothing, and the current cycle counts as read.
  const bool stale = overran_;
  overran_ = false;
  // Woken twice in one cycle: the buffer is the one read already.
  if (read_ && cycle == readCycle_) return 0;
  if (stale) {
    read_ = true;
    readCycle_ = cycle;
    return 0;
  }
  void* const buffer = jack_port_get_buffer(port_, frames);
  kd::sound::TakePortBuffer(buffer);
  // Taken while the source writes it, or not yet written by the source: the cycle is read at the next
  // wake-up, which the source's end brings.
  if (!Take(buffer, staged_) || !Take(buffer, check_) || !staged_.Matches(check_)) return 0;
  if (staged_.count > 0 && staged_.Matches(delivered_)) return 0;
  read_ = true;
  readCycle_ = cycle;
  // Once the next cycle has begun, its sources may have rewritten the buffer under the copy.
  if (jack_last_frame_time(client_) == cycle) {
    for (size_t i = 0; i < staged_.count; ++i) {
      const Event& event = staged_.events[i];
      Deliver({staged_.bytes.data() + event.offset, event.size});
    }
    std::swap(staged_, delivered_);
  }
  overran_ = jack_last_frame_time(client_) != cycle;
  return 0;
}

}  // namespace kd::midi
