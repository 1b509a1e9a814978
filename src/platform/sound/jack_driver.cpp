#include "platform/sound/jack_driver.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/sound/jack_clients.h"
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

std::string ShortName(jack_port_t* port) { return jack_port_short_name(port); }

}  // namespace

JackDriver::~JackDriver() { Close(); }

template <typename Body>
void JackDriver::Reach(void* callbacks, Body&& body) {
  auto* reach = static_cast<Callbacks*>(callbacks);
  reach->inside.fetch_add(1, std::memory_order_seq_cst);
  if (JackDriver* driver = reach->driver.load(std::memory_order_seq_cst)) body(*driver);
  reach->inside.fetch_sub(1, std::memory_order_seq_cst);
}

// A request that gets no answer in time leaves the server for gone: nothing more is asked of it.
template <typename Result>
std::optional<Result> JackDriver::Ask(std::function<Result()> request, std::function<void(Result&)> late) {
  if (!line_ || Unanswered()) return std::nullopt;
  std::optional<Result> answer = line_->Ask<Result>(std::move(request), std::move(late));
  if (!answer) {
    unanswered_.store(true, std::memory_order_seq_cst);
    running_.store(false, std::memory_order_seq_cst);
    gone_.store(true, std::memory_order_seq_cst);
  }
  return answer;
}

SoundError JackDriver::Open(JackDriverListener* listener) {
  if (IsOpen()) return SoundError::kBusy;
  if (!listener) return SoundError::kInvalidArgument;
  WaitForClosingClients();
  line_ = std::make_unique<ServerLine>();
  unanswered_ = false;
  // Made before the client: its notice thread starts inside the open, and what it reaches must have been
  // made before that thread was.
  callbacks_ = std::make_shared<Callbacks>();
  struct Opened {
    jack_client_t* client;
    jack_status_t status;
  };
  const std::optional<Opened> opened = line_->Ask<Opened>(
      [] {
        jack_status_t status{};
        jack_client_t* client = OpenClient(kClientName, &status);
        return Opened{client, status};
      },
      [](Opened& late) {
        if (late.client) CloseClient(late.client);
      });
  if (!opened) {
    unanswered_ = true;
    line_.reset();
    callbacks_.reset();
    return SoundError::kServerGone;
  }
  client_ = opened->client;
  if (!client_) {
    callbacks_.reset();
    return opened->status & JackServerFailed ? SoundError::kAbsentDevice : SoundError::kBusy;
  }
  open_ = true;
  listener_.store(listener, std::memory_order_seq_cst);
  gone_ = false;
  rate_ = jack_get_sample_rate(client_);
  period_.store(jack_get_buffer_size(client_), std::memory_order_release);
  // Seen from the server, a physical capture port is an output and a playback port an input.
  physical_inputs_ = PhysicalPorts(client_, JackPortIsOutput);
  physical_outputs_ = PhysicalPorts(client_, JackPortIsInput);
  // The callbacks reach the driver once what they read of it has been set.
  callbacks_->driver.store(this, std::memory_order_seq_cst);
  void* const callbacks = callbacks_.get();
  jack_set_process_callback(client_, &JackDriver::OnProcess, callbacks);
  jack_on_info_shutdown(
      client_,
      [](jack_status_t, const char*, void* reach) {
        ServerCallback([reach] {
          const ServerEnd& end = static_cast<Callbacks*>(reach)->end;
          end.Told();
          Reach(reach, [&end](JackDriver& driver) { OnShutdown(driver, end); });
        });
      },
      callbacks);
  jack_set_xrun_callback(client_, &JackDriver::OnXRun, callbacks);
  jack_set_buffer_size_callback(client_, &JackDriver::OnBufferSize, callbacks);
  jack_set_sample_rate_callback(client_, &JackDriver::OnRate, callbacks);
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
  LetGo(TakeClient());
  line_.reset();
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
    const std::optional<int> activated = Ask<int>([client = client_] { return jack_activate(client); });
    if (activated.value_or(-1) != 0) return SoundError::kServerGone;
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
        port = Ask<jack_port_t*>([client = client_, name, input, peers = Peers().Of(name)] {
                 jack_port_t* made = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                        input ? JackPortIsInput : JackPortIsOutput, 0);
                 for (const std::string& peer : peers) {
                   if (!made) break;
                   if (input)
                     jack_connect(client, peer.c_str(), jack_port_name(made));
                   else
                     jack_connect(client, jack_port_name(made), peer.c_str());
                 }
                 return made;
               }).value_or(nullptr);
      }
      if (!port) {
        ok = false;
        break;
      }
      const std::size_t frames = 2 * std::size_t{Period()};
      auto halves = std::make_unique<float[]>(frames);
      std::fill_n(halves.get(), frames, 0.0f);
      kept.push_back({number, port, std::move(halves)});
    }
    Unregister(channels);
    channels = std::move(kept);
    return ok;
  };
  if (!rebuild(inputs_, inputs, true) || !rebuild(outputs_, outputs, false)) {
    DisposeBuffers();
    return Unanswered() ? SoundError::kServerGone : SoundError::kBusy;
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
    Unregister(*channels);
    channels->clear();
  }
}

