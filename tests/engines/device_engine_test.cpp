// The 28 MME and DirectSound engines on devices that the test steps by hand: what comes out, in which order,
// on which channels and at which latency; what goes in; late and lapped devices; opening errors.
#include "engines/device/device_engine.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "dsp/acu/acu.h"
#include "engines/device/device_detection.h"
#include "engines/engine_catalogue.h"
#include "engines/meta_wave_engine.h"
#include "midi/engine_links.h"
#include "support/base/log_reader.h"
#include "support/base/rt_guard.h"
#include "support/platform/server_rigs.h"
#include "support/platform/sound_stepped_backend.h"

namespace {

namespace key = kd::config;
using kd::sound::SoundError;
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

// What the engine told the sequencer at each block: where the block starts, whether the sequencer may
// re-calibrate on it, and the x-runs counted by then. Written on the engine thread, read after the stop.
class FlagSequencer final : public EngineSequencerLink {
 public:
  struct Call {
    int64_t position;
    bool recalibrate;
    uint32_t output_xruns;
    uint32_t input_xruns;
  };
  void Start() override { running_ = true; }
  void Stop() override { running_ = false; }
  bool IsRunning() const override { return running_; }
  void TakeTimeStamps() override {}
  void RefineTimeStamps() override {}
  void RebaseTimeStamps() override {}
  void NextBlock(const AUDIO_TOKEN& token, bool recalibrate) override {
    const int at = count_.load(std::memory_order_relaxed);
    if (at == static_cast<int>(calls_.size())) return;
    calls_[at] = {token.sample_position, recalibrate, engine->OutputXRuns(), engine->InputXRuns()};
    count_.store(at + 1, std::memory_order_release);
  }
  std::span<const Call> Calls() const { return {calls_.data(), static_cast<size_t>(count_.load())}; }
  const TWaveEngine* engine = nullptr;

