// The 28 MME and DirectSound engines on devices that the test steps by hand: what comes out, in which order,
// on which channels and at which latency; what goes in; late and lapped devices; opening errors.
#include "engines/device/device_engine.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "base/config.h"
#include "base/master_requests.h"
#include "dsp/acu/acu.h"
#include "engines/device/device_detection.h"
#include "engines/engine_catalogue.h"
#include "support/base/rt_guard.h"
#include "support/platform/server_rigs.h"
#include "support/platform/sound_stepped_backend.h"

namespace {

namespace key = kd::config;
using kd::test::SteppedBackend;
using kd::test::WaitFor;

constexpr uint32_t kBlock = 4096;
constexpr uint32_t kFloat32 = 5;

// A distinct, exactly representable sample for frame f of engine output channel k; inputs carry its negative.
float Ramp(uint64_t frame, uint32_t channel) {
  return static_cast<float>(frame % 65536) / 65536.0f * static_cast<float>(channel + 1) / 64.0f;
}

std::vector<const DeviceEngineRow*> AllRows() {
  std::vector<const DeviceEngineRow*> rows;
  for (auto table : {MMEEngineRows(), DXEngineRows()}) {
    for (const DeviceEngineRow& row : table) rows.push_back(&row);
  }
  return rows;
}

// The grid channels a row's table case uses on each side: one pair, three interleaved, or two pairs.
std::vector<uint32_t> CaseChannels(const DeviceEngineRow& row) {
  switch (row.layout) {
    case DeviceLayoutKind::Stereo:
      return {0, 1};
    case DeviceLayoutKind::Single:
      return {0, 1, 2};
    default:
      return {0, 1, 2, 3};
  }
}

// The block count N that a row runs with when it is configured with `count`.
uint32_t BlocksOf(const DeviceEngineRow& row, uint32_t count) {
  if (!row.bcount) return 2;
  return std::clamp<uint32_t>(count, row.polling ? 2 : 3, 32);
}

// Sets a row's keys for blocks of kBlock frames in FLOAT32 and, for several devices, maps pairs 0 and 1 to
// the stepped devices 0 and 1.
void Configure(const DeviceEngineRow& row, uint32_t count, SteppedBackend& backend) {
  TZN_ConfigObject& config = kd::Config();
  const uint32_t blocks = BlocksOf(row, count);
  config.Set(row.bsize, row.api == DRIVER_MME ? kBlock : kBlock * blocks);
  if (row.bcount) config.Set(*row.bcount, count);
  config.Set(row.srate, 44100u);
  config.Set(row.bitdepth, kFloat32);
  if (row.layout == DeviceLayoutKind::Multi) {
    config.Set(row.api == DRIVER_MME ? key::MME_PrefWEST : key::DX_PrefWEST, 1u);
    DetectDXDevices(backend);
    for (DeviceDirection side : {DEVICE_OUTPUT, DEVICE_INPUT}) {
      config.MMEDeviceIdMap(side)[0] = 0;
      config.MMEDeviceIdMap(side)[1] = 1;
      config.DXDeviceNameMap(side)[1] = side == DEVICE_OUTPUT ? "Stepped output 1" : "Stepped input 1";
    }
  }
}

// The engine of one row on a stepped backend, with a patch that plays the ramp and checks what comes in.
class Bench {
 public:
  Bench(const DeviceEngineRow& row, uint32_t count)
      : row_(row), blocks_(BlocksOf(row, count)), backend_({8, 2}, {8, 2}), master_(core_) {
    master_.Serve(kd::MCB_AUDIO_BLOCK_DONE, [] {});
    master_.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { ++failures; });
    master_.Serve(kd::MCB_GUI_REFRESH_TICK, [] {});
    master_.Serve(kd::MCB_REPORT_INPUT_XRUN, [] {});
    master_.Serve(kd::MCB_REPORT_OUTPUT_XRUN, [] {});
    master_.Serve(kd::MCB_GET_INPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format));
    });
    master_.Serve(kd::MCB_GET_OUTPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format));
    });
    Configure(row, count, backend_);
    handle_ = MakeWaveEngine<TDeviceEngine>(master_, row, backend_);
    engine_ = static_cast<TDeviceEngine*>(handle_.get());
  }
  ~Bench() { kd::Config().ResetToDefaults(); }

  TDeviceEngine& Engine() { return *engine_; }
  SteppedBackend& Backend() { return backend_; }
  uint32_t Blocks() const { return blocks_; }

  // The core's pre-connect and connect: grid, devices, buffers, token, patch.
  uint32_t Connect() {
    if (!WaitFor([&] { return engine_->IsAlive(); })) return WE_THREAD_NOT_ALIVE;
    auto grid = std::make_unique<CONNECTION_GRID>();
    for (uint32_t c : CaseChannels(row_)) {
      grid->output_flags[c] = kGridUsed;
      if (row_.duplex) grid->input_flags[c] = kGridUsed;
    }
    engine_->SetConnectionGrid(std::move(grid));
    if (const uint32_t code = engine_->OpenDevices(); code != WE_OK) return code;
    if (const uint32_t code = engine_->PrepareBuffers(); code != WE_OK) return code;
    engine_->SetToken(&token_);
    engine_->SetProcessing([this](AUDIO_TOKEN& t) { return Patch(t); });
    FeedInputs();
    return WE_OK;
  }

  // Waits until the engine thread sleeps on the device for block `block` (counted from the run's start).
  void Until(uint64_t block) {
    ASSERT_TRUE(WaitFor([&] { return engine_->WaitingFor() == block + 1; }))
        << "waiting for " << engine_->WaitingFor() << ", expected " << block + 1;
  }
  void Steps(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(engine_->StepDevices());
  }

  // Starts and lets `blocks` blocks through, one device step each, after the start's idle step.
  void Run(int blocks) {
    ASSERT_EQ(engine_->Start(), WE_OK);
    Until(blocks_ - 1);
    Steps(1);
    for (int b = 0; b < blocks; ++b) {
      Steps(1);
      Until(blocks_ + b);
    }
  }

  // What output device d played, as floats.
  std::vector<float> Played(size_t device) {
    const std::vector<std::byte> bytes =
        backend_.Endpoint(EndpointOf(kd::sound::Direction::kPlay, device)).Played();
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  // The engine channel on slot `slot` of output (input) device d of the table case.
  uint32_t EngineChannel(size_t device, uint32_t slot) const {
    return row_.layout == DeviceLayoutKind::Multi ? static_cast<uint32_t>(2 * device + slot) : slot;
  }
  uint32_t DeviceChannels() const { return row_.layout == DeviceLayoutKind::Single ? 3 : 2; }

  std::atomic<int> failures{0};
  std::atomic<int> input_mismatches{0};
  std::atomic<int> input_blocks_checked{0};
  std::array<int64_t, 512> latencies{};
  std::atomic<int> latency_count{0};
  std::atomic<int64_t> stall_block{-1};
  std::atomic<bool> stalled{false};
  std::atomic<bool> release{false};
  bool check_inputs = true;
  int64_t guard_from = -1, guard_to = -1;

 private:
  size_t EndpointOf(kd::sound::Direction direction, size_t device) const {
    const size_t devices = row_.layout == DeviceLayoutKind::Multi ? 2 : 1;
    const bool play = direction == kd::sound::Direction::kPlay;
    // MME opens its inputs first, DirectSound its outputs.
    const bool first = row_.api == DRIVER_MME ? !play : play;
    if (!row_.duplex) return device;
    return first ? device : devices + device;
  }

  void FeedInputs() {
    if (!row_.duplex) return;
    const size_t devices = row_.layout == DeviceLayoutKind::Multi ? 2 : 1;
    const uint32_t channels = DeviceChannels();
    for (size_t d = 0; d < devices; ++d) {
      std::vector<float> samples(static_cast<size_t>(kBlock) * 64 * channels);
      for (size_t f = 0; f < samples.size() / channels; ++f) {
        for (uint32_t s = 0; s < channels; ++s) samples[f * channels + s] = -Ramp(f, EngineChannel(d, s));
      }
      std::vector<std::byte> bytes(samples.size() * sizeof(float));
      std::memcpy(bytes.data(), samples.data(), bytes.size());
      backend_.Endpoint(EndpointOf(kd::sound::Direction::kCapture, d)).Feed(bytes);
    }
  }

  int Patch(AUDIO_TOKEN& t) {
    const auto block = static_cast<int64_t>(t.sample_position / kBlock);
    if (block == guard_from) guard_.emplace();
    if (block == guard_to) guard_.reset();
    if (block == stall_block.load()) {
      stalled = true;
      while (!release.load()) std::this_thread::yield();
    }
    const uint64_t first = static_cast<uint64_t>(t.sample_position);
    const uint32_t channels = channel_count_;
    for (uint32_t k = 0; k < channels; ++k) {
      float* out = engine_->OutputChannel(static_cast<int>(k));
      for (uint32_t s = 0; s < kBlock; ++s) out[s] = Ramp(first + s, k);
    }
    if (row_.duplex && check_inputs) {
      // What was recorded during block b - N comes in with block b; before that, silence.
      const int64_t recorded = block - static_cast<int64_t>(blocks_);
      for (uint32_t k = 0; k < channels; ++k) {
        const float* in = engine_->InputChannel(static_cast<int>(k));
        for (uint32_t s = 0; s < kBlock; ++s) {
          const float expected = recorded < 0 ? 0.0f : -Ramp(static_cast<uint64_t>(recorded) * kBlock + s, k);
          if (in[s] != expected) {
            ++input_mismatches;
            break;
          }
        }
      }
      ++input_blocks_checked;
    }
    if (block >= static_cast<int64_t>(blocks_) - 1) {
      const int at = latency_count.load();
      if (at < static_cast<int>(latencies.size())) {
        latencies[at] = t.sample_position - engine_->GetSamplePosition();
        latency_count = at + 1;
      }
    }
    return 0;
  }

  const DeviceEngineRow& row_;
  const uint32_t blocks_;
  const uint32_t channel_count_ = static_cast<uint32_t>(CaseChannels(row_).size());
  SteppedBackend backend_;
  kd::CoreCallback core_;
  kd::MasterCallback master_;
  AUDIO_TOKEN token_;
  std::optional<kd::test::RtGuard> guard_;
  WaveEnginePtr handle_;  // last: the engine goes before its devices' backend and the callbacks
  TDeviceEngine* engine_ = nullptr;
};

