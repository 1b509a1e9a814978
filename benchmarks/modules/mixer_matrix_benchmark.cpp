// The time a block of the 16 x 16 matrix mixer with every port linked, at rest: only the diagonal open (the
// default) against every gain open. Closed gains cost nothing, so the first should take at most a quarter of
// the second.
#include <benchmark/benchmark.h>

#include <cmath>

#include "modules/control/mixers/matrix_mixers.h"
#include "modules/drive_host.h"
#include "support/framework/block_rig.h"

namespace {

using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

constexpr uint32_t kBlock = 256;

void Matrix16(benchmark::State& state, bool allOpen) {
  DriveHost host;
  TModule_MATRIX_NTON module(host.callback(), 16);
  if (allOpen) {
    for (uint32_t k = 0; k < module.controlPorts.size(); ++k) Settle(module, k, -6.0f);
  }
  BlockRig rig(module, 48000, kBlock);
  for (uint32_t n = 0; n < module.audioInputs.size(); ++n) {
    for (uint32_t i = 0; i < kBlock; ++i)
      rig.Input(n)[i] = static_cast<float>(0.5 * std::sin(0.05 * (i + n)));
  }
  for (int warm = 0; warm < 50; ++warm) rig.Step();
  for (auto _ : state) {
    rig.Step();
    benchmark::DoNotOptimize(rig.Output(0).data());
  }
  state.counters["per block"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(Matrix16, diagonal_at_rest, false);
BENCHMARK_CAPTURE(Matrix16, every_gain_open, true);

}  // namespace
