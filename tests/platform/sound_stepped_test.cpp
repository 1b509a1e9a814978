// The queued and ring devices stepped by hand: what comes back when, where the cursors are, what is told.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/byte_fifo.h"
#include "platform/sound/queued_device.h"
#include "platform/sound/ring_device.h"
#include "support/platform/sound_stepped_backend.h"

namespace kd::sound {
namespace {

using test::SteppedBackend;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A frame in this format is 2 channels of 2 bytes, 4 bytes in all, which is the factor 4 in the
// byte counts below.
constexpr StreamFormat kStereo16{44100, 2, SampleEncoding::kSigned16, 0};

// Frames of a 16-bit stereo ramp: left = n, right = -n, from `first`.
std::vector<std::byte> Ramp(int first, int frames) {
  // The ramp gives each frame its own value, so a lost, repeated or shifted block shows up in a
  // byte comparison. Samples are 16 bits wide; the largest value used here is 1383, far from the
  // 32767 where the cast would wrap.
  std::vector<std::byte> bytes(static_cast<std::size_t>(frames) * 4);
  for (int n = 0; n < frames; ++n) {
    const std::int16_t pair[2] = {static_cast<std::int16_t>(first + n),
                                  static_cast<std::int16_t>(-(first + n))};
    std::memcpy(bytes.data() + 4 * n, pair, 4);
  }
  return bytes;
}

// Keeps the calls in the order they arrive, naming each buffer by its user tag, so one ElementsAre
// checks order, count and identity together.
class Returns : public QueuedDeviceListener {
 public:
  void OnBufferDone(SoundBuffer& buffer) override { done.push_back(buffer.user); }
  void OnFailure(SoundError error) override { failures.push_back(error); }
  std::vector<std::uintptr_t> done;
  std::vector<SoundError> failures;
};

// Builds tagged buffers whose ramps run on from one another: with 64 frames each, buffer 1 starts
// at value 64 and buffer 2 at 128. The SoundBuffers only view the bytes in storage, so this object
// has to outlive their use and storage must not be refilled meanwhile.
struct Buffers {
  explicit Buffers(int count, int frames) : storage(count), buffers(count) {
    for (int i = 0; i < count; ++i) {
      storage[i] = Ramp(i * frames, frames);
      // The view is taken after the assignment above, which replaces the vector's memory; taken
      // earlier it would not cover the ramp.
      buffers[i].bytes = storage[i];
      buffers[i].user = static_cast<std::uintptr_t>(i);
    }
  }
  std::vector<std::vector<std::byte>> storage;
  std::vector<SoundBuffer> buffers;
};

TEST(QueuedDevice, PlaysBuffersInOrderAndReturnsEachOnceItHasPlayed) {
  SteppedBackend backend;
  Returns returns;
  QueuedDevice device(backend);
  ASSERT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 64, &returns), SoundError::kOk);
  Buffers buffers(3, 64);
  ASSERT_EQ(device.Pause(), SoundError::kOk);
  // The second Queue of buffer 0 answers kOk but adds no entry: further down, 0 comes back once
  // and its frames are played once.
  for (SoundBuffer& buffer : buffers.buffers) ASSERT_EQ(device.Queue(buffer), SoundError::kOk);
  // A buffer already in the queue stays where it is, as an engine that re-queues after a time-out expects.
  ASSERT_EQ(device.Queue(buffers.buffers[0]), SoundError::kOk);

  device.Step();  // paused: nothing moves
  EXPECT_TRUE(backend.Endpoint(0).Played().empty());
  ASSERT_EQ(device.Restart(), SoundError::kOk);
  device.Step();  // buffer 0 starts playing
  EXPECT_TRUE(returns.done.empty());
  EXPECT_EQ(device.Position(), 0u);
  // A step first settles the block started by the step before, so returns and position lag one
  // block behind: after n running steps the position is (n - 1) * 64, until it stops at the 192
  // frames queued.
  device.Step();
  EXPECT_THAT(returns.done, ElementsAre(0u));
  EXPECT_EQ(device.Position(), 64u);
  device.Step();
  device.Step();
  EXPECT_THAT(returns.done, ElementsAre(0u, 1u, 2u));
  EXPECT_EQ(device.Position(), 192u);
  // Starved: silence goes out and the position stands.
  device.Step();
  EXPECT_EQ(device.Position(), 192u);

