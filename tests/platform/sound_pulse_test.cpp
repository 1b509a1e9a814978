// The paced devices against a private pulseaudio: listings, bit-exact play to null sinks read back from
// their monitors by an outside client, errors, and the server going away under a playing device.
#include <gmock/gmock.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/pulse_backend.h"
#include "platform/sound/queued_device.h"
#include "platform/sound/ring_device.h"
#include "platform/sound/server_line.h"
#include "support/platform/server_rigs.h"

namespace kd::sound {
namespace {

using test::PulseServerRig;
using test::WaitFor;

// Tests run side by side on a loaded machine: a roomy latency keeps the server fed through stalls of tens
// of milliseconds, which are not what these tests look at.
constexpr std::uint32_t kRoomyLatencyUs = 80'000;
using ::testing::ElementsAre;

// A distinct, never silent 16-bit sample for frame n of channel c.
std::int16_t Sample(int n, int c, int seed) {
  return static_cast<std::int16_t>((n * 7919 + c * 1543 + seed * 4099) % 30000 + 1 + c);
}

std::vector<std::byte> Signal(int frames, int channels, int seed) {
  std::vector<std::byte> bytes(static_cast<std::size_t>(frames) * channels * 2);
  for (int n = 0; n < frames; ++n) {
    for (int c = 0; c < channels; ++c) {
      const std::int16_t value = Sample(n, c, seed);
      std::memcpy(bytes.data() + (static_cast<std::size_t>(n) * channels + c) * 2, &value, 2);
    }
  }
  return bytes;
}

// Bytes that arrive on another thread, and whether a signal lies whole in them.
class Tape {
 public:
  Tape(std::size_t frame_bytes, std::size_t capacity) : frame_bytes_(frame_bytes) {
    bytes_.reserve(capacity);
  }

  void Append(const std::byte* data, std::size_t count) {
    std::lock_guard lock(mutex_);
    count = std::min(count, bytes_.capacity() - bytes_.size());
    bytes_.insert(bytes_.end(), data, data + count);
  }

  // Empty when `signal` lies whole and frame-aligned in the tape; otherwise the longest part found. The
  // search runs without the lock, over what was taped when it began (the tape never moves, and what it
  // holds never changes): a recorder kept waiting on a long search would fall behind its server.
  std::string Miss(const std::vector<std::byte>& signal) const {
    std::size_t size = 0;
    {
      std::lock_guard lock(mutex_);
      size = bytes_.size();
    }
    const std::size_t frames = signal.size() / frame_bytes_;
    std::size_t best = 0, best_at = 0;
    for (std::size_t at = 0; at + frame_bytes_ <= size; at += frame_bytes_) {
      std::size_t run = 0;
      while (run < frames && at + (run + 1) * frame_bytes_ <= size &&
             std::memcmp(bytes_.data() + at + run * frame_bytes_, signal.data() + run * frame_bytes_,
                         frame_bytes_) == 0) {
        ++run;
      }
      if (run == frames) return "";
      if (run > best) best = run, best_at = at / frame_bytes_;
    }
    return "of " + std::to_string(frames) + " frames, " + std::to_string(best) + " found from frame " +
           std::to_string(best_at) + " of " + std::to_string(size / frame_bytes_) + " taped";
  }

 private:
  const std::size_t frame_bytes_;
  mutable std::mutex mutex_;
  std::vector<std::byte> bytes_;
};

// Waits until the tape holds the signal, and says what it holds instead.
#define EXPECT_TAPED(tape, signal) \
  EXPECT_TRUE(WaitFor([&] { return (tape).Miss(signal).empty(); })) << (tape).Miss(signal)

// An outside client that records a source, as any other program on the server would.
class Recorder : public Tape {
 public:
  Recorder(const char* source, int channels, pa_sample_format_t format = PA_SAMPLE_S16LE)
      : Tape(pa_sample_size_of_format(format) * channels,
             pa_sample_size_of_format(format) * channels * 44100 * 10),
        frame_bytes_(pa_sample_size_of_format(format) * channels) {
    pa_sample_spec sample_format{format, 44100, static_cast<std::uint8_t>(channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "recorder", PA_STREAM_RECORD, source, "recorder", &sample_format, &map,
                            nullptr, &error);
    if (!stream_) {
      ADD_FAILURE() << "cannot record " << source << ": " << pa_strerror(error);
      return;
    }
    thread_ = std::thread([this] {
      std::vector<std::byte> chunk(256 * frame_bytes_);
      while (!stop_ && pa_simple_read(stream_, chunk.data(), chunk.size(), nullptr) == 0) {
        Append(chunk.data(), chunk.size());
      }
    });
  }
  ~Recorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
  }

