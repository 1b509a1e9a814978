// Engines run for seconds against the private servers as a musician runs them: what an outside client hears
// has no dropout on an idle machine, x-runs are counted as they happen, and every family moves blocks and
// the heard position.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/master_requests.h"
#include "dsp/acu/acu.h"
#include "engines/asio/asio_detection.h"
#include "engines/device/device_detection.h"
#include "engines/device/device_engine.h"
#include "engines/device/device_engine_row.h"
#include "engines/engine_catalogue.h"
#include "platform/sound/pulse_backend.h"
#include "support/engines/jack_peer.h"
#include "support/platform/pulse_recorder.h"
#include "support/platform/server_rigs.h"

namespace {

namespace key = kd::config;
using kd::test::WaitFor;

constexpr uint32_t kRate = kd::test::PulseRecorder::kRate;
constexpr int kStep = 7919;  // what the signal adds from one frame to the next, modulo kModulus
constexpr int kModulus = 20000;
constexpr int kStallAt = 20;        // the earliest block that comes late
constexpr int kCatchUpBlocks = 12;  // the blocks after it in which the engine catches up
constexpr int kSteadyBlocks = 16;   // blocks in a row without an x-run: the engine is in step

// Frame n of the signal on channel c: a 16-bit value that tells its successor, never silent for long.
int Sample(uint64_t n, uint32_t c) {
  return static_cast<int>((n * kStep + c * 1543) % kModulus) - kModulus / 2 + 1;
}

// What a stretch of tape holds between the first and the last sound: silences of more than a few frames
// (device underruns), and places where the signal does not go on from one frame to the next (lost or
// repeated audio).
struct Dropouts {
  size_t frames = 0;
  std::vector<size_t> gaps;  // lengths in frames
  size_t jumps = 0;
};

Dropouts FindDropouts(const std::vector<int16_t>& taped) {
  Dropouts found;
  const size_t frames = taped.size() / 2;
  const auto silent = [&](size_t f) { return taped[2 * f] == 0 && taped[2 * f + 1] == 0; };
  size_t first = 0, last = frames;
  while (first < frames && silent(first)) ++first;
  while (last > first && silent(last - 1)) --last;
  found.frames = last - first;
  size_t quiet = 0;
  for (size_t f = first; f < last; ++f) {
    if (silent(f)) {
      ++quiet;
      continue;
    }
    if (quiet >= 16) found.gaps.push_back(quiet);
    if (quiet == 0 && f > first) {
      // Dither may move a sample by one step either way.
      const int step = ((taped[2 * f] - taped[2 * (f - 1)]) % kModulus + kModulus) % kModulus;
      if (std::abs(step - kStep) > 2) ++found.jumps;
    }
    quiet = 0;
  }
  return found;
}

// The master callback of a patch that plays the signal on its stereo outputs, and what the engine told it.
class Host {
 public:
  Host() : master_(core_) {
    master_.Serve(kd::MCB_AUDIO_BLOCK_DONE, [] {});
    master_.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { ++failures; });
    master_.Serve(kd::MCB_GUI_REFRESH_TICK, [] {});
    master_.Serve(kd::MCB_NOTIFY_WE_RESET, [] {});
    master_.Serve(kd::MCB_NOTIFY_GUI_REFRESH, [] {});
    master_.Serve(kd::MCB_SET_THREAD_PRIORITIES, [](TunedThread) { return 0; });
    master_.Serve(kd::MCB_RESTORE_THREAD_PRIORITIES, [](TunedThread) { return 0; });
    master_.Serve(kd::MCB_REPORT_INPUT_XRUN, [this] { ++input_xruns; });
    master_.Serve(kd::MCB_REPORT_OUTPUT_XRUN, [this] { ++output_xruns; });
    master_.Serve(kd::MCB_GET_INPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format));
    });
    master_.Serve(kd::MCB_GET_OUTPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format));
    });
  }
  const kd::MasterCallback& Master() const { return master_; }

  // The signal a patch plays: Sample by default.
  using Signal = float (*)(uint64_t n, int c);
  static float Sixteen(uint64_t n, int c) {
    return static_cast<float>(Sample(n, static_cast<uint32_t>(c))) / 32768.0f;
  }

  // Opens and starts `engine` over the first `outputs` grid outputs and `inputs` grid inputs, playing
  // `signal` and keeping what the first two inputs record. The first block from `stall_at` on that follows
  // kSteadyBlocks blocks without an x-run takes `stall_blocks` blocks' time.
  void Start(TWaveEngine& engine, uint32_t outputs, uint32_t inputs, int stall_at = -1,
             double stall_blocks = 0, Signal signal = &Sixteen) {
    ASSERT_TRUE(WaitFor([&] { return engine.IsAlive(); }));
    auto grid = std::make_unique<CONNECTION_GRID>();
    for (uint32_t k = 0; k < outputs; ++k) grid->output_flags[k] = kGridUsed;
    for (uint32_t k = 0; k < inputs; ++k) grid->input_flags[k] = kGridUsed;
    engine.SetConnectionGrid(std::move(grid));
    ASSERT_EQ(engine.OpenDevices(), WE_OK);
    ASSERT_EQ(engine.PrepareBuffers(), WE_OK);
    engine.SetToken(&token_);
    recorded_frames_ = 0;
    engine.SetProcessing([this, &engine, outputs, inputs, stall_at, stall_blocks, signal](AUDIO_TOKEN& t) {
      const int block = blocks++;
      const int xruns = input_xruns + output_xruns;
      if (xruns != xruns_seen_) {
        xruns_seen_ = xruns;
        steady_blocks = 0;
      } else {
        ++steady_blocks;
      }
      // A block that takes longer than the queued blocks last, as under a sudden load; only once the
      // engine is in step, so that what follows is the late block's doing and not the start's.
      if (stall_at >= 0 && stalled_at < 0 && block >= stall_at && steady_blocks >= kSteadyBlocks) {
        xruns_before_stall = xruns;
        output_xruns_before_stall = output_xruns.load();
        stalled_at = block;
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<int64_t>(stall_blocks * 1e6 * t.frame_size / kRate)));
      }
      if (stalled_at >= 0 && block == stalled_at + kCatchUpBlocks) {
        xruns_after_stall = xruns;
        output_xruns_after_stall = output_xruns.load();
      }
      // In step again: the last kSteadyBlocks blocks, all after the catch-up, reported no x-run.
      if (stalled_at >= 0 && block >= stalled_at + kCatchUpBlocks + kSteadyBlocks &&
          steady_blocks >= kSteadyBlocks)
        recovered = true;
      for (uint32_t k = 0; k < outputs; ++k) {
        float* out = engine.OutputChannel(static_cast<int>(k));
        for (uint32_t s = 0; s < t.frame_size; ++s) {
          out[s] = signal(static_cast<uint64_t>(t.sample_position) + s, static_cast<int>(k));
        }
      }
      const size_t at = recorded_frames_.load(std::memory_order_relaxed);
      const size_t n = std::min<size_t>(t.frame_size, kRecordedFrames - at);
      for (uint32_t k = 0; k < std::min<uint32_t>(inputs, 2); ++k) {
        const float* in = engine.InputChannel(static_cast<int>(k));
        std::copy_n(in, n, recorded_[k].begin() + static_cast<std::ptrdiff_t>(at));
      }
      recorded_frames_.store(at + n, std::memory_order_release);
      return 0;
    });
    ASSERT_EQ(engine.Start(), WE_OK);
  }
  // What input k of the last run has recorded so far.
  std::vector<float> Recorded(uint32_t k) const {
    return {
        recorded_[k].begin(),
        recorded_[k].begin() + static_cast<std::ptrdiff_t>(recorded_frames_.load(std::memory_order_acquire))};
  }
  void Stop(TWaveEngine& engine) {
    EXPECT_EQ(engine.Stop(), WE_OK);
    EXPECT_EQ(engine.UnprepareBuffers(), WE_OK);
    EXPECT_EQ(engine.CloseDevices(), WE_OK);
  }

  std::atomic<int> blocks{0};
  std::atomic<int> failures{0};
  std::atomic<int> input_xruns{0};
  std::atomic<int> output_xruns{0};
  std::atomic<int> steady_blocks{0};  // the last blocks in a row that reported no x-run
  std::atomic<int> stalled_at{-1};     // the late block
  std::atomic<bool> recovered{false};  // in step again after it
  // All x-runs, and the output's, when the late block came and kCatchUpBlocks blocks later.
  std::atomic<int> xruns_before_stall{-1};
  std::atomic<int> output_xruns_before_stall{-1};
  std::atomic<int> xruns_after_stall{-1};
  std::atomic<int> output_xruns_after_stall{-1};

 private:
  static constexpr size_t kRecordedFrames = 1 << 19;
  kd::CoreCallback core_;
  kd::MasterCallback master_;
  AUDIO_TOKEN token_;
  std::array<std::vector<float>, 2> recorded_{std::vector<float>(kRecordedFrames),
                                              std::vector<float>(kRecordedFrames)};
  std::atomic<size_t> recorded_frames_{0};
  int xruns_seen_ = 0;  // the engine thread's own
};

