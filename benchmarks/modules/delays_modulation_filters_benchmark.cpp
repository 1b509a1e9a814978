// Every delay, modulator and filter module over eight channels of 256-frame blocks at 48000 Hz: at rest, with
// every control moving (an event a block), and on a decaying tail (silence after a loud signal), which must
// cost about what the loud signal does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "framework/module.h"
#include "modules/module_catalogue.h"
#include "support/dsp/table_host.h"
#include "support/framework/block_rig.h"
#include "support/modules/test_modules.h"

namespace {

constexpr uint32_t kFrames = 256;

enum class Mode { Rest, Moving, Loud, Tail };

float Noise(uint64_t t) { return kd::test::SourceSample(7, t); }

void Fill(kd::test::BlockRig& rig, const TModule& module, uint64_t start, float level) {
  for (uint32_t n = 0; n < module.audioInputs.size(); ++n) {
    for (uint32_t i = 0; i < kFrames; ++i) rig.Input(n)[i] = level * Noise(start + i + n * 7919);
  }
}

void BM_Effect(benchmark::State& state, const char* id, Mode mode) {
  const MODULE_CLASS* row = FindModuleClass(id);
  if (!row) {
    state.SkipWithError("not in the catalogue");
    return;
  }
  kd::test::TableHost host;
  const std::unique_ptr<TModule> module = row->make(host.callback, row->variant);
  kd::test::BlockRig rig(*module, 48000, kFrames);
  // A feedback and a saturation in the middle of their ranges, so that delays have a tail.
  for (const auto& port : module->controlPorts) {
    if (port.get() == module->cutPort || !port->envelope) continue;
    const float middle = 0.5f * (port->curveLower.AsFloat() + port->curveUpper.AsFloat());
    port->SetValue(kd::ControlValue::FromFloat(middle));
    port->envelope->SetValue(kd::ControlValue::FromFloat(middle));
  }
  uint64_t t = 0;
  Fill(rig, *module, t, 0.8f);
  for (int block = 0; block < 200; ++block, t += kFrames) rig.Step();
  if (mode == Mode::Tail) Fill(rig, *module, t, 0.0f);
  bool high = false;
  for (auto _ : state) {
    if (mode == Mode::Moving) {
      high = !high;
      for (const auto& port : module->controlPorts) {
        if (port.get() == module->cutPort || !port->envelope) continue;
        const float lower = port->curveLower.AsFloat(), upper = port->curveUpper.AsFloat();
        rig.Post(*port, 17, kd::ControlValue::FromFloat(lower + (high ? 0.7f : 0.3f) * (upper - lower)));
      }
    }
    if (mode == Mode::Loud) Fill(rig, *module, t, 0.8f);
    rig.Step();
    t += kFrames;
    benchmark::DoNotOptimize(rig.Output(0).data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames * 8);
}

// Registered by id: the catalogue itself is read only when the benchmarks run.
const bool kRegistered = [] {
  for (const char* id : {"DELAY", "LONGDELAY", "DUBDELAY", "RINGMODULATOR", "AMPMODULATOR", "INFLIMITER",
                         "EQUALIZER3", "CROSSOVER3LR3", "CROSSOVER4LR3", "RC-HIPASS12", "BITQUANTIZE"}) {
    for (const auto& [name, mode] : {std::pair{"rest", Mode::Rest}, std::pair{"moving", Mode::Moving},
                                     std::pair{"loud", Mode::Loud}, std::pair{"tail", Mode::Tail}}) {
      benchmark::RegisterBenchmark((std::string(id) + "/" + name).c_str(), BM_Effect, id, mode);
    }
  }
  return true;
}();

}  // namespace