TEST(DeviceEngines, EveryEnginePlaysAndRecordsEveryBlockInOrderAtItsLatency) {
  for (const DeviceEngineRow* row : AllRows()) {
    SCOPED_TRACE(row->name);
    Bench bench(*row, 3);
    const uint32_t n = bench.Blocks();
    // Blocks after the first few run under the real-time guard: no allocation, no lock.
    bench.guard_from = n + 1;
    bench.guard_to = 3 * n + 1;
    ASSERT_EQ(bench.Connect(), WE_OK);
    const int blocks = static_cast<int>(3 * n + 2);
    bench.Run(blocks);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(bench.Engine().Stop(), WE_OK);

    EXPECT_EQ(bench.Engine().OutputXRuns(), 0u);
    EXPECT_EQ(bench.Engine().InputXRuns(), 0u);
    EXPECT_EQ(bench.failures.load(), 0);
    EXPECT_EQ(bench.Engine().GetOutputLatency(false), (n - 1) * kBlock);
    EXPECT_EQ(bench.Engine().GetInputLatency(false), row->duplex ? kBlock : 0u);
    ASSERT_GT(bench.latency_count.load(), blocks);
    for (int i = 0; i < bench.latency_count.load(); ++i) {
      ASSERT_EQ(bench.latencies[i], static_cast<int64_t>((n - 1) * kBlock)) << "block " << i;
    }

    const size_t devices = row->layout == DeviceLayoutKind::Multi ? 2 : 1;
    ASSERT_EQ(bench.Engine().OutputDeviceCount(), devices);
    for (size_t d = 0; d < devices; ++d) {
      const std::vector<float> played = bench.Played(d);
      const uint32_t channels = bench.DeviceChannels();
      ASSERT_GE(played.size(), static_cast<size_t>(blocks) * kBlock * channels) << "device " << d;
      int wrong = 0;
      for (size_t f = 0; f < played.size() / channels && wrong < 3; ++f) {
        for (uint32_t s = 0; s < channels; ++s) {
          const float expected = Ramp(f, bench.EngineChannel(d, s));
          if (played[f * channels + s] != expected) {
            ADD_FAILURE() << "device " << d << " frame " << f << " slot " << s << ": "
                          << played[f * channels + s] << " instead of " << expected;
            ++wrong;
          }
        }
      }
    }
    if (row->duplex) {
      EXPECT_EQ(bench.Engine().InputDeviceCount(), devices);
      EXPECT_GT(bench.input_blocks_checked.load(), blocks);
      EXPECT_EQ(bench.input_mismatches.load(), 0);
    }
  }
}

}  // namespace