  std::vector<std::byte> expected = Ramp(0, 192);
  // Five steps ran unpaused and each sent 64 frames: three blocks of ramp, then two of silence.
  // The resize appends those two as zero bytes, which is silence for signed samples.
  expected.resize(expected.size() + 2 * 64 * 4);
  EXPECT_THAT(backend.Endpoint(0).Played(), ElementsAreArray(expected));
}

TEST(QueuedDevice, BuffersLongerThanABlockComeBackAfterTheirLastBlock) {
  SteppedBackend backend;
  Returns returns;
  QueuedDevice device(backend);
  ASSERT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 32, &returns), SoundError::kOk);
  Buffers buffers(2, 48);  // one and a half blocks each
  for (SoundBuffer& buffer : buffers.buffers) device.Queue(buffer);
  device.Restart();
  // A buffer is back once the block that holds its end has played.
  std::vector<std::size_t> counts;
  // Block 0 is frames 0..31 of buffer 0. Block 1 joins its last 16 frames to the first 16 of
  // buffer 1, and block 2 holds the remaining 32. The third step finds block 1 played and returns
  // buffer 0; the fourth returns buffer 1.
  for (int step = 0; step < 4; ++step) {
    device.Step();
    counts.push_back(returns.done.size());
  }
  EXPECT_THAT(counts, ElementsAre(0u, 0u, 1u, 2u));
  // Three blocks of 32 frames have played by the fourth step, the same 96 frames as two buffers of
  // 48.
  EXPECT_EQ(device.Position(), 96u);
}

TEST(QueuedDevice, PauseHoldsThePositionAndResetReturnsEveryBuffer) {
  SteppedBackend backend;
  Returns returns;
  QueuedDevice device(backend);
  ASSERT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 64, &returns), SoundError::kOk);
  Buffers buffers(3, 64);
  for (SoundBuffer& buffer : buffers.buffers) device.Queue(buffer);
  device.Restart();
  device.Step();
  device.Step();
  // At this point buffer 0 is back, buffer 1 has been started and buffer 2 waits. The two steps
  // under pause must not complete buffer 1.
  ASSERT_EQ(device.Pause(), SoundError::kOk);
  device.Step();
  device.Step();
  EXPECT_EQ(device.Position(), 64u);
  EXPECT_THAT(returns.done, ElementsAre(0u));

  // Reset hands back the started buffer as well as the waiting one, in queue order, and does not
  // repeat buffer 0. Unlike Pause it also sets the position back to zero.
  ASSERT_EQ(device.Reset(), SoundError::kOk);
  EXPECT_THAT(returns.done, ElementsAre(0u, 1u, 2u));
  EXPECT_EQ(device.Position(), 0u);
  for (const SoundBuffer& buffer : buffers.buffers) {
    EXPECT_FALSE(buffer.queued);
    EXPECT_TRUE(buffer.done);
  }
}

