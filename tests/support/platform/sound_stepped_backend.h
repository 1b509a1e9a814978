// Sound devices that a test steps by hand: the queued and ring devices of the platform on a backend whose
// endpoints keep what is played and play back what the test feeds them, with no clock. A device then moves
// exactly one block per Step, so that late, lapped and stalled cases are exact.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sound/sound_backend.h"

namespace kd::test {

class SteppedEndpoint final : public sound::SoundEndpoint {
 public:
  explicit SteppedEndpoint(const sound::StreamFormat& format) : format_(format) {}

  sound::SoundError Start() override;
  void Stop(bool discard) override;
  std::size_t Play(const std::byte* bytes, std::size_t count) override;
  std::size_t Capture(std::byte* bytes, std::size_t count) override;
  // What the test has fed and the device not yet recorded.
  std::int64_t BacklogFrames() const override;
  std::int64_t TargetBacklogFrames() const override { return 0; }
  sound::SoundError Status() const override;
  std::uint64_t Underflows() const override { return underflows_.load(std::memory_order_acquire); }

  // What reached the device so far, and what the device will record next (silence after that).
  std::vector<std::byte> Played() const;
  void Feed(const std::vector<std::byte>& bytes);
  // The device fails with `error` (a server that has gone, or one that does not answer).
  void Fail(sound::SoundError error = sound::SoundError::kServerGone);
  // The server underneath ran dry once, as a loaded machine's does.
  void RunDry() { underflows_.fetch_add(1, std::memory_order_acq_rel); }
  bool Started() const;
  const sound::StreamFormat& Format() const { return format_; }

 private:
  const sound::StreamFormat format_;
  mutable std::mutex mutex_;
  std::vector<std::byte> played_;
  std::deque<std::byte> feed_;
  bool started_ = false;
  // Read without the lock: a device asks for its status on the audio thread.
  std::atomic<sound::SoundError> failed_{sound::SoundError::kOk};
  std::atomic<std::uint64_t> underflows_{0};
};

class SteppedBackend final : public sound::SoundBackend {
 public:
  // `outputs` and `inputs`: channel counts of the devices 0, 1, ... of each direction.
  explicit SteppedBackend(std::vector<std::uint32_t> outputs = {2}, std::vector<std::uint32_t> inputs = {2});

  std::vector<sound::DeviceInfo> Devices(sound::Direction direction) override;
  sound::SoundError Open(sound::Direction direction, std::uint32_t id, const sound::StreamFormat& format,
                         std::uint32_t step_frames, std::unique_ptr<sound::SoundEndpoint>& endpoint) override;
  bool ClockPaced() const override { return false; }

  // The endpoints in the order they were opened; they live as long as their device.
  SteppedEndpoint& Endpoint(std::size_t index) { return *opened_.at(index); }
  std::size_t OpenCount() const { return opened_.size(); }
  // The next Open answers `error`.
  void RefuseNextOpen(sound::SoundError error) { refusal_ = error; }

 private:
  std::vector<std::uint32_t> channels_[2];
  std::vector<SteppedEndpoint*> opened_;
  sound::SoundError refusal_ = sound::SoundError::kOk;
};

}  // namespace kd::test