 private:
  const std::size_t frame_bytes_;
  pa_simple* stream_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The capture device that records the null sink "c", as the backend lists it; 0 when there is none.
std::uint32_t NullMonitor(PulseBackend& backend) {
  std::uint32_t monitor = 0;
  for (const DeviceInfo& device : backend.Devices(Direction::kCapture)) {
    if (device.name == "Monitor of Null Output") monitor = device.id;
  }
  return monitor;
}

class Returns : public QueuedDeviceListener {
 public:
  void OnBufferDone(SoundBuffer&) override { ++done; }
  void OnFailure(SoundError) override { ++failures; }
  std::atomic<int> done{0};
  std::atomic<int> failures{0};
};

// Plays `signal` through a queued device in buffers of `block` frames.
class QueuedPlayer {
 public:
  QueuedPlayer(SoundBackend& backend, std::uint32_t id, const std::vector<std::byte>& signal, int channels,
               std::uint32_t block, std::uint32_t mask = 0)
      : signal_(signal), device_(backend) {
    const StreamFormat format{44100, static_cast<std::uint32_t>(channels), SampleEncoding::kSigned16, mask};
    opened_ = device_.Open(Direction::kPlay, id, format, block, &returns_);
    const std::size_t buffer_bytes = block * format.FrameBytes();
    buffers_ = std::vector<SoundBuffer>(signal_.size() / buffer_bytes);
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
      buffers_[i].bytes = std::span(signal_).subspan(i * buffer_bytes, buffer_bytes);
    }
  }
  SoundError Opened() const { return opened_; }
  // Plays the signal once more after what was queued before.
  void Play() {
    ++laps_;
    for (SoundBuffer& buffer : buffers_) ASSERT_EQ(device_.Queue(buffer), SoundError::kOk);
    ASSERT_EQ(device_.Restart(), SoundError::kOk);
  }
  bool Finished() const { return returns_.done == laps_ * static_cast<int>(buffers_.size()); }

 private:
  std::vector<std::byte> signal_;
  std::vector<SoundBuffer> buffers_;
  Returns returns_;
  SoundError opened_;
  int laps_ = 0;
  QueuedDevice device_;  // last, so that it closes before its buffers and its listener go
};

TEST(PulseDevices, ListTheDefaultFirstThenUniqueNamesInOrder) {
  PulseServerRig server(
      {"module-null-sink sink_name=d norewinds=1",
       "module-null-sink sink_name=w channels=32 norewinds=1 sink_properties=device.description=Wide"});
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  std::vector<std::string> names;
  std::vector<std::uint32_t> channels, ids;
  for (const DeviceInfo& device : backend.Devices(Direction::kPlay)) {
    names.push_back(device.name);
    channels.push_back(device.channels);
    ids.push_back(device.id);
  }
  EXPECT_THAT(names, ElementsAre("Default output device", "Null Output (1)", "Null Output (2)", "Wide"));
  EXPECT_THAT(channels, ElementsAre(2u, 2u, 2u, 32u));
  EXPECT_THAT(ids, ElementsAre(0u, 1u, 2u, 3u));
  const std::vector<DeviceInfo> inputs = backend.Devices(Direction::kCapture);
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].name, "Default input device");
  EXPECT_EQ(inputs[0].guid, DeviceGuid{});
  EXPECT_EQ(inputs[3].name, "Monitor of Wide");
  EXPECT_EQ(inputs[3].guid, GuidOfName("Monitor of Wide"));
}

TEST(PulseDevices, TwoQueuedDevicesPlayBitForBitAtOnce) {
  PulseServerRig server({"module-null-sink sink_name=d norewinds=1"});
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  backend.Devices(Direction::kPlay);  // 1 = sink c, 2 = sink d: both "Null Output", ranked by server name
  const std::vector<std::byte> first = Signal(64 * 256, 2, 1), second = Signal(64 * 256, 2, 2);
  Recorder on_c("c.monitor", 2), on_d("d.monitor", 2);
  QueuedPlayer to_c(backend, 1, first, 2, 256), to_d(backend, 2, second, 2, 256);
  ASSERT_EQ(to_c.Opened(), SoundError::kOk);
  ASSERT_EQ(to_d.Opened(), SoundError::kOk);
  to_c.Play();
  to_d.Play();
  EXPECT_TRUE(WaitFor([&] { return to_c.Finished() && to_d.Finished(); }));
  EXPECT_TAPED(on_c, first);
  EXPECT_TAPED(on_d, second);
}

