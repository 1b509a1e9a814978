// Engines run for seconds against the private servers as a musician runs them: what an outside client hears
// has no dropout on an idle machine, x-runs are counted as they happen, and every family moves blocks and
// the heard position.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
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
#include "engines/engine_catalogue.h"
#include "platform/sound/pulse_backend.h"
#include "support/engines/jack_peer.h"
#include "support/platform/pulse_recorder.h"
#include "support/platform/server_rigs.h"

namespace {

namespace key = kd::config;
using kd::test::WaitFor;

constexpr uint32_t kRate = kd::test::PulseRecorder::kRate;
constexpr int kStep = 7919;     // what the signal adds from one frame to the next, modulo kModulus
constexpr int kModulus = 20000;
constexpr int kStallAt = 20;        // the block that comes late
constexpr int kCatchUpBlocks = 12;  // the blocks after it in which the engine catches up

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
    master_.Serve(kd::MCB_GET_INPUT_CONVERTER,
                  [](uint32_t format) { return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format)); });
    master_.Serve(kd::MCB_GET_OUTPUT_CONVERTER,
                  [](uint32_t format) { return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format)); });
  }
  const kd::MasterCallback& Master() const { return master_; }

  // Opens and starts `engine` over stereo outputs (and inputs, for a duplex one) playing the signal.
  // The signal a patch plays: Sample by default.
  using Signal = float (*)(uint64_t n, int c);
  static float Sixteen(uint64_t n, int c) {
    return static_cast<float>(Sample(n, static_cast<uint32_t>(c))) / 32768.0f;
  }

  void Start(TWaveEngine& engine, bool duplex, int stall_at = -1, double stall_blocks = 0,
             Signal signal = &Sixteen) {
    ASSERT_TRUE(WaitFor([&] { return engine.IsAlive(); }));
    auto grid = std::make_unique<CONNECTION_GRID>();
    grid->output_flags[0] = grid->output_flags[1] = kGridUsed;
    if (duplex) grid->input_flags[0] = grid->input_flags[1] = kGridUsed;
    engine.SetConnectionGrid(std::move(grid));
    ASSERT_EQ(engine.OpenDevices(), WE_OK);
    ASSERT_EQ(engine.PrepareBuffers(), WE_OK);
    engine.SetToken(&token_);
    engine.SetProcessing([this, &engine, stall_at, stall_blocks, signal](AUDIO_TOKEN& t) {
      // A block that takes longer than the queued blocks last, as under a sudden load.
      if (blocks++ == stall_at) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<int64_t>(stall_blocks * 1e6 * t.frame_size / kRate)));
        xruns_before_stall = input_xruns + output_xruns;
      }
      if (blocks == stall_at + kCatchUpBlocks) xruns_after_stall = input_xruns + output_xruns;
      for (uint32_t k = 0; k < 2; ++k) {
        float* out = engine.OutputChannel(static_cast<int>(k));
        for (uint32_t s = 0; s < t.frame_size; ++s) {
          out[s] = signal(static_cast<uint64_t>(t.sample_position) + s, static_cast<int>(k));
        }
      }
      return 0;
    });
    ASSERT_EQ(engine.Start(), WE_OK);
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
  std::atomic<int> xruns_before_stall{-1};
  std::atomic<int> xruns_after_stall{-1};

 private:
  kd::CoreCallback core_;
  kd::MasterCallback master_;
  AUDIO_TOKEN token_;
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
    host.Start(*engine, true);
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
// catches up, loses that time as one gap and goes on in step: no further x-run in either direction, no
// further gap.
TEST_F(DuplexOnPulse, OneLateBlockIsOneXRunAndTheRunRecovers) {
  for (const char* name : {"Riviv Ivud MME", "Vuza Zeva RIR"}) {
    SCOPED_TRACE(name);
    const DeviceEngineRow& row = *FindDeviceEngineRow(name);
    kd::Config().Set(row.bsize, 4096u);
    Host host;
    kd::test::PulseRecorder recorder("c.monitor");
    {
      WaveEnginePtr engine = MakeWaveEngine<TDeviceEngine>(host.Master(), row, backend);
      host.Start(*engine, true, kStallAt, engine->GetOutputBufferCount(false) - 0.5);
      EXPECT_TRUE(WaitFor([&] { return host.blocks >= 60; }, 60));
      host.Stop(*engine);
    }
    recorder.Finish();
    // Reported from the late block on, while the engine catches up; then it is back in step. Out of step
    // the devices would report one every block; in step only what a loaded machine causes now and then,
    // so the blocks after the catch-up are held to a quarter of them rather than to none.
    EXPECT_EQ(host.xruns_before_stall, 0);
    EXPECT_GE(host.output_xruns, 1);
    // Catching up takes a lap of buffers a direction; out of step would be two reports a block.
    EXPECT_LT(host.xruns_after_stall, kCatchUpBlocks);
    const int blocks_after = host.blocks - (kStallAt + kCatchUpBlocks);
    ASSERT_GE(blocks_after, 20);
    const int later = host.output_xruns + host.input_xruns - host.xruns_after_stall;
    EXPECT_LT(later, blocks_after / 4) << "of " << blocks_after << " blocks after catching up";
    // A gap for the late block, and none that was not reported as an output x-run.
    const Dropouts found = FindDropouts(recorder.Taped());
    EXPECT_GE(found.gaps.size(), 1u);
    EXPECT_LE(found.gaps.size(), static_cast<size_t>(host.output_xruns.load()));
    EXPECT_EQ(found.jumps, 0u);
    EXPECT_EQ(host.failures, 0);
  }
}

