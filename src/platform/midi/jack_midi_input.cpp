#include "platform/midi/jack_midi_input.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/scheduling.h"
#include "platform/sound/jack_clients.h"
#include "platform/sound/port_buffers.h"
#include "platform/sound/server_callback.h"

namespace kd::midi {

namespace {

// The bytes of a message split over events that a system exclusive gathers: one more than the longest the
// layer takes, so that a longer one is still seen as too long.
constexpr size_t kGatherBytes = kMaxSysexBytes + 1;

constexpr size_t kHeaderBytes = 24;  // a cycle's header in the queue
constexpr size_t kEventBytes = 8;    // an event's size and frame, before its bytes
// What the queue holds while the reader thread is held up: thousands of messages, far beyond what a cable
// carries in a second, and at least a few of the largest cycles.
constexpr size_t kQueueBytes = size_t{1} << 18;
constexpr int kQueuedCycles = 4;

// An event's size and bytes, hashed: never 0, which stands for a place that has handed on nothing.
uint64_t HashOf(const uint8_t* event) {
  uint32_t size = 0;
  std::memcpy(&size, event, sizeof size);
  uint64_t hash = 14695981039346656037ull;
  const auto add = [&](uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (int i = 0; i < 4; ++i) add(static_cast<uint8_t>(size >> (8 * i)));
  for (uint32_t i = 0; i < size; ++i) add(event[kEventBytes + i]);
  return hash | 1;
}

// The bytes that `count` events of `events` take.
size_t BytesOf(const uint8_t* events, size_t count) {
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    std::memcpy(&size, events + at, sizeof size);
    at += kEventBytes + size;
  }
  return at;
}

}  // namespace

MidiPortStatus JackMidiInput::Open(const std::string& client_name, SourceChooser choose,
                                   const std::string& port, Handler handler,
                                   std::shared_ptr<std::atomic<uint64_t>> dropped) {
  Close();
  line_ = std::make_unique<sound::ServerLine>();
  closing_.store(false, std::memory_order_seq_cst);
  dropped_ = std::move(dropped);
  handler_ = std::move(handler);
  sound::WaitForClosingClients();
  // A client opened after its owner stopped waiting is closed again.
  const std::optional<MidiPortStatus> opened =
      line_->Ask<MidiPortStatus>([self = shared_from_this(), client_name, choose = std::move(choose),
                                  port] { return self->OpenClient(client_name, choose, port); },
                                 [self = shared_from_this()](MidiPortStatus& status) {
                                   if (status == MidiPortStatus::Ok) self->CloseClient();
                                 });
  if (!opened || *opened != MidiPortStatus::Ok) {
    closing_.store(true, std::memory_order_seq_cst);
    handler_ = nullptr;
    return opened.value_or(MidiPortStatus::NoSystem);
  }
  open_ = true;
  try {
    reader_ =
        std::make_unique<platform::Thread>("kd-jack-midi-in", [this](std::stop_token stop) { Run(stop); });
  } catch (const std::system_error&) {
    Close();
    return MidiPortStatus::Failed;
  }
  reader_->Start();
  return MidiPortStatus::Ok;
}

MidiPortStatus JackMidiInput::OpenClient(const std::string& client_name, const SourceChooser& choose,
                                         const std::string& port) {
  jack_status_t status;
  client_ = sound::OpenClient(client_name.c_str(), &status);
  if (!client_) return MidiPortStatus::NoSystem;
  closer_.Keep(client_);
  // Closed only once the lock is given up: a server that ends meanwhile has the client closed after.
  std::unique_lock use = closer_.Use();
  const auto fail = [&](MidiPortStatus status) {
    use.unlock();
    CloseClient();
    return status;
  };
  jack_on_shutdown(
      client_,
      [](void* self) {
        sound::ServerCallback([self] { static_cast<JackMidiInput*>(self)->closer_.ServerGone(); });
      },
      this);
  // The client that listens lists the sources: one client a port, none opened only to look.
  std::vector<std::string> sources;
  if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
    for (const char** name = ports; *name; ++name) sources.emplace_back(*name);
    jack_free(ports);
  }
  const std::optional<size_t> chosen = choose(sources);
  if (!chosen || *chosen >= sources.size()) return fail(MidiPortStatus::NotFound);
  port_ = jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!port_) return fail(MidiPortStatus::Failed);
  bufferBytes_ = jack_port_type_get_buffer_size(client_, JACK_DEFAULT_MIDI_TYPE);
  // An event takes at least as much of the port's buffer as its size, frame and bytes take here.
  for (Copy* copy : {&staged_, &check_, &read_, &held_}) {
    copy->bytes.assign(bufferBytes_, 0);
    copy->count = copy->used = copy->last = 0;
  }
  seen_.assign(bufferBytes_ / (kEventBytes + 1) + 1, 0);
  const size_t room = kHeaderBytes + bufferBytes_;
  outgoing_.assign(room, 0);
  cycle_.assign(room, 0);
  queue_ = std::make_unique<sound::ByteFifo>(std::max(kQueueBytes, kQueuedCycles * room));
  queued_.Reset();
  sysex_.clear();
  sysex_.reserve(kGatherBytes);
  gathering_ = wasRead_ = false;
  callsSinceRead_ = 0;
  gap_ = false;
  if (jack_set_process_callback(client_, &JackMidiInput::Process, this) != 0 || jack_activate(client_) != 0)
    return fail(MidiPortStatus::Failed);
  if (jack_connect(client_, sources[*chosen].c_str(), jack_port_name(port_)) != 0)
    return fail(MidiPortStatus::Busy);
  return MidiPortStatus::Ok;
}

