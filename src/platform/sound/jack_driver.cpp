#include "platform/sound/jack_driver.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/sound/port_buffers.h"
#include "platform/sound/server_callback.h"

namespace kd::sound {

namespace {

std::vector<std::string> PhysicalPorts(jack_client_t* client, unsigned long flags) {
  std::vector<std::string> names;
  if (const char** ports =
          jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags)) {
    for (const char** port = ports; *port && names.size() < kMaxChannels; ++port) names.emplace_back(*port);
    jack_free(ports);
  }
  return names;
}

// What other clients had connected to the program's ports, by the port's short name ("out_1"), kept over
// the life of one client: a song switch or a power cycle closes the client, and its successor's ports of
// the same names get the same connections. The ports the driver connects itself are not kept.
class PeerConnections {
 public:
  void Keep(const std::string& port, std::vector<std::string> peers) {
    const std::lock_guard lock(mutex_);
    peers_[port] = std::move(peers);
  }
  std::vector<std::string> Of(const std::string& port) const {
    const std::lock_guard lock(mutex_);
    const auto found = peers_.find(port);
    return found == peers_.end() ? std::vector<std::string>{} : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> peers_;
};

PeerConnections& Peers() {
  static PeerConnections peers;
  return peers;
}

// Closes of gone servers' parked clients under way on their own threads. A client opened meanwhile would
// have the JACK library free the client being closed.
std::atomic<int> g_closing{0};

void WaitForClosingClients() {
  while (g_closing.load(std::memory_order_seq_cst) != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::string ShortName(jack_port_t* port) { return jack_port_short_name(port); }

}  // namespace

JackDriver::~JackDriver() { Close(); }

SoundError JackDriver::Open(JackDriverListener* listener) {
  if (IsOpen()) return SoundError::kBusy;
  if (!listener) return SoundError::kInvalidArgument;
  jack_status_t status{};
  WaitForClosingClients();
  client_ = jack_client_open(kClientName, JackNoStartServer, &status);
  if (!client_) return status & JackServerFailed ? SoundError::kAbsentDevice : SoundError::kBusy;
  open_ = true;
  listener_.store(listener, std::memory_order_seq_cst);
  gone_ = false;
  rate_ = jack_get_sample_rate(client_);
  period_ = jack_get_buffer_size(client_);
  // Seen from the server, a physical capture port is an output and a playback port an input.
  physical_inputs_ = PhysicalPorts(client_, JackPortIsOutput);
  physical_outputs_ = PhysicalPorts(client_, JackPortIsInput);
  jack_set_process_callback(client_, &JackDriver::OnProcess, this);
  jack_on_info_shutdown(
      client_, [](jack_status_t, const char*, void* self) { ServerCallback([self] { OnShutdown(self); }); },
      this);
  jack_set_xrun_callback(client_, &JackDriver::OnXRun, this);
  jack_set_buffer_size_callback(client_, &JackDriver::OnBufferSize, this);
  jack_set_sample_rate_callback(client_, &JackDriver::OnRate, this);
  return SoundError::kOk;
}

void JackDriver::Close() {
  {
    const std::lock_guard lock(park_mutex_);
    parked_ = false;
  }
  JoinCloser();
  if (!IsOpen()) return;
  Stop();
  DisposeBuffers();
  if (client_) jack_client_close(client_);
  active_ = false;
  client_ = nullptr;
  open_ = false;
  Listen(nullptr);
  physical_inputs_.clear();
  physical_outputs_.clear();
}

SoundError JackDriver::CheckRate(std::uint32_t rate) const {
  if (!IsOpen()) return SoundError::kNotOpen;
  return rate == rate_ ? SoundError::kOk : SoundError::kUnsupportedRate;
}

std::uint32_t JackDriver::PhysicalLatency(bool input) const {
  const std::vector<std::string>& names = input ? physical_inputs_ : physical_outputs_;
  std::uint32_t most = 0;
  for (const std::string& name : names) {
    if (!client_) break;
    if (jack_port_t* port = jack_port_by_name(client_, name.c_str())) {
      jack_latency_range_t range;
      jack_port_get_latency_range(port, input ? JackCaptureLatency : JackPlaybackLatency, &range);
      most = std::max(most, range.max);
    }
  }
  return most;
}

std::uint32_t JackDriver::InputLatency() const { return IsOpen() ? PhysicalLatency(true) : 0; }
std::uint32_t JackDriver::OutputLatency() const { return IsOpen() ? PhysicalLatency(false) : 0; }

SoundError JackDriver::CreateBuffers(std::span<const std::uint32_t> inputs,
                                     std::span<const std::uint32_t> outputs) {
  if (!IsOpen()) return SoundError::kNotOpen;
  if (Gone()) return SoundError::kServerGone;
  if (running_.load(std::memory_order_acquire)) return SoundError::kBusy;
  // Ports of the channels asked for again stay as they are, with their connections; the others go.
  ports_published_.store(false, std::memory_order_seq_cst);
  WaitOutOfProcess();
  if (!client_) return SoundError::kServerGone;
  KeepPeerConnections();
  // Ports appear on an active client only: a peer that connects the moment a port appears is refused by
  // the server while the port's client is inactive. Until the ports are published the process callback
  // touches none of them.
  if (!active_) {
    if (jack_activate(client_) != 0) return SoundError::kServerGone;
    active_ = true;
  }
  const auto rebuild = [this](std::vector<Channel>& channels, std::span<const std::uint32_t> numbers,
                              bool input) {
    std::vector<Channel> kept;
    kept.reserve(numbers.size());
    bool ok = true;
    for (std::uint32_t number : numbers) {
      const auto old = std::find_if(channels.begin(), channels.end(),
                                    [number](const Channel& channel) { return channel.number == number; });
      jack_port_t* port = nullptr;
      if (old != channels.end()) {
        port = old->port;
        old->port = nullptr;
      } else if (number < kMaxChannels) {
        const std::string name = (input ? "in_" : "out_") + std::to_string(number + 1);
        port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                  input ? JackPortIsInput : JackPortIsOutput, 0);
        if (port) {
          for (const std::string& peer : Peers().Of(name)) {
            if (input)
              jack_connect(client_, peer.c_str(), jack_port_name(port));
            else
              jack_connect(client_, jack_port_name(port), peer.c_str());
          }
        }
      }
      if (!port) {
        ok = false;
        break;
      }
      auto halves = std::make_unique<float[]>(2 * std::size_t{period_});
      std::fill_n(halves.get(), 2 * std::size_t{period_}, 0.0f);
      kept.push_back({number, port, std::move(halves)});
    }
    for (const Channel& channel : channels) {
      if (channel.port) jack_port_unregister(client_, channel.port);
    }
    channels = std::move(kept);
    return ok;
  };
  if (!rebuild(inputs_, inputs, true) || !rebuild(outputs_, outputs, false)) {
    DisposeBuffers();
    return SoundError::kBusy;
  }
  ports_published_.store(true, std::memory_order_seq_cst);
  return SoundError::kOk;
}

void JackDriver::KeepPeerConnections() {
  if (!client_ || Gone()) return;
  const auto keep = [this](const std::vector<Channel>& channels, const std::vector<std::string>& physical) {
    for (const Channel& channel : channels) {
      std::vector<std::string> peers;
      if (const char** connected = jack_port_get_all_connections(client_, channel.port)) {
        for (const char** name = connected; *name; ++name) {
          const bool own = channel.number < physical.size() && physical[channel.number] == *name;
          if (!own) peers.emplace_back(*name);
        }
        jack_free(connected);
      }
      Peers().Keep(ShortName(channel.port), std::move(peers));
    }
  };
  keep(inputs_, physical_inputs_);
  keep(outputs_, physical_outputs_);
}

void JackDriver::DisposeBuffers() {
  running_.store(false, std::memory_order_seq_cst);
  ports_published_.store(false, std::memory_order_seq_cst);
  WaitOutOfProcess();
  if (Gone()) ReleaseGoneClient();
  KeepPeerConnections();
  for (std::vector<Channel>* channels : {&inputs_, &outputs_}) {
    for (Channel& channel : *channels) {
      if (client_) jack_port_unregister(client_, channel.port);
    }
    channels->clear();
  }
}

// The process callback looks at the flags before it touches a port or calls the listener, and says while it
// is inside: once it is out, it has seen them cleared.
void JackDriver::WaitOutOfProcess() const {
  while (in_process_.load(std::memory_order_seq_cst))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

float* JackDriver::Buffer(bool input, std::size_t entry, int half) {
  std::vector<Channel>& channels = input ? inputs_ : outputs_;
  if (entry >= channels.size() || (half != 0 && half != 1)) return nullptr;
  return channels[entry].halves.get() + static_cast<std::size_t>(half) * period_;
}

SoundError JackDriver::Start() {
  if (!IsOpen()) return SoundError::kNotOpen;
  if (Gone()) return SoundError::kServerGone;
  if (running_.load(std::memory_order_acquire)) return SoundError::kOk;
  if (!active_) {
    if (!client_ || jack_activate(client_) != 0) return SoundError::kServerGone;
    active_ = true;
  }
  // The callback is out of the blocks (Stop waited for it): the count starts again.
  position_ = 0;
  blocks_ = 0;
  running_.store(true, std::memory_order_seq_cst);
  // A missing physical port of the same number leaves the channel unconnected, as on a smaller card. A port
  // still connected from an earlier start stays so.
  for (const Channel& channel : inputs_) {
    if (channel.number < physical_inputs_.size() &&
        !jack_port_connected_to(channel.port, physical_inputs_[channel.number].c_str())) {
      jack_connect(client_, physical_inputs_[channel.number].c_str(), jack_port_name(channel.port));
    }
  }
  for (const Channel& channel : outputs_) {
    if (channel.number < physical_outputs_.size() &&
        !jack_port_connected_to(channel.port, physical_outputs_[channel.number].c_str())) {
      jack_connect(client_, jack_port_name(channel.port), physical_outputs_[channel.number].c_str());
    }
  }
  return SoundError::kOk;
}

// The client stays active, and its ports with their connections: between two runs it plays silence.
SoundError JackDriver::Stop() {
  if (!IsOpen()) return SoundError::kNotOpen;
  running_.store(false, std::memory_order_seq_cst);
  WaitOutOfProcess();
  if (!Gone()) return SoundError::kOk;
  ReleaseGoneClient();
  return SoundError::kServerGone;
}

// A gone server cannot be asked to deactivate: the client's own threads may still be in a callback, and
// only closing the client waits for them to end. Afterwards no callback comes, and nothing it used is
// touched again.
void JackDriver::ReleaseGoneClient() {
  if (!client_) return;
  jack_client_close(client_);
  client_ = nullptr;
  active_ = false;
}

int JackDriver::OnProcess(std::uint32_t frames, void* self) {
  ServerCallback([&] { static_cast<JackDriver*>(self)->Process(frames); });
  return 0;
}

void JackDriver::Process(std::uint32_t frames) {
  in_process_.store(true, std::memory_order_seq_cst);
  if (!ports_published_.load(std::memory_order_seq_cst)) {
    in_process_.store(false, std::memory_order_seq_cst);
    return;
  }
  const bool fits = frames == period_ && running_.load(std::memory_order_seq_cst);
  // The block count is Start's until it has said the driver runs: it is read only in a block that plays.
  const int half = fits ? static_cast<int>(blocks_ & 1) : 0;
  if (fits) {
    for (Channel& channel : inputs_) {
      const auto* source = static_cast<const float*>(jack_port_get_buffer(channel.port, frames));
      TakePortBuffer(source);
      std::memcpy(channel.halves.get() + half * period_, source, frames * sizeof(float));
      HandOverPortBuffer(source);
    }
    if (JackDriverListener* listener = listener_.load(std::memory_order_acquire)) {
      listener->OnBlock(half, position_, jack_get_time());
    }
  }
  for (Channel& channel : outputs_) {
    auto* target = static_cast<float*>(jack_port_get_buffer(channel.port, frames));
    TakePortBuffer(target);
    if (fits) {
      std::memcpy(target, channel.halves.get() + half * period_, frames * sizeof(float));
    } else {
      std::memset(target, 0, frames * sizeof(float));
    }
    HandOverPortBuffer(target);
  }
  if (fits) {
    position_ += frames;
    ++blocks_;
  }
  in_process_.store(false, std::memory_order_seq_cst);
}

// A notice reads the listener after it has said it is in: Listen waits until the notices that may hold the
// one before have ended.
void JackDriver::Tell(DriverMessage message, std::uint32_t value) {
  in_notice_.fetch_add(1, std::memory_order_seq_cst);
  if (JackDriverListener* listener = listener_.load(std::memory_order_seq_cst))
    listener->OnMessage(message, value);
  in_notice_.fetch_sub(1, std::memory_order_seq_cst);
}

void JackDriver::Listen(JackDriverListener* listener) {
  listener_.store(listener, std::memory_order_seq_cst);
  while (in_notice_.load(std::memory_order_seq_cst) != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void JackDriver::Park() {
  if (!IsOpen()) return;
  Stop();
  Listen(nullptr);
  jack_client_t* gone = nullptr;
  {
    const std::lock_guard lock(park_mutex_);
    parked_ = true;
    // A notice that came before the flag was set found nothing to close.
    if (Gone()) gone = TakeClient();
  }
  if (gone) jack_client_close(gone);
}

SoundError JackDriver::Adopt(JackDriverListener* listener) {
  if (!IsOpen()) return SoundError::kNotOpen;
  if (!listener) return SoundError::kInvalidArgument;
  {
    const std::lock_guard lock(park_mutex_);
    if (Gone() || !client_) return SoundError::kServerGone;
    parked_ = false;
  }
  Listen(listener);
  return SoundError::kOk;
}

jack_client_t* JackDriver::TakeClient() {
  active_ = false;
  return std::exchange(client_, nullptr);
}

// On the server's notice thread, which cannot close its own client: the server is marked gone and a parked
// client is handed to a thread of its own, which closes it once the notice thread has left it (the lock is
// not held while closing). Marked under the lock, a client is closed either here or by Park; the close is
// counted before anyone can see the server gone.
void JackDriver::MarkGone() {
  const std::lock_guard lock(park_mutex_);
  if (parked_ && client_ && !closer_.joinable()) {
    g_closing.fetch_add(1, std::memory_order_seq_cst);
    try {
      closer_ = std::thread([this] {
        jack_client_t* gone = nullptr;
        {
          const std::lock_guard closing(park_mutex_);
          gone = TakeClient();
        }
        if (gone) jack_client_close(gone);
        g_closing.fetch_sub(1, std::memory_order_seq_cst);
      });
    } catch (const std::system_error&) {
      // Left to its owner, who closes it before opening another.
      g_closing.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
  gone_.store(true, std::memory_order_seq_cst);
}

void JackDriver::JoinCloser() {
  std::thread closer;
  {
    const std::lock_guard lock(park_mutex_);
    closer = std::move(closer_);
  }
  if (closer.joinable()) closer.join();
}

void JackDriver::OnShutdown(void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  driver->MarkGone();
  driver->running_.store(false, std::memory_order_release);
  driver->Tell(DriverMessage::kShutdown, 0);
}

int JackDriver::OnXRun(void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  ServerCallback([driver] {
    if (driver->running_.load(std::memory_order_acquire)) driver->Tell(DriverMessage::kXRun, 0);
  });
  return 0;
}

int JackDriver::OnBufferSize(std::uint32_t frames, void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  ServerCallback([driver, frames] {
    if (frames != driver->period_) driver->Tell(DriverMessage::kPeriodChanged, frames);
  });
  return 0;
}

int JackDriver::OnRate(std::uint32_t rate, void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  ServerCallback([driver, rate] {
    if (rate != driver->rate_) driver->Tell(DriverMessage::kRateChanged, rate);
  });
  return 0;
}

}  // namespace kd::sound
