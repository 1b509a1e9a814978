/*
 * Replaces a sound server with byte buffers in memory: Play appends to one, Feed fills the other
 * and Capture drains that from the front. One mutex guards both buffers and the started flag,
 * while the failure is atomic so that Status needs no lock. The backend hands each new endpoint to
 * its caller and keeps a bare pointer, through which the test reaches it.
 */
#include "support/platform/sound_stepped_backend.h"

#include <algorithm>
#include <string>

namespace kd::test {

using sound::SoundError;

SoundError SteppedEndpoint::Start() {
  std::lock_guard lock(mutex_);
  // A failure sticks: Start keeps returning it until Fail is called with kOk.
  if (const SoundError error = failed_.load(); error != SoundError::kOk) return error;
  started_ = true;
  return SoundError::kOk;
}

void SteppedEndpoint::Stop(bool) {
  std::lock_guard lock(mutex_);
  started_ = false;
}

std::size_t SteppedEndpoint::Play(const std::byte* bytes, std::size_t count) {
  std::lock_guard lock(mutex_);
  played_.insert(played_.end(), bytes, bytes + count);
  return count;
}

std::size_t SteppedEndpoint::Capture(std::byte* bytes, std::size_t count) {
  std::lock_guard lock(mutex_);
  // Gives fewer bytes than asked when the feed runs short: with 100 fed and 256 wanted, 100 are
  // copied and removed, and the next call returns 0.
  const std::size_t n = std::min(count, feed_.size());
  std::copy_n(feed_.begin(), n, bytes);
  feed_.erase(feed_.begin(), feed_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

std::int64_t SteppedEndpoint::BacklogFrames() const {
  std::lock_guard lock(mutex_);
  // Counts whole frames only: with 4-byte frames, 10 bytes waiting are 2 frames.
  return static_cast<std::int64_t>(feed_.size() / format_.FrameBytes());
}

SoundError SteppedEndpoint::Status() const { return failed_.load(std::memory_order_acquire); }

std::vector<std::byte> SteppedEndpoint::Played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

void SteppedEndpoint::Feed(const std::vector<std::byte>& bytes) {
  std::lock_guard lock(mutex_);
  feed_.insert(feed_.end(), bytes.begin(), bytes.end());
}

void SteppedEndpoint::Fail(SoundError error) {
  std::lock_guard lock(mutex_);
  failed_ = error;
}

bool SteppedEndpoint::Started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

SteppedBackend::SteppedBackend(std::vector<std::uint32_t> outputs, std::vector<std::uint32_t> inputs)
    : channels_{std::move(outputs), std::move(inputs)} {}

std::vector<sound::DeviceInfo> SteppedBackend::Devices(sound::Direction direction) {
  std::vector<sound::DeviceInfo> devices;
  const auto& counts = channels_[static_cast<int>(direction)];
  for (std::uint32_t id = 0; id < counts.size(); ++id) {
    sound::DeviceInfo info;
    info.id = id;
    info.name =
        (direction == sound::Direction::kPlay ? "Stepped output " : "Stepped input ") + std::to_string(id);
    info.guid = sound::GuidOfName(info.name);
    info.channels = counts[id];
    devices.push_back(info);
  }
  return devices;
}

SoundError SteppedBackend::Open(sound::Direction direction, std::uint32_t id,
                                const sound::StreamFormat& format, std::uint32_t,
                                std::unique_ptr<sound::SoundEndpoint>& endpoint) {
  // The exchange clears the refusal as it returns it, so only one Open is refused, even one with
  // an absent id.
  if (refusal_ != SoundError::kOk) return std::exchange(refusal_, SoundError::kOk);
  if (id >= channels_[static_cast<int>(direction)].size()) return SoundError::kAbsentDevice;
  auto stepped = std::make_unique<SteppedEndpoint>(format);
  // Taken before the move empties the unique_ptr. Entries are not removed, so indexes stay put,
  // but a pointer dangles once the endpoint's owner destroys it.
  opened_.push_back(stepped.get());
  endpoint = std::move(stepped);
  return SoundError::kOk;
}

}  // namespace kd::test
