// A sound device that loops over a ring of frames for play and one for capture, with cursors that move one
// block at a time on the device's clock and notices when they pass set positions. The rings are our own
// memory: the server's bursts land in a FIFO behind them, never in the ring itself.
//
// Threads: Open, the Add and Set calls, Start, Stop, Rewind and Close run on the owner's thread; Ring,
// Cursor and Frames on any thread; the listener is called on the pacer's thread (on the owner's for the stop
// notices), or on the thread of a test that steps the device by hand. The listener must outlive the device,
// or its Close.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/sound/block_pacer.h"
#include "platform/sound/sound_backend.h"

namespace kd::sound {

class RingDeviceListener {
 public:
  virtual ~RingDeviceListener() = default;
  // The cursor of `direction` has passed notification position `index`, or the device stopped (the index of
  // the stop position).
  virtual void OnPosition(Direction direction, std::size_t index) = 0;
  virtual void OnFailure(SoundError error) = 0;
};

struct RingCursor {
  std::uint32_t position = 0;  // play: the frame being played; capture: frames before it are recorded
  std::uint32_t next = 0;      // play: the first frame that may be written; capture: the frame being recorded
};

class RingDevice {
 public:
  // A notification offset that stands for the device stopping.
  static constexpr std::uint32_t kStopOffset = 0xFFFFFFFF;

  explicit RingDevice(SoundBackend& backend = SystemSoundBackend());
  ~RingDevice();
  RingDevice(const RingDevice&) = delete;
  RingDevice& operator=(const RingDevice&) = delete;

  // Cursors move `block_frames` at a time.
  SoundError Open(std::uint32_t block_frames, RingDeviceListener* listener);
  // Adds the ring of one direction on device `id`; both directions share one rate and one block.
  SoundError Add(Direction direction, std::uint32_t id, const StreamFormat& format,
                 std::uint32_t ring_frames);
  // Stops without notices and releases both rings.
  void Close();
  bool IsOpen() const { return listener_ != nullptr; }
  bool Has(Direction direction) const { return Side(direction).endpoint != nullptr; }
  const StreamFormat& Format(Direction direction) const { return Side(direction).format; }

  // Frame offsets of the ring at which the listener is told, in the order of its indices; kStopOffset for the
  // stop. Offset 0 is told when the cursor wraps, never at the start. Only while stopped.
  SoundError SetNotifications(Direction direction, std::span<const std::uint32_t> offsets);

  // The ring's bytes, silent after Add; the owner writes (reads) the blocks that the cursor has left.
  std::span<std::byte> Ring(Direction direction) {
    return {Side(direction).ring.get(), Side(direction).ring_bytes};
  }

  // The owner is about to write (play) or read (capture) the block of the ring that the cursor moves over
  // when Frames reaches `frames` (or at once after a Start, for the cursor's own place). The owner's
  // thread. False when the cursor is moving a block of that place, or, for play, has reached the block:
  // the block is lost and the owner leaves it alone. While the claim holds, a cursor that comes to the
  // block's place neither plays nor records it (it plays silence, drops what was recorded) and counts a
  // collision. One claim a side.
  bool Claim(Direction direction, std::uint64_t frames);
  // Ends the claim: what was written goes to the device as written.
  void Release(Direction direction) { Side(direction).claim.store(kNoClaim, std::memory_order_seq_cst); }
  // Blocks that the cursor left alone because the owner still held them: a counter that only rises.
  std::uint64_t Collisions(Direction direction) const {
    return Side(direction).collisions.load(std::memory_order_acquire);
  }

  // Capture first, then play, started on one time line.
  SoundError Start();
  // Stops both at once and tells the stop positions; the cursors stay where they are.
  SoundError Stop();
  // Moves the play cursor to frame 0. Only while stopped.
  SoundError Rewind(Direction direction);
  bool Running() const { return running_.load(std::memory_order_acquire); }

  RingCursor Cursor(Direction direction) const;
  // Frames the cursor of `direction` has moved since Open: a counter that only rises.
  std::uint64_t Frames(Direction direction) const {
    return Side(direction).frames.load(std::memory_order_acquire);
  }
  SoundError Status() const;
  // The times the server ran dry under the play ring; see SoundEndpoint::Underflows. Any thread.
  std::uint64_t Underflows() const {
    const RingSide& play = Side(Direction::kPlay);
    return play.endpoint ? play.endpoint->Underflows() : 0;
  }

  // One block of the device's work; see QueuedDevice::Step.
  bool Step();

 private:
  static constexpr std::uint64_t kNoClaim = UINT64_MAX;

  struct RingSide {
    std::unique_ptr<SoundEndpoint> endpoint;
    StreamFormat format;
    std::size_t frame_bytes = 0;
    std::uint32_t ring_frames = 0;
    std::size_t ring_bytes = 0;
    std::unique_ptr<std::byte[]> ring;
    std::vector<std::uint32_t> notifications;
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> claim{kNoClaim};   // Frames of the block the owner holds
    std::atomic<std::uint64_t> moving{kNoClaim};  // Frames of the block the cursor is moving
    std::atomic<std::uint64_t> collisions{0};
    std::atomic<std::uint64_t> base{0};  // frames at which the cursor was last at 0 by Rewind
  };

  RingSide& Side(Direction direction) { return sides_[static_cast<int>(direction)]; }
  const RingSide& Side(Direction direction) const { return sides_[static_cast<int>(direction)]; }
  void Move(Direction direction);
  void Transfer(RingSide& side, bool to_device);
  static bool SamePlace(const RingSide& side, std::uint64_t a, std::uint64_t b);
  bool BeginMove(RingSide& side, std::uint64_t frames);

  SoundBackend& backend_;
  RingDeviceListener* listener_ = nullptr;
  std::uint32_t block_frames_ = 0;
  RingSide sides_[2];
  std::unique_ptr<BlockPacer> pacer_;
  std::unique_ptr<std::byte[]> scratch_;
  std::size_t scratch_bytes_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  bool first_step_ = true;
  bool primed_ = false;  // the capture cushion is there
};

}  // namespace kd::sound