class Lap : public RingDeviceListener {
 public:
  RingDevice* ring = nullptr;  // set once the ring is made after its listener, so that it closes first
  // Each block that has played is silenced, so that the ring plays its signal once.
  void OnPosition(Direction, std::size_t index) override {
    const std::span<std::byte> bytes = ring->Ring(Direction::kPlay);
    const std::size_t block_bytes = bytes.size() / 8;
    const std::size_t finished = (index + 7) % 8;
    std::memset(bytes.data() + finished * block_bytes, 0, block_bytes);
    ++told;
  }
  void OnFailure(SoundError) override {}
  std::atomic<int> told{0};
};

TEST(PulseDevices, RingDevicePlaysThirtyTwoChannelsBitForBit) {
  PulseServerRig server(
      {"module-null-sink sink_name=w channels=32 norewinds=1 sink_properties=device.description=Wide"});
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  const std::vector<DeviceInfo> devices = backend.Devices(Direction::kPlay);
  ASSERT_EQ(devices.size(), 3u);
  ASSERT_EQ(devices[2].name, "Wide");
  constexpr std::uint32_t kBlock = 512;
  const std::vector<std::byte> signal = Signal(8 * kBlock, 32, 3);
  Recorder recorder("w.monitor", 32);
  Lap lap;
  RingDevice ring(backend);
  lap.ring = &ring;
  ASSERT_EQ(ring.Open(kBlock, &lap), SoundError::kOk);
  ASSERT_EQ(ring.Add(Direction::kPlay, 2, {44100, 32, SampleEncoding::kSigned16, 0}, 8 * kBlock),
            SoundError::kOk);
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t k = 0; k < 8; ++k) offsets.push_back(k * kBlock);
  ASSERT_EQ(ring.SetNotifications(Direction::kPlay, offsets), SoundError::kOk);
  std::memcpy(ring.Ring(Direction::kPlay).data(), signal.data(), signal.size());
  ASSERT_EQ(ring.Start(), SoundError::kOk);
  EXPECT_TAPED(recorder, signal);
  EXPECT_GE(lap.told, 8);
  EXPECT_GE(ring.Frames(Direction::kPlay), 8u * kBlock);
}

// Keeps what a capture device hands back, and queues each buffer again.
class Keeper : public QueuedDeviceListener, public Tape {
 public:
  explicit Keeper(std::size_t capacity) : Tape(4, capacity) {}
  QueuedDevice* device = nullptr;
  void OnBufferDone(SoundBuffer& buffer) override {
    Append(buffer.bytes.data(), buffer.recorded);
    device->Queue(buffer);
  }
  void OnFailure(SoundError) override {}
};

TEST(PulseDevices, QueuedDeviceRecordsWhatAnotherProgramPlays) {
  PulseServerRig server;
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  const std::uint32_t monitor = NullMonitor(backend);
  ASSERT_NE(monitor, 0u);
  const std::vector<std::byte> signal = Signal(44100, 2, 6);
  Keeper keeper(4 * signal.size());
  std::vector<std::byte> storage(4 * 256 * 4);
  std::vector<SoundBuffer> buffers(4);
  QueuedDevice device(backend);
  keeper.device = &device;
  ASSERT_EQ(device.Open(Direction::kCapture, monitor, {44100, 2, SampleEncoding::kSigned16, 0}, 256, &keeper),
            SoundError::kOk);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    buffers[i].bytes = std::span(storage).subspan(i * 1024, 1024);
    device.Queue(buffers[i]);
  }
  ASSERT_EQ(device.Start(), SoundError::kOk);

  const pa_sample_spec sample_format{PA_SAMPLE_S16LE, 44100, 2};
  int error = 0;
  pa_simple* player = pa_simple_new(nullptr, "player", PA_STREAM_PLAYBACK, "c", "player", &sample_format,
                                    nullptr, nullptr, &error);
  ASSERT_NE(player, nullptr) << pa_strerror(error);
  ASSERT_EQ(pa_simple_write(player, signal.data(), signal.size(), &error), 0);
  ASSERT_EQ(pa_simple_drain(player, &error), 0);
  pa_simple_free(player);
  EXPECT_TAPED(keeper, signal);
  device.Stop();
}