TEST(QueuedDevice, ResetEndsWhenTheListenerQueuesEveryReturnedBufferAgain) {
  // Queues from inside the callback, so the device has to accept Queue while it is still handing
  // buffers back. A Reset that ran until the queue was empty would never end with this listener.
  class Requeuer : public Returns {
   public:
    QueuedDevice* device = nullptr;
    void OnBufferDone(SoundBuffer& buffer) override {
      Returns::OnBufferDone(buffer);
      device->Queue(buffer);
    }
  } requeuer;
  SteppedBackend backend;
  QueuedDevice device(backend);
  // The listener needs the device and the device is given the listener in Open, so the pointer is
  // set between construction and the first callback.
  requeuer.device = &device;
  ASSERT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 64, &requeuer), SoundError::kOk);
  Buffers buffers(2, 64);
  for (SoundBuffer& buffer : buffers.buffers) device.Queue(buffer);
  // Only the two buffers queued before the call come back, once each; the ones queued during it
  // stay for later.
  ASSERT_EQ(device.Reset(), SoundError::kOk);
  EXPECT_THAT(requeuer.done, ElementsAre(0u, 1u));
  // What was queued again plays after the reset.
  device.Restart();
  device.Step();
  // The first step after Restart starts buffer 0 again and this one returns it, which adds the
  // third entry. Buffer 1 is still to come.
  device.Step();
  EXPECT_THAT(requeuer.done, ElementsAre(0u, 1u, 0u));
}

TEST(QueuedDevice, RecordsIntoQueuedBuffersAndLosesWhatNobodyQueued) {
  SteppedBackend backend;
  Returns returns;
  QueuedDevice device(backend);
  ASSERT_EQ(device.Open(Direction::kCapture, 0, kStereo16, 64, &returns), SoundError::kOk);
  // Four blocks are ready from the outset, so a gap in what is recorded comes from missing
  // buffers, not from missing input.
  backend.Endpoint(0).Feed(Ramp(0, 256));
  std::vector<std::byte> storage(2 * 64 * 4);
  SoundBuffer first, second;
  // Both buffers are halves of one allocation, 256 bytes each, so the checks below find the second
  // recording at byte 256.
  first.bytes = std::span(storage).first(64 * 4);
  second.bytes = std::span(storage).last(64 * 4);
  second.user = 1;
  device.Queue(first);
  ASSERT_EQ(device.Start(), SoundError::kOk);
  device.Step();  // the start: nothing recorded yet
  EXPECT_TRUE(returns.done.empty());
  device.Step();
  ASSERT_THAT(returns.done, ElementsAre(0u));
  // The recorded count is in bytes, not frames: 64 frames make 256.
  EXPECT_EQ(first.recorded, 64u * 4);
  device.Step();  // no buffer queued: frames 64..127 are lost
  device.Queue(second);
  device.Step();
  ASSERT_THAT(returns.done, ElementsAre(0u, 1u));
  const std::vector<std::byte> frames_0 = Ramp(0, 64), frames_128 = Ramp(128, 64);
  EXPECT_TRUE(std::equal(frames_0.begin(), frames_0.end(), storage.begin()));
  EXPECT_TRUE(std::equal(frames_128.begin(), frames_128.end(), storage.begin() + 64 * 4));
  // The position counts lost frames too: 64 into first, 64 dropped and 64 into second.
  EXPECT_EQ(device.Position(), 192u);
}

// A device fails as its endpoint says: a server that has gone, or one that does not answer.
constexpr SoundError kFailures[] = {SoundError::kServerGone, SoundError::kServerUnanswered};

TEST(QueuedDevice, AFailureIsToldOnceWithItsCauseAndRefusesFurtherWork) {
  // Each cause gets a new backend and device, since a failed device keeps its failure. The trace
  // names the cause when a check fails.
  for (const SoundError failure : kFailures) {
    SCOPED_TRACE(std::string(SoundErrorText(failure)));
    SteppedBackend backend;
    Returns returns;
    QueuedDevice device(backend);
    ASSERT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 64, &returns), SoundError::kOk);
    Buffers buffers(1, 64);
    device.Queue(buffers.buffers[0]);
    device.Restart();
    device.Step();
    backend.Endpoint(0).Fail(failure);
    EXPECT_FALSE(device.Step());
    // The second step still answers false but must not call the listener again, hence the single
    // entry in failures.
    EXPECT_FALSE(device.Step());
    EXPECT_THAT(returns.failures, ElementsAre(failure));
    // Queue now answers with the stored cause, so a caller learns why the device stopped even
    // without the listener.
    EXPECT_EQ(device.Queue(buffers.buffers[0]), failure);
    EXPECT_EQ(device.Status(), failure);
  }
}

