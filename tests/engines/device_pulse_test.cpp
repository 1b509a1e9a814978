// Device engines against a private pulseaudio: what an engine plays comes back from the null sink's monitor
// to an outside client, and a duplex engine records it.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/master_requests.h"
#include "dsp/acu/acu.h"
#include "engines/device/device_detection.h"
#include "engines/device/device_engine.h"
#include "platform/sound/pulse_backend.h"
#include "support/platform/pulse_recorder.h"
#include "support/platform/server_rigs.h"

namespace {

namespace key = kd::config;
using kd::test::WaitFor;

constexpr uint32_t kBlock = 1024;
constexpr int kSignalFrames = 4096;

// A distinct, never silent 16-bit sample for frame n of channel c.
int Sample(uint64_t n, uint32_t c) { return static_cast<int>((n * 7919 + c * 1543) % 20000) - 10000 + 1; }

// True when kSignalFrames consecutive frames of the signal, from any block start, lie in the tape (one step
// of rounding allowed).
bool Heard(const kd::test::PulseRecorder& recorder) {
  const std::vector<int16_t> taped = recorder.Taped();
  const size_t frames = taped.size() / 2;
  for (size_t at = 0; at + kSignalFrames <= frames; ++at) {
    // The frame at `at` is frame f of the signal, for some f; find f from the first sample's block.
    for (uint64_t block = 0; block < 64; ++block) {
      const uint64_t first = block * kBlock;
      if (std::abs(taped[2 * at] - Sample(first, 0)) > 1) continue;
      size_t n = 0;
      while (n < kSignalFrames && std::abs(taped[2 * (at + n)] - Sample(first + n, 0)) <= 1 &&
             std::abs(taped[2 * (at + n) + 1] - Sample(first + n, 1)) <= 1) {
        ++n;
      }
      if (n == kSignalFrames) return true;
    }
  }
  return false;
}

TEST(DevicePulse, EnginesOfBothPacersPlayAndRecordThroughTheServer) {
  kd::test::PulseServerRig server;
  ASSERT_TRUE(server.Start());
  kd::sound::PulseBackend backend(80'000);
  std::string monitor_name;
  uint32_t monitor = 0;
  for (const kd::sound::DeviceInfo& device : backend.Devices(kd::sound::Direction::kCapture)) {
    if (device.name == "Monitor of Null Output") monitor = device.id, monitor_name = device.name;
  }
  ASSERT_NE(monitor, 0u);
  ASSERT_EQ(DetectDXDevices(backend), 0);

  kd::CoreCallback core;
  kd::MasterCallback master(core);
  master.Serve(kd::MCB_AUDIO_BLOCK_DONE, [] {});
  master.Serve(kd::MCB_NOTIFY_WE_FAIL, [] {});
  master.Serve(kd::MCB_GUI_REFRESH_TICK, [] {});
  master.Serve(kd::MCB_REPORT_INPUT_XRUN, [] {});
  master.Serve(kd::MCB_REPORT_OUTPUT_XRUN, [] {});
  master.Serve(kd::MCB_GET_INPUT_CONVERTER,
               [](uint32_t format) { return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format)); });
  master.Serve(kd::MCB_GET_OUTPUT_CONVERTER,
               [](uint32_t format) { return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format)); });

  for (const char* name : {"Rudid-odavuv Ovirid OVI", "Vuza Zeva RIR", "Voraziz ER", "Darove VE"}) {
    SCOPED_TRACE(name);
    const DeviceEngineRow& row = *FindDeviceEngineRow(name);
    TZN_ConfigObject& config = kd::Config();
    config.Set(row.bsize, row.api == DRIVER_MME ? kBlock : kBlock * (row.bcount ? 4 : 2));
    if (row.bcount) config.Set(*row.bcount, 4u);
    config.Set(key::SMME_wiDeviceID, monitor);
    config.Set(key::SDX_wiDeviceName, monitor_name);

    kd::test::PulseRecorder recorder("c.monitor", 20);
    AUDIO_TOKEN token;
    std::atomic<bool> recorded{false};
    WaveEnginePtr engine = MakeWaveEngine<TDeviceEngine>(master, row, backend);
    ASSERT_TRUE(WaitFor([&] { return engine->IsAlive(); }));
    auto grid = std::make_unique<CONNECTION_GRID>();
    grid->output_flags[0] = grid->output_flags[1] = kGridUsed;
    if (row.duplex) grid->input_flags[0] = grid->input_flags[1] = kGridUsed;
    engine->SetConnectionGrid(std::move(grid));
    ASSERT_EQ(engine->OpenDevices(), WE_OK);
    ASSERT_EQ(engine->PrepareBuffers(), WE_OK);
    engine->SetToken(&token);
    engine->SetProcessing([&](AUDIO_TOKEN& t) {
      for (uint32_t k = 0; k < 2; ++k) {
        float* out = engine->OutputChannel(static_cast<int>(k));
        for (uint32_t s = 0; s < kBlock; ++s) {
          out[s] = static_cast<float>(Sample(static_cast<uint64_t>(t.sample_position) + s, k)) / 32767.0f;
        }
        if (row.duplex && std::abs(engine->InputChannel(static_cast<int>(k))[kBlock / 2]) > 0.01f)
          recorded = true;
      }
      return 0;
    });
    ASSERT_EQ(engine->Start(), WE_OK);
    EXPECT_TRUE(WaitFor([&] { return Heard(recorder); }));
    if (row.duplex) {
      EXPECT_TRUE(WaitFor([&] { return recorded.load(); }));
    }
    EXPECT_EQ(engine->Stop(), WE_OK);
    EXPECT_EQ(engine->UnprepareBuffers(), WE_OK);
    EXPECT_EQ(engine->CloseDevices(), WE_OK);
    config.ResetToDefaults();
  }
}