// Copies every recorded block out of the capture ring as the cursor leaves it.
class Loopback : public RingDeviceListener, public Tape {
 public:
  explicit Loopback(std::size_t capacity) : Tape(4, capacity) {}
  RingDevice* ring = nullptr;  // set once the ring is made after its listener, so that it closes first
  void OnPosition(Direction direction, std::size_t index) override {
    if (direction != Direction::kCapture) return;
    const std::span<std::byte> bytes = ring->Ring(Direction::kCapture);
    const std::size_t block_bytes = bytes.size() / 8;
    Append(bytes.data() + (index + 7) % 8 * block_bytes, block_bytes);
  }
  void OnFailure(SoundError error) override {
    if (error == SoundError::kServerGone) ++failures;
  }
  std::atomic<int> failures{0};
};

TEST(PulseDevices, DuplexRingRecordsWhatItPlaysUntilTheServerGoes) {
  PulseServerRig server;
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  backend.Devices(Direction::kPlay);
  const std::uint32_t monitor = NullMonitor(backend);
  ASSERT_NE(monitor, 0u);
  constexpr std::uint32_t kBlock = 256;
  const StreamFormat format{44100, 2, SampleEncoding::kSigned16, 0};
  const std::vector<std::byte> signal = Signal(8 * kBlock, 2, 7);
  Loopback loopback(64 * signal.size());
  RingDevice ring(backend);
  loopback.ring = &ring;
  ASSERT_EQ(ring.Open(kBlock, &loopback), SoundError::kOk);
  ASSERT_EQ(ring.Add(Direction::kPlay, 1, format, 8 * kBlock), SoundError::kOk);
  ASSERT_EQ(ring.Add(Direction::kCapture, monitor, format, 8 * kBlock), SoundError::kOk);
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t k = 0; k < 8; ++k) offsets.push_back(k * kBlock);
  ASSERT_EQ(ring.SetNotifications(Direction::kCapture, offsets), SoundError::kOk);
  // The play ring loops the signal for as long as it runs.
  std::memcpy(ring.Ring(Direction::kPlay).data(), signal.data(), signal.size());
  ASSERT_EQ(ring.Start(), SoundError::kOk);
  EXPECT_TAPED(loopback, signal);

  server.Kill();
  EXPECT_TRUE(WaitFor([&] { return loopback.failures == 1; }));
  EXPECT_EQ(ring.Status(), SoundError::kServerGone);
  EXPECT_EQ(ring.Stop(), SoundError::kOk);
}

TEST(PulseDevices, FrameChannelsGoToTheChannelsOfTheMask) {
  PulseServerRig server(
      {"module-null-sink sink_name=w channels=32 norewinds=1 sink_properties=device.description=Wide"});
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  ASSERT_EQ(backend.Devices(Direction::kPlay).at(2).name, "Wide");
  struct Case {
    std::uint32_t mask;
    int first, second;  // device channels that must carry the frame's two channels
  };
  const Case cases[] = {
      {0x30, 4, 5},
      {0x80000001, 0, 31},
      {0, 0, 1},
      {0x4, 0, 1},  // fewer channels named than the frame has: packed from 0
  };
  for (int c = 0; c < static_cast<int>(std::size(cases)); ++c) {
    const Case& row = cases[c];
    const std::vector<std::byte> stereo = Signal(16 * 256, 2, 10 + c);
    std::vector<std::byte> wide(stereo.size() * 16);
    for (std::size_t n = 0; n < stereo.size() / 4; ++n) {
      std::memcpy(wide.data() + n * 64 + 2 * row.first, stereo.data() + n * 4, 2);
      std::memcpy(wide.data() + n * 64 + 2 * row.second, stereo.data() + n * 4 + 2, 2);
    }
    Recorder recorder("w.monitor", 32);
    QueuedPlayer player(backend, 2, stereo, 2, 256, row.mask);
    ASSERT_EQ(player.Opened(), SoundError::kOk);
    // A lap that the loaded machine broke up (the server ran dry, or the recorder fell behind) says nothing
    // about the channels: the signal plays again until one lap arrives whole.
    player.Play();
    EXPECT_TRUE(WaitFor([&] {
      if (recorder.Miss(wide).empty()) return true;
      if (player.Finished()) player.Play();
      return false;
    })) << recorder.Miss(wide)
        << " with mask " << std::hex << row.mask;
  }
}