TEST(QueuedDevice, OpeningErrorsAreAnswered) {
  SteppedBackend backend;
  Returns returns;
  QueuedDevice device(backend);
  EXPECT_EQ(device.Open(Direction::kPlay, 5, kStereo16, 64, &returns), SoundError::kAbsentDevice);
  // The refusal applies to one Open only and has to be set just before it. Refused opens leave the
  // device closed: the valid Open further down still succeeds, and only the one after it is told
  // kBusy.
  backend.RefuseNextOpen(SoundError::kUnsupportedRate);
  EXPECT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 64, &returns), SoundError::kUnsupportedRate);
  EXPECT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 0, &returns), SoundError::kInvalidArgument);
  ASSERT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 64, &returns), SoundError::kOk);
  EXPECT_EQ(device.Open(Direction::kPlay, 0, kStereo16, 64, &returns), SoundError::kBusy);
  // Six bytes over 4 bytes a frame is 1.5 frames; Queue takes whole frames only.
  std::vector<std::byte> odd(6);
  SoundBuffer partial;
  partial.bytes = odd;  // one and a half frames
  EXPECT_EQ(device.Queue(partial), SoundError::kInvalidArgument);
}

// The index is the place in the offsets array given to SetNotifications, not the offset itself.
// Equality is defaulted so that matchers can compare whole entries.
struct Told {
  Direction direction;
  std::size_t index;
  bool operator==(const Told&) const = default;
};

// The ring's counterpart of Returns: both directions go into one list, so their relative order can
// be checked too.
class Notices : public RingDeviceListener {
 public:
  void OnPosition(Direction direction, std::size_t index) override { told.push_back({direction, index}); }
  void OnFailure(SoundError error) override { failures.push_back(error); }
  std::vector<Told> told;
  std::vector<SoundError> failures;
};

TEST(RingDevice, CursorsMoveABlockAStepAndOffsetZeroIsToldOnlyOnAWrap) {
  SteppedBackend backend;
  Notices notices;
  RingDevice ring(backend);
  ASSERT_EQ(ring.Open(64, &notices), SoundError::kOk);
  ASSERT_EQ(ring.Add(Direction::kPlay, 0, kStereo16, 4 * 64), SoundError::kOk);
  // With these offsets index 0 is the ring's start, 1 its middle and 2 the stop notice, which is
  // not tied to a cursor position.
  const std::uint32_t offsets[] = {0, 128, RingDevice::kStopOffset};
  ASSERT_EQ(ring.SetNotifications(Direction::kPlay, offsets), SoundError::kOk);
  ASSERT_EQ(ring.Start(), SoundError::kOk);

  std::vector<std::uint32_t> positions;
  for (int step = 0; step < 6; ++step) {
    ring.Step();
    positions.push_back(ring.Cursor(Direction::kPlay).position);
  }
  // The first step only starts block 0, so step n shows (n - 1) * 64 modulo the ring's 256 frames:
  // step 5 gives 256, which wraps to 0. The next cursor stands one block further on.
  EXPECT_THAT(positions, ElementsAre(0u, 64u, 128u, 192u, 0u, 64u));
  EXPECT_EQ(ring.Cursor(Direction::kPlay).next, 128u);
  EXPECT_EQ(ring.Frames(Direction::kPlay), 5u * 64);
  // Offset 128 is reached at step 3 and offset 0 at step 5. The cursor was also at 0 after step 1,
  // but had not wrapped, so nothing was told then.
  EXPECT_THAT(notices.told, ElementsAre(Told{Direction::kPlay, 1}, Told{Direction::kPlay, 0}));

  ring.Stop();
  EXPECT_THAT(notices.told.back(), (Told{Direction::kPlay, 2}));
  ring.Rewind(Direction::kPlay);
  EXPECT_EQ(ring.Cursor(Direction::kPlay).position, 0u);
  EXPECT_EQ(ring.Frames(Direction::kPlay), 5u * 64);  // the counter only rises
}

