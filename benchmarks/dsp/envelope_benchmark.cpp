// What a control costs a frame: a smoothed gain at rest against a bare multiply by a constant, and the same
// gain while it moves. Each iteration is one block of one channel, with the per-block work of the envelope.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dsp/blocks/rc_envelopes.h"
#include "support/dsp/table_host.h"

namespace {

std::vector<float> Signal(uint32_t frames) {
  std::vector<float> in(frames);
  for (uint32_t i = 0; i < frames; ++i) in[i] = static_cast<float>(i % 17) / 17.0f - 0.5f;
  return in;
}

void BM_BareMultiply(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> in = Signal(frames);
  std::vector<float> out(frames);
  float gain = 0.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gain);
    const float g = gain;
    for (uint32_t i = 0; i < frames; ++i) out[i] = in[i] * g;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

void SmoothedGain(benchmark::State& state, bool moving) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  const std::vector<float> in = Signal(frames);
  std::vector<float> out(frames);
  kd::test::TableHost unit;
  TMB_EnvelopeSA_RCFilterFVEC2 gain(unit.callback, -6.0f, -150.0f, 0.0f);
  gain.SetTableRequest(kd::acu::kTypeLogTo0dB, kd::acu::kQualityAutomatic);
  AUDIO_TOKEN token;
  token.sample_rate = 48000;
  if (gain.Connect(token) != 0) state.SkipWithError("no gain table");
  CPORT_EVENT events[2] = {{0, kd::ControlValue::FromFloat(-20.0f)}, {0, kd::ControlValue::FromFloat(-6.0f)}};
  int block = 0;
  for (auto _ : state) {
    // A moving gain gets a new level every block, alternating between two.
    const CPORT_EVENT* list = moving ? &events[block++ & 1] : nullptr;
    gain.ProcessEvents(list);
    gain.SaveState();
    gain.RestoreState(list);
    kd::RunEnvelopes(
        frames, [&](uint32_t i, float g) { out[i] = in[i] * g; }, gain);
    gain.Settle();
    benchmark::ClobberMemory();
  }
  gain.Disconnect();
  state.SetItemsProcessed(state.iterations() * frames);
}

void BM_SettledSmoothedGain(benchmark::State& state) { SmoothedGain(state, false); }
void BM_MovingSmoothedGain(benchmark::State& state) { SmoothedGain(state, true); }

BENCHMARK(BM_BareMultiply)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_SettledSmoothedGain)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_MovingSmoothedGain)->Arg(32)->Arg(128)->Arg(512);

}  // namespace