// The first capture device that records sink "c".
uint32_t MonitorOfSink(kd::sound::SoundBackend& backend, std::string* name = nullptr) {
  for (const kd::sound::DeviceInfo& device : backend.Devices(kd::sound::Direction::kCapture)) {
    if (device.server_name == "c.monitor") {
      if (name) *name = device.name;
      return device.id;
    }
  }
  return 0;
}

// A private server whose sink's monitor is the duplex engines' input.
class DuplexOnPulse : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    const uint32_t monitor = MonitorOfSink(backend);
    ASSERT_NE(monitor, 0u);
    kd::Config().Set(key::SMME_wiDeviceID, monitor);
  }
  void TearDown() override { kd::Config().ResetToDefaults(); }

  kd::test::PulseServerRig server_;
  kd::sound::PulseBackend backend;
};

// The stereo duplex engine that a stereo document gets by default, at its default buffering, plays for
// seconds with neither a gap nor an x-run; the tape shows every block in order.
TEST_F(DuplexOnPulse, TheDefaultEnginePlaysForSecondsWithoutADropout) {
  kd::Config().Set(key::SMME_woDeviceID, 0u);
  const DeviceEngineRow& row = *FindDeviceEngineRow(kd::Config().Get(key::MME_PrefSISO));
  ASSERT_TRUE(row.duplex);

  Host host;
  kd::test::PulseRecorder recorder("c.monitor");
  {
    WaveEnginePtr engine = MakeWaveEngine<TDeviceEngine>(host.Master(), row, backend);
    host.Start(*engine, 2, 2);
    const int blocks = static_cast<int>(6 * kRate / engine->GetOutputBufferSize(false));
    EXPECT_TRUE(WaitFor([&] { return host.blocks >= blocks; }, 60));
    host.Stop(*engine);
  }
  // What was queued has played out by now; what the recorder has is the whole run.
  recorder.Finish();
  const Dropouts found = FindDropouts(recorder.Taped());
  EXPECT_GT(found.frames, 5 * kRate);
  EXPECT_THAT(found.gaps, testing::IsEmpty());
  EXPECT_EQ(found.jumps, 0u);
  EXPECT_EQ(host.input_xruns, 0);
  EXPECT_EQ(host.output_xruns, 0);
  EXPECT_EQ(host.failures, 0);
}