TEST(PulseDevices, DoublesReachAFloatSinkAsTheirFloats) {
  PulseServerRig server({"module-null-sink sink_name=f format=float32le norewinds=1"});
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  backend.Devices(Direction::kPlay);  // 2 = sink f, after c by server name
  constexpr int kFrames = 16 * 256;
  std::vector<std::byte> doubles(kFrames * 2 * sizeof(double)), floats(kFrames * 2 * sizeof(float));
  for (int n = 0; n < kFrames; ++n) {
    for (int c = 0; c < 2; ++c) {
      const double value = (n % 1000 + 1) / 1024.0 * (c == 0 ? 1 : -1);
      const auto narrow = static_cast<float>(value);
      std::memcpy(doubles.data() + (2 * n + c) * sizeof(double), &value, sizeof value);
      std::memcpy(floats.data() + (2 * n + c) * sizeof(float), &narrow, sizeof narrow);
    }
  }
  Recorder recorder("f.monitor", 2, PA_SAMPLE_FLOAT32LE);
  Returns returns;
  std::vector<SoundBuffer> buffers(16);
  QueuedDevice device(backend);
  ASSERT_EQ(device.Open(Direction::kPlay, 2, {44100, 2, SampleEncoding::kFloat64, 0}, 256, &returns),
            SoundError::kOk);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    buffers[i].bytes = std::span(doubles).subspan(i * 256 * 16, 256 * 16);
  }
  // Laps play until one arrives whole: one that the loaded machine broke up says nothing of the samples.
  int laps = 0;
  const auto play = [&] {
    ++laps;
    for (SoundBuffer& buffer : buffers) ASSERT_EQ(device.Queue(buffer), SoundError::kOk);
    ASSERT_EQ(device.Restart(), SoundError::kOk);
  };
  play();
  EXPECT_TRUE(WaitFor([&] {
    if (recorder.Miss(floats).empty()) return true;
    if (returns.done == laps * static_cast<int>(buffers.size())) play();
    return false;
  })) << recorder.Miss(floats);
}

// A play stream whose feeder stops plays out what it was given and then runs dry: the server tells it, and
// each time the stream runs dry again after a refill counts once more. A capture stream never runs dry.
TEST(PulseDevices, APlayStreamThatRunsDryCountsEachUnderflow) {
  PulseServerRig server;
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  backend.Devices(Direction::kPlay);
  backend.Devices(Direction::kCapture);
  const StreamFormat format{44100, 2, SampleEncoding::kSigned16, 0};
  std::unique_ptr<SoundEndpoint> play, capture;
  ASSERT_EQ(backend.Open(Direction::kPlay, 1, format, 256, play), SoundError::kOk);
  ASSERT_EQ(backend.Open(Direction::kCapture, 0, format, 256, capture), SoundError::kOk);
  ASSERT_EQ(play->Start(), SoundError::kOk);
  ASSERT_EQ(capture->Start(), SoundError::kOk);
  EXPECT_EQ(play->Underflows(), 0u);
  // A quarter of a second, more than the stream holds before it starts.
  const std::vector<std::byte> signal = Signal(11025, 2, 5);
  for (std::uint64_t dry = 1; dry <= 2; ++dry) {
    ASSERT_EQ(play->Play(signal.data(), signal.size()), signal.size());
    EXPECT_TRUE(WaitFor([&] { return play->Underflows() == dry; })) << play->Underflows() << " underflows";
  }
  play->Stop(true);
  EXPECT_EQ(capture->Underflows(), 0u);
}

TEST(PulseDevices, OpeningErrorsAreAnswered) {
  PulseServerRig server;
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  std::unique_ptr<SoundEndpoint> endpoint;
  struct Case {
    std::uint32_t id;
    StreamFormat format;
    SoundError expected;
  };
  const Case cases[] = {
      {99, {44100, 2, SampleEncoding::kSigned16, 0}, SoundError::kAbsentDevice},
      {0, {500, 2, SampleEncoding::kSigned16, 0}, SoundError::kUnsupportedRate},
      {0, {1'000'000, 2, SampleEncoding::kSigned16, 0}, SoundError::kUnsupportedRate},
      {0, {44100, 0, SampleEncoding::kSigned16, 0}, SoundError::kUnsupportedFormat},
      {0, {44100, 33, SampleEncoding::kSigned16, 0}, SoundError::kUnsupportedFormat},
      {1, {48000, 2, SampleEncoding::kFloat64, 0x3}, SoundError::kOk},
      {1, {22050, 1, SampleEncoding::kUnsigned8, 0x2}, SoundError::kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backend.Open(Direction::kPlay, c.id, c.format, 256, endpoint), c.expected)
        << "device " << c.id << " at " << c.format.rate << " Hz, " << c.format.channels << " channels";
  }
}