void JackDriver::Unregister(const std::vector<Channel>& channels) {
  std::vector<jack_port_t*> ports;
  for (const Channel& channel : channels) {
    if (channel.port) ports.push_back(channel.port);
  }
  if (!client_ || ports.empty()) return;
  Ask<int>([client = client_, ports] {
    for (jack_port_t* port : ports) jack_port_unregister(client, port);
    return 0;
  });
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
  return channels[entry].halves.get() + static_cast<std::size_t>(half) * Period();
}

SoundError JackDriver::Start() {
  if (!IsOpen()) return SoundError::kNotOpen;
  if (Gone()) return SoundError::kServerGone;
  if (running_.load(std::memory_order_acquire)) return SoundError::kOk;
  if (!active_) {
    if (!client_) return SoundError::kServerGone;
    const std::optional<int> activated = Ask<int>([client = client_] { return jack_activate(client); });
    if (activated.value_or(-1) != 0) return SoundError::kServerGone;
    active_ = true;
  }
  // The callback is out of the blocks (Stop waited for it): the count starts again.
  position_ = 0;
  blocks_ = 0;
  running_.store(true, std::memory_order_seq_cst);
  // A missing physical port of the same number leaves the channel unconnected, as on a smaller card. A port
  // still connected from an earlier start stays so.
  std::vector<std::pair<std::string, std::string>> links;
  for (const Channel& channel : inputs_) {
    if (channel.number < physical_inputs_.size() &&
        !jack_port_connected_to(channel.port, physical_inputs_[channel.number].c_str())) {
      links.emplace_back(physical_inputs_[channel.number], jack_port_name(channel.port));
    }
  }
  for (const Channel& channel : outputs_) {
    if (channel.number < physical_outputs_.size() &&
        !jack_port_connected_to(channel.port, physical_outputs_[channel.number].c_str())) {
      links.emplace_back(jack_port_name(channel.port), physical_outputs_[channel.number]);
    }
  }
  if (!links.empty() && !Ask<int>([client = client_, links] {
        for (const auto& [source, target] : links) jack_connect(client, source.c_str(), target.c_str());
        return 0;
      })) {
    return SoundError::kServerGone;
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
  if (client_) LetGo(TakeClient());
}

namespace {

void CloseClientOf(jack_client_t* client, bool gone, const ServerEnd& end) {
  if (gone) {
    CloseGoneClient(client, end);
  } else {
    CloseClient(client);
  }
}

}  // namespace

// The callbacks reach the driver no more; the client is closed on its line, waited for unless its server
// does not answer.
void JackDriver::LetGo(jack_client_t* client) {
  // What the callbacks reach stays until the client is closed: the client's threads may still call them.
  std::shared_ptr<Callbacks> callbacks = std::move(callbacks_);
  if (callbacks) {
    callbacks->driver.store(nullptr, std::memory_order_seq_cst);
    while (callbacks->inside.load(std::memory_order_seq_cst) != 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!client) return;
  const bool gone = Gone();
  const ServerEnd end = callbacks ? callbacks->end : ServerEnd();
  if (!line_) {
    CloseClientOf(client, gone, end);
    return;
  }
  ClosingClients().fetch_add(1, std::memory_order_seq_cst);
  const auto close = [client, callbacks, gone, end] {
    CloseClientOf(client, gone, end);
    ClosingClients().fetch_sub(1, std::memory_order_seq_cst);
    return 0;
  };
  if (Unanswered()) {
    line_->Leave(close);
  } else if (!line_->Ask<int>(close)) {
    unanswered_.store(true, std::memory_order_seq_cst);
  }
}

int JackDriver::OnProcess(std::uint32_t frames, void* callbacks) {
  ServerCallback([&] { Reach(callbacks, [frames](JackDriver& driver) { driver.Process(frames); }); });
  return 0;
}

void JackDriver::Process(std::uint32_t frames) {
  in_process_.store(true, std::memory_order_seq_cst);
  if (!ports_published_.load(std::memory_order_seq_cst)) {
    in_process_.store(false, std::memory_order_seq_cst);
    return;
  }
  const std::uint32_t period = Period();
  const bool fits = frames == period && running_.load(std::memory_order_seq_cst);
  // The block count is Start's until it has said the driver runs: it is read only in a block that plays.
  const int half = fits ? static_cast<int>(blocks_ & 1) : 0;
  if (fits) {
    for (Channel& channel : inputs_) {
      const auto* source = static_cast<const float*>(jack_port_get_buffer(channel.port, frames));
      TakePortBuffer(source);
      std::memcpy(channel.halves.get() + half * period, source, frames * sizeof(float));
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
      std::memcpy(target, channel.halves.get() + half * period, frames * sizeof(float));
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
  if (gone) LetGo(gone);
}

SoundError JackDriver::Adopt(JackDriverListener* listener) {
  if (!IsOpen()) return SoundError::kNotOpen;
  if (!listener) return SoundError::kInvalidArgument;
  {
    const std::lock_guard lock(park_mutex_);
    if (Gone() || !client_) return SoundError::kServerGone;
    parked_ = false;
    // A period changed while the client was parked (or that made the last engine ask for its reset) is the
    // one the next engine's buffers are made for.
    period_.store(jack_get_buffer_size(client_), std::memory_order_release);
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
void JackDriver::MarkGone(const ServerEnd& end) {
  const std::lock_guard lock(park_mutex_);
  if (parked_ && client_ && !closer_.joinable()) {
    ClosingClients().fetch_add(1, std::memory_order_seq_cst);
    try {
      closer_ = std::thread([this, end] {
        jack_client_t* gone = nullptr;
        {
          const std::lock_guard closing(park_mutex_);
          gone = TakeClient();
        }
        if (gone) CloseGoneClient(gone, end);
        ClosingClients().fetch_sub(1, std::memory_order_seq_cst);
      });
    } catch (const std::system_error&) {
      // Left to its owner, who closes it before opening another.
      ClosingClients().fetch_sub(1, std::memory_order_seq_cst);
    }
  }
  ServerEndHeard();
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

void JackDriver::OnShutdown(JackDriver& driver, const ServerEnd& end) {
  driver.MarkGone(end);
  driver.running_.store(false, std::memory_order_release);
  driver.Tell(DriverMessage::kShutdown, 0);
}

int JackDriver::OnXRun(void* callbacks) {
  ServerCallback([callbacks] {
    Reach(callbacks, [](JackDriver& driver) {
      if (driver.running_.load(std::memory_order_acquire)) driver.Tell(DriverMessage::kXRun, 0);
    });
  });
  return 0;
}

int JackDriver::OnBufferSize(std::uint32_t frames, void* callbacks) {
  ServerCallback([callbacks, frames] {
    Reach(callbacks, [frames](JackDriver& driver) {
      if (frames != driver.Period()) driver.Tell(DriverMessage::kPeriodChanged, frames);
    });
  });
  return 0;
}

int JackDriver::OnRate(std::uint32_t rate, void* callbacks) {
  ServerCallback([callbacks, rate] {
    Reach(callbacks, [rate](JackDriver& driver) {
      if (rate != driver.rate_) driver.Tell(DriverMessage::kRateChanged, rate);
    });
  });
  return 0;
}

}  // namespace kd::sound