void JackMidiInput::Close() {
  if (!open_) return;
  open_ = false;
  closing_.store(true, std::memory_order_seq_cst);
  if (reader_) {
    reader_->RequestStop();
    queued_.Set();
    reader_->Join();  // a handler running ends first
    reader_.reset();
  }
  handler_ = nullptr;
  // A server that does not answer has the client closed whenever it does. (An input that is being
  // destroyed is closed here and now.)
  if (std::shared_ptr<JackMidiInput> self = weak_from_this().lock())
    line_->Finish([self = std::move(self)] { self->CloseClient(); });
  else
    CloseClient();
}

void JackMidiInput::CloseClient() {
  // A client whose server has gone is closed already, and runs no process call.
  if (jack_client_t* client = closer_.Take()) {
    sound::CloseClient(client);  // no process call runs once this returns
  }
  client_ = nullptr;
  port_ = nullptr;
}

bool JackMidiInput::Copy::operator==(const Copy& other) const {
  return count == other.count && used == other.used && BeginsWith(other);
}

bool JackMidiInput::Copy::BeginsWith(const Copy& other, size_t prefix) const {
  return used >= prefix &&
         std::equal(other.bytes.begin(), other.bytes.begin() + static_cast<std::ptrdiff_t>(prefix),
                    bytes.begin());
}

bool JackMidiInput::Copy::IsAt(const Copy& other, size_t at) const {
  return other.used >= at + used &&
         std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used),
                    other.bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void JackMidiInput::Copy::Keep(size_t kept) {
  if (kept >= count) return;
  used = BytesOf(bytes.data(), kept);
  last = kept > 0 ? BytesOf(bytes.data(), kept - 1) : 0;
  count = kept;
}

bool JackMidiInput::Take(void* buffer, Copy& copy) const {
  copy.count = copy.used = copy.last = 0;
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
    if (copy.used + kEventBytes + event.size > copy.bytes.size()) return false;
    uint8_t* const at = copy.bytes.data() + copy.used;
    const uint32_t head[2] = {static_cast<uint32_t>(event.size), event.time};
    std::memcpy(at, head, kEventBytes);
    std::memcpy(at + kEventBytes, data, event.size);
    copy.last = copy.used;
    copy.used += kEventBytes + event.size;
    ++copy.count;
  }
  return true;
}

void JackMidiInput::Queue(const Copy& copy, size_t from, size_t to, size_t count) {
  const size_t events = to - from;
  const size_t bytes = kHeaderBytes + events;
  if (queue_->Capacity() - queue_->Fill() < bytes) {
    gap_ = true;
    dropped_->fetch_add(count, std::memory_order_relaxed);
    return;
  }
  // The header and the events go in one write, so that the reader finds a cycle whole or not at all.
  const CycleHeader header{static_cast<uint32_t>(events), gap_ ? 1u : 0u, cycleStartUs_, frameUs_};
  static_assert(sizeof header == kHeaderBytes);
  std::memcpy(outgoing_.data(), &header, kHeaderBytes);
  std::memcpy(outgoing_.data() + kHeaderBytes, copy.bytes.data() + from, events);
  gap_ = false;
  queue_->Write(reinterpret_cast<const std::byte*>(outgoing_.data()), bytes);
  queued_.Set();
}

int JackMidiInput::Process(jack_nframes_t frames, void* context) {
  return kd::sound::ServerCallback([&] { return static_cast<JackMidiInput*>(context)->Read(frames); });
}

