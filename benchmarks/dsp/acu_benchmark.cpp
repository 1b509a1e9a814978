// The cost of a sample through the converters and the resamplers, at a typical block of 256 frames. The
// counters give the time per sample (per output sample for the resamplers).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/sample_format.h"
#include "dsp/acu/acu.h"

namespace {

constexpr uint32_t kBlock = 256;

// The fixed seed gives each benchmark the same noise in every run. Values lie from -1 up to but
// not including 1, so the clipping converters are timed on samples within full scale.
std::vector<float> Signal(size_t n) {
  std::mt19937 random(1);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> signal(n);
  for (float& x : signal) x = sample(random);
  return signal;
}

// Seconds per sample, printed with an SI prefix (1.2n is 1.2 ns).
benchmark::Counter PerSample(double samples) {
  // The rate flag divides the samples by the time and the invert flag turns the quotient over: 1e9
  // samples in 1.2 s give 1.2e-9.
  return benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum Variant { kPlain, kClipping, kDithering, kInput };

void Converter(benchmark::State& state, SAMPLE_FORMAT sample_format, Variant variant) {
  const auto format = static_cast<int32_t>(sample_format);
  const SampleConverter converter = variant == kPlain       ? TZN_ACU::SelectOutputConverter(format)
                                    : variant == kClipping  ? TZN_ACU::SelectClippingOutputConverter(format)
                                    : variant == kDithering ? TZN_ACU::SelectDitheringOutputConverter(format)
                                                            : TZN_ACU::SelectInputConverter(format);
  const std::vector<float> floats = Signal(kBlock);
  // Four bytes a sample hold the 32-bit formats, the widest registered below. For the input
  // variant this buffer is the source, and it stays all zeros.
  std::vector<uint8_t> device(kBlock * 4);
  std::vector<float> back(kBlock);
  // Made once outside the loop, so the state carries on from block to block as it would in a
  // stream.
  DITHER_STATE dither{0, 1, 2};
  for (auto _ : state) {
    if (variant == kInput) {
      converter(kBlock, device.data(), 1, back.data(), 1, nullptr);
      benchmark::DoNotOptimize(back.data());
    } else {
      converter(kBlock, floats.data(), 1, device.data(), 1, &dither);
      benchmark::DoNotOptimize(device.data());
    }
    // Together with DoNotOptimize this makes the compiler carry out the writes, although nothing
    // reads the output.
    benchmark::ClobberMemory();
  }
  state.counters["s/sample"] = PerSample(double(state.iterations()) * kBlock);
}

// Named "Converter/<format>/<variant>".
const bool kConverters = [] {
  const std::pair<Variant, const char*> variants[] = {
      {kInput, "input"}, {kPlain, "plain"}, {kClipping, "clipping"}, {kDithering, "dithering"}};
  // Four formats by four variants register 16 benchmarks while the program's statics are set up,
  // before main runs them.
  for (SAMPLE_FORMAT format :
       {SAMPLE_FORMAT::INT16, SAMPLE_FORMAT::INT24PACK, SAMPLE_FORMAT::INT32, SAMPLE_FORMAT::FLOAT32}) {
    for (const auto& [variant, name] : variants) {
      const std::string title = "Converter/" + std::string(SampleFormatToStr(format)) + "/" + name;
      benchmark::RegisterBenchmark(title.c_str(), Converter, format, variant);
    }
  }
  return true;
}();

void Resampler(benchmark::State& state) {
  RESAMPLER_REQUEST request{uint32_t(state.range(0)), uint32_t(state.range(1)), int32_t(state.range(2)),
                            int32_t(state.range(3)), kResampleBlockMode};
  auto resampler = TZN_ACU::GetAudioResampler(request);
  const std::vector<float> in = Signal(kBlock);
  // Twice the input is room enough: 256 frames from 44100 to 48000 Hz make about 279.
  std::vector<float> out(kBlock * 2);
  // The block flagged as first is run before the timing, so the loop measures a stream already
  // under way.
  resampler->Prepare({in.data(), kBlock, 0, kResampleFirst});
  resampler->Process(out.data());
  int64_t outputs = 0;
  for (auto _ : state) {
    // Prepare comes before Process and tells how many frames it will write. The ratio rarely comes
    // out whole (256 frames from 48000 to 44100 Hz are 235.2), so the counts are summed, not
    // assumed.
    const uint32_t n = resampler->Prepare({in.data(), kBlock, 0, 0});
    resampler->Process(out.data());
    outputs += n;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["s/sample"] = PerSample(double(outputs));
}

void ResamplerArguments(benchmark::internal::Benchmark* b) {
  const int64_t kernels[][2] = {{0, 16}, {1, 16}, {2, 16}, {2, 32}, {3, 16}, {3, 32}};
  for (auto [from, to] : {std::pair<int64_t, int64_t>{44100, 48000}, {48000, 44100}}) {
    for (const auto& k : kernels) b->Args({from, to, k[0], k[1]});
  }
  // Equal rates, added to the twelve runs of six kernels in two directions.
  b->Args({48000, 48000, 1, 16});
  b->ArgNames({"from", "to", "type", "quality"});
}
BENCHMARK(Resampler)->Apply(ResamplerArguments);

}  // namespace
