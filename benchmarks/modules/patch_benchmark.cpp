// A patch of gains in series, at rest, against the bare loop it stands for; how connecting and running
// a block grow with the number of modules; and the slowest blocks of a patch against their period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "modules/control/mixers/vida_mixers.h"
#include "support/modules/patch_rig.h"

namespace {

using kd::test::PatchRig;

volatile float gRestingGain = 1.0f;

// What the patch does, written out: every stage scales both buffers, then the output takes their peak.
void BM_BareSeries(benchmark::State& state) {
  const auto frames = static_cast<size_t>(state.range(0));
  const auto stages = static_cast<int>(state.range(1));
  std::vector<std::vector<float>> buffers(2, std::vector<float>(frames, 0.25f));
  std::vector<float> out(frames);
  for (auto _ : state) {
    for (int s = 0; s < stages; ++s) {
      const float gain = gRestingGain;
      for (auto& buffer : buffers) {
        for (float& x : buffer) x *= gain;
      }
    }
    for (auto& buffer : buffers) {
      float peak = 0.0f;
      for (size_t i = 0; i < frames; ++i) {
        out[i] = buffer[i];
        peak = std::max(peak, std::abs(buffer[i]));
      }
      benchmark::DoNotOptimize(peak);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames) * 2);
}

// Sound-card inputs 0 and 1 through `count` gains at rest, two channels each, to outputs 0 and 1; the
// event sequencer delivers to their ports as in the program.
std::unique_ptr<PatchRig> GainSeries(uint32_t count, uint32_t frames) {
  auto rig = std::make_unique<PatchRig>(kd::test::PatchRigOptions{.frames = frames, .eventSequencer = true});
  uint32_t feeder = 0;
  for (uint32_t n = 0; n < count; ++n) {
    auto& gain = rig->Add<TModule_CAMOGAIN>();
    for (uint32_t c = 0; c < 2; ++c) rig->Link(feeder, c, PatchRig::Uid(gain), c);
    feeder = PatchRig::Uid(gain);
  }
  for (uint32_t c = 0; c < 2; ++c) rig->Link(feeder, c, 0, c);
  return rig;
}

// The series of the arguments (frames, gains), connected, its inputs at a steady level.
std::unique_ptr<PatchRig> BuiltSeries(benchmark::State& state) {
  auto rig = GainSeries(static_cast<uint32_t>(state.range(1)), static_cast<uint32_t>(state.range(0)));
  if (rig->Build() != 0) state.SkipWithError("the patch did not build");
  for (uint32_t c = 0; c < 2; ++c) std::fill(rig->EngineInput(c).begin(), rig->EngineInput(c).end(), 0.25f);
  return rig;
}

void BM_PatchSeries(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  const auto rig = BuiltSeries(state);
  for (auto _ : state) benchmark::DoNotOptimize(rig->Step());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames) * 2);
}

void BM_Connect(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = GainSeries(static_cast<uint32_t>(state.range(0)), 64);
    state.ResumeTiming();
    benchmark::DoNotOptimize(rig->Build());
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
}

// The blocks of a patch one by one: the 99.9th percentile of their times over half the block's period
// ("p999_of_half_period", 1 at half the period).
void BM_BlockPercentile(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  const auto rig = BuiltSeries(state);
  std::vector<double> seconds;
  seconds.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(rig->Step());
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double p999 = seconds[std::min(seconds.size() - 1, seconds.size() * 999 / 1000)];
  const double halfPeriod = 0.5 * frames / 48000.0;
  state.counters["p999_of_half_period"] = p999 / halfPeriod;
  state.counters["p999_us"] = p999 * 1e6;
}

BENCHMARK(BM_BareSeries)->Args({64, 200})->Args({512, 200});
BENCHMARK(BM_PatchSeries)->Args({64, 200})->Args({512, 200});
BENCHMARK(BM_PatchSeries)->Args({64, 100})->Args({64, 1000});
BENCHMARK(BM_BlockPercentile)->Args({128, 100})->Iterations(100000);
BENCHMARK(BM_Connect)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
