// A sound device that plays or records buffers handed to it in a queue, and hands each back with a notice
// once it has been played or filled. Buffers come back one block at a time on the device's clock, whatever
// the bursts of the server underneath.
//
// Threads: Open, Close, Pause, Restart, Reset and Start/Stop run on the owner's thread (not the listener's);
// Queue and Position on any one thread at a time; the listener is called on the pacer's thread, or on the
// thread of a test that steps the device by hand. The listener and the queued buffers must outlive the
// device, or its Close.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/sound/block_pacer.h"
#include "platform/sound/sound_backend.h"

namespace kd::sound {

// One buffer of a queue. The caller owns it and keeps it alive while it is queued.
struct SoundBuffer {
  std::span<std::byte> bytes;  // whole frames of the device's format
  std::size_t recorded = 0;    // bytes a capture has put in it
  std::atomic<bool> queued{false};
  std::atomic<bool> done{false};
  std::uintptr_t user = 0;
};

class QueuedDeviceListener {
 public:
  virtual ~QueuedDeviceListener() = default;
  // A buffer is back: played, filled, or returned by Reset.
  virtual void OnBufferDone(SoundBuffer& buffer) = 0;
  // The device stopped working (the server has gone); no buffer comes back after this.
  virtual void OnFailure(SoundError error) = 0;
};

class QueuedDevice {
 public:
  static constexpr std::size_t kMaxQueued = 64;

  explicit QueuedDevice(SoundBackend& backend = SystemSoundBackend());
  ~QueuedDevice();
  QueuedDevice(const QueuedDevice&) = delete;
  QueuedDevice& operator=(const QueuedDevice&) = delete;

  // Opens device `id` of the backend's listing. Output starts paused until Restart; input until Start.
  // `block_frames` is the step in which buffers are played or filled.
  SoundError Open(Direction direction, std::uint32_t id, const StreamFormat& format,
                  std::uint32_t block_frames, QueuedDeviceListener* listener);
  // Forgets the queue, telling nothing and touching no buffer; Reset first to have them back.
  void Close();
  bool IsOpen() const { return endpoint_ != nullptr; }
  const StreamFormat& Format() const { return format_; }

  // Appends a buffer. A buffer already in the queue is left where it is.
  SoundError Queue(SoundBuffer& buffer);
  // Output: holds the position and the queue, and goes on from there.
  SoundError Pause();
  SoundError Restart();
  // Input: starts and stops filling queued buffers.
  SoundError Start() { return Restart(); }
  SoundError Stop() { return Pause(); }
  // Stops, hands every queued buffer back with its notice, and sets the position to 0.
  SoundError Reset();

  // Lets the next block of the device's clock pass without a buffer: output plays silence and keeps its
  // queue, input records into none. A device that has come out of step with the others of its engine falls
  // back into step this way. Any thread; ignored while a skip is still pending.
  void Skip();
  bool Skipping() const { return skip_.load(std::memory_order_acquire); }

  // Frames played (recorded) since the last Reset; it stands still while paused.
  std::uint64_t Position() const { return position_.load(std::memory_order_acquire); }
  SoundError Status() const;
  // Output: the times the server ran dry under the device; see SoundEndpoint::Underflows. Any thread.
  std::uint64_t Underflows() const { return IsOpen() ? endpoint_->Underflows() : 0; }

  // One block of the device's work. The clock calls it; a test whose backend is not clock-paced calls it
  // itself. False after a failure.
  bool Step();

 private:
  SoundBuffer* Head() const;
  void PopHead();
  bool PlayStep(bool take);
  bool CaptureStep();

  SoundBackend& backend_;
  Direction direction_ = Direction::kPlay;
  StreamFormat format_;
  std::size_t frame_bytes_ = 0;
  std::uint32_t block_frames_ = 0;
  QueuedDeviceListener* listener_ = nullptr;
  std::unique_ptr<SoundEndpoint> endpoint_;
  std::unique_ptr<BlockPacer> pacer_;
  std::unique_ptr<std::byte[]> scratch_;

  std::array<SoundBuffer*, kMaxQueued> queue_{};
  std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint64_t> tail_{0};
  std::size_t offset_ = 0;     // bytes of the head buffer played or filled
  std::size_t in_flight_ = 0;  // output: bytes of the head buffer sent with the last step
  std::uint64_t in_flight_frames_ = 0;
  std::atomic<std::uint64_t> position_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> skip_{false};
  bool first_step_ = true;
};

}  // namespace kd::sound
