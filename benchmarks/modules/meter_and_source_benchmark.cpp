// The time a sample of every meter, generator and the phase inverter, at rest and with every control moving
// (the same as at rest for the modules without controls).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "modules/drive_host.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;

// Runs catalogue modules block by block and reports processor time per frame. Registration happens
// during static initialisation, before main, and gives each row a resting and a moving run; Run
// then builds a fresh host, module and rig from the row it was handed.
constexpr uint32_t kBlock = 256;

void Run(benchmark::State& state, const MODULE_CLASS* row, bool moving) {
  DriveHost host;
  const auto module = row->make(host.callback(), row->variant);
  BlockRig rig(*module, 48000, kBlock);
  for (uint32_t n = 0; n < module->audioInputs.size(); ++n) {
    for (uint32_t i = 0; i < kBlock; ++i)
      rig.Input(n)[i] = static_cast<float>(0.9 * std::sin(0.05 * (i + 3 * n)));
  }
  bool high = false;
  for (auto _ : state) {
    if (moving) {
      high = !high;
      for (const auto& port : module->controlPorts) {
        if (port.get() == module->cutPort) continue;
        const float low = port->curveLower.AsFloat(), top = port->curveUpper.AsFloat();
        // Alternates between 70% and 30% of the range, so every block brings a change: from 0 to
        // 10, the values are 7, 3, 7.
        rig.Post(*port, 7, ControlValue::FromFloat(low + (high ? 0.7f : 0.3f) * (top - low)));
      }
    }
    rig.Step();
    // A module may have no audio outputs, and then there is no Output(0) to read.
    if (!module->audioOutputs.empty()) benchmark::DoNotOptimize(rig.Output(0).data());
  }
  // Rate and invert together give seconds per frame, whatever the channel count: 1000 blocks in
  // 0.256 s make 1 microsecond.
  state.counters["per sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool kRegistered = [] {
  for (const auto rows :
       {kd::catalogue::MeterRows(), kd::catalogue::GeneratorRows(), kd::catalogue::ToolRows()}) {
    for (const MODULE_CLASS& row : rows) {
      const std::string id(row.class_id);
      if (id == "STRESSTOOL") continue;  // it sleeps by design
      // The pointer is used after this loop ends, so the row must outlive it.
      benchmark::RegisterBenchmark((id + "/rest").c_str(), Run, &row, false);
      benchmark::RegisterBenchmark((id + "/moving").c_str(), Run, &row, true);
    }
  }
  return true;
}();

}  // namespace