// After one block that comes later than the queued blocks last, the engine reports the x-run while it
// catches up, loses that time as one gap and goes on in step. A loaded machine causes an x-run now and then
// before and after; an engine out of step would report one every block and never be steady again.
TEST_F(DuplexOnPulse, OneLateBlockIsOneXRunAndTheRunRecovers) {
  for (const char* name : {"Riviv Ivud MME", "Vuza Zeva RIR"}) {
    SCOPED_TRACE(name);
    const DeviceEngineRow& row = *FindDeviceEngineRow(name);
    kd::Config().Set(row.bsize, 4096u);
    Host host;
    kd::test::PulseRecorder recorder("c.monitor", 100);
    {
      WaveEnginePtr engine = MakeWaveEngine<TDeviceEngine>(host.Master(), row, backend);
      host.Start(*engine, 2, 2, kStallAt, engine->GetOutputBufferCount(false) - 0.5);
      // In step before the late block (the engine waits for that), caught up, and in step again.
      EXPECT_TRUE(WaitFor([&] { return host.recovered.load(); }, 90))
          << host.blocks << " blocks, " << host.input_xruns + host.output_xruns << " x-runs, late block "
          << host.stalled_at;
      host.Stop(*engine);
    }
    recorder.Finish();
    ASSERT_GE(host.stalled_at, kStallAt);
    // The late block starves the output; catching up takes a lap of buffers a direction, where an engine
    // out of step would report twice a block.
    EXPECT_GE(host.output_xruns_after_stall - host.output_xruns_before_stall, 1);
    EXPECT_LT(host.xruns_after_stall - host.xruns_before_stall, kCatchUpBlocks);
    // A gap for the late block, and none that was not reported as an output x-run.
    const Dropouts found = FindDropouts(recorder.Taped());
    EXPECT_GE(found.gaps.size(), 1u);
    EXPECT_LE(found.gaps.size(), static_cast<size_t>(host.output_xruns.load()));
    EXPECT_EQ(found.jumps, 0u);
    EXPECT_EQ(host.failures, 0);
  }
}

