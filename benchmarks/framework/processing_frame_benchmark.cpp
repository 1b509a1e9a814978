// The processing frame at rest against the loop it stands for: a settled gain over two channels must cost
// about what a bare multiply does.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/framework/test_gain.h"

namespace {

void BM_BareGain(benchmark::State& state) {
  const auto frames = static_cast<size_t>(state.range(0));
  std::vector<std::vector<float>> in(2, std::vector<float>(frames, 0.25f)), out = in;
  const float gain = 0.5f;
  for (auto _ : state) {
    for (size_t n = 0; n < 2; ++n) {
      const float* x = in[n].data();
      float* y = out[n].data();
      for (size_t i = 0; i < frames; ++i) y[i] = x[i] * gain;
    }
    benchmark::DoNotOptimize(out[0].data());
    benchmark::DoNotOptimize(out[1].data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames) * 2);
}

void BM_FrameGain(benchmark::State& state) {
  kd::test::HostRig host;
  kd::test::TestGain module(host.callback, 2);
  kd::test::BlockRig rig(module, 48000, static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    rig.Step();
    benchmark::DoNotOptimize(rig.Output(0).data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(BM_BareGain)->Arg(64)->Arg(512);
BENCHMARK(BM_FrameGain)->Arg(64)->Arg(512);

}  // namespace
