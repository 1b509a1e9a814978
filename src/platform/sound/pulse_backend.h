// The sound backend on a PulseAudio server (PipeWire answers through it too). One connection for the
// process, made again when the server has gone. Listing and opening run on the thread that owns the devices.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound/sound_backend.h"

namespace kd::sound {

class PulseConnection;

class PulseBackend final : public SoundBackend {
 public:
  // Streams keep at least `minimum_latency_us` of audio at the server, whatever their block.
  explicit PulseBackend(std::uint32_t minimum_latency_us = 20'000);
  ~PulseBackend() override;

  std::vector<DeviceInfo> Devices(Direction direction) override;
  SoundError Open(Direction direction, std::uint32_t id, const StreamFormat& format,
                  std::uint32_t step_frames, std::unique_ptr<SoundEndpoint>& endpoint) override;
  bool ClockPaced() const override { return true; }

 private:
  struct Listing {
    bool silent = true;
    std::vector<DeviceInfo> devices;
    std::vector<std::vector<int>> positions;  // the server's channel positions of each device
  };

  std::shared_ptr<PulseConnection> Connect();
  Listing List(Direction direction);

  const std::uint32_t minimum_latency_us_;
  std::mutex mutex_;
  std::shared_ptr<PulseConnection> connection_;
  Listing listings_[2];
  bool listed_[2] = {false, false};
};

}  // namespace kd::sound
