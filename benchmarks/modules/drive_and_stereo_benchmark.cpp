// The time a sample of every drive, stereo, shaper, clipper and utility module and of the ping-pong delay on
// all its outputs: at rest, with every control moving, and on the decaying tail that follows a loud signal,
// against the loud signal itself.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "modules/drive_host.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;

constexpr uint32_t kBlock = 256;

enum class Load { Rest, Moving, Loud, Tail };

void Run(benchmark::State& state, const MODULE_CLASS* row, Load load) {
  DriveHost host;
  const auto module = row->make(host.callback(), row->variant);
  BlockRig rig(*module, 48000, kBlock);
  const bool silent = load == Load::Tail;
  for (uint32_t n = 0; n < module->audioInputs.size(); ++n) {
    for (uint32_t i = 0; i < kBlock; ++i) {
      rig.Input(n)[i] = static_cast<float>(0.9 * std::sin(0.05 * (i + 3 * n)));
    }
  }
  for (int warm = 0; warm < 200; ++warm) rig.Step();  // a loud signal fills every memory
  if (silent) {
    for (uint32_t n = 0; n < module->audioInputs.size(); ++n) rig.Input(n).assign(kBlock, 0.0f);
  }
  bool high = false;
  for (auto _ : state) {
    if (load == Load::Moving) {
      high = !high;
      for (const auto& port : module->controlPorts) {
        if (port.get() == module->cutPort) continue;
        const float low = port->curveLower.AsFloat(), top = port->curveUpper.AsFloat();
        rig.Post(*port, 7, ControlValue::FromFloat(low + (high ? 0.7f : 0.3f) * (top - low)));
      }
    }
    rig.Step();
    benchmark::DoNotOptimize(rig.Output(0).data());
  }
  const auto channels = static_cast<double>(module->audioOutputs.size());
  state.counters["per sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock * channels,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool kRegistered = [] {
  for (const auto rows : {kd::catalogue::StereoRows(), kd::catalogue::DriveRows(), kd::catalogue::ShaperRows(),
                           kd::catalogue::UtilityRows(), kd::catalogue::PingPongRows()}) {
    for (const MODULE_CLASS& row : rows) {
      const std::string id(row.class_id);
      benchmark::RegisterBenchmark((id + "/rest").c_str(), Run, &row, Load::Rest);
      benchmark::RegisterBenchmark((id + "/moving").c_str(), Run, &row, Load::Moving);
      benchmark::RegisterBenchmark((id + "/loud").c_str(), Run, &row, Load::Loud);
      benchmark::RegisterBenchmark((id + "/tail").c_str(), Run, &row, Load::Tail);
    }
  }
  return true;
}();

}  // namespace