TEST(DevicePulse, AServerThatGoesFailsTheRunWithoutAHangAndAudioComesBackWithIt) {
  kd::test::PulseServerRig server;
  ASSERT_TRUE(server.Start());
  kd::sound::PulseBackend backend(80'000);
  backend.Devices(kd::sound::Direction::kPlay);
  kd::CoreCallback core;
  kd::MasterCallback master(core);
  std::atomic<int> failures{0};
  master.Serve(kd::MCB_AUDIO_BLOCK_DONE, [] {});
  master.Serve(kd::MCB_NOTIFY_WE_FAIL, [&] { ++failures; });
  master.Serve(kd::MCB_GUI_REFRESH_TICK, [] {});
  master.Serve(kd::MCB_GET_INPUT_CONVERTER,
               [](uint32_t format) { return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format)); });
  master.Serve(kd::MCB_GET_OUTPUT_CONVERTER,
               [](uint32_t format) { return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format)); });
  // An engine of the row over the stereo outputs, started; blocks counts the blocks it has run.
  std::atomic<int> blocks{0};
  AUDIO_TOKEN token;
  const auto start = [&](const DeviceEngineRow& row) {
    WaveEnginePtr engine = MakeWaveEngine<TDeviceEngine>(master, row, backend);
    EXPECT_TRUE(WaitFor([&] { return engine->IsAlive(); }));
    auto grid = std::make_unique<CONNECTION_GRID>();
    grid->output_flags[0] = grid->output_flags[1] = kGridUsed;
    engine->SetConnectionGrid(std::move(grid));
    EXPECT_EQ(engine->OpenDevices(), WE_OK);
    EXPECT_EQ(engine->PrepareBuffers(), WE_OK);
    engine->SetToken(&token);
    engine->SetProcessing([&](AUDIO_TOKEN&) {
      ++blocks;
      return 0;
    });
    blocks = 0;
    EXPECT_EQ(engine->Start(), WE_OK);
    return engine;
  };
  const auto stop = [](TWaveEngine& engine) {
    engine.Stop();
    EXPECT_EQ(engine.UnprepareBuffers(), WE_OK);
    EXPECT_EQ(engine.CloseDevices(), WE_OK);
  };
  for (const char* name : {"Rudovura Zoraruviv IDU", "Voraziz ER"}) {
    SCOPED_TRACE(name);
    failures = 0;
    const DeviceEngineRow& row = *FindDeviceEngineRow(name);
    kd::Config().Set(row.bsize, row.api == DRIVER_MME ? kBlock : 4 * kBlock);
    {
      WaveEnginePtr engine = start(row);
      ASSERT_TRUE(WaitFor([&] { return blocks > 20; }));
      server.Kill();
      EXPECT_TRUE(WaitFor([&] { return failures.load() == 1; }));
      EXPECT_EQ(engine->LastError(), WE_UNEXPECTED);
      EXPECT_TRUE(WaitFor([&] { return !engine->IsAlive(); }));
      stop(*engine);
    }
    // Once the server is back, audio switches on again.
    ASSERT_TRUE(server.Start());
    {
      WaveEnginePtr engine = start(row);
      EXPECT_TRUE(WaitFor([&] { return blocks > 20; }));
      EXPECT_EQ(failures, 1);
      stop(*engine);
    }
    kd::Config().ResetToDefaults();
  }
}

}  // namespace
