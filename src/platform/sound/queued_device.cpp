/*
 * Moves audio in fixed blocks between a sound endpoint and a ring of caller-owned buffers. Queue
 * advances tail_ and Step takes from head_, so the two can run on different threads without a
 * lock; Reset and Close empty the ring only after they have stopped or dropped the pacer. Open
 * builds the endpoint and, for a clock-paced backend, a pacer that calls Step, but no block moves
 * until Restart sets running_. Each step then goes to PlayStep or CaptureStep, which share
 * offset_, the progress inside the head buffer, and return finished buffers through PopHead.
 */
#include "platform/sound/queued_device.h"

#include <algorithm>
#include <cstring>

namespace kd::sound {

QueuedDevice::QueuedDevice(SoundBackend& backend) : backend_(backend) {}

QueuedDevice::~QueuedDevice() { Close(); }

SoundError QueuedDevice::Open(Direction direction, std::uint32_t id, const StreamFormat& format,
                              std::uint32_t block_frames, QueuedDeviceListener* listener) {
  if (IsOpen()) return SoundError::kBusy;
  if (block_frames == 0 || !listener) return SoundError::kInvalidArgument;
  std::unique_ptr<SoundEndpoint> endpoint;
  // The endpoint stays in a local until the backend has succeeded: IsOpen looks at endpoint_, so a
  // failed open leaves the device closed and free to try again.
  const SoundError error = backend_.Open(direction, id, format, block_frames, endpoint);
  if (error != SoundError::kOk) return error;
  direction_ = direction;
  format_ = format;
  frame_bytes_ = format.FrameBytes();
  block_frames_ = block_frames;
  listener_ = listener;
  scratch_ = std::make_unique<std::byte[]>(block_frames_ * frame_bytes_);
  endpoint_ = std::move(endpoint);
  head_ = tail_ = 0;
  offset_ = in_flight_ = 0;
  in_flight_frames_ = 0;
  position_ = 0;
  failed_ = false;
  skip_ = false;
  if (backend_.ClockPaced()) {
    pacer_ = std::make_unique<BlockPacer>([this] { return Step(); },
                                          [this] {
                                            // Positive means the steps run ahead of the server.
                                            // With a target of 960 frames and a backlog of 1200,
                                            // output has sent 240 too many (240), while input has
                                            // read 240 too few (-240).
                                            const std::int64_t lag =
                                                endpoint_->BacklogFrames() - endpoint_->TargetBacklogFrames();
                                            return direction_ == Direction::kPlay ? lag : -lag;
                                          });
  }
  return SoundError::kOk;
}

void QueuedDevice::Close() {
  if (!IsOpen()) return;
  // The queue is forgotten without a word: its buffers and the listener may be gone already.
  running_.store(false, std::memory_order_release);
  // The pacer's callbacks use endpoint_ and listener_, so it goes before either is cleared.
  pacer_.reset();
  endpoint_->Stop(true);
  head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
  endpoint_.reset();
  listener_ = nullptr;
}

SoundError QueuedDevice::Status() const {
  if (!IsOpen()) return SoundError::kNotOpen;
  const SoundError status = endpoint_->Status();
  // The endpoint says why the device failed; a failure stays.
  if (status == SoundError::kOk && failed_.load(std::memory_order_acquire)) return SoundError::kServerGone;
  return status;
}

SoundError QueuedDevice::Queue(SoundBuffer& buffer) {
  if (const SoundError status = Status(); status != SoundError::kOk) return status;
  if (buffer.queued.load(std::memory_order_acquire)) return SoundError::kOk;
  // Offsets count bytes but positions count frames, so a buffer must hold whole frames: with
  // 4-byte frames, 8 bytes pass, while 0 or 6 are refused.
  if (buffer.bytes.size() < frame_bytes_ || buffer.bytes.size() % frame_bytes_ != 0) {
    return SoundError::kInvalidArgument;
  }
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  // Both counters only grow between opens and are reduced to a slot on use. With head 6 and tail
  // 70 the queue is full: slot 70 % 64 = 6 still holds the head buffer.
  if (tail - head_.load(std::memory_order_acquire) >= kMaxQueued) return SoundError::kBusy;
  buffer.done.store(false, std::memory_order_relaxed);
  buffer.recorded = 0;
  buffer.queued.store(true, std::memory_order_relaxed);
  queue_[tail % kMaxQueued] = &buffer;
  // Publishes the slot and the buffer's flags written above; Head's acquire load of tail_ pairs
  // with it.
  tail_.store(tail + 1, std::memory_order_release);
  return SoundError::kOk;
}

SoundError QueuedDevice::Pause() {
  if (!IsOpen()) return SoundError::kNotOpen;
  running_.store(false, std::memory_order_release);
  if (pacer_) pacer_->Stop();
  // The in-flight counts are kept, so the block sent before the pause is added to the position at
  // the first step after Restart.
  endpoint_->Stop(false);
  return Status();
}

SoundError QueuedDevice::Restart() {
  if (const SoundError status = Status(); status != SoundError::kOk) return status;
  if (running_.load(std::memory_order_acquire)) return SoundError::kOk;
  if (const SoundError error = endpoint_->Start(); error != SoundError::kOk) return error;
  // A plain field, so it is written before the release store of running_ that Step acquires.
  first_step_ = true;
  running_.store(true, std::memory_order_release);
  if (pacer_) pacer_->Start(block_frames_, format_.rate);
  return SoundError::kOk;
}

SoundError QueuedDevice::Reset() {
  if (!IsOpen()) return SoundError::kNotOpen;
  running_.store(false, std::memory_order_release);
  if (pacer_) pacer_->Stop();
  endpoint_->Stop(true);
  // Only the buffers queued before the reset come back: a listener that queues them again must not keep the
  // reset going for ever.
  for (std::uint64_t left = tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed);
       left > 0; --left) {
    SoundBuffer* buffer = Head();
    // Only the head buffer can be partly filled. If it holds 480 bytes it reports 480, and the
    // ones after it report 0 because offset_ is cleared.
    if (direction_ == Direction::kCapture) buffer->recorded = offset_;
    offset_ = 0;
    PopHead();
  }
  offset_ = in_flight_ = 0;
  in_flight_frames_ = 0;
  position_.store(0, std::memory_order_release);
  skip_.store(false, std::memory_order_release);
  return failed_.load(std::memory_order_acquire) ? SoundError::kServerGone : SoundError::kOk;
}