TEST(RingDevice, PlaysTheRingAsItStandsWhenTheCursorReachesEachBlock) {
  SteppedBackend backend;
  Notices notices;
  RingDevice ring(backend);
  ASSERT_EQ(ring.Open(64, &notices), SoundError::kOk);
  ASSERT_EQ(ring.Add(Direction::kPlay, 0, kStereo16, 2 * 64), SoundError::kOk);
  // The span is a view of the ring itself: what is written through it is what later steps send.
  std::span<std::byte> bytes = ring.Ring(Direction::kPlay);
  const std::vector<std::byte> lap1 = Ramp(0, 128), lap2 = Ramp(128, 128);
  std::copy(lap1.begin(), lap1.end(), bytes.begin());
  ring.Start();
  ring.Step();  // block 0 goes out
  ring.Step();  // block 1 goes out; block 0 may now be written
  // Written between the steps that send block 1 and block 0's second lap. Playback therefore holds
  // values 0..127 followed by 128..191.
  std::copy_n(lap2.begin(), 64 * 4, bytes.begin());
  ring.Step();
  const std::vector<std::byte> played = backend.Endpoint(0).Played();
  std::vector<std::byte> expected = lap1;
  expected.insert(expected.end(), lap2.begin(), lap2.begin() + 64 * 4);
  EXPECT_THAT(played, ElementsAreArray(expected));
}

// A duplex ring of two blocks of 64 frames: play on endpoint 0, capture on endpoint 1.
class DuplexRing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ring.Open(64, &notices), SoundError::kOk);
    // The order of the two Add calls decides the endpoint numbers the tests use: play comes first
    // and gets 0, capture gets 1.
    ASSERT_EQ(ring.Add(Direction::kPlay, 0, kStereo16, 2 * 64), SoundError::kOk);
    ASSERT_EQ(ring.Add(Direction::kCapture, 0, kStereo16, 2 * 64), SoundError::kOk);
  }
  // The declaration order matters: the ring is built from the backend, and is destroyed before the
  // backend and the listener it points to.
  SteppedBackend backend;
  Notices notices;
  RingDevice ring{backend};
};

// A cursor that comes to a block its owner still holds plays silence there (or keeps what it recorded
// out of the ring) and counts it; a play block the cursor has reached can no longer be claimed.
TEST_F(DuplexRing, LeavesABlockItsOwnerHoldsAloneAndCountsIt) {
  backend.Endpoint(1).Feed(Ramp(1000, 6 * 64));
  ring.Start();
  ring.Step();  // play block 0 goes out
  const std::vector<std::byte> half = Ramp(0, 32);
  // Claim takes a position on the running frame count, not an offset in the ring. The ring holds
  // 128 frames, so 128 falls on its first block again, one lap on.
  ASSERT_TRUE(ring.Claim(Direction::kPlay, 128));
  std::copy(half.begin(), half.end(), ring.Ring(Direction::kPlay).begin());  // half of the block at 128
  ASSERT_TRUE(ring.Claim(Direction::kCapture, 64));
  ring.Step();  // play 64; capture records frames 0..63 at 0
  ring.Step();  // play 128 is held; capture's frames 64..127 are held
  EXPECT_EQ(ring.Collisions(Direction::kPlay), 1u);
  EXPECT_EQ(ring.Collisions(Direction::kCapture), 1u);
  ring.Release(Direction::kPlay);
  ring.Release(Direction::kCapture);
  // Releasing does not reopen a block whose time has come: 128 went out as silence. Position 256
  // lies on the same ring block a lap later and is still ahead.
  EXPECT_FALSE(ring.Claim(Direction::kPlay, 128));
  ASSERT_TRUE(ring.Claim(Direction::kPlay, 256));
  const std::vector<std::byte> whole = Ramp(0, 64);
  std::copy(whole.begin(), whole.end(), ring.Ring(Direction::kPlay).begin());
  ring.Release(Direction::kPlay);
  ring.Step();
  ring.Step();  // play 256: the whole block

  // Four silent blocks come first: 0, 64 and 192 were never written, and 128 was held, so its half
  // ramp must not be heard. The block at 256 follows in full.
  std::vector<std::byte> expected(4 * 64 * 4, std::byte{0});
  expected.insert(expected.end(), whole.begin(), whole.end());
  EXPECT_THAT(backend.Endpoint(0).Played(), ElementsAreArray(expected));
  // The capture ring's second block missed one lap and was recorded again on the next.
  const std::span<std::byte> recorded = ring.Ring(Direction::kCapture);
  // The next lap records frames 192..255 of the feed into the second block, hence a ramp from 1000
  // + 192, and the count stays at one.
  EXPECT_EQ(ring.Collisions(Direction::kCapture), 1u);
  EXPECT_THAT(std::vector<std::byte>(recorded.begin() + 64 * 4, recorded.end()),
              ElementsAreArray(Ramp(1000 + 3 * 64, 64)));
}