// Every family of engines, as the program builds them from the catalogue on the system's sound layer with
// the default configuration, started for a few seconds on the real servers: blocks flow, the position of
// what is heard moves on with them, and an outside client hears the signal.
TEST(RealServers, EveryFamilyMovesBlocksAndTheHeardPosition) {
  struct Row {
    const char* name;
    const char* family;
    bool duplex;
    bool jack;
  };
  const Row rows[] = {
      {"Rudid-odavuv Ovirid OVI", "queued, two buffers", false, false},
      {"Rudovura Zoraruviv IDU", "queued, several buffers", false, false},
      {"Vavadur Erezad AZO (single)", "queued, one interleaved device", false, false},
      {"Dade Deriv MME (multi)", "queued, a device a pair", false, false},
      {"Riviv Ivud MME", "queued duplex", true, false},
      {"Rovi Reradi VAZ", "queued, polling", false, false},
      {"Varure Zezovu VEV", "queued duplex, polling", true, false},
      {"Rireza VA", "ring, two blocks", false, false},
      {"Darove VE", "ring duplex", true, false},
      {"Vuzud UZ", "ring, polling", false, false},
      {"Zeruz Azur ERAD", "callback", true, true},
  };
  kd::test::PulseServerRig pulse;
  ASSERT_TRUE(pulse.Start());
  kd::test::JackServerRig jack;
  ASSERT_TRUE(jack.Start());
  Host host;
  ASSERT_EQ(DetectMMEDevices(), 0);
  ASSERT_EQ(DetectDXDevices(), 0);
  ASSERT_EQ(DetectASIODevices(host.Master()), 0);
  kd::Config().Set(key::ASIO_wxDeviceName, std::string("JACK"));

  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.family);
    host.blocks = 0;
    std::optional<kd::test::PulseRecorder> recorder;
    std::optional<kd::test::JackPeer> peer;
    if (row.jack) {
      peer.emplace(2);
      ASSERT_TRUE(peer->Joined());
    } else {
      recorder.emplace("c.monitor");
    }
    WaveEnginePtr engine = FindEngineEntry(row.name)->make(host.Master());
    ASSERT_TRUE(engine);
    host.Start(*engine, row.duplex, -1, 0, row.jack ? &kd::test::PeerSample : &Host::Sixteen);
    if (row.jack) {
      ASSERT_TRUE(WaitFor([&] { return host.blocks > 0; }));
      ASSERT_TRUE(peer->Hear("Korvanda:out_1", 0));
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
    if (row.jack) {
      EXPECT_TRUE(WaitFor([&] { return peer->Heard(0, 0, 4 * engine->GetOutputBufferSize(false)); }));
    } else {
      EXPECT_TRUE(WaitFor([&] { return FindDropouts(recorder->Taped()).frames > rate / 2; }));
    }
    EXPECT_EQ(host.failures, 0);
    host.Stop(*engine);
  }
  kd::Config().ResetToDefaults();
  kd::Config().AudioDrivers(ASIO_DRIVERS).clear();
}

}  // namespace