SoundBuffer* QueuedDevice::Head() const {
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return nullptr;
  return queue_[head % kMaxQueued];
}

// The queue must not be empty. The slot is freed and the flags are set before the notice, so the
// listener may queue the same buffer again from inside OnBufferDone.
void QueuedDevice::PopHead() {
  SoundBuffer* buffer = Head();
  head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  buffer->queued.store(false, std::memory_order_release);
  buffer->done.store(true, std::memory_order_release);
  listener_->OnBufferDone(*buffer);
}

bool QueuedDevice::Step() {
  if (!IsOpen() || failed_.load(std::memory_order_acquire)) return false;
  if (const SoundError status = endpoint_->Status(); status != SoundError::kOk) {
    // Latched before the notice: later steps return false at the top, so OnFailure comes once per
    // open.
    failed_.store(true, std::memory_order_release);
    listener_->OnFailure(status);
    return false;
  }
  if (!running_.load(std::memory_order_acquire)) return true;
  const bool first = first_step_;
  first_step_ = false;
  // Taken only while running, so a skip asked for during a pause waits for the first step after
  // Restart.
  const bool skip = skip_.exchange(false, std::memory_order_acq_rel);
  if (direction_ == Direction::kPlay) return PlayStep(!skip);
  if (skip) {
    const std::size_t got = endpoint_->Capture(scratch_.get(), block_frames_ * frame_bytes_);
    // Skipped input still counts as recorded time, whereas a skipped output block adds nothing to
    // the position.
    position_.store(position_.load(std::memory_order_relaxed) + got / frame_bytes_,
                    std::memory_order_release);
    return true;
  }
  // The first input step after a start reads nothing, which gives the server one block of time to
  // record.
  return first || CaptureStep();
}

void QueuedDevice::Skip() { skip_.store(true, std::memory_order_release); }

// The block sent at the last step has now played: its frames count and a finished buffer goes back. Then
// the next block goes out, taken from the buffers in queue order (unless `take` is false), silence where
// they run short.
bool QueuedDevice::PlayStep(bool take) {
  if (in_flight_frames_ > 0) {
    position_.store(position_.load(std::memory_order_relaxed) + in_flight_frames_, std::memory_order_release);
    offset_ += in_flight_;
    // One block can finish several short buffers. With 1920-byte buffers, offset 1440 and 960
    // bytes in flight, the sum 2400 returns one buffer and leaves 480 in the next.
    while (SoundBuffer* buffer = Head()) {
      if (offset_ < buffer->bytes.size()) break;
      offset_ -= buffer->bytes.size();
      PopHead();
    }
  }
  const std::size_t step_bytes = block_frames_ * frame_bytes_;
  std::size_t filled = 0;
  // Reading runs ahead on a local copy; offset_ and the head stay put until the next step, so a
  // buffer is not returned while its last bytes are only just sent.
  std::size_t at = offset_;
  for (std::uint64_t index = head_.load(std::memory_order_relaxed);
       take && filled < step_bytes && index != tail_.load(std::memory_order_acquire); ++index) {
    const SoundBuffer& buffer = *queue_[index % kMaxQueued];
    const std::size_t n = std::min(step_bytes - filled, buffer.bytes.size() - at);
    std::memcpy(scratch_.get() + filled, buffer.bytes.data() + at, n);
    filled += n;
    at = 0;
  }
  in_flight_ = filled;
  // Padding is not counted: if 600 bytes of a 960-byte block are filled, 4-byte frames give 150,
  // not 240.
  in_flight_frames_ = filled / frame_bytes_;
  FillSilence(scratch_.get() + filled, step_bytes - filled, format_.encoding);
  endpoint_->Play(scratch_.get(), step_bytes);
  return true;
}

// Up to one block of what has been recorded goes into the buffers in queue order, and a full buffer goes
// back. Nothing is invented when the server is late: the clock catches up on the next steps. Without a
// queued buffer the block is lost, as on any device that nobody reads.
bool QueuedDevice::CaptureStep() {
  const std::size_t got = endpoint_->Capture(scratch_.get(), block_frames_ * frame_bytes_);
  std::size_t taken = 0;
  while (taken < got) {
    SoundBuffer* buffer = Head();
    if (!buffer) break;
    // Limited by the room left in the head buffer, so a block that straddles two buffers is split
    // and the loop goes on with the next.
    const std::size_t n = std::min(got - taken, buffer->bytes.size() - offset_);
    std::memcpy(buffer->bytes.data() + offset_, scratch_.get() + taken, n);
    offset_ += n;
    taken += n;
    if (offset_ == buffer->bytes.size()) {
      buffer->recorded = offset_;
      offset_ = 0;
      PopHead();
    }
  }
  position_.store(position_.load(std::memory_order_relaxed) + got / frame_bytes_, std::memory_order_release);
  return true;
}

}  // namespace kd::sound