TEST_F(DuplexRing, CapturesBeforePlayOnOneTimeLine) {
  const std::uint32_t offsets[] = {0, 64};
  ring.SetNotifications(Direction::kPlay, offsets);
  ring.SetNotifications(Direction::kCapture, offsets);
  backend.Endpoint(1).Feed(Ramp(0, 128));
  // One Start sets both endpoints going, which keeps the two frame counters equal below.
  ring.Start();
  EXPECT_TRUE(backend.Endpoint(0).Started());
  EXPECT_TRUE(backend.Endpoint(1).Started());
  ring.Step();
  ring.Step();
  ring.Step();
  // Step 2 brings both cursors to 64 and step 3 wraps both to 0. Within each step capture is told
  // before play, so a listener finds the new input before it is asked for output.
  EXPECT_THAT(notices.told, ElementsAre(Told{Direction::kCapture, 1}, Told{Direction::kPlay, 1},
                                        Told{Direction::kCapture, 0}, Told{Direction::kPlay, 0}));
  EXPECT_EQ(ring.Frames(Direction::kCapture), ring.Frames(Direction::kPlay));
  const std::vector<std::byte> recorded(ring.Ring(Direction::kCapture).begin(),
                                        ring.Ring(Direction::kCapture).end());
  EXPECT_THAT(recorded, ElementsAreArray(Ramp(0, 128)));
}

TEST(RingDevice, CaptureRecordsSilenceUntilItsCushionIsThereAndAgainAfterRunningDry) {
  SteppedBackend backend;
  Notices notices;
  RingDevice ring(backend);
  ASSERT_EQ(ring.Open(64, &notices), SoundError::kOk);
  ASSERT_EQ(ring.Add(Direction::kCapture, 0, kStereo16, 4 * 64), SoundError::kOk);
  const std::vector<std::byte> ramp = Ramp(0, 128);
  // 32 frames are only half a block. They are held back rather than recorded in part, and open
  // block 1 once the other 96 frames have come.
  backend.Endpoint(0).Feed({ramp.begin(), ramp.begin() + 32 * 4});
  ring.Start();
  ring.Step();
  ring.Step();  // block 0: less than a block has come
  backend.Endpoint(0).Feed({ramp.begin() + 32 * 4, ramp.end()});
  ring.Step();  // block 1
  ring.Step();  // block 2
  ring.Step();  // block 3: dry again
  // Silence in block 0, the 128 ramp frames in blocks 1 and 2, and silence again in block 3. The
  // frame counter includes the silent blocks, so it reaches 256.
  std::vector<std::byte> expected(64 * 4);
  expected.insert(expected.end(), ramp.begin(), ramp.end());
  expected.resize(4 * 64 * 4);
  const std::span<std::byte> recorded = ring.Ring(Direction::kCapture);
  EXPECT_THAT(std::vector<std::byte>(recorded.begin(), recorded.end()), ElementsAreArray(expected));
  EXPECT_EQ(ring.Frames(Direction::kCapture), 4u * 64);
}

