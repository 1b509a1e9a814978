#include "platform/midi/jack_midi_output.h"

#include <jack/midiport.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sound/jack_clients.h"
#include "platform/sound/port_buffers.h"
#include "platform/sound/server_callback.h"

namespace kd::midi {

namespace {

// Cycles in a row without an overrun after which a new connection is taken to carry, and how long `Open`
// waits for them.
constexpr uint64_t kSteadyCycles = 8;
constexpr double kSteadySeconds = 2.0;
// How long `Send` waits for room while the server takes the queue, and `Close` for the queue to leave.
constexpr double kRoomSeconds = 1.0;
constexpr double kDrainSeconds = 0.5;
// Cycles run after the last message was taken: the one that takes it writes it, the next hands the buffer
// on, and by the ones after the server has told of an overrun that dropped it.
constexpr uint64_t kSettleCycles = 8;
constexpr size_t kQueueBytes = 64 * 1024;
constexpr size_t kHeaderBytes = 2;  // a message's length, low byte first

template <typename Condition>
bool WaitUntil(Condition condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

std::vector<std::string> MidiInputsOf(jack_client_t* client) {
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
    for (const char** port = ports; *port; ++port) names.emplace_back(*port);
    jack_free(ports);
  }
  return names;
}

}  // namespace

JackMidiOutput::JackMidiOutput() : queue_(kQueueBytes), held_(new uint8_t[kMaxMessageBytes]) {}

JackMidiOutput::~JackMidiOutput() { Close(); }

JackMidiOutput::Status JackMidiOutput::Open(const std::string& client_name, const std::string& port_name,
                                            TargetChooser choose) {
  Close();
  line_ = std::make_unique<kd::sound::ServerLine>();
  queue_.Clear();
  heldSize_ = 0;
  started_ = false;
  active_ = false;
  cycles_.store(0, std::memory_order_relaxed);
  xruns_.store(0, std::memory_order_relaxed);
  gone_.store(false, std::memory_order_release);
  kd::sound::WaitForClosingClients();
  // A client opened after its owner stopped waiting is closed again.
  const std::optional<Status> opened = line_->Ask<Status>(
      [self = shared_from_this(), client_name, port_name, choose = std::move(choose)] {
        return self->OpenClient(client_name, port_name, choose);
      },
      [self = shared_from_this()](Status& status) {
        if (status == Status::Ok) self->CloseClient();
      });
  if (!opened) return Status::NoServer;
  if (*opened != Status::Ok) return *opened;
  open_ = true;
  // A server that keeps overrunning still gets the port: what it carries arrives once it keeps up.
  WaitForSteadyCycles(kSteadyCycles, kSteadySeconds);
  return Status::Ok;
}

JackMidiOutput::Status JackMidiOutput::OpenClient(const std::string& client_name,
                                                  const std::string& port_name, const TargetChooser& choose) {
  jack_status_t status;
  client_ = sound::OpenClient(client_name.c_str(), &status);
  if (!client_) return Status::NoServer;
  closer_.Keep(client_);
  // Closed only once the lock is given up: a server that ends meanwhile has the client closed after.
  std::unique_lock use = closer_.Use();
  const auto fail = [&](Status status) {
    use.unlock();
    CloseClient();
    return status;
  };
  // The client that sends lists the targets: one client a port, none opened only to look.
  const std::vector<std::string> targets = MidiInputsOf(client_);
  const std::optional<size_t> chosen = choose(targets);
  if (!chosen || *chosen >= targets.size()) return fail(Status::NotFound);
  const std::string& target = targets[*chosen];
  port_ = jack_port_register(client_, port_name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client_, &JackMidiOutput::OnProcess, this);
  jack_set_xrun_callback(client_, &JackMidiOutput::OnXRun, this);
  jack_on_shutdown(
      client_,
      [](void* self) {
        kd::sound::ServerCallback([self] {
          // Told gone only once the end is heard and the close is under way.
          auto* output = static_cast<JackMidiOutput*>(self);
          output->closer_.ServerGone();
          output->gone_.store(true);
        });
      },
      this);
  if (!port_ || jack_activate(client_) != 0) return fail(Status::Failed);
  active_ = true;
  const int connected = jack_connect(client_, jack_port_name(port_), target.c_str());
  if (connected != 0 && connected != EEXIST) return fail(Status::Failed);
  return Status::Ok;
}

void JackMidiOutput::Close() {
  if (!open_) return;
  open_ = false;
  if (active_ && !gone_.load(std::memory_order_acquire)) Drain();
  // A server that does not answer has the client closed whenever it does. (An output that is being
  // destroyed is closed here and now.)
  if (std::shared_ptr<JackMidiOutput> self = weak_from_this().lock())
    line_->Finish([self = std::move(self)] { self->CloseClient(); });
  else
    CloseClient();
}

void JackMidiOutput::CloseClient() {
  active_ = false;
  // A client whose server has gone is closed already.
  if (jack_client_t* client = closer_.Take()) {
    sound::CloseClient(client);  // no process call runs once this returns
  }
  client_ = nullptr;
  port_ = nullptr;
}

bool JackMidiOutput::Send(std::span<const uint8_t> bytes) {
  if (!open_ || bytes.empty() || bytes.size() > kMaxMessageBytes) return false;
  const size_t size = kHeaderBytes + bytes.size();
  // Queued whole in one write, so that the process thread never sees a length without its bytes.
  std::array<std::byte, kHeaderBytes + kMaxMessageBytes> record;
  record[0] = std::byte(bytes.size() & 0xFF);
  record[1] = std::byte(bytes.size() >> 8);
  std::memcpy(record.data() + kHeaderBytes, bytes.data(), bytes.size());
  const auto room = [&] { return queue_.Capacity() - queue_.Fill() >= size || gone_.load(); };
  if (!room() && !WaitUntil(room, kRoomSeconds)) return false;
  if (gone_.load(std::memory_order_acquire)) return false;
  return queue_.Write(record.data(), size) == size;
}

int JackMidiOutput::OnProcess(jack_nframes_t frames, void* self) {
  kd::sound::ServerCallback([&] { static_cast<JackMidiOutput*>(self)->Process(frames); });
  return 0;
}

int JackMidiOutput::OnXRun(void* self) {
  kd::sound::ServerCallback(
      [self] { static_cast<JackMidiOutput*>(self)->xruns_.fetch_add(1, std::memory_order_acq_rel); });
  return 0;
}

void JackMidiOutput::Process(jack_nframes_t frames) {
  // A cycle that does not follow the one before was skipped: the server overran.
  const jack_nframes_t frame = jack_last_frame_time(client_);
  if (started_ && frame != lastFrame_ + frames) xruns_.fetch_add(1, std::memory_order_acq_rel);
  started_ = true;
  lastFrame_ = frame;

  void* buffer = jack_port_get_buffer(port_, frames);
  kd::sound::TakePortBuffer(buffer);
  jack_midi_clear_buffer(buffer);
  for (;;) {
    if (heldSize_ == 0) {
      if (queue_.Fill() < kHeaderBytes) break;
      std::array<std::byte, kHeaderBytes> header;
      queue_.Read(header.data(), kHeaderBytes);
      heldSize_ = std::to_integer<uint32_t>(header[0]) | std::to_integer<uint32_t>(header[1]) << 8;
      queue_.Read(reinterpret_cast<std::byte*>(held_.get()), heldSize_);
    }
    // What does not fit into this cycle's buffer leaves in the next; one that fits no buffer is dropped.
    jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, heldSize_);
    if (!event) {
      if (jack_midi_get_event_count(buffer) > 0) break;
      heldSize_ = 0;
      continue;
    }
    std::memcpy(event, held_.get(), heldSize_);
    heldSize_ = 0;
  }
  kd::sound::HandOverPortBuffer(buffer);
  cycles_.fetch_add(1, std::memory_order_acq_rel);
}

bool JackMidiOutput::WaitForSteadyCycles(uint64_t cycles, double seconds) const {
  uint64_t xruns = xruns_.load(std::memory_order_acquire);
  uint64_t from = cycles_.load(std::memory_order_acquire);
  return WaitUntil(
      [&] {
        const uint64_t now_xruns = xruns_.load(std::memory_order_acquire);
        const uint64_t now_cycles = cycles_.load(std::memory_order_acquire);
        if (now_xruns == xruns) return now_cycles - from >= cycles || gone_.load(std::memory_order_acquire);
        xruns = now_xruns;
        from = now_cycles;
        return false;
      },
      seconds);
}

bool JackMidiOutput::Drain() const {
  if (!active_) return false;
  const auto gone = [this] { return gone_.load(std::memory_order_acquire); };
  if (!WaitUntil([&] { return queue_.Fill() == 0 || gone(); }, kDrainSeconds) || gone()) return false;
  const uint64_t cycle = cycles_.load(std::memory_order_acquire);
  WaitUntil([&] { return cycles_.load(std::memory_order_acquire) >= cycle + kSettleCycles || gone(); },
            kDrainSeconds);
  return !gone();
}

}  // namespace kd::midi
