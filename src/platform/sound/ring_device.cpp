#include "platform/sound/ring_device.h"

#include <algorithm>
#include <cstring>

namespace kd::sound {

RingDevice::RingDevice(SoundBackend& backend) : backend_(backend) {}

RingDevice::~RingDevice() { Close(); }

SoundError RingDevice::Open(std::uint32_t block_frames, RingDeviceListener* listener) {
  if (IsOpen()) return SoundError::kBusy;
  if (block_frames == 0 || !listener) return SoundError::kInvalidArgument;
  listener_ = listener;
  block_frames_ = block_frames;
  failed_ = false;
  return SoundError::kOk;
}

SoundError RingDevice::Add(Direction direction, std::uint32_t id, const StreamFormat& format,
                           std::uint32_t ring_frames) {
  if (!IsOpen()) return SoundError::kNotOpen;
  if (Has(direction) || running_.load(std::memory_order_acquire)) return SoundError::kBusy;
  if (ring_frames < block_frames_) return SoundError::kInvalidArgument;
  const RingSide& other = Side(direction == Direction::kPlay ? Direction::kCapture : Direction::kPlay);
  if (other.endpoint && other.format.rate != format.rate) return SoundError::kUnsupportedRate;
  std::unique_ptr<SoundEndpoint> endpoint;
  if (const SoundError error = backend_.Open(direction, id, format, block_frames_, endpoint);
      error != SoundError::kOk) {
    return error;
  }
  RingSide& side = Side(direction);
  side.format = format;
  side.frame_bytes = format.FrameBytes();
  side.ring_frames = ring_frames;
  side.ring_bytes = ring_frames * side.frame_bytes;
  side.ring = std::make_unique<std::byte[]>(side.ring_bytes);
  FillSilence(side.ring.get(), side.ring_bytes, format.encoding);
  side.notifications.clear();
  side.frames = 0;
  side.base = 0;
  side.claim = kNoClaim;
  side.moving = kNoClaim;
  side.endpoint = std::move(endpoint);
  const std::size_t step_bytes = block_frames_ * side.frame_bytes;
  if (step_bytes > scratch_bytes_) {
    scratch_ = std::make_unique<std::byte[]>(step_bytes);
    scratch_bytes_ = step_bytes;
  }
  if (!pacer_ && backend_.ClockPaced()) {
    pacer_ = std::make_unique<BlockPacer>([this] { return Step(); },
                                          [this] {
                                            // The play side sets the pace when there is one.
                                            for (Direction d : {Direction::kPlay, Direction::kCapture}) {
                                              const RingSide& s = Side(d);
                                              if (!s.endpoint) continue;
                                              const std::int64_t lag = s.endpoint->BacklogFrames() -
                                                                       s.endpoint->TargetBacklogFrames();
                                              return d == Direction::kPlay ? lag : -lag;
                                            }
                                            return std::int64_t{0};
                                          });
  }
  return SoundError::kOk;
}

void RingDevice::Close() {
  if (!IsOpen()) return;
  // No stop notice: the listener may be gone already.
  running_.store(false, std::memory_order_release);
  pacer_.reset();
  for (RingSide& side : sides_) {
    if (side.endpoint) side.endpoint->Stop(true);
    side.endpoint.reset();
    side.ring.reset();
    side.ring_bytes = 0;
    side.notifications.clear();
  }
  listener_ = nullptr;
}

SoundError RingDevice::Status() const {
  if (!IsOpen()) return SoundError::kNotOpen;
  // An endpoint says why the device failed; a failure stays.
  for (const RingSide& side : sides_) {
    if (!side.endpoint) continue;
    if (const SoundError status = side.endpoint->Status(); status != SoundError::kOk) return status;
  }
  return failed_.load(std::memory_order_acquire) ? SoundError::kServerGone : SoundError::kOk;
}

SoundError RingDevice::SetNotifications(Direction direction, std::span<const std::uint32_t> offsets) {
  RingSide& side = Side(direction);
  if (!side.endpoint) return SoundError::kNotOpen;
  if (running_.load(std::memory_order_acquire)) return SoundError::kBusy;
  for (std::uint32_t offset : offsets) {
    if (offset != kStopOffset && offset >= side.ring_frames) return SoundError::kInvalidArgument;
  }
  side.notifications.assign(offsets.begin(), offsets.end());
  return SoundError::kOk;
}

SoundError RingDevice::Start() {
  if (const SoundError status = Status(); status != SoundError::kOk) return status;
  if (!Has(Direction::kPlay) && !Has(Direction::kCapture)) return SoundError::kNotOpen;
  if (running_.load(std::memory_order_acquire)) return SoundError::kOk;
  for (Direction direction : {Direction::kCapture, Direction::kPlay}) {
    RingSide& side = Side(direction);
    if (!side.endpoint) continue;
    if (const SoundError error = side.endpoint->Start(); error != SoundError::kOk) {
      for (RingSide& started : sides_) {
        if (started.endpoint) started.endpoint->Stop(true);
      }
      return error;
    }
  }
  first_step_ = true;
  primed_ = false;
  running_.store(true, std::memory_order_release);
  if (pacer_) {
    const std::uint32_t rate =
        Has(Direction::kPlay) ? Side(Direction::kPlay).format.rate : Side(Direction::kCapture).format.rate;
    pacer_->Start(block_frames_, rate);
  }
  return SoundError::kOk;
}

SoundError RingDevice::Stop() {
  if (!IsOpen()) return SoundError::kNotOpen;
  const bool was_running = running_.exchange(false, std::memory_order_acq_rel);
  if (pacer_) pacer_->Stop();
  for (Direction direction : {Direction::kCapture, Direction::kPlay}) {
    RingSide& side = Side(direction);
    if (!side.endpoint) continue;
    side.endpoint->Stop(true);
    if (!was_running) continue;
    for (std::size_t index = 0; index < side.notifications.size(); ++index) {
      if (side.notifications[index] == kStopOffset) listener_->OnPosition(direction, index);
    }
  }
  return SoundError::kOk;
}

SoundError RingDevice::Rewind(Direction direction) {
  RingSide& side = Side(direction);
  if (!side.endpoint) return SoundError::kNotOpen;
  if (running_.load(std::memory_order_acquire)) return SoundError::kBusy;
  side.base.store(side.frames.load(std::memory_order_acquire), std::memory_order_release);
  return SoundError::kOk;
}

// The owner's claim and the block the cursor moves are each stored before the other is looked at, both in
// one total order: of an owner that claims a block and a cursor that comes to its place, at least one sees
// the other.
bool RingDevice::Claim(Direction direction, std::uint64_t frames) {
  RingSide& side = Side(direction);
  side.claim.store(frames, std::memory_order_seq_cst);
  // A stopped cursor moves nothing until the owner's own Start.
  if (!running_.load(std::memory_order_seq_cst)) return true;
  const std::uint64_t moving = side.moving.load(std::memory_order_seq_cst);
  // A play block the cursor has reached has gone out already, as it stood.
  const bool late = direction == Direction::kPlay && side.frames.load(std::memory_order_seq_cst) >= frames;
  if (!late && (moving == kNoClaim || !SamePlace(side, moving, frames))) return true;
  side.claim.store(kNoClaim, std::memory_order_seq_cst);
  return false;
}

bool RingDevice::SamePlace(const RingSide& side, std::uint64_t a, std::uint64_t b) {
  return (a >= b ? a - b : b - a) % side.ring_frames == 0;
}

// Marks the block at `frames` as moving; true when the owner holds its place, and the block is left alone.
bool RingDevice::BeginMove(RingSide& side, std::uint64_t frames) {
  side.moving.store(frames, std::memory_order_seq_cst);
  const std::uint64_t claim = side.claim.load(std::memory_order_seq_cst);
  if (claim == kNoClaim || !SamePlace(side, claim, frames)) return false;
  side.collisions.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

RingCursor RingDevice::Cursor(Direction direction) const {
  const RingSide& side = Side(direction);
  if (!side.endpoint) return {};
  const std::uint64_t moved =
      side.frames.load(std::memory_order_acquire) - side.base.load(std::memory_order_acquire);
  const auto position = static_cast<std::uint32_t>(moved % side.ring_frames);
  const auto next = static_cast<std::uint32_t>((moved + block_frames_) % side.ring_frames);
  return {position, next};
}

bool RingDevice::Step() {
  if (!IsOpen() || failed_.load(std::memory_order_acquire)) return false;
  for (const RingSide& side : sides_) {
    if (!side.endpoint) continue;
    if (const SoundError status = side.endpoint->Status(); status != SoundError::kOk) {
      failed_.store(true, std::memory_order_release);
      listener_->OnFailure(status);
      return false;
    }
  }
  if (!running_.load(std::memory_order_acquire)) return true;
  const bool first = first_step_;
  first_step_ = false;
  // The block recorded since the last step lands in the ring before the play cursor moves on, so that a
  // duplex owner told of both finds its input ready when it writes its output.
  if (Has(Direction::kCapture) && !first) {
    Transfer(Side(Direction::kCapture), false);
    Move(Direction::kCapture);
  }
  if (Has(Direction::kPlay)) {
    if (!first) Move(Direction::kPlay);
    Transfer(Side(Direction::kPlay), true);
  }
  return true;
}

// Advances the cursor one block and tells the positions it passed: those after where it was, up to and
// including where it is now.
void RingDevice::Move(Direction direction) {
  RingSide& side = Side(direction);
  const std::uint64_t base = side.base.load(std::memory_order_relaxed);
  const std::uint64_t from = side.frames.load(std::memory_order_relaxed) - base;
  const std::uint64_t to = from + block_frames_;
  side.frames.store(base + to, std::memory_order_seq_cst);
  for (std::size_t index = 0; index < side.notifications.size(); ++index) {
    const std::uint32_t offset = side.notifications[index];
    if (offset == kStopOffset) continue;
    // The first passing of `offset` after `from`: a whole number of laps beyond it.
    const std::uint64_t lap = from / side.ring_frames;
    std::uint64_t at = lap * side.ring_frames + offset;
    if (at <= from) at += side.ring_frames;
    if (at <= to) listener_->OnPosition(direction, index);
  }
}

// Moves the block at the cursor between the ring and the device, wrapping around the ring's end.
void RingDevice::Transfer(RingSide& side, bool to_device) {
  const std::size_t step_bytes = block_frames_ * side.frame_bytes;
  const std::uint64_t moved =
      side.frames.load(std::memory_order_relaxed) - side.base.load(std::memory_order_relaxed);
  const std::size_t at = static_cast<std::size_t>(moved % side.ring_frames) * side.frame_bytes;
  const std::size_t first = std::min(step_bytes, side.ring_bytes - at);
  const bool claimed = BeginMove(side, side.frames.load(std::memory_order_relaxed));
  if (to_device) {
    if (claimed) {
      FillSilence(scratch_.get(), step_bytes, side.format.encoding);
    } else {
      std::memcpy(scratch_.get(), side.ring.get() + at, first);
      std::memcpy(scratch_.get() + first, side.ring.get(), step_bytes - first);
    }
    side.moving.store(kNoClaim, std::memory_order_release);
    side.endpoint->Play(scratch_.get(), step_bytes);
  } else {
    // The cursor keeps its pace whatever the server does; a cushion of recorded frames absorbs its bursts.
    // Until the cushion is there, after the start or after running dry, the ring records silence.
    std::size_t got = 0;
    if (!primed_ && side.endpoint->BacklogFrames() >= side.endpoint->TargetBacklogFrames() + block_frames_) {
      primed_ = true;
    }
    if (primed_) {
      got = side.endpoint->Capture(scratch_.get(), step_bytes);
      if (got < step_bytes) primed_ = false;
    }
    FillSilence(scratch_.get() + got, step_bytes - got, side.format.encoding);
    if (!claimed) {
      std::memcpy(side.ring.get() + at, scratch_.get(), first);
      std::memcpy(side.ring.get(), scratch_.get() + first, step_bytes - first);
    }
    side.moving.store(kNoClaim, std::memory_order_release);
  }
}

}  // namespace kd::sound