TEST(PulseDevices, ServerGoneWhilePlayingIsToldAndTheDeviceOpensAgainOnceItIsBack) {
  PulseServerRig server;
  ASSERT_TRUE(server.Start());
  PulseBackend backend(kRoomyLatencyUs);
  backend.Devices(Direction::kPlay);
  const std::vector<std::byte> signal = Signal(16 * 256, 2, 4);
  {
    // Buffers go round and round until the server dies under them.
    class Looping : public QueuedDeviceListener {
     public:
      QueuedDevice* device = nullptr;
      void OnBufferDone(SoundBuffer& buffer) override {
        ++done;
        device->Queue(buffer);
      }
      void OnFailure(SoundError error) override {
        if (error == SoundError::kServerGone) ++failures;
      }
      std::atomic<int> done{0}, failures{0};
    } looping;
    std::vector<SoundBuffer> buffers(4);
    QueuedDevice device(backend);
    looping.device = &device;
    ASSERT_EQ(device.Open(Direction::kPlay, 1, {44100, 2, SampleEncoding::kSigned16, 0}, 256, &looping),
              SoundError::kOk);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      buffers[i].bytes = std::span(const_cast<std::byte*>(signal.data()) + i * 1024, 1024);
      device.Queue(buffers[i]);
    }
    ASSERT_EQ(device.Restart(), SoundError::kOk);
    ASSERT_TRUE(WaitFor([&] { return looping.done > 8; }));
    server.Kill();
    EXPECT_TRUE(WaitFor([&] { return looping.failures == 1; }));
    EXPECT_EQ(device.Status(), SoundError::kServerGone);
    EXPECT_EQ(device.Restart(), SoundError::kServerGone);
  }  // closing a device whose server has gone returns

  // Meanwhile only the silent device is there.
  std::unique_ptr<SoundEndpoint> endpoint;
  EXPECT_EQ(backend.Open(Direction::kPlay, 1, {44100, 2, SampleEncoding::kSigned16, 0}, 256, endpoint),
            SoundError::kAbsentDevice);
  EXPECT_EQ(backend.Open(Direction::kPlay, 0, {44100, 2, SampleEncoding::kSigned16, 0}, 256, endpoint),
            SoundError::kOk);
  ASSERT_TRUE(server.Start());
  Recorder recorder("c.monitor", 2);
  QueuedPlayer player(backend, 1, signal, 2, 256);
  ASSERT_EQ(player.Opened(), SoundError::kOk);
  player.Play();
  EXPECT_TRUE(WaitFor([&] { return player.Finished(); }));
  EXPECT_TAPED(recorder, signal);
}

// A ring on one side whose failures are kept, with their errors.
class Failures : public RingDeviceListener {
 public:
  void OnPosition(Direction, std::size_t) override {}
  void OnFailure(SoundError error) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(error);
  }
  std::vector<SoundError> Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SoundError> errors_;
};

// A private server that a test stops, under a line limit the test shortens. The server goes on again and the
// limit comes back whatever the test's outcome.
class PulseStops : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  void TearDown() override {
    kill(server.Pid(), SIGCONT);
    ServerLine::SetLimit(limit);
  }
  // Opens and starts a ring on one side of device `id`.
  bool Runs(RingDevice& ring, Failures& failures, Direction direction, std::uint32_t id) {
    return ring.Open(256, &failures) == SoundError::kOk &&
           ring.Add(direction, id, format, 8 * 256) == SoundError::kOk && ring.Start() == SoundError::kOk;
  }

  const std::chrono::milliseconds limit = ServerLine::Limit();
  const StreamFormat format{44100, 2, SampleEncoding::kSigned16, 0};
  PulseServerRig server;
};