 private:
  std::atomic<bool> running_{false};
  std::array<Call, 512> calls_{};
  std::atomic<int> count_{0};
};

// The engine of one row on a stepped backend, with a patch that plays the ramp and checks what comes in.
class Bench {
 public:
  // `tweak` changes the configuration after the row's keys are set and before the engine reads them.
  Bench(const DeviceEngineRow& row, uint32_t count, const std::function<void()>& tweak = {})
      : row_(row), blocks_(BlocksOf(row, count)), backend_({8, 2}, {8, 2}), master_(core_) {
    master_.Serve(kd::MCB_AUDIO_BLOCK_DONE, [] {});
    master_.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { ++failures; });
    master_.Serve(kd::MCB_GUI_REFRESH_TICK, [] {});
    master_.Serve(kd::MCB_REPORT_INPUT_XRUN, [this] { FirstReport('I'); });
    master_.Serve(kd::MCB_REPORT_OUTPUT_XRUN, [this] { FirstReport('O'); });
    master_.Serve(kd::MCB_GET_INPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format));
    });
    master_.Serve(kd::MCB_GET_OUTPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format));
    });
    Configure(row, count, backend_);
    if (tweak) tweak();
    handle_ = MakeWaveEngine<TDeviceEngine>(master_, row, backend_);
    engine_ = static_cast<TDeviceEngine*>(handle_.get());
    sequencer_.engine = engine_;
  }
  ~Bench() { kd::Config().ResetToDefaults(); }

  TDeviceEngine& Engine() { return *engine_; }
  std::span<const FlagSequencer::Call> SequencerCalls() const { return sequencer_.Calls(); }
  SteppedBackend& Backend() { return backend_; }
  uint32_t Blocks() const { return blocks_; }

  // The core's pre-connect and connect: grid, devices, buffers, token, patch.
  // Other output channels than the table case's, for a plain output engine.
  void UseOutputs(std::vector<uint32_t> outputs) {
    outputs_ = std::move(outputs);
    channel_count_ = static_cast<uint32_t>(outputs_.size());
  }

  uint32_t Connect() {
    if (!WaitFor([&] { return engine_->IsAlive(); })) return WE_THREAD_NOT_ALIVE;
    auto grid = std::make_unique<CONNECTION_GRID>();
    for (uint32_t c : outputs_) {
      grid->output_flags[c] = kGridUsed;
      if (row_.duplex) grid->input_flags[c] = kGridUsed;
    }
    engine_->SetConnectionGrid(std::move(grid));
    if (const uint32_t code = engine_->OpenDevices(); code != WE_OK) return code;
    if (const uint32_t code = engine_->PrepareBuffers(); code != WE_OK) return code;
    engine_->SetToken(&token_);
    engine_->SetSequencer(&sequencer_);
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

  // Runs two blocks on time, then holds block N + 2 in the patch while the devices take `late` more steps
  // than its period, and lets it go.
  void StallBlock(int late) {
    stall_block = blocks_ + 2;
    Run(2);
    if (testing::Test::HasFatalFailure()) return;
    Steps(1);
    ASSERT_TRUE(WaitFor([&] { return stalled.load(); }));
    Steps(late);
    release = true;
  }

  // What output device d played, as floats.
  std::vector<float> Played(size_t device) {
    return PlayedBy(EndpointOf(kd::sound::Direction::kPlay, device));
  }
  std::vector<float> PlayedBy(size_t endpoint) {
    const std::vector<std::byte> bytes = backend_.Endpoint(endpoint).Played();
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  // The engine channel on slot `slot` of output (input) device d of the table case.
  uint32_t EngineChannel(size_t device, uint32_t slot) const {
    return row_.layout == DeviceLayoutKind::Multi ? static_cast<uint32_t>(2 * device + slot) : slot;
  }
  uint32_t DeviceChannels() const { return row_.layout == DeviceLayoutKind::Single ? 3 : 2; }
  // The server under every output device runs dry once.
  void OutputsRunDry() {
    const size_t devices = row_.layout == DeviceLayoutKind::Multi ? 2 : 1;
    for (size_t d = 0; d < devices; ++d)
      backend_.Endpoint(EndpointOf(kd::sound::Direction::kPlay, d)).RunDry();
  }

  std::atomic<int> failures{0};
  std::atomic<char> first_report{0};  // 'I' or 'O': which x-run the engine reported first
  std::atomic<int> input_mismatches{0};
  std::atomic<int> input_blocks_checked{0};
  std::array<int64_t, 512> latencies{};
  std::atomic<int> latency_count{0};
  std::atomic<int64_t> stall_block{-1};
  std::atomic<bool> stalled{false};
  std::atomic<bool> release{false};
  bool check_inputs = true;
  int64_t fail_block = -1;  // the block at which the patch fails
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

  void FirstReport(char which) {
    char none = 0;
    first_report.compare_exchange_strong(none, which);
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
    if (block == fail_block) return 1;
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
  std::vector<uint32_t> outputs_ = CaseChannels(row_);
  uint32_t channel_count_ = static_cast<uint32_t>(outputs_.size());
  SteppedBackend backend_;
  kd::CoreCallback core_;
  kd::MasterCallback master_;
  AUDIO_TOKEN token_;
  std::optional<kd::test::RtGuard> guard_;
  FlagSequencer sequencer_;
  TDeviceEngine* engine_ = nullptr;
  WaveEnginePtr handle_;  // last: the engine goes before its devices' backend and the callbacks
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

const DeviceEngineRow& RowOf(DRIVER_TYPE api, std::string_view tag) {
  for (const DeviceEngineRow& row : api == DRIVER_MME ? MMEEngineRows() : DXEngineRows()) {
    if (tag == row.tag) return row;
  }
  throw std::invalid_argument("no such engine");
}

// A block takes `late` device steps longer than its period. Queued devices: buffers back before the engine
// looks count as an x-run from N-2 of them (from one with two buffers, or when polling), and the engine
// catches up without waiting. Rings: the play cursor reaching the block just written is a lap (an x-run in
// each direction); the engine waits for ring block 1 and writes block 0 again (a two-block ring: for the
// ring's start, and writes block 1), or, as a two-block output ring that missed one boundary, goes on from
// the next one. Either way the stated latency comes back.
TEST(DeviceEngines, LateBlocksAreCountedAndRecoveredFrom) {
  struct Case {
    DRIVER_TYPE api;
    const char* tag;
    int late;
  };
  const Case cases[] = {
      {DRIVER_MME, "LWP", 1}, {DRIVER_MME, "FP", 1}, {DRIVER_MME, "FP", 2}, {DRIVER_MME, "AP", 1},
      {DRIVER_MME, "AP", 2},  {DRIVER_MME, "TP", 1}, {DRIVER_MME, "PL", 3}, {DRIVER_MME, "HP", 1},
      {DRIVER_MME, "FA", 1},  {DRIVER_MME, "WB", 2}, {DRIVER_DX, "EDL", 1}, {DRIVER_DX, "EDL", 2},
      {DRIVER_DX, "BP", 3},   {DRIVER_DX, "EXL", 2}, {DRIVER_DX, "EXL", 3}, {DRIVER_DX, "EXL", 5},
      {DRIVER_DX, "HD", 3},   {DRIVER_DX, "RD", 1},  {DRIVER_DX, "MD", 3},  {DRIVER_DX, "TD", 1},
      {DRIVER_DX, "EDC", 1},  {DRIVER_DX, "EDM", 2}, {DRIVER_DX, "HO", 1},  {DRIVER_DX, "SD", 2},
  };
  for (const Case& c : cases) {
    const DeviceEngineRow& row = RowOf(c.api, c.tag);
    SCOPED_TRACE(std::string(row.name) + ", late by " + std::to_string(c.late));
    Bench bench(row, 4);
    bench.check_inputs = false;
    const int64_t n = bench.Blocks();
    const int64_t stall = n + 2;
    ASSERT_EQ(bench.Connect(), WE_OK);
    bench.StallBlock(c.late);
    if (testing::Test::HasFatalFailure()) return;

    uint32_t xruns = 0;
    int64_t waiting = stall + c.late;
    int64_t latency = (n - 1) * kBlock;
    int64_t silent_steps = 0;
    if (row.api == DRIVER_MME) {
      const int64_t late_at = row.polling ? 1 : std::max<int64_t>(1, n - 2);
      xruns = static_cast<uint32_t>(std::max<int64_t>(0, c.late - late_at + 1));
      // A queue that ran dry played silence; the steps that played it gave no buffer back. Queues do not
      // resynchronise, so the inputs of a duplex engine then stay a block ahead and keep running over.
      silent_steps = std::max<int64_t>(0, c.late - (n - 2));
    } else if (c.late >= n - 1) {
      xruns = 1;
      const int64_t at = stall - n + 1 + c.late;
      int64_t resume = at + 1;
      // Two-block rings resume on the ring's start, longer ones on block 1.
      if (!(row.half_lap_resume && c.late == n - 1)) {
        while (resume % n != (row.bcount ? 1 % n : 0)) ++resume;
      }
      bench.Until(static_cast<uint64_t>(stall));
      bench.Steps(static_cast<int>(resume - at - 1));
      bench.Steps(1);
      waiting = resume - 1 + n;
    }
    bench.Until(static_cast<uint64_t>(waiting));
    bench.Steps(static_cast<int>(silent_steps));
    for (int64_t b = 1; b <= 3; ++b) {
      bench.Steps(1);
      bench.Until(static_cast<uint64_t>(waiting + b));
    }
    ASSERT_EQ(bench.Engine().Stop(), WE_OK);
    EXPECT_EQ(bench.Engine().OutputXRuns(), xruns);
    if (row.duplex && silent_steps > 0) {
      EXPECT_GE(bench.Engine().InputXRuns(), xruns);
    } else {
      EXPECT_EQ(bench.Engine().InputXRuns(), row.duplex ? xruns : 0u);
    }
    // A queued duplex engine looks at its inputs first, a ring reports the output first.
    if (row.duplex && xruns > 0) {
      EXPECT_EQ(bench.first_report.load(), row.api == DRIVER_MME ? 'I' : 'O');
    }
    EXPECT_EQ(bench.failures.load(), 0);
    const int count = bench.latency_count.load();
    ASSERT_GE(count, 2);
    EXPECT_EQ(bench.latencies[count - 1], latency);
    EXPECT_EQ(bench.latencies[count - 2], latency);
  }
}

// A block late by less than an x-run is followed at once by the next, and the sequencer does not
// re-calibrate its clock on it; the blocks in time before and after let it. The pre-roll's and the start's
// blocks never do.
TEST(DeviceEngines, ALateBlockIsNotRecalibratedOnEvenWithoutAnXRun) {
  struct Case {
    DRIVER_TYPE api;
    const char* tag;
  };
  // Four blocks, late by one device step: a queue then has one buffer back, below N - 2; a ring's cursor is
  // past the block it paces on but not in the block just written, whether the engine sleeps on notifications
  // or polls the play cursor.
  const Case cases[] = {{DRIVER_MME, "FP"}, {DRIVER_MME, "PL"}, {DRIVER_MME, "FB"}, {DRIVER_DX, "EXL"},
                        {DRIVER_DX, "EXM"}, {DRIVER_DX, "PD"},  {DRIVER_DX, "HD"},  {DRIVER_DX, "BP"}};
  for (const Case& c : cases) {
    const DeviceEngineRow& row = RowOf(c.api, c.tag);
    SCOPED_TRACE(row.name);
    Bench bench(row, 4);
    bench.check_inputs = false;
    const int64_t n = bench.Blocks();
    const int64_t stall = n + 2;
    ASSERT_EQ(bench.Connect(), WE_OK);
    bench.StallBlock(1);
    if (testing::Test::HasFatalFailure()) return;
    for (int64_t b = 1; b <= 3; ++b) {
      bench.Until(static_cast<uint64_t>(stall + b));
      bench.Steps(1);
    }
    bench.Until(static_cast<uint64_t>(stall + 4));
    ASSERT_EQ(bench.Engine().Stop(), WE_OK);
    EXPECT_EQ(bench.Engine().OutputXRuns(), 0u);
    EXPECT_EQ(bench.Engine().InputXRuns(), 0u);

    // The call after block b's wait starts block b + 1.
    const auto calls = bench.SequencerCalls();
    ASSERT_GE(calls.size(), static_cast<size_t>(stall + 4));
    for (const FlagSequencer::Call& call : calls) {
      const int64_t block = call.position / kBlock - 1;
      const bool expected = block >= n - 1 && block != stall;
      EXPECT_EQ(call.recalibrate, expected) << "after block " << block;
    }
  }
}

// A polling engine judges a block by its outputs alone: an input x-run without an output one leaves the
// block in time for the sequencer. A queue that ran dry (late by N - 1) leaves the inputs a block ahead for a
// while, which gives such blocks.
TEST(DeviceEngines, APollingEngineRecalibratesAfterAnInputXRunAlone) {
  Bench bench(RowOf(DRIVER_MME, "HP"), 4);
  bench.check_inputs = false;
  const int64_t n = bench.Blocks();
  const int64_t stall = n + 2;
  const int late = static_cast<int>(n - 1);
  ASSERT_EQ(bench.Connect(), WE_OK);
  bench.StallBlock(late);
  if (testing::Test::HasFatalFailure()) return;
  bench.Until(static_cast<uint64_t>(stall + late));
  bench.Steps(1);  // the step that plays the silence of the dry queue gives no buffer back
  for (int64_t b = 1; b <= 6; ++b) {
    bench.Steps(1);
    bench.Until(static_cast<uint64_t>(stall + late + b));
  }
  ASSERT_EQ(bench.Engine().Stop(), WE_OK);

  const auto calls = bench.SequencerCalls();
  int input_alone = 0;
  for (size_t i = 1; i < calls.size(); ++i) {
    if (calls[i].position / kBlock - 1 < n - 1) continue;
    const bool output_xrun = calls[i].output_xruns != calls[i - 1].output_xruns;
    input_alone += !output_xrun && calls[i].input_xruns != calls[i - 1].input_xruns;
    EXPECT_EQ(calls[i].recalibrate, !output_xrun) << "call " << i;
  }
  EXPECT_GT(input_alone, 0);
}

// The server under the outputs ran dry while the engine kept time: the listener heard a dropout, which is
// one output x-run however many devices ran dry, and neither an input x-run nor a late wake-up.
TEST(DeviceEngines, AServerThatRunsDryUnderTheOutputsIsOneOutputXRun) {
  for (const DeviceEngineRow* row : {&RowOf(DRIVER_MME, "TP"), &RowOf(DRIVER_MME, "FA"),
                                     &RowOf(DRIVER_DX, "RD"), &RowOf(DRIVER_DX, "TD")}) {
    SCOPED_TRACE(row->name);
    Bench bench(*row, 4);
    const uint64_t n = bench.Blocks();
    ASSERT_EQ(bench.Connect(), WE_OK);
    bench.Run(2);
    if (testing::Test::HasFatalFailure()) return;
    bench.OutputsRunDry();
    for (uint64_t b = 1; b <= 3; ++b) {
      bench.Steps(1);
      bench.Until(n + 1 + b);
    }
    ASSERT_EQ(bench.Engine().Stop(), WE_OK);
    EXPECT_EQ(bench.Engine().OutputXRuns(), 1u);
    EXPECT_EQ(bench.Engine().InputXRuns(), 0u);
    EXPECT_EQ(bench.input_mismatches.load(), 0);
    EXPECT_EQ(bench.failures.load(), 0);
  }
}

// Rings stepped without waiting for the engine, which is then late at almost every block and often writes
// just as the cursor comes to the block. Each block that goes out is one whole block of the patch, an old
// one again or silence, never parts of two; and the engine counts what it lost.
TEST(DeviceEngines, ARingThatOutrunsTheEngineNeverPlaysAHalfWrittenBlock) {
  for (const char* tag : {"EDL", "EXL"}) {
    const DeviceEngineRow& row = RowOf(DRIVER_DX, tag);
    SCOPED_TRACE(row.name);
    Bench bench(row, 4);
    bench.check_inputs = false;
    ASSERT_EQ(bench.Connect(), WE_OK);
    ASSERT_EQ(bench.Engine().Start(), WE_OK);
    bench.Until(bench.Blocks() - 1);
    // The device is stepped faster than the engine can follow, until the engine has been outrun at least
    // once: a machine with time to spare keeps up for a while.
    for (int step = 0; step < 3000 || (bench.Engine().OutputXRuns() == 0 && step < 300000); ++step)
      ASSERT_TRUE(bench.Engine().StepDevices());
    ASSERT_EQ(bench.Engine().Stop(), WE_OK);
    EXPECT_GT(bench.Engine().OutputXRuns(), 0u);

    const std::vector<float> played = bench.Played(0);
    const uint32_t channels = bench.DeviceChannels();
    const size_t blocks = played.size() / (static_cast<size_t>(kBlock) * channels);
    int torn = 0;
    for (size_t b = 0; b < blocks; ++b) {
      const float* block = played.data() + b * kBlock * channels;
      // Channel 0 carries its frame number: frame f plays f % 65536 / 65536 / 64.
      const auto first = static_cast<uint64_t>(std::lround(block[0] * 64.0f * 65536.0f));
      bool whole = first % kBlock == 0;
      for (uint32_t f = 0; whole && f < kBlock; ++f) whole = block[f * channels] == Ramp(first + f, 0);
      const bool silent = std::all_of(block, block + kBlock * channels, [](float x) { return x == 0.0f; });
      if (!whole && !silent) ++torn;
    }
    EXPECT_EQ(torn, 0) << "of " << blocks << " blocks";
  }
}

// Two channels in two pairs are two mono devices, each playing its own channel.
TEST(DeviceEngines, AStereoEngineServesEachDeviceOfItsPairs) {
  Bench bench(RowOf(DRIVER_MME, "LWP"), 2);
  bench.UseOutputs({1, 2});
  ASSERT_EQ(bench.Connect(), WE_OK);
  bench.Run(4);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(bench.Engine().Stop(), WE_OK);
  ASSERT_EQ(bench.Engine().OutputDeviceCount(), 2u);
  EXPECT_EQ(bench.Engine().DeviceOutputChannels(), 2u);
  for (uint32_t device = 0; device < 2; ++device) {
    const std::vector<float> played = bench.PlayedBy(device);
    ASSERT_GE(played.size(), 4u * kBlock);
    size_t wrong = 0;
    for (size_t f = 0; f < played.size(); ++f) wrong += played[f] != Ramp(f, device);
    EXPECT_EQ(wrong, 0u) << "device " << device;
  }
}

// The texts of a log, in order.
std::vector<std::string> LogTexts(int which) {
  std::vector<std::string> texts;
  if (const auto log = kd::test::ReadLog(which)) {
    for (const kd::test::LoggedItem& item : log->items) texts.push_back(item.text);
  }
  return texts;
}
std::vector<std::string> GeneralLog() { return LogTexts(LOG_GENERAL); }

class DeviceEngineLog : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TDELWIN::StartLogs()); }
  void TearDown() override { TDELWIN::StopLogs(); }
  // Empty logs for the next case.
  static void RestartLogs() {
    TDELWIN::StopLogs();
    ASSERT_TRUE(TDELWIN::StartLogs());
  }
};

