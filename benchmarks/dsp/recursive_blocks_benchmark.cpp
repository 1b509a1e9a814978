// A decaying tail against a loud signal through every recursive block: a tail sinks through the range of
// denormal numbers, whose arithmetic is many times slower on common processors, so the two must cost the
// same. Each iteration starts the block from the same hot state and runs 65536 frames: white noise at full
// level, or the same noise fading by 0.002 nepers a frame, below the smallest float after 52000 frames and
// silent then. "/ftz" runs as the audio thread does, with denormals flushed to zero; "/plain" with the
// processor's default.
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dsp/blocks/beat_detector.h"
#include "dsp/blocks/delays.h"
#include "dsp/blocks/filters.h"
#include "dsp/blocks/generators.h"
#include "dsp/blocks/rc_envelopes.h"

namespace {

constexpr uint32_t kFrames = 65536;

std::vector<float> Input(bool tail) {
  TMB_WhiteNoise2 noise(12345);
  std::vector<float> in(kFrames);
  for (uint32_t n = 0; n < kFrames; ++n) in[n] = noise.Tick() * (tail ? std::exp(-0.002f * n) : 1.0f);
  return in;
}

// Runs `tick` over the input from a copy of `hot` each iteration.
template <typename Block, typename Tick>
void Run(benchmark::State& state, Block hot, Tick tick) {
  const bool tail = state.range(0) != 0;
  const bool flush = state.range(1) != 0;
  const unsigned saved = _mm_getcsr();
  if (flush) _mm_setcsr(saved | 0x8040);  // flush to zero, denormals are zero
  const std::vector<float> in = Input(tail);
  // The hot state: the block after loud noise.
  const std::vector<float> loud = Input(false);
  for (float x : loud) tick(hot, x);
  float sink = 0.0f;
  for (auto _ : state) {
    Block block = hot;
    for (float x : in) sink += tick(block, x);
    benchmark::DoNotOptimize(sink);
  }
  _mm_setcsr(saved);
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetLabel(std::string(tail ? "tail" : "loud") + (flush ? "/ftz" : "/plain"));
}

template <typename Block, typename Tick>
void Register(const char* name, Block hot, Tick tick) {
  benchmark::RegisterBenchmark(name, [hot, tick](benchmark::State& state) {
    Run(state, hot, tick);
  })->ArgsProduct({{0, 1}, {1, 0}});
}

TMB_RCFilter2_LP LowPass2() {
  TMB_RCFilter2_LP f;
  f.period = 1.0 / 48000;
  f.SetCutoff(200);
  return f;
}
TMB_RCFilter_LP LowPass() {
  TMB_RCFilter_LP f;
  f.sample_rate = 48000;
  f.SetCutoff(200);
  return f;
}
TMB_RCFilter2_HP HighPass() {
  TMB_RCFilter2_HP f;
  f.sample_rate = 48000;
  f.SetCutoff(20);
  return f;
}
TMB_FilterIIR1 Shelf() {
  TMB_FilterIIR1 f;
  f.H = 0.5;
  f.c = 0.97;
  f.g = 0.015;
  return f;
}
TMB_FilterTSVF Band() {
  TMB_FilterTSVF f;
  f.k = 0.5;
  f.g1 = 0.05;
  f.g2 = 0.01;
  f.g3 = 0.05;
  f.g4 = -0.05;
  return f;
}

struct Echo {
  Echo() : line(std::make_shared<TMB_FracDelay>(0.05f)) {
    line->SetSampleRate(48000);
    line->SetDelayMs(3.3f);
    line->SetFeedback(0.9f);
  }
  // Each run starts from its own copy of the hot line.
  Echo(const Echo& other) : line(std::make_shared<TMB_FracDelay>(*other.line)) {}
  std::shared_ptr<TMB_FracDelay> line;
};

struct Smoothed {
  Smoothed() : envelope(std::make_shared<TMB_EnvelopeSA_RCFilter>(0.0f, -1.0f, 1.0f)) {
    AUDIO_TOKEN token;
    token.sample_rate = 48000;
    envelope->Connect(token);
  }
  Smoothed(const Smoothed& other) : envelope(std::make_shared<TMB_EnvelopeSA_RCFilter>(0.0f, -1.0f, 1.0f)) {
    AUDIO_TOKEN token;
    token.sample_rate = 48000;
    envelope->Connect(token);
    envelope->SetValue(kd::ControlValue::FromFloat(other.envelope->Current()));
  }
  std::shared_ptr<TMB_EnvelopeSA_RCFilter> envelope;
  CPORT_EVENT event;
};

const bool registered = [] {
  Register("RCFilter2_LP", LowPass2(), [](TMB_RCFilter2_LP& f, float x) { return float(f.Tick(x)); });
  Register("RCFilter_LP", LowPass(), [](TMB_RCFilter_LP& f, float x) { return f.Tick(x); });
  Register("RCFilter2_HP", HighPass(), [](TMB_RCFilter2_HP& f, float x) { return float(f.Tick(x)); });
  Register("FilterIIR1", Shelf(), [](TMB_FilterIIR1& f, float x) { return f.TickLowPass(x); });
  Register("FilterTSVF", Band(), [](TMB_FilterTSVF& f, float x) { return f.Tick(x); });
  Register("DCBlock", TMB_DCBlock(), [](TMB_DCBlock& f, float x) { return f.Tick(x); });
  Register("FracDelay", Echo(), [](Echo& e, float x) { return e.line->Tick(x); });
  Register("BeatDetector", TMB_BeatDetector(), [](TMB_BeatDetector& d, float x) {
    d.Tick(x);
    return d.e;
  });
  // The smoothing follows the signal as a control would, one new target a frame.
  Register("EnvelopeSA_RCFilter", Smoothed(), [](Smoothed& s, float x) {
    s.event = {0, kd::ControlValue::FromFloat(x)};
    s.envelope->ProcessEvents(&s.event);
    return s.envelope->Tick();
  });
  return true;
}();

}  // namespace
