#include "platform/sound/jack_driver.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstring>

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

}  // namespace

JackDriver::~JackDriver() { Close(); }

SoundError JackDriver::Open(JackDriverListener* listener) {
  if (IsOpen()) return SoundError::kBusy;
  if (!listener) return SoundError::kInvalidArgument;
  jack_status_t status{};
  client_ = jack_client_open(kClientName, JackNoStartServer, &status);
  if (!client_) return status & JackServerFailed ? SoundError::kAbsentDevice : SoundError::kBusy;
  open_ = true;
  listener_ = listener;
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
  if (!IsOpen()) return;
  Stop();
  DisposeBuffers();
  if (client_) jack_client_close(client_);
  client_ = nullptr;
  open_ = false;
  listener_ = nullptr;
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
  if (active_) return SoundError::kBusy;
  DisposeBuffers();
  auto add = [this](std::vector<Channel>& channels, std::uint32_t number, bool input) {
    if (number >= kMaxChannels) return false;
    const std::string name = (input ? "in_" : "out_") + std::to_string(number + 1);
    jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           input ? JackPortIsInput : JackPortIsOutput, 0);
    if (!port) return false;
    auto halves = std::make_unique<float[]>(2 * std::size_t{period_});
    std::fill_n(halves.get(), 2 * std::size_t{period_}, 0.0f);
    channels.push_back({number, port, std::move(halves)});
    return true;
  };
  for (std::uint32_t number : inputs) {
    if (!add(inputs_, number, true)) {
      DisposeBuffers();
      return SoundError::kBusy;
    }
  }
  for (std::uint32_t number : outputs) {
    if (!add(outputs_, number, false)) {
      DisposeBuffers();
      return SoundError::kBusy;
    }
  }
  return SoundError::kOk;
}

void JackDriver::DisposeBuffers() {
  if (active_) Stop();
  if (Gone()) ReleaseGoneClient();
  for (std::vector<Channel>* channels : {&inputs_, &outputs_}) {
    for (Channel& channel : *channels) {
      if (client_) jack_port_unregister(client_, channel.port);
    }
    channels->clear();
  }
}

float* JackDriver::Buffer(bool input, std::size_t entry, int half) {
  std::vector<Channel>& channels = input ? inputs_ : outputs_;
  if (entry >= channels.size() || (half != 0 && half != 1)) return nullptr;
  return channels[entry].halves.get() + static_cast<std::size_t>(half) * period_;
}

SoundError JackDriver::Start() {
  if (!IsOpen()) return SoundError::kNotOpen;
  if (Gone()) return SoundError::kServerGone;
  if (active_) return SoundError::kOk;
  position_ = 0;
  blocks_ = 0;
  running_.store(true, std::memory_order_release);
  if (jack_activate(client_) != 0) {
    running_.store(false, std::memory_order_release);
    return SoundError::kServerGone;
  }
  active_ = true;
  // A missing physical port of the same number leaves the channel unconnected, as on a smaller card.
  for (const Channel& channel : inputs_) {
    if (channel.number < physical_inputs_.size()) {
      jack_connect(client_, physical_inputs_[channel.number].c_str(), jack_port_name(channel.port));
    }
  }
  for (const Channel& channel : outputs_) {
    if (channel.number < physical_outputs_.size()) {
      jack_connect(client_, jack_port_name(channel.port), physical_outputs_[channel.number].c_str());
    }
  }
  return SoundError::kOk;
}

SoundError JackDriver::Stop() {
  if (!IsOpen()) return SoundError::kNotOpen;
  running_.store(false, std::memory_order_release);
  if (!active_) return SoundError::kOk;
  active_ = false;
  if (!Gone()) {
    if (client_) jack_deactivate(client_);
    return SoundError::kOk;
  }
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
}

int JackDriver::OnProcess(std::uint32_t frames, void* self) {
  ServerCallback([&] { static_cast<JackDriver*>(self)->Process(frames); });
  return 0;
}

void JackDriver::Process(std::uint32_t frames) {
  const bool fits = frames == period_ && running_.load(std::memory_order_acquire);
  const int half = static_cast<int>(blocks_ & 1);
  if (fits) {
    for (Channel& channel : inputs_) {
      const auto* source = static_cast<const float*>(jack_port_get_buffer(channel.port, frames));
      TakePortBuffer(source);
      std::memcpy(channel.halves.get() + half * period_, source, frames * sizeof(float));
      HandOverPortBuffer(source);
    }
    listener_->OnBlock(half, position_, jack_get_time());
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
}

void JackDriver::OnShutdown(void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  driver->gone_.store(true, std::memory_order_release);
  driver->running_.store(false, std::memory_order_release);
  driver->listener_->OnMessage(DriverMessage::kShutdown, 0);
}

int JackDriver::OnXRun(void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  ServerCallback([driver] {
    if (driver->running_.load(std::memory_order_acquire)) driver->listener_->OnMessage(DriverMessage::kXRun, 0);
  });
  return 0;
}

int JackDriver::OnBufferSize(std::uint32_t frames, void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  ServerCallback([driver, frames] {
    if (frames != driver->period_) driver->listener_->OnMessage(DriverMessage::kPeriodChanged, frames);
  });
  return 0;
}

int JackDriver::OnRate(std::uint32_t rate, void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  ServerCallback([driver, rate] {
    if (rate != driver->rate_) driver->listener_->OnMessage(DriverMessage::kRateChanged, rate);
  });
  return 0;
}

}  // namespace kd::sound