TEST_F(DeviceEngineLog, OpeningErrorsGiveTheirCodesAndLinesAndLeaveNothingOpen) {
  struct Case {
    const char* what;
    DRIVER_TYPE api;
    const char* tag;
    std::function<void()> configure;
    uint32_t code;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"an absent device",
       DRIVER_MME,
       "CP",
       [] { kd::Config().Set(key::SMME_woDeviceID, 5u); },
       WE_INVALID_DEVICE,
       {"[ERROR] WINDOWS MME (#2)", "[ERROR] WINDOWS MME (INVALID DEVICE ID)"}},
      {"an unsupported rate",
       DRIVER_DX,
       "EDL",
       [] { kd::Config().Set(key::DX_EDLsrate, 12345u); },
       WE_INVALID_FORMAT,
       {"[ERROR] [DX-EDL] UNSUPPORTED AUDIO FORMAT"}},
      {"an unsupported format",
       DRIVER_MME,
       "LWP",
       [] { kd::Config().Set(key::MME_LWPbitdepth, 8u); },
       WE_INVALID_FORMAT,
       {"[ERROR] [MME-LWP] UNSUPPORTED AUDIO FORMAT"}},
      {"the second of two devices absent",
       DRIVER_MME,
       "FA",
       [] { kd::Config().MMEDeviceIdMap(DEVICE_OUTPUT)[1] = 9; },
       WE_INVALID_DEVICE,
       {"[ERROR] WINDOWS MME (#2)", "[ERROR] WINDOWS MME (INVALID DEVICE ID)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench configured(RowOf(c.api, c.tag), 4, c.configure);
    EXPECT_EQ(configured.Connect(), c.code);
    EXPECT_FALSE(configured.Engine().IsOpened());
    EXPECT_EQ(configured.Engine().OutputDeviceCount(), 0u);
    const std::vector<std::string> log = GeneralLog();
    for (const std::string& line : c.logged) EXPECT_THAT(log, testing::Contains(line));
  }
}

// The engine of one row on a stepped backend that nobody steps, made ready as the core's pre-connect would,
// over outputs 0 and 1 and, for a duplex engine, input 0; no patch is bound.
struct LoneEngine {
  explicit LoneEngine(const DeviceEngineRow& row) : master(core) {
    master.Serve(kd::MCB_AUDIO_BLOCK_DONE, [] {});
    master.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { ++failures; });
    master.Serve(kd::MCB_GUI_REFRESH_TICK, [] {});
    master.Serve(kd::MCB_GET_INPUT_CONVERTER,
                 [](uint32_t format) { return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format)); });
    master.Serve(kd::MCB_GET_OUTPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format));
    });
    handle = MakeWaveEngine<TDeviceEngine>(master, row, backend);
  }
  TDeviceEngine& Engine() { return static_cast<TDeviceEngine&>(*handle); }
  uint32_t Connect() {
    if (!WaitFor([&] { return handle->IsAlive(); })) return WE_THREAD_NOT_ALIVE;
    auto grid = std::make_unique<CONNECTION_GRID>();
    grid->output_flags[0] = grid->output_flags[1] = grid->input_flags[0] = kGridUsed;
    handle->SetConnectionGrid(std::move(grid));
    if (const uint32_t code = handle->OpenDevices(); code != WE_OK) return code;
    if (const uint32_t code = handle->PrepareBuffers(); code != WE_OK) return code;
    handle->SetToken(&token);
    return WE_OK;
  }

  SteppedBackend backend;
  kd::CoreCallback core;
  kd::MasterCallback master;
  std::atomic<int> failures{0};
  AUDIO_TOKEN token;
  WaveEnginePtr handle;  // last: the engine goes before its backend and the callbacks
};