// A server that stops (and neither plays, records, nor closes the connection) under a running play or
// capture stream: a stream that runs for longer than the limit on a server that answers stays in order;
// once the server has stopped, the stream is told unanswered; once it goes on, a new stream runs.
TEST_F(PulseStops, AStoppedServerIsToldUnderAPlayOrCaptureStreamAndANewStreamRunsOnceItGoesOn) {
  ServerLine::SetLimit(std::chrono::seconds(3));
  // Frames the cursor moves in the limit's time.
  const std::uint64_t limit_frames = 3 * format.rate;
  PulseBackend backend(kRoomyLatencyUs);
  const std::uint32_t monitor = NullMonitor(backend);
  ASSERT_NE(monitor, 0u);
  struct Case {
    Direction direction;
    std::uint32_t id;
  };
  for (const Case& side : {Case{Direction::kPlay, 1}, Case{Direction::kCapture, monitor}}) {
    SCOPED_TRACE(side.direction == Direction::kPlay ? "play" : "capture");
    {
      Failures failures;
      RingDevice ring(backend);
      ASSERT_TRUE(Runs(ring, failures, side.direction, side.id));
      ASSERT_TRUE(WaitFor([&] { return ring.Frames(side.direction) > limit_frames; }));
      EXPECT_THAT(failures.Errors(), ElementsAre());
      ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
      EXPECT_TRUE(WaitFor([&] { return !failures.Errors().empty(); }));
      EXPECT_THAT(failures.Errors(), ElementsAre(SoundError::kServerUnanswered));
      EXPECT_EQ(ring.Status(), SoundError::kServerUnanswered);
      EXPECT_EQ(ring.Start(), SoundError::kServerUnanswered);
      EXPECT_EQ(ring.Stop(), SoundError::kOk);
    }  // closing a stream of a stopped server returns
    ASSERT_EQ(kill(server.Pid(), SIGCONT), 0);
    Failures failures;
    RingDevice ring(backend);
    ASSERT_TRUE(Runs(ring, failures, side.direction, side.id));
    ASSERT_TRUE(WaitFor([&] { return ring.Frames(side.direction) > limit_frames; }));
    EXPECT_THAT(failures.Errors(), ElementsAre());
    EXPECT_EQ(ring.Status(), SoundError::kOk);
  }
}

// The program itself held up for longer than the limit (stopped, here) while its stream waits for an
// answer of the server's: the answer that came meanwhile is read once the program goes on, and the stream
// goes on too.
TEST_F(PulseStops, AStreamOfAProgramThatWasItselfStoppedGoesOn) {
  ServerLine::SetLimit(std::chrono::seconds(2));
  PulseBackend backend(kRoomyLatencyUs);
  Failures failures;
  RingDevice ring(backend);
  ASSERT_TRUE(Runs(ring, failures, Direction::kPlay, 1));
  ASSERT_TRUE(WaitFor([&] { return ring.Frames(Direction::kPlay) > format.rate; }));
  // A child stops the server for a second, so that a request waits for it; then this process, until the
  // server has gone on and answered, and for longer than the limit; then lets this process go on.
  const pid_t self = getpid();
  const pid_t sound = server.Pid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto pause = [](long ms) {
      const timespec span{ms / 1000, ms % 1000 * 1'000'000};
      nanosleep(&span, nullptr);
    };
    kill(sound, SIGSTOP);
    pause(1000);
    kill(self, SIGSTOP);
    pause(100);
    kill(sound, SIGCONT);
    pause(3000);
    kill(self, SIGCONT);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::uint64_t resumed = ring.Frames(Direction::kPlay);
  EXPECT_TRUE(WaitFor([&] {
    return ring.Frames(Direction::kPlay) > resumed + 3 * format.rate || !failures.Errors().empty();
  }));
  EXPECT_THAT(failures.Errors(), ElementsAre());
  EXPECT_EQ(ring.Status(), SoundError::kOk);
}

TEST(PulseDevices, WithoutAServerTheSilentDeviceKeepsTime) {
  PulseBackend backend(kRoomyLatencyUs);
  const std::vector<DeviceInfo> outputs = backend.Devices(Direction::kPlay);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].name, kSilentDeviceName);
  ASSERT_EQ(backend.Devices(Direction::kCapture).size(), 1u);
  const std::vector<std::byte> signal = Signal(8 * 64, 2, 5);
  QueuedPlayer player(backend, 0, signal, 2, 64);
  ASSERT_EQ(player.Opened(), SoundError::kOk);
  player.Play();
  EXPECT_TRUE(WaitFor([&] { return player.Finished(); }));
}

}  // namespace
}  // namespace kd::sound