// The table's signal: channel c steps by its own amount from frame to frame, so that a stretch of tape tells
// which channel it carries and whether it goes on unbroken.
int32_t ChannelStep(uint32_t c) { return kStep + 64 * static_cast<int32_t>(c); }
int16_t TableSample(uint64_t n, uint32_t c) {
  return static_cast<int16_t>(static_cast<int64_t>(n * static_cast<uint64_t>(ChannelStep(c)) % kModulus) -
                              kModulus / 2 + 1);
}
float TableSignal(uint64_t n, int c) {
  return static_cast<float>(TableSample(n, static_cast<uint32_t>(c))) / 32768.0f;
}

// The longest run of consecutive frames in which sample k of each frame goes on from the one before as
// channel c of the table's signal does (dither may move a sample by one step either way).
size_t LongestRun(const std::vector<int32_t>& samples, uint32_t c) {
  size_t longest = 0, run = 0;
  for (size_t f = 1; f < samples.size(); ++f) {
    const int32_t step = ((samples[f] - samples[f - 1]) % kModulus + kModulus) % kModulus;
    run = std::abs(step - ChannelStep(c)) <= 2 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Channel k of an interleaved 16-bit tape, of a float tape, and of a patch's recorded input.
std::vector<int32_t> ChannelOf(const std::vector<int16_t>& taped, uint32_t channels, uint32_t k) {
  std::vector<int32_t> samples;
  for (size_t f = k; f < taped.size(); f += channels) samples.push_back(taped[f]);
  return samples;
}
std::vector<int32_t> AsSixteen(const std::vector<float>& taped) {
  std::vector<int32_t> samples;
  for (float x : taped) samples.push_back(static_cast<int32_t>(std::lround(x * 32768.0f)));
  return samples;
}

// The peer's signal goes on from frame to frame by one step of 1/8192, its sign telling the channel's
// parity: the longest run of it on a tape.
size_t LongestPeerRun(const std::vector<float>& taped, int channel) {
  size_t longest = 0, run = 0;
  for (size_t f = 1; f < taped.size(); ++f) {
    const float sign = channel % 2 == 0 ? 1.0f : -1.0f;
    const long a = std::lround(taped[f - 1] * sign * 8192.0f), b = std::lround(taped[f] * sign * 8192.0f);
    run = a > 0 && b > 0 && (b == a + 1 || (a == 4096 && b == 1)) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The device id and the DirectSound name of the play or capture device that the server calls `server_name`.
struct ServerDevice {
  uint32_t id = 0;
  std::string name;
};
ServerDevice FindServerDevice(kd::sound::Direction direction, const std::string& server_name) {
  for (const kd::sound::DeviceInfo& device : kd::sound::SystemSoundBackend().Devices(direction)) {
    if (device.server_name == server_name) return {device.id, device.name};
  }
  ADD_FAILURE() << "no device " << server_name;
  return {};
}

// Every one of the 30 engines, as the program builds them from the catalogue on the system's sound layer,
// started for a few seconds on the real servers. An outside client hears the signal on every channel that
// the engine plays, each on its own device channel and unbroken; every duplex engine records what another
// client plays. The engines of one layout shape play the same grid: a stereo pair to one sink; 32 channels
// interleaved into one 32-channel sink (single device) or into 32 ports (the multi-channel callback engine);
// two pairs to two sinks at once (multi device). The duplex device engines record a pair from a third
// sink's monitor, the callback engines a pair of JACK ports that another client feeds.
TEST(RealServers, EveryEnginePlaysToAnOutsideClientAndEveryDuplexOneRecordsOne) {
  kd::test::PulseServerRig pulse({
      "module-null-sink sink_name=d norewinds=1 sink_properties=device.description=Second",
      "module-null-sink sink_name=r norewinds=1 sink_properties=device.description=Source",
      "module-null-sink sink_name=w channels=32 norewinds=1 sink_properties=device.description=Wide",
  });
  ASSERT_TRUE(pulse.Start());
  kd::test::JackServerRig jack(32);
  ASSERT_TRUE(jack.Start());
  Host host;
  ASSERT_EQ(DetectMMEDevices(), 0);
  ASSERT_EQ(DetectDXDevices(), 0);
  ASSERT_EQ(DetectASIODevices(host.Master()), 0);
  ASSERT_EQ(kd::Config().AudioDrivers(ASIO_DRIVERS).size(), 1u);
  EXPECT_EQ(kd::Config().AudioDrivers(ASIO_DRIVERS)[0].output_channels, 32u);
  using kd::sound::Direction;
  const ServerDevice stereo = FindServerDevice(Direction::kPlay, "c");
  const ServerDevice second = FindServerDevice(Direction::kPlay, "d");
  const ServerDevice wide = FindServerDevice(Direction::kPlay, "w");
  const ServerDevice source = FindServerDevice(Direction::kCapture, "r.monitor");
  kd::test::PulsePlayer player("r", &TableSample);

  struct Row {
    std::string name;
    DRIVER_TYPE api;
    DeviceLayoutKind layout;
    bool duplex;
  };
  std::vector<Row> rows;
  for (auto family : {MMEEngineRows(), DXEngineRows()}) {
    for (const DeviceEngineRow& row : family) rows.push_back({row.name, row.api, row.layout, row.duplex});
  }
  rows.push_back({"Zeruz Azur ERAD", DRIVER_ASIO, DeviceLayoutKind::Stereo, true});
  rows.push_back({"Roder Adedudi ZUZA", DRIVER_ASIO, DeviceLayoutKind::Single, true});
  ASSERT_EQ(rows.size(), 30u);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZN_ConfigObject& config = kd::Config();
    const bool mme = row.api == DRIVER_MME;
    const bool multi = row.layout == DeviceLayoutKind::Multi;
    config.Set(mme ? key::MME_PrefWEST : key::DX_PrefWEST, multi ? 1u : 0u);
    const ServerDevice& out = row.layout == DeviceLayoutKind::Single ? wide : stereo;
    config.Set(key::SMME_woDeviceID, out.id);
    config.Set(key::SMME_wiDeviceID, source.id);
    config.Set(key::SDX_woDeviceName, out.name);
    config.Set(key::SDX_wiDeviceName, source.name);
    config.MMEDeviceIdMap(DEVICE_OUTPUT)[0] = stereo.id;
    config.MMEDeviceIdMap(DEVICE_OUTPUT)[1] = second.id;
    config.MMEDeviceIdMap(DEVICE_INPUT)[0] = source.id;
    config.DXDeviceNameMap(DEVICE_OUTPUT)[0] = stereo.name;
    config.DXDeviceNameMap(DEVICE_OUTPUT)[1] = second.name;
    config.DXDeviceNameMap(DEVICE_INPUT)[0] = source.name;
    config.Set(key::ASIO_wxDeviceName, std::string("JACK"));

    const uint32_t outputs = row.layout == DeviceLayoutKind::Single ? 32 : multi ? 4 : 2;
    const uint32_t inputs = row.duplex ? 2 : 0;
    // The client that hears the engine: a recorder of each sink's monitor, or a JACK peer.
    std::vector<std::unique_ptr<kd::test::PulseRecorder>> recorders;
    std::optional<kd::test::JackPeer> peer;
    if (row.api == DRIVER_ASIO) {
      peer.emplace(static_cast<int>(outputs));
      ASSERT_TRUE(peer->Joined());
    } else if (row.layout == DeviceLayoutKind::Single) {
      recorders.push_back(std::make_unique<kd::test::PulseRecorder>("w.monitor", 10, 32));
    } else {
      recorders.push_back(std::make_unique<kd::test::PulseRecorder>("c.monitor", 10));
      if (multi) recorders.push_back(std::make_unique<kd::test::PulseRecorder>("d.monitor", 10));
    }
    host.blocks = 0;
    WaveEnginePtr engine = FindEngineEntry(row.name)->make(host.Master());
    ASSERT_TRUE(engine);
    host.Start(*engine, outputs, inputs, -1, 0, &TableSignal);
    if (testing::Test::HasFatalFailure()) return;
    if (peer) {
      // The first block is the pre-roll, before the engine's client is active; the ports take connections
      // once the server calls for blocks.
      ASSERT_TRUE(WaitFor([&] { return host.blocks > 1; }));
      for (uint32_t k = 0; k < outputs; ++k) {
        ASSERT_TRUE(peer->Hear("Korvanda:out_" + std::to_string(k + 1), static_cast<int>(k)));
      }
      for (int k = 0; k < 2; ++k) ASSERT_TRUE(peer->Feed(k, "Korvanda:in_" + std::to_string(k + 1)));
    }
    // Half a second heard, twice over, with blocks done in between.
    const uint32_t rate = engine->GetOutputSampleRate(false);
    for (int round = 0; round < 2; ++round) {
      const int blocks = host.blocks;
      const StreamPosition heard = engine->GetSamplePosition();
      EXPECT_TRUE(WaitFor([&] { return engine->GetSamplePosition() >= heard + rate / 2; }))
          << engine->GetSamplePosition() << " from " << heard;
      EXPECT_TRUE(WaitFor([&] { return host.blocks > blocks; }));
    }
    // A quarter of a second unbroken on every channel played, and on both channels recorded.
    const size_t frames = rate / 4;
    // Runs on every channel, from one look at each tape.
    const auto runs = [&] {
      std::vector<size_t> found;
      if (peer) {
        for (uint32_t k = 0; k < outputs; ++k) {
          found.push_back(LongestRun(AsSixteen(peer->Taped(static_cast<int>(k))), k));
        }
      } else {
        const uint32_t per_device = outputs / static_cast<uint32_t>(recorders.size());
        for (size_t d = 0; d < recorders.size(); ++d) {
          const std::vector<int16_t> taped = recorders[d]->Taped();
          for (uint32_t k = 0; k < per_device; ++k) {
            found.push_back(
                LongestRun(ChannelOf(taped, per_device, k), static_cast<uint32_t>(d) * per_device + k));
          }
        }
      }
      for (uint32_t k = 0; k < inputs; ++k) {
        const std::vector<float> taped = host.Recorded(k);
        found.push_back(peer ? LongestPeerRun(taped, static_cast<int>(k)) : LongestRun(AsSixteen(taped), k));
      }
      return found;
    };
    std::vector<size_t> found;
    EXPECT_TRUE(WaitFor(
        [&] {
          found = runs();
          return std::all_of(found.begin(), found.end(), [&](size_t run) { return run >= frames; });
        },
        10))
        << "unbroken frames on outputs 1.." << outputs << ", then inputs: " << testing::PrintToString(found);
    EXPECT_EQ(host.failures, 0);
    host.Stop(*engine);
    config.ResetToDefaults();
  }
  kd::Config().AudioDrivers(ASIO_DRIVERS).clear();
}

}  // namespace
