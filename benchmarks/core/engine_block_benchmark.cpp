// What the audio thread does in a block of the running program, for a patch of gains in series at rest: the
// song loaded from its live file, connected and powered as the program does it, on the JACK engine, each
// block one call of the engine's JACK process callback (the driver's channels, the event sequencer, the
// conversions, the patch with its master and meters, the work after the block). The server is a stand-in in
// the benchmark's own process, so that its wake-ups and the other clients stay out of the figure; the blocks
// follow one another without the period between them. Run it pinned to one core (`taskset -c N`).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/config.h"
#include "base/log.h"
#include "core/document.h"
#include "core/jack_stand_in.h"
#include "core/zarnow.h"
#include "engines/asio/asio_detection.h"
#include "engines/wave_engine.h"
#include "modules/masters/master.h"
#include "support/core/live_file_rig.h"
#include "support/system/gain_series.h"

namespace {

namespace fs = std::filesystem;
namespace cfg = kd::config;

constexpr const char* kClient = "Korvanda";  // the engine's client on the server
constexpr int kBlocks = 20000;               // timed a run, about 53 s of sound at 48000 Hz
constexpr uint64_t kSettling = 2000;         // played before, once the engine runs

// The program with the song open and sounding on the stand-in server, until destroyed.
class RunningSong {
 public:
  explicit RunningSong(int gains)
      : folder_(fs::temp_directory_path() / ("korvanda-engine-block-" + std::to_string(getpid()))) {
    fs::create_directories(folder_);
    TDELWIN::StartLogs(folder_ / "logs");
    TZN_ConfigObject& config = kd::Config();
    config.Set(cfg::CORE_PrefDriverType, 2u);  // the callback engines, on JACK
    config.Set(cfg::ASIO_wxDeviceName, std::string("JACK"));
    rig_ = std::make_unique<kd::test::LiveFileRig>();
    if (DetectASIODevices(rig_->master) != 0 || config.AudioDrivers(ASIO_DRIVERS).empty()) {
      error_ = "the stand-in server was not detected";
      return;
    }
    const fs::path song = folder_ / "gains.kdl";
    std::ofstream(song) << kd::test::GainSeries(gains);
    if (!rig_->Load(song).Loaded()) {
      error_ = "the song did not load";
      return;
    }
    TZarnow& core = rig_->zarnow;
    TMaster* master = rig_->Document()->master;
    if (!master || core.PreConnect() != CORE_OK || core.Connect() != CORE_OK || master->PowerOn() != 0) {
      error_ = "the song did not connect";
      return;
    }
    connected_ = true;
    if (core.Engine()->Start() != WE_OK) {
      error_ = "the engine did not start";
      return;
    }
    // The engine thread starts the driver; then blocks come, and the first ones settle the song.
    TWaveEngine& engine = *core.Engine();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit &&
           (!engine.IsRunning() || engine.BlocksDone() < kSettling)) {
      Pace();
    }
    if (!engine.IsActive() || engine.BlocksDone() < kSettling)
      error_ = "the engine did not run: " + std::to_string(engine.BlocksDone()) + " blocks, running " +
               std::to_string(engine.IsRunning()) + ", ok " + std::to_string(engine.IsOk()) +
               "; the server's clients: " + kd::bench::StandInClients();
  }

  ~RunningSong() {
    if (rig_ && connected_) {
      // The engine stops at a block's end: the blocks go on until it has.
      std::atomic<bool> stopped{false};
      std::thread pump([&] {
        while (!stopped.load()) Pace();
      });
      rig_->zarnow.StopEngine();
      stopped.store(true);
      pump.join();
      rig_->Document()->master->PowerOff();
      rig_->zarnow.Disconnect();
    }
    rig_.reset();
    TDELWIN::StopLogs();
    fs::remove_all(folder_);
  }

  // A block and a pause: the program's other threads, pinned to the same core, get their turn, as they do
  // between two periods. A request to the server that waits too long takes the server for gone.
  static void Pace() {
    kd::bench::RunStandInCycle(kClient);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }

  const std::string& Error() const { return error_; }
  const TWaveEngine& Engine() const { return *rig_->zarnow.Engine(); }

 private:
  fs::path folder_;
  std::unique_ptr<kd::test::LiveFileRig> rig_;
  bool connected_ = false;
  std::string error_;
};

// The gains of the argument in series from the test tone to both outputs: the processor time of one block.
void BM_EngineBlockOfAGainSeries(benchmark::State& state) {
  RunningSong song(static_cast<int>(state.range(0)));
  if (!song.Error().empty()) {
    state.SkipWithError(song.Error().c_str());
    return;
  }
  const uint64_t before = song.Engine().BlocksDone();
  for (auto _ : state) kd::bench::RunStandInCycle(kClient);
  const uint64_t played = song.Engine().BlocksDone() - before;
  if (played != static_cast<uint64_t>(state.iterations()) || !song.Engine().IsActive())
    state.SkipWithError("the engine missed blocks or stopped");
  // The tone went through the whole series to the first output.
  else if (kd::bench::StandInPeak("Korvanda:out_1") <
           0.5 * std::pow(10.0, kd::test::kGainSeriesToneLevel / 20.0))
    state.SkipWithError("the series did not sound");
}
BENCHMARK(BM_EngineBlockOfAGainSeries)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(kBlocks)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
