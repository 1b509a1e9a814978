// What the paced devices stand on: the list of devices of a sound server, and endpoints that move one
// stream's bytes between a device and the pacer. The pulse backend is the real one; tests bring their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/sound_format.h"

namespace kd::sound {

enum class Direction : std::uint8_t { kPlay, kCapture };

// 16 bytes that name a device for good; all zero is the default device.
using DeviceGuid = std::array<std::uint8_t, 16>;
DeviceGuid GuidOfName(const std::string& name);

struct DeviceInfo {
  std::uint32_t id = 0;  // 0 is the server's default device; the others follow sorted by name
  std::string name;      // unique within its direction
  DeviceGuid guid{};
  std::uint32_t channels = 2;  // at most kMaxChannels
  std::uint32_t rate = 44100;  // the device's own rate
  std::string server_name;     // the server's name of the device; empty for the default
};

inline constexpr const char* kSilentDeviceName = "No sound card (silent)";

// One stream between the pacer and a device. Start and Stop run on the thread that owns the device; Play,
// Capture and Backlog on the pacer's thread and never block.
class SoundEndpoint {
 public:
  virtual ~SoundEndpoint() = default;
  virtual SoundError Start() = 0;
  // Halts the stream; `discard` also drops what waits for the device.
  virtual void Stop(bool discard) = 0;
  // Hands bytes to a play endpoint; returns how many it took (fewer when its FIFO is full).
  virtual std::size_t Play(const std::byte* bytes, std::size_t count) = 0;
  // Takes captured bytes; returns how many there were.
  virtual std::size_t Capture(std::byte* bytes, std::size_t count) = 0;
  // Frames that wait between the pacer and the device, and how many the clock lock keeps waiting.
  virtual std::int64_t BacklogFrames() const = 0;
  virtual std::int64_t TargetBacklogFrames() const = 0;
  // kOk while the device works; kServerGone once the server has gone, kServerUnanswered once a server that
  // is still there has stopped answering the stream.
  virtual SoundError Status() const = 0;
  // Play: the times the device ran out of what it was given and played silence of its own, which the
  // listener hears as a dropout. A counter that only rises; always 0 for capture.
  virtual std::uint64_t Underflows() const = 0;
};

class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  // The devices of a direction, listed afresh. Without a server: the silent device alone.
  virtual std::vector<DeviceInfo> Devices(Direction direction) = 0;
  // Opens a stream of `format` on device `id` of the last listing, moving `step_frames` a step.
  virtual SoundError Open(Direction direction, std::uint32_t id, const StreamFormat& format,
                          std::uint32_t step_frames, std::unique_ptr<SoundEndpoint>& endpoint) = 0;
  // True when devices run on their own clock; false when a test steps them by hand.
  virtual bool ClockPaced() const = 0;
};

// The process's backend: PulseAudio, or the silent device when no server answers.
SoundBackend& SystemSoundBackend();

// An endpoint that discards what it is given and captures silence, at the pace of the clock.
std::unique_ptr<SoundEndpoint> MakeSilentEndpoint(const StreamFormat& format);

}  // namespace kd::sound
