// A minute of 32 channels at 96 kHz recorded through the recorder's hooks and the disk thread, paced as a
// sound card paces its blocks: counts the blocks that found a ring full and how far the resident memory
// moved between the first and the last ten seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/hook_rig.h"
#include "audio/recorder.h"
#include "base/config.h"
#include "dsp/acu/acu.h"

namespace {

namespace fs = std::filesystem;
using namespace kd;

constexpr uint32_t kChannels = 32;
constexpr uint32_t kRate = 96000;
constexpr uint32_t kFrames = 256;
constexpr double kSeconds = 60.0;

// The second number of statm is the resident size in pages, hence the page size as a factor. If
// the file cannot be read, the result is 0.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void BM_RecordAMinuteOf32ChannelsAt96kHz(benchmark::State& state) {
  TZN_ACU acu{Config()};
  CoreCallback core;
  MasterCallback master{core};
  acu.Serve(core, master);
  const fs::path folder =
      fs::temp_directory_path() / ("recorder-benchmark-" + std::to_string(::getpid())) / "";
  fs::remove_all(folder);
  uint64_t overruns = 0;
  int64_t memory_drift = 0;
  uint64_t written = 0;
  for (auto _ : state) {
    audio::TZN_DIOthread disk;
    audio::TZN_AudioRecorder recorder{core, disk, folder};
    test::HookRig host;
    test::TapModule tap{core, 1, kChannels, kFrames};
    recorder.SetHookHost(&host);
    audio::HookGroupList groups;
    groups.push_back(std::make_unique<audio::HOOK_GROUP>(audio::HOOK_GROUP{"All", {&tap.Slot()}}));
    recorder.Sources().ReplaceGroups(std::move(groups), {}, {});
    AUDIO_TOKEN token{.frame_size = kFrames, .sample_rate = kRate};
    recorder.Connect(token, nullptr);
    test::Delivery delivery;
    uint64_t block = 0;
    // The event, if there is one, is put at frame 0 before the hooks run and cleared after the
    // block. block * kFrames + i counts frames across blocks, so each channel's sine goes on
    // without a jump at a block's edge.
    const auto run = [&](std::optional<std::pair<TMod_CPORT*, uint32_t>> event = std::nullopt) {
      if (event) delivery.Add(*event->first, 0, ControlValue::FromUInt(event->second));
      for (uint32_t c = 0; c < kChannels; ++c)
        for (uint32_t i = 0; i < kFrames; ++i)
          tap.buffers[c][i] = 0.5f * std::sin(0.001f * static_cast<float>((block * kFrames + i) * (c + 1)));
      host.RunHooks(token);
      recorder.LazyProcess(token);
      if (recorder.OverrunIndicator()) ++overruns;
      delivery.Clear();
      ++block;
    };
    run(std::pair{&recorder.SelectionPort(), 1u});
    run(std::pair{&recorder.EnablePort(), 1u});
    // 60 * 96000 / 256 gives 22500 blocks, one every 2666666 ns once the integer division has
    // dropped the fraction.
    const uint64_t blocks = static_cast<uint64_t>(kSeconds * kRate / kFrames);
    const auto period = std::chrono::nanoseconds(1'000'000'000ull * kFrames / kRate);
    auto next = std::chrono::steady_clock::now();
    int64_t early_memory = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
      // The deadline advances by a fixed step, whatever time the block took: after a late block
      // the next ones follow at once until they have caught up.
      next += period;
      std::this_thread::sleep_until(next);
      run();
      // 22500 / 6 is 3750, the block ten seconds in. Memory taken up to here, the setup included,
      // stays out of the drift.
      if (b == blocks / 6) early_memory = ResidentBytes();
    }
    memory_drift = ResidentBytes() - early_memory;
    // Recording is switched off after the second memory reading. The sizes are read once the
    // polling below has ended.
    run(std::pair{&recorder.EnablePort(), 0u});
    recorder.Disconnect();
    while (recorder.AskWaitLonger() != 0) {
    }
    for (uint32_t i = 0; i < recorder.RecordingCount(); ++i) {
      std::error_code error;
      written += fs::file_size(recorder.Recording(i).write_job.path, error);
    }
  }
  fs::remove_all(folder);
  state.counters["overrun_blocks"] = static_cast<double>(overruns);
  state.counters["memory_drift_bytes"] = static_cast<double>(memory_drift);
  state.counters["written_bytes"] = static_cast<double>(written);
}
// The one iteration is the whole minute. The library adds /iterations:1 to the name, and the table
// of figures looks the run up by that full name.
BENCHMARK(BM_RecordAMinuteOf32ChannelsAt96kHz)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