// A patch that throws fails the block with code 2 and says so as a user-visible error; in the pre-roll the
// pre-roll's own error follows.
TEST_F(DeviceEngineLog, APatchThatThrowsIsAUserVisibleErrorOfTheBlock) {
  for (const DeviceEngineRow* row : {&RowOf(DRIVER_MME, "TP"), &RowOf(DRIVER_DX, "RD")}) {
    SCOPED_TRACE(row->name);
    LoneEngine lone(*row);
    ASSERT_EQ(lone.Connect(), WE_OK);
    TDeviceEngine* engine = &lone.Engine();
    engine->SetProcessing([](AUDIO_TOKEN&) -> int { throw std::runtime_error("broken"); });
    ASSERT_EQ(engine->Start(), WE_OK);
    ASSERT_TRUE(WaitFor([&] { return lone.failures.load() == 1; }));
    EXPECT_EQ(engine->LastError(), WE_UNEXPECTED);
    const auto log = kd::test::ReadLog(LOG_DSP);
    ASSERT_TRUE(log.has_value());
    std::vector<std::string> errors;
    for (const kd::test::LoggedItem& item : log->items) {
      if (item.type == "error" || item.type == "ux-error") errors.push_back(item.text);
    }
    EXPECT_THAT(errors,
                testing::IsSupersetOf({"[UX-ERROR] WAVE ENGINE SUB PROCESS", "[ERROR] PRE-ROLLING BUFFERS"}));
    engine->Stop();
  }
}

// The engines over one interleaved device log as their own family does, the others as theirs.
TEST_F(DeviceEngineLog, EachFamilyLogsItsOwnLinesFromOpenToClose) {
  struct Case {
    DRIVER_TYPE api;
    const char* tag;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {DRIVER_MME,
       "LWP",
       {"[MME-LWP] OPENING MME DEVICE...", "[OK] OPENED MME DEVICE", "[MME-WE] PREPARING AUDIO BUFFERS...",
        "[OK] PREPARED MME AUDIO BUFFERS", "[MME-WE] RESETING AUDIO BUFFERS...",
        "[OK] RESETED MME AUDIO BUFFERS", "[MME-WE] UNPREPARING AUDIO BUFFERS...",
        "[OK] UNPREPARED MME AUDIO BUFFERS", "[MME-WE] CLOSING MME DEVICE(S)...",
        "[OK] CLOSED MME DEVICE(S)"}},
      {DRIVER_MME,
       "CC",
       {"[MME-CC] OPENING MME DEVICES...", "[OK] OPENED MME DEVICES", "[SMME-WE] PREPARING AUDIO BUFFERS...",
        "[OK] PREPARED SMME AUDIO BUFFERS", "[SMME-WE] UNPREPARING AUDIO BUFFERS...",
        "[OK] UNPREPARED MME AUDIO BUFFERS", "[SMME-WE] CLOSING MME DEVICE(S)...",
        "[OK] CLOSED MME DEVICE(S)"}},
      {DRIVER_DX,
       "EDM",
       {"[DSOUND-WE] OPENING DSOUND DEVICE(S)...", "[OK] OPENED DIRECT SOUND DEVICE(S)",
        "[DSOUND-WE] PREPARING AUDIO BUFFERS...", "[OK] PREPARED DSOUND AUDIO BUFFERS",
        "[DSOUND-WE] UNPREPARING AUDIO BUFFERS...", "[OK] UNPREPARED DIRECT SOUND BUFFERS",
        "[DSOUND-WE] CLOSING DSOUND DEVICE(S)...", "[OK] CLOSED DSOUND DEVICE(S)"}},
      {DRIVER_DX,
       "EDC",
       {"[DSOUND-WE] OPENING DSOUND DEVICE...", "[OK] OPENED DIRECT SOUND DEVICE",
        "[DSOUND-WE] PREPARING AUDIO BUFFERS...", "[OK] PREPARED DSOUND AUDIO BUFFERS",
        "[DSOUND-WE] CLOSING DSOUND DEVICE(S)...", "[OK] CLOSED DSOUND DEVICE(S)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    TDELWIN::StopLogs();
    ASSERT_TRUE(TDELWIN::StartLogs());
    {
      Bench bench(RowOf(c.api, c.tag), 4);
      ASSERT_EQ(bench.Connect(), WE_OK);
      EXPECT_EQ(bench.Engine().Reset(), WE_OK);
      EXPECT_EQ(bench.Engine().UnprepareBuffers(), WE_OK);
      EXPECT_EQ(bench.Engine().CloseDevices(), WE_OK);
    }
    const std::vector<std::string> log = GeneralLog();
    for (const std::string& line : c.logged) EXPECT_THAT(log, testing::Contains(line));
    // The other family's lines are not there.
    for (const char* other :
         {"[SMME-WE] PREPARING AUDIO BUFFERS...", "[MME-WE] PREPARING AUDIO BUFFERS...",
          "[DSOUND-WE] OPENING DSOUND DEVICE...", "[DSOUND-WE] OPENING DSOUND DEVICE(S)..."}) {
      if (std::find(c.logged.begin(), c.logged.end(), other) == c.logged.end()) {
        EXPECT_THAT(log, testing::Not(testing::Contains(std::string(other))));
      }
    }
  }
}

// A MIDI engine that will not start.
class RefusingMidi final : public EngineMidiLink {
 public:
  int EngineStart() override { return 1; }
  int EngineStop() override { return 0; }
};

// A failure ends the run and the thread. A patch that fails in the block loop (17): the MME engines leave
// at once, without the pause line, the DirectSound engines still say they paused. A MIDI engine that does
// not start (23): no engine says it paused, as its blocks never ran.
TEST_F(DeviceEngineLog, AFailedRunEndsTheThreadAndSaysItPausedOnlyWhereItsFamilyDoes) {
  struct Case {
    DRIVER_TYPE api;
    const char* tag;
    bool midi;  // the MIDI engine fails to start, else the patch fails
    bool paused;
  };
  const Case cases[] = {{DRIVER_MME, "FA", false, false}, {DRIVER_MME, "RF", false, false},
                        {DRIVER_MME, "TP", false, false}, {DRIVER_DX, "HO", false, true},
                        {DRIVER_DX, "SD", false, true},   {DRIVER_MME, "CC", true, false},
                        {DRIVER_DX, "HO", true, false},   {DRIVER_DX, "SD", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + (c.midi ? " MIDI" : " patch"));
    RestartLogs();
    Bench bench(RowOf(c.api, c.tag), 4);
    ASSERT_EQ(bench.Connect(), WE_OK);
    RefusingMidi midi;
    if (c.midi) {
      bench.Engine().SetMidiEngine(&midi);
    } else {
      bench.fail_block = bench.Blocks() - 1;  // the first block after the pre-roll
    }
    ASSERT_EQ(bench.Engine().Start(), WE_OK);
    ASSERT_TRUE(WaitFor([&] { return !bench.Engine().IsAlive(); }));
    EXPECT_EQ(bench.failures.load(), 1);
    EXPECT_EQ(bench.Engine().LastError(), c.midi ? WE_MIDI_START : WE_DSP_PROCESSING);
    TDELWIN::StopLogs();
    const std::vector<std::string> log = LogTexts(LOG_DSP);
    const std::string tag = std::string(c.api == DRIVER_MME ? "[MME-" : "[DX-") + c.tag + "]";
    EXPECT_THAT(log, testing::Contains(tag + " ENGINE THREAD EXIT"));
    if (c.midi) {
      EXPECT_THAT(log, testing::Contains(testing::HasSubstr("COULD NOT START MIDI ENGINE")));
      EXPECT_THAT(log, testing::Not(testing::Contains(tag + " ENGINE STARTED")));
    } else {
      EXPECT_THAT(log, testing::Contains(tag + " ENGINE STARTED"));
    }
    if (c.paused) {
      EXPECT_THAT(log, testing::Contains(tag + " ENGINE PAUSED"));
    } else {
      EXPECT_THAT(log, testing::Not(testing::Contains(tag + " ENGINE PAUSED")));
    }
  }
}

// A DirectSound engine prepares once: a second PrepareBuffers finds it prepared, answers 0 and leaves the
// buffers the engine runs on as they are.
TEST_F(DeviceEngineLog, ADirectSoundEnginePreparesOnce) {
  for (const char* tag : {"HO", "SD"}) {
    SCOPED_TRACE(tag);
    RestartLogs();
    Bench bench(RowOf(DRIVER_DX, tag), 4);
    ASSERT_EQ(bench.Connect(), WE_OK);
    const float* channel = bench.Engine().OutputChannel(0);
    EXPECT_EQ(bench.Engine().PrepareBuffers(), WE_OK);
    EXPECT_EQ(bench.Engine().OutputChannel(0), channel);
    TDELWIN::StopLogs();
    const std::vector<std::string> log = GeneralLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "[DSOUND-WE] PREPARING AUDIO BUFFERS..."), 1);
  }
}