TEST(RingDevice, ClearsUnsignedEightBitRingsToTheMiddleAndRefusesMixedRates) {
  SteppedBackend backend;
  Notices notices;
  RingDevice ring(backend);
  ASSERT_EQ(ring.Open(16, &notices), SoundError::kOk);
  ASSERT_EQ(ring.Add(Direction::kPlay, 0, {8000, 1, SampleEncoding::kUnsigned8, 0}, 64), SoundError::kOk);
  // Unsigned 8-bit samples swing around 0x80, so a ring cleared to zero would hold the lowest
  // sample value instead of silence.
  for (std::byte b : ring.Ring(Direction::kPlay)) ASSERT_EQ(b, std::byte{0x80});
  EXPECT_EQ(ring.Add(Direction::kCapture, 0, {44100, 1, SampleEncoding::kUnsigned8, 0}, 64),
            SoundError::kUnsupportedRate);
  // This format's rate differs from the ring's as well, yet the answer is kBusy: a direction
  // already added is refused before its rate matters.
  EXPECT_EQ(ring.Add(Direction::kPlay, 0, kStereo16, 64), SoundError::kBusy);
}

TEST(RingDevice, AFailureIsToldOnceWithItsCause) {
  for (const SoundError failure : kFailures) {
    SCOPED_TRACE(std::string(SoundErrorText(failure)));
    SteppedBackend backend;
    Notices notices;
    RingDevice ring(backend);
    ring.Open(64, &notices);
    ring.Add(Direction::kPlay, 0, kStereo16, 128);
    ring.Start();
    ring.Step();
    backend.Endpoint(0).Fail(failure);
    EXPECT_FALSE(ring.Step());
    EXPECT_FALSE(ring.Step());
    EXPECT_THAT(notices.failures, ElementsAre(failure));
    EXPECT_EQ(ring.Status(), failure);
    // A failed ring cannot be started again; Start repeats the cause that Status keeps.
    EXPECT_EQ(ring.Start(), failure);
  }
}

TEST(ByteFifo, KeepsOrderAcrossTheWrapAndTakesOnlyWhatFits) {
  ByteFifo fifo(10);
  std::vector<std::byte> in(7), out(10);
  // Values start at 1 so that they differ from the zeros out is filled with.
  for (int i = 0; i < 7; ++i) in[i] = std::byte(i + 1);
  EXPECT_EQ(fifo.Write(in.data(), 7), 7u);
  EXPECT_EQ(fifo.Read(out.data(), 5), 5u);
  // 6 and 7 are still inside, so seven more make nine of ten. The next Write has room for one
  // byte, takes the first of its input and reports 1.
  EXPECT_EQ(fifo.Write(in.data(), 7), 7u);  // wraps
  EXPECT_EQ(fifo.Write(in.data(), 7), 1u);  // full
  EXPECT_EQ(fifo.Read(out.data(), 10), 10u);
  EXPECT_THAT(out, ElementsAre(std::byte(6), std::byte(7), std::byte(1), std::byte(2), std::byte(3),
                               std::byte(4), std::byte(5), std::byte(6), std::byte(7), std::byte(1)));
}

TEST(DeviceGuid, IsStableForANameAndNeverTheDefault) {
  // Two separate calls with one name must agree, so the value can depend on nothing but the name;
  // a numbered suffix is enough to tell two devices apart.
  EXPECT_EQ(GuidOfName("Null Output"), GuidOfName("Null Output"));
  EXPECT_NE(GuidOfName("Null Output"), GuidOfName("Null Output (2)"));
  EXPECT_NE(GuidOfName(""), DeviceGuid{});
}

}  // namespace
}  // namespace kd::sound