int JackMidiInput::Read(jack_nframes_t frames) {
  if (closing_.load(std::memory_order_seq_cst)) return 0;
  ++callsSinceRead_;
  const jack_nframes_t cycle = jack_last_frame_time(client_);
  // The events' frames on the server's clock, as its filter maps frames to time: the reader thread, and the
  // handler after it, may get to them late, and this call itself may come late in its cycle.
  cycleStartUs_ = jack_frames_to_time(client_, cycle);
  const jack_time_t end_us = jack_frames_to_time(client_, cycle + frames);
  frameUs_ =
      frames > 0 && end_us > cycleStartUs_ ? static_cast<double>(end_us - cycleStartUs_) / frames : 0.0;
  void* const buffer = jack_port_get_buffer(port_, frames);
  kd::sound::TakePortBuffer(buffer);
  // Taken while the source writes it: the source's end brings the wake-up that reads it.
  if (!Take(buffer, staged_) || !Take(buffer, check_) || !(staged_ == check_)) return 0;
  // What begins with the events handed on last, in their cycle or the two after, is the buffer its source
  // has not rewritten yet, or the rest of one read while the source wrote it: only the events after those
  // are new. A wake-up that comes while the source is behind comes at the latest at the start of the cycle
  // after the one it fell behind in; from then on, what the source wrote is new, whatever it holds. But the
  // server's clock runs on while this thread waits to be woken: the call right after the one that held an
  // event back, which finds the events before it as they were and new bytes in its place, is that buffer
  // finished, however late it comes.
  const bool finished = wasRead_ && callsSinceRead_ == 1 && held_.count > 0 && staged_.count > read_.count &&
                        staged_.BeginsWith(read_) && !held_.IsAt(staged_, read_.used);
  // A copy that goes on past all the events of the one read last, the one held back too, is the rest of it,
  // read while its source wrote it, however late it comes: the client of a graph that has fallen behind is
  // woken while its source is held up too, and the cycles that pass meanwhile say nothing of whether it has
  // written since.
  const bool recent = finished || (wasRead_ && cycle - readCycle_ <= 2 * frames);
  const bool extended = wasRead_ && staged_.count > read_.count + held_.count;
  const bool again = (recent || extended) && staged_.BeginsWith(read_);
  const size_t already = again ? read_.count : 0;
  const size_t from = again ? read_.used : 0;
  // The event that waited is in its place no more: the buffer has been rewritten, and it was its source's.
  if (held_.count > 0) {
    if (!again || staged_.count == read_.count) Queue(held_, 0, held_.used, 1);
    held_.count = held_.used = 0;
  }
  // The last event, still what its place held before, may be one whose bytes its source has yet to write.
  size_t count = staged_.count;
  size_t to = staged_.used;
  const bool hold = count > already && seen_[count - 1] == HashOf(staged_.bytes.data() + staged_.last);
  if (hold) {
    --count;
    to = staged_.last;
  }
  // Nothing new: the source's own wake-up follows.
  if (!hold && staged_.count > 0 && count == already) return 0;
  // A cycle between this one and the last read went unread: what it carried is missing.
  if (wasRead_ && cycle != readCycle_ && cycle != readCycle_ + frames) gap_ = true;
  wasRead_ = true;
  readCycle_ = cycle;
  callsSinceRead_ = 0;
  if (count > already) {
    Queue(staged_, from, to, count - already);
    for (size_t i = already, at = from; i < count; ++i) {
      seen_[i] = HashOf(staged_.bytes.data() + at);
      at += BytesOf(staged_.bytes.data() + at, 1);
    }
  }
  if (hold) {
    const size_t size = staged_.used - staged_.last;
    std::memcpy(held_.bytes.data(), staged_.bytes.data() + staged_.last, size);
    held_.count = 1;
    held_.used = size;
  }
  staged_.Keep(count);
  std::swap(staged_, read_);
  return 0;
}

void JackMidiInput::Run(std::stop_token stop) {
  platform::ApplyScheduling(platform::CurrentThread(),
                            platform::SchedulingForProfile(platform::ThreadProfile::ProAudio));
  while (!stop.stop_requested()) {
    CycleHeader header;
    while (!stop.stop_requested() && queue_->Fill() >= kHeaderBytes) {
      queue_->Read(reinterpret_cast<std::byte*>(&header), kHeaderBytes);
      queue_->Read(reinterpret_cast<std::byte*>(cycle_.data()), header.bytes);
      // Events are missing before these: a system exclusive message gathering lacks its middle.
      if (header.gap != 0 && gathering_) {
        gathering_ = false;
        handler_(sysex_, sysexTimeUs_);
      }
      for (size_t at = 0; at + kEventBytes <= header.bytes;) {
        uint32_t head[2] = {};
        std::memcpy(head, cycle_.data() + at, sizeof head);
        const uint64_t time_us = header.start_us + static_cast<uint64_t>(head[1] * header.frame_us);
        Deliver({cycle_.data() + at + kEventBytes, head[0]}, time_us);
        at += kEventBytes + head[0];
      }
    }
    queued_.Wait();
  }
}

void JackMidiInput::Deliver(std::span<const uint8_t> event, uint64_t time_us) {
  const uint8_t first = event.front();
  if (gathering_) {
    // Real-time bytes may come in the middle of a system exclusive message; another status ends it broken.
    if (first >= 0xF8 && event.size() == 1) {
      handler_(event, time_us);
      return;
    }
    if (first < 0x80 || first == 0xF7) {
      const size_t room = kGatherBytes - std::min(sysex_.size(), kGatherBytes);
      sysex_.insert(sysex_.end(), event.begin(), event.begin() + std::min(room, event.size()));
      if (event.back() != 0xF7) return;
      gathering_ = false;
      handler_(sysex_, sysexTimeUs_);
      return;
    }
    gathering_ = false;
    handler_(sysex_, sysexTimeUs_);
  }
  if (first == 0xF0 && event.back() != 0xF7) {
    gathering_ = true;
    sysexTimeUs_ = time_us;
    sysex_.assign(event.begin(), event.begin() + std::min(kGatherBytes, event.size()));
    return;
  }
  handler_(event, time_us);
}

}  // namespace kd::midi