// An MME engine whose devices are not open has nothing to unprepare, reset or close: it answers 0 and
// logs nothing.
TEST_F(DeviceEngineLog, AnMMEEngineThatIsNotOpenTouchesNothing) {
  for (const char* tag : {"FA", "CC"}) {
    SCOPED_TRACE(tag);
    RestartLogs();
    Bench bench(RowOf(DRIVER_MME, tag), 4);
    ASSERT_TRUE(WaitFor([&] { return bench.Engine().IsAlive(); }));
    EXPECT_EQ(bench.Engine().UnprepareBuffers(), WE_OK);
    EXPECT_EQ(bench.Engine().Reset(), WE_OK);
    EXPECT_EQ(bench.Engine().CloseDevices(), WE_OK);
    TDELWIN::StopLogs();
    for (const std::string& line : GeneralLog()) {
      EXPECT_THAT(line, testing::Not(testing::AnyOf(testing::HasSubstr("PREPAR"), testing::HasSubstr("RESET"),
                                                    testing::HasSubstr("CLOS"))));
    }
  }
}

// A patch that throws ends the block with the engine's own error and code 2, whether the block is one of the
// pre-roll or of the loop.
TEST_F(DeviceEngineLog, APatchThatThrowsEndsTheRunWithCodeTwo) {
  for (const char* tag : {"EXL", "BP"}) {
    for (const int64_t throwing : {0, 6}) {
      SCOPED_TRACE(std::string(tag) + ", block " + std::to_string(throwing));
      TDELWIN::StopLogs();
      ASSERT_TRUE(TDELWIN::StartLogs());
      Bench bench(RowOf(DRIVER_DX, tag), 4);
      ASSERT_EQ(bench.Connect(), WE_OK);
      bench.Engine().SetProcessing([throwing](AUDIO_TOKEN& token) -> int {
        if (static_cast<int64_t>(token.sample_position / kBlock) == throwing)
          throw std::runtime_error("patch");
        return 0;
      });
      if (throwing == 0) {
        ASSERT_EQ(bench.Engine().Start(), WE_OK);
      } else {
        bench.Run(2);
        if (testing::Test::HasFatalFailure()) return;
        bench.Steps(1);
      }
      ASSERT_TRUE(WaitFor([&] { return bench.failures.load() == 1; }));
      EXPECT_EQ(bench.Engine().LastError(), WE_UNEXPECTED);
      bench.Engine().Stop();
      ASSERT_TRUE(WaitFor([&] {
        return testing::Value(LogTexts(LOG_DSP), testing::Contains("[UX-ERROR] WAVE ENGINE SUB PROCESS"));
      }));
    }
  }
}

TEST(DeviceEngines, AnEngineNeedsItsOutputsAndADuplexOneItsInputs) {
  Bench bench(RowOf(DRIVER_DX, "RD"), 4);
  ASSERT_TRUE(WaitFor([&] { return bench.Engine().IsAlive(); }));
  auto grid = std::make_unique<CONNECTION_GRID>();
  grid->output_flags[0] = kGridUsed;
  bench.Engine().SetConnectionGrid(std::move(grid));
  EXPECT_EQ(bench.Engine().OpenDevices(), WE_UNEXPECTED);
  bench.Engine().SetConnectionGrid(std::make_unique<CONNECTION_GRID>());
  EXPECT_EQ(bench.Engine().OpenDevices(), WE_UNEXPECTED);
}

TEST(DeviceEngines, StoredCountsAndSizesKeepToTheirRanges) {
  struct Case {
    DRIVER_TYPE api;
    const char* tag;
    uint32_t count, size;
    uint32_t blocks, frames;
  };
  const Case cases[] = {
      {DRIVER_MME, "FP", 0, 0, 3, 32},      {DRIVER_MME, "FP", 100, 100000, 32, 32768},
      {DRIVER_MME, "AP", 0, 512, 2, 512},   {DRIVER_MME, "LWP", 0, 8192, 2, 8192},
      {DRIVER_DX, "EXL", 0, 8192, 3, 2730}, {DRIVER_DX, "EXL", 1000, 8192, 32, 256},
      {DRIVER_DX, "HD", 2, 8192, 2, 4096},  {DRIVER_DX, "EDL", 0, 8192, 2, 4096},
      {DRIVER_DX, "RD", 0, 16, 2, 32},
  };
  for (const Case& c : cases) {
    const DeviceEngineRow& row = RowOf(c.api, c.tag);
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(c.count) + " x " + std::to_string(c.size));
    if (row.bcount) kd::Config().Set(*row.bcount, c.count);
    kd::Config().Set(row.bsize, c.size);
    const LoneEngine lone(row);
    const WaveEnginePtr& engine = lone.handle;
    EXPECT_EQ(engine->GetOutputBufferCount(false), c.blocks);
    EXPECT_EQ(engine->GetOutputBufferSize(false), c.frames);
    EXPECT_EQ(engine->GetOutputLatency(false), (c.blocks - 1) * c.frames);
    kd::Config().ResetToDefaults();
  }
}

// A device that gives nothing back holds each wait for 100 frame durations, the frame duration being the
// block's length in whole milliseconds and at least 1: 100 ms for blocks of 32 frames at 192000 Hz (a
// sixth of a millisecond each). The wait then ends as if the device had signalled, and the next block runs.
TEST(DeviceEngines, AStalledDeviceHoldsEachWaitForAHundredWholeMillisecondFrames) {
  for (auto [api, tag] : {std::pair{DRIVER_MME, "FA"}, std::pair{DRIVER_MME, "RF"},
                          std::pair{DRIVER_DX, "HO"}, std::pair{DRIVER_DX, "SD"}}) {
    SCOPED_TRACE(tag);
    const DeviceEngineRow& row = RowOf(api, tag);
    Bench bench(row, 4, [&row] {
      kd::Config().Set(row.bsize, row.api == DRIVER_MME ? 32u : 32u * BlocksOf(row, 4));
      kd::Config().Set(row.srate, 192000u);
    });
    ASSERT_EQ(bench.Connect(), WE_OK);
    ASSERT_EQ(bench.Engine().GetOutputBufferSize(false), 32u);
    bench.Engine().SetProcessing([](AUDIO_TOKEN&) { return 0; });
    const uint32_t n = bench.Blocks();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(bench.Engine().Start(), WE_OK);
    // The first block after the pre-roll waits in vain; the one after it is the next to wait.
    ASSERT_TRUE(WaitFor([&] { return bench.Engine().WaitingFor() == n + 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(bench.Engine().Stop(), WE_OK);
  }
}

// A queue that comes back after a stall of several waits is followed at once: each buffer it gives back
// brings the next block, the engine keeps it fed with the patch's blocks, and the stated latency holds again
// (the blocks computed during the stall never reached it). A ring needs nothing of the kind: its cursor
// catches up with the blocks written meanwhile.
TEST(DeviceEngines, AQueueBackFromAStallIsFedAtOnceAtItsLatency) {
  constexpr uint32_t kFrames = 32;
  constexpr float kLevel = 0.5f;
  for (const char* tag : {"FA", "RF", "TP", "CC"}) {
    SCOPED_TRACE(tag);
    const DeviceEngineRow& row = RowOf(DRIVER_MME, tag);
    Bench bench(row, 4, [&row] {
      kd::Config().Set(row.bsize, row.api == DRIVER_MME ? kFrames : kFrames * BlocksOf(row, 4));
      kd::Config().Set(row.srate, 192000u);
    });
    ASSERT_EQ(bench.Connect(), WE_OK);
    TDeviceEngine& engine = bench.Engine();
    std::atomic<int64_t> latency{-1};
    engine.SetProcessing([&](AUDIO_TOKEN& token) {
      for (int k = 0; k < kGridChannels && engine.OutputChannel(k); ++k) {
        std::fill_n(engine.OutputChannel(k), kFrames, kLevel);
      }
      latency = token.sample_position - engine.GetSamplePosition();
      return 0;
    });
    const uint32_t n = bench.Blocks();
    ASSERT_EQ(engine.Start(), WE_OK);
    // Three waits in vain.
    ASSERT_TRUE(WaitFor([&] { return engine.WaitingFor() == n + 3; }));
    const int steps = static_cast<int>(4 * n + 8);
    for (int i = 0; i < steps; ++i) {
      const uint64_t before = engine.WaitingFor();
      ASSERT_TRUE(engine.StepDevices());
      ASSERT_TRUE(WaitFor([&] { return engine.WaitingFor() > before; })) << "step " << i;
    }
    EXPECT_EQ(latency.load(), static_cast<int64_t>((n - 1) * kFrames));
    ASSERT_EQ(engine.Stop(), WE_OK);
    // The last 2N steps played the patch's blocks on every channel, without a gap.
    const std::vector<float> played = bench.Played(0);
    const size_t tail = static_cast<size_t>(2 * n) * kFrames * bench.DeviceChannels();
    ASSERT_GE(played.size(), tail);
    EXPECT_EQ(std::count(played.end() - static_cast<std::ptrdiff_t>(tail), played.end(), kLevel),
              static_cast<std::ptrdiff_t>(tail));
  }
}

// What the keys' defaults make of each engine: frames a block, blocks, latencies and the frame duration at
// 44100 Hz (whole milliseconds of one block).
TEST(DeviceEngines, TheDefaultsGiveEachEngineItsBlocksAndLatencies) {
  struct Case {
    DRIVER_TYPE api;
    const char* tag;
    uint32_t frames, blocks, output_latency, input_latency, frame_duration;
  };
  const Case cases[] = {
      {DRIVER_MME, "TP", 8192, 2, 8192, 8192, 185}, {DRIVER_MME, "CC", 8192, 2, 8192, 8192, 185},
      {DRIVER_MME, "FA", 8192, 2, 8192, 0, 185},    {DRIVER_MME, "RF", 4096, 4, 12288, 0, 92},
      {DRIVER_DX, "HO", 4096, 2, 4096, 4096, 92},   {DRIVER_DX, "SD", 1024, 4, 3072, 1024, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const DeviceEngineRow& row = RowOf(c.api, c.tag);
    SteppedBackend backend({8, 2}, {8, 2});
    kd::CoreCallback core;
    kd::MasterCallback master(core);
    WaveEnginePtr engine = MakeWaveEngine<TDeviceEngine>(master, row, backend);
    EXPECT_EQ(engine->GetOutputBufferSize(false), c.frames);
    EXPECT_EQ(engine->GetOutputBufferCount(false), c.blocks);
    EXPECT_EQ(engine->GetOutputLatency(false), c.output_latency);
    EXPECT_EQ(engine->GetInputLatency(false), c.input_latency);
    EXPECT_FLOAT_EQ(engine->GetOutputLatencyMs(false), static_cast<float>(c.output_latency) / 44.1f);
    ASSERT_TRUE(WaitFor([&] { return engine->IsAlive(); }));
    auto grid = std::make_unique<CONNECTION_GRID>();
    grid->output_flags[0] = grid->output_flags[1] = kGridUsed;
    if (row.duplex) grid->input_flags[0] = kGridUsed;
    engine->SetConnectionGrid(std::move(grid));
    ASSERT_EQ(engine->OpenDevices(), WE_OK);
    ASSERT_EQ(engine->PrepareBuffers(), WE_OK);
    EXPECT_EQ(engine->FrameDuration(), c.frame_duration);
  }
}

// An engine that records nothing has no input side: its input accessors all answer 0. A duplex engine's
// inputs run at the rate, format, size and count of its outputs.
TEST(DeviceEngines, AnOutputEngineHasNoInputSide) {
  kd::CoreCallback core;
  kd::MasterCallback master(core);
  SteppedBackend backend;
  for (const DeviceEngineRow* row : AllRows()) {
    SCOPED_TRACE(row->name);
    kd::Config().Set(row->srate, 48000u);
    kd::Config().Set(row->bitdepth, kFloat32);
    WaveEnginePtr engine = MakeWaveEngine<TDeviceEngine>(master, *row, backend);
    for (bool pending : {false, true}) {
      const TWaveEngine& e = *engine;
      EXPECT_EQ(e.GetOutputSampleRate(pending), 48000u);
      EXPECT_EQ(e.GetOutputSampleFormat(pending), kFloat32);
      if (row->duplex) {
        EXPECT_EQ(e.GetInputSampleRate(pending), 48000u);
        EXPECT_EQ(e.GetInputSampleFormat(pending), kFloat32);
        EXPECT_EQ(e.GetInputBufferSize(pending), e.GetOutputBufferSize(pending));
        EXPECT_EQ(e.GetInputBufferCount(pending), e.GetOutputBufferCount(pending));
      } else {
        EXPECT_EQ(e.GetInputSampleRate(pending), 0u);
        EXPECT_EQ(e.GetInputSampleFormat(pending), 0u);
        EXPECT_EQ(e.GetInputBufferSize(pending), 0u);
        EXPECT_EQ(e.GetInputBufferCount(pending), 0u);
        EXPECT_EQ(e.GetInputLatency(pending), 0u);
        EXPECT_EQ(e.GetInputLatencyMs(pending), 0.0f);
      }
    }
    kd::Config().ResetToDefaults();
  }
}

// The accessors of the four stereo DirectSound engines: the ring's blocks on the output side, and on the
// input side the same figures (one block of latency) for the duplex engine, nothing for the others.
TEST(DeviceEngines, TheStereoDirectSoundEnginesAnswerTheirOwnFigures) {
  struct Case {
    const char* tag;
    uint32_t ring, count;
    uint32_t frames, blocks, latency;  // B, N and (N - 1) x B
    bool inputs;
  };
  const Case cases[] = {
      {"EDL", 8192, 0, 4096, 2, 4096, false},
      {"EXL", 4096, 4, 1024, 4, 3072, false},
      {"HD", 4096, 2, 2048, 2, 2048, false},
      {"BP", 4096, 4, 1024, 4, 3072, true},
  };
  for (const Case& c : cases) {
    const DeviceEngineRow& row = RowOf(DRIVER_DX, c.tag);
    SCOPED_TRACE(row.name);
    kd::Config().Set(row.bsize, c.ring);
    if (row.bcount) kd::Config().Set(*row.bcount, c.count);
    kd::Config().Set(row.srate, 48000u);
    kd::Config().Set(row.bitdepth, kFloat32);
    const LoneEngine lone(row);
    const WaveEnginePtr& engine = lone.handle;
    EXPECT_EQ(engine->GetOutputBufferSize(false), c.frames);
    EXPECT_EQ(engine->GetOutputBufferCount(false), c.blocks);
    EXPECT_EQ(engine->GetOutputLatency(false), c.latency);
    EXPECT_EQ(engine->GetOutputSampleRate(false), 48000u);
    EXPECT_EQ(engine->GetOutputSampleFormat(false), kFloat32);
    EXPECT_FLOAT_EQ(engine->GetOutputLatencyMs(false), static_cast<float>(c.latency / 48000.0 * 1000.0));
    const uint32_t in = c.inputs ? 1 : 0;
    EXPECT_EQ(engine->GetInputBufferSize(false), in * c.frames);
    EXPECT_EQ(engine->GetInputBufferCount(false), in * c.blocks);
    EXPECT_EQ(engine->GetInputLatency(false), in * c.frames);
    EXPECT_EQ(engine->GetInputSampleRate(false), in * 48000u);
    EXPECT_EQ(engine->GetInputSampleFormat(false), in * kFloat32);
    EXPECT_FLOAT_EQ(engine->GetInputLatencyMs(false), static_cast<float>(in * c.frames / 48000.0 * 1000.0));
    kd::Config().ResetToDefaults();
  }
}

TEST(DeviceEngines, TheCatalogueMakesEachDeviceEngineFromItsRow) {
  kd::CoreCallback core;
  kd::MasterCallback master(core);
  int made = 0;
  for (const ENGINE_ENTRY& entry : EngineCatalogue()) {
    if (entry.driver_type != DRIVER_MME && entry.driver_type != DRIVER_DX) continue;
    SCOPED_TRACE(entry.name);
    ASSERT_NE(entry.make, nullptr);
    WaveEnginePtr engine = entry.make(master);
    const auto& device = static_cast<const TDeviceEngine&>(*engine);
    EXPECT_EQ(engine->Name(), entry.name);
    EXPECT_STREQ(device.Row().class_name, entry.class_name);
    EXPECT_EQ(engine->IOClass(), entry.io_class);
    EXPECT_EQ(engine->DriverFamily(), entry.driver_type);
    EXPECT_EQ(engine->Multiplicity(), entry.multiplicity);
    EXPECT_EQ(device.Row().bcount != nullptr, entry.buffering == Buffering::Multi);
    EXPECT_EQ(device.Row().polling, entry.synchronisation == Synchronisation::Polling);
    EXPECT_FALSE(engine->Description().empty());
    ++made;
  }
  EXPECT_EQ(made, 28);
}

TEST(DeviceEngines, TheRegistryBuildsThePreferredEngineOfEachFamily) {
  kd::CoreCallback core;
  kd::MasterCallback master(core);
  TZN_MetaWaveEngine registry(master, core);
  CONNECTION_GRID grid;
  grid.output_flags[0] = grid.output_flags[1] = kGridUsed;
  grid.input_flags[0] = kGridUsed;
  for (auto [driver, name] : {std::pair{DRIVER_MME, "Riviv Ivud MME"}, std::pair{DRIVER_DX, "Darove VE"}}) {
    kd::Config().Set(key::CORE_PrefDriverType, static_cast<uint32_t>(driver));
    ASSERT_EQ(registry.CreateMatchingWaveEngine(grid), TZN_MetaWaveEngine::kCreated);
    EXPECT_EQ(registry.Engine()->Name(), name);
    registry.DestroyEngine();
  }
  kd::Config().ResetToDefaults();
}

// A play cursor that stands still: a polling engine gives up after its poll limit with "Invalid audio
// format"; an engine on notifications waits 100 frame durations and carries on as if the period had come.
TEST(DeviceEngines, ACursorThatStandsStillEndsAPollButNotAWait) {
  for (const char* tag : {"HD", "BP", "EXL"}) {
    const DeviceEngineRow& row = RowOf(DRIVER_DX, tag);
    SCOPED_TRACE(row.name);
    // 4096 frames at 192000 Hz: a frame duration of 21 ms.
    Bench bench(row, 4, [&] { kd::Config().Set(row.srate, 192000u); });
    bench.check_inputs = false;
    ASSERT_EQ(bench.Connect(), WE_OK);
    EXPECT_EQ(bench.Engine().FrameDuration(), 21u);
    const uint64_t n = bench.Blocks();
    ASSERT_EQ(bench.Engine().Start(), WE_OK);
    if (row.polling) {
      ASSERT_TRUE(WaitFor([&] { return bench.failures.load() == 1; }));
      EXPECT_EQ(bench.Engine().LastError(), WE_INVALID_FORMAT);
      EXPECT_EQ(bench.Engine().Stop(), WE_NOT_RUNNING);
    } else {
      bench.Until(n - 1);
      bench.Until(n);
      EXPECT_EQ(bench.failures.load(), 0);
      EXPECT_EQ(bench.Engine().OutputXRuns(), 0u);
      EXPECT_EQ(bench.Engine().Stop(), WE_OK);
    }
  }
}

// A server that has gone or stops answering fails the run, and the engine names the loss for the box:
// whether the device's own step finds it, or the device refuses the engine's block or start first. A
// device that fails for another reason names no loss: that stays the engine's unexpected error.
TEST(DeviceEngines, ALostServerFailsTheRunAndTheEngineStopsAtOnceNamingTheLoss) {
  enum class Found { kByTheStep, kByTheBlock, kAtTheStart };
  const struct {
    SoundError failure;
    const char* loss;
  } losses[] = {{SoundError::kServerGone, "The sound server has gone."},
                {SoundError::kServerUnanswered, "The sound server does not answer."},
                {SoundError::kBusy, nullptr}};
  for (const auto& [failure, loss] : losses) {
    for (DRIVER_TYPE api : {DRIVER_MME, DRIVER_DX}) {
      for (Found found : {Found::kByTheStep, Found::kByTheBlock, Found::kAtTheStart}) {
        // Only a queue is handed blocks: a ring is written in place.
        if (found == Found::kByTheBlock && api != DRIVER_MME) continue;
        SCOPED_TRACE(std::string(api == DRIVER_MME ? "MME " : "DirectSound ") + (loss ? loss : "busy") +
                     " found " + std::to_string(static_cast<int>(found)));
        Bench bench(RowOf(api, api == DRIVER_MME ? "TP" : "RD"), 4);
        ASSERT_EQ(bench.Connect(), WE_OK);
        if (found == Found::kAtTheStart) {
          bench.Backend().Endpoint(0).Fail(failure);
          ASSERT_EQ(bench.Engine().Start(), WE_OK);
        } else if (found == Found::kByTheBlock) {
          // The server is lost while the patch computes a block, before the device steps again.
          bench.stall_block = bench.Blocks() + 2;
          bench.Run(2);
          if (testing::Test::HasFatalFailure()) return;
          bench.Steps(1);
          ASSERT_TRUE(WaitFor([&] { return bench.stalled.load(); }));
          bench.Backend().Endpoint(0).Fail(failure);
          bench.release = true;
        } else {
          bench.Run(2);
          if (testing::Test::HasFatalFailure()) return;
          bench.Backend().Endpoint(0).Fail(failure);
          EXPECT_FALSE(bench.Engine().StepDevices());
        }
        ASSERT_TRUE(WaitFor([&] { return bench.failures.load() == 1; }));
        EXPECT_EQ(bench.Engine().LastError(), WE_UNEXPECTED);  // a device error
        const TWaveEngine& engine = bench.Engine();
        EXPECT_STREQ(engine.DriverLoss(), loss);
        EXPECT_EQ(bench.Engine().Stop(), WE_NOT_RUNNING);
        EXPECT_FALSE(bench.Engine().IsRunning());
      }
    }
  }
}

using DeviceDetection = DeviceEngineLog;

TEST_F(DeviceDetection, ListsTheDevicesOfBothFamilies) {
  SteppedBackend backend({2, 8, 2}, {2, 40});
  ASSERT_EQ(DetectMMEDevices(backend), 0);
  ASSERT_EQ(DetectDXDevices(backend), 0);
  const TZN_ConfigObject& config = kd::Config();
  const AudioDriverList& mme_out = config.AudioDrivers(MME_OUTPUTS);
  ASSERT_EQ(mme_out.size(), 3u);
  EXPECT_EQ(mme_out[1].name, "Stepped output 1");
  EXPECT_EQ(mme_out[1].device_id, 1u);
  EXPECT_EQ(mme_out[1].output_channels, 8u);
  const AudioDriverList& mme_in = config.AudioDrivers(MME_INPUTS);
  ASSERT_EQ(mme_in.size(), 2u);
  EXPECT_EQ(mme_in[1].input_channels, 32u);
  // DirectSound lists what follows the default device, numbered from 0, and finds the devices by GUID.
  const AudioDriverList& dx_out = config.AudioDrivers(DX_OUTPUTS);
  ASSERT_EQ(dx_out.size(), 2u);
  EXPECT_EQ(dx_out[0].name, "Stepped output 1");
  EXPECT_EQ(dx_out[0].device_id, 0u);
  EXPECT_EQ(dx_out[0].output_channels, 8u);  // what the server gives, as for MME
  EXPECT_EQ(dx_out[0].guid, kd::sound::GuidOfName("Stepped output 1"));
  const AudioDriverList& dx_in = config.AudioDrivers(DX_INPUTS);
  ASSERT_EQ(dx_in.size(), 1u);
  EXPECT_EQ(dx_in[0].input_channels, 32u);
  EXPECT_THAT(GeneralLog(),
              testing::IsSupersetOf(
                  {"[MME-WE] DETECTING MME AUDIO DEVICES...", "[OK] FOUND 3 MME WAVE-OUT DEVICE(S)",
                   "[OK] FOUND 2 MME WAVE-IN DEVICE(S)", "[DSOUND-WE] DETECTING DIRECTX AUDIO DEVICES...",
                   "[OK] FOUND 1 DX WAVE-IN DEVICE(S)", "[OK] FOUND 2 DX WAVE-OUT DEVICE(S)"}));
  // A second scan replaces the lists; an empty list is not announced.
  TDELWIN::StopLogs();
  ASSERT_TRUE(TDELWIN::StartLogs());
  SteppedBackend smaller({2}, {2});
  ASSERT_EQ(DetectDXDevices(smaller), 0);
  EXPECT_TRUE(config.AudioDrivers(DX_OUTPUTS).empty());
  for (const std::string& line : GeneralLog()) EXPECT_THAT(line, testing::Not(testing::HasSubstr("FOUND")));
  kd::Config().ResetToDefaults();
}

// Without a sound server the listing holds the silent device alone: it is no stand-in for a primary device
// but the one device there is, and both families list it so that a patch can still be mapped and run.
class SilentListing final : public kd::sound::SoundBackend {
 public:
  std::vector<kd::sound::DeviceInfo> Devices(kd::sound::Direction) override {
    kd::sound::DeviceInfo silent;
    silent.name = kd::sound::kSilentDeviceName;
    silent.guid = kd::sound::GuidOfName(silent.name);
    return {silent};
  }
  kd::sound::SoundError Open(kd::sound::Direction, uint32_t, const kd::sound::StreamFormat& format, uint32_t,
                             std::unique_ptr<kd::sound::SoundEndpoint>& endpoint) override {
    endpoint = kd::sound::MakeSilentEndpoint(format);
    return kd::sound::SoundError::kOk;
  }
  bool ClockPaced() const override { return true; }
};

TEST_F(DeviceDetection, WithoutAServerBothFamiliesListTheSilentDevice) {
  SilentListing backend;
  ASSERT_EQ(DetectMMEDevices(backend), 0);
  ASSERT_EQ(DetectDXDevices(backend), 0);
  const TZN_ConfigObject& config = kd::Config();
  for (const AudioDriverList* list : {&config.AudioDrivers(MME_OUTPUTS), &config.AudioDrivers(DX_OUTPUTS),
                                      &config.AudioDrivers(MME_INPUTS), &config.AudioDrivers(DX_INPUTS)}) {
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().name, kd::sound::kSilentDeviceName);
    EXPECT_EQ(list->front().device_id, 0u);
  }
  EXPECT_EQ(config.AudioDrivers(DX_OUTPUTS).front().output_channels, 2u);
  EXPECT_EQ(config.AudioDrivers(DX_INPUTS).front().input_channels, 2u);
  EXPECT_EQ(config.AudioDrivers(DX_OUTPUTS).front().guid,
            kd::sound::GuidOfName(kd::sound::kSilentDeviceName));
  EXPECT_THAT(GeneralLog(), testing::IsSupersetOf(
                                {"[OK] FOUND 1 DX WAVE-IN DEVICE(S)", "[OK] FOUND 1 DX WAVE-OUT DEVICE(S)"}));
  kd::Config().ResetToDefaults();
}

}  // namespace
