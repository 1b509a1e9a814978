/*
 * Converts a stream of float samples between sample rates by evaluating an interpolation
 * polynomial at each output's input position, and picks which polynomial a request gets. The
 * factory methods at the end clamp the request, choose a kernel and build the object; its
 * constructor reduces the two rates to an integer fraction. For each block, Prepare takes in the
 * input and counts the outputs now computable, then Process passes that count to Run with a window
 * function. Position, counters and the last few samples carry over between blocks, so a Prepare
 * that announces outputs must be followed by Process before the next one.
 */
#include "dsp/acu/resampler.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <string_view>

#include "base/config.h"
#include "base/guard.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"

namespace {

using Kernel = AUDIO_RESAMPLER::Kernel;

// The limits are the range that GetAudioResampler clamps the quality into; 0 and 0 force it to 0.
struct ResamplerType {
  std::string_view name;
  int32_t minimum;
  int32_t maximum;
};

// A request's type is the index into this array, so the order of the rows is part of the
// interface. When the rates differ, GetAudioResampler has kernels for rows 0 to 3 and answers null
// for the others.
constexpr std::array<ResamplerType, 21> kTypes = {{
    {"Drop-sample / Zero order hold (no filtering)", 16, 16},
    {"Simple linear interpolation (no filtering)", 16, 16},
    {"Simple Lagrange interpolation (no filtering)", 16, 32},
    {"Simple B-spline interpolation (no filtering)", 16, 32},
    {"Hybrid 2x IIR-LPF + optimal interpolation", 16, 96},
    {"Hybrid 4x IIR-LPF + optimal interpolation", 32, 128},
    {"Hybrid 8x IIR-LPF + optimal interpolation", 48, 150},
    {"Hybrid 2x FIR + optimal interpolation", 16, 96},
    {"Hybrid 4x FIR + optimal interpolation", 32, 128},
    {"Hybrid 8x FIR + optimal interpolation", 48, 150},
    {"Hybrid 16x FIR + optimal interpolation", 48, 150},
    {"Hybrid 32x FIR + optimal interpolation", 64, 150},
    {"Hybrid 2x IIR-APF + optimal interpolation", 16, 96},
    {"Hybrid 4x IIR-APF + optimal interpolation", 32, 128},
    {"Hybrid 8x IIR-APF + optimal interpolation", 48, 150},
    {"Hybrid 16x IIR-APF + optimal interpolation", 48, 150},
    {"Hybrid 32x IIR-APF + optimal interpolation", 64, 150},
    {"Stanford CCRMA bandlimited interpolation", 0, 0},
    {"Multi-stage resampling (IIR Low-pass filter)", 0, 0},
    {"Multi-stage resampling (polyphase FIR filter)", 0, 0},
    {"Multi-stage resampling (IIR Allpass filter)", 0, 0},
}};

// The quality above which the Lagrange and B-spline types use 6 points instead of 4.
constexpr int32_t kFourPointQuality = 16;

// Negative and too large types both give null, which callers must test before reading a limit or a
// name.
const ResamplerType* TypeRow(int32_t type) {
  return type >= 0 && type < static_cast<int32_t>(kTypes.size()) ? &kTypes[type] : nullptr;
}

// Input samples a kernel needs after an output's position before it can compute it.
int SamplesAfter(Kernel kernel) {
  // Each value must equal the After argument that Process gives Run for the same kernel. Were it
  // smaller, Prepare would announce outputs whose later samples have not arrived, and SampleAt
  // would put silence in their place.
  switch (kernel) {
    case Kernel::PassThrough:
    case Kernel::DropSample:
      return 0;
    case Kernel::Linear:
      return 1;
    case Kernel::Lagrange4:
    case Kernel::BSpline4:
      return 2;
    case Kernel::Lagrange6:
    case Kernel::BSpline6:
      return 3;
  }
  return 0;
}

// The window functions, y pointing at the oldest of their samples and t the fraction past y0. The
// coefficients are rounded to single precision and the polynomial is evaluated in double. Constant divisors
// are multiplications by their reciprocals, which the float coefficients cannot tell apart.
float DropSample(const float* y, double) { return y[0]; }

// Widening y[1] first makes the subtraction run in double, so the difference is not rounded to
// float before it is scaled.
float Linear(const float* y, double t) { return static_cast<float>(y[0] + (double{y[1]} - y[0]) * t); }

// The position lies between y[1] and y[2]. At t = 0 the result is y0 itself. For samples 0, 1, 2,
// 3 the coefficients are c1 = 1, c2 = 0 and c3 = 0, so t = 0.25 gives 1.25.
float Lagrange4(const float* y, double t) {
  const double ym1 = y[0], y0 = y[1], y1 = y[2], y2 = y[3];
  const float c1 = static_cast<float>(y1 - ym1 * (1.0 / 3) - y0 * (1.0 / 2) - y2 * (1.0 / 6));
  const float c2 = static_cast<float>((ym1 + y1) * (1.0 / 2) - y0);
  const float c3 = static_cast<float>((y2 - ym1) * (1.0 / 6) + (y0 - y1) * (1.0 / 2));
  return static_cast<float>(((c3 * t + c2) * t + c1) * t + y0);
}

// Unlike the Lagrange form this curve smooths and need not pass through the samples: with 0, 1, 0,
// 0 and t = 0 it returns c0 = 2/3, not 1.
float BSpline4(const float* y, double t) {
  const double ym1 = y[0], y0 = y[1], y1 = y[2], y2 = y[3];
  const double s = ym1 + y1;
  const float c0 = static_cast<float>(s * (1.0 / 6) + 2.0 / 3.0 * y0);
  const float c1 = static_cast<float>((y1 - ym1) * (1.0 / 2));
  const float c2 = static_cast<float>(s * (1.0 / 2) - y0);
  const float c3 = static_cast<float>((y0 - y1) * (1.0 / 2) + (y2 - ym1) * (1.0 / 6));
  return static_cast<float>(((c3 * t + c2) * t + c1) * t + c0);
}

float Lagrange6(const float* y, double t) {
  const double ym2 = y[0], ym1 = y[1], y0 = y[2], y1 = y[3], y2 = y[4], y3 = y[5];
  const double s = ym1 + y1;
  // The outermost pair before y3 enters c2 and c4 with the same weight but opposite signs, so its
  // share is computed once.
  const double q = (ym2 + y2) * (1.0 / 24);
  const float c1 = static_cast<float>(ym2 * (1.0 / 20) - ym1 * (1.0 / 2) - y0 * (1.0 / 3) + y1 -
                                      y2 * (1.0 / 4) + y3 * (1.0 / 30));
  const float c2 = static_cast<float>(2.0 / 3.0 * s - 5.0 / 4.0 * y0 - q);
  const float c3 =
      static_cast<float>(5.0 / 12.0 * y0 - 7.0 / 12.0 * y1 + 7.0 / 24.0 * y2 - (ym2 + ym1 + y3) * (1.0 / 24));
  const float c4 = static_cast<float>(y0 * (1.0 / 4) - s * (1.0 / 6) + q);
  const float c5 =
      static_cast<float>((y3 - ym2) * (1.0 / 120) + (ym1 - y2) * (1.0 / 24) + (y1 - y0) * (1.0 / 12));
  return static_cast<float>(((((c5 * t + c4) * t + c3) * t + c2) * t + c1) * t + y0);
}

float BSpline6(const float* y, double t) {
  const double ym2 = y[0], ym1 = y[1], y0 = y[2], y1 = y[3], y2 = y[4], y3 = y[5];
  // Samples that mirror each other around y0 share a weight, up to sign, in c0 to c4, hence the
  // sums and differences. For six samples of 1, c0 is 1 and the other coefficients are 0, so a
  // constant level is kept.
  const double s1 = ym1 + y1, s2 = ym2 + y2, d1 = y1 - ym1, d2 = y2 - ym2;
  const float c0 = static_cast<float>(s2 * (1.0 / 120) + 13.0 / 60.0 * s1 + 11.0 / 20.0 * y0);
  const float c1 = static_cast<float>(d2 * (1.0 / 24) + 5.0 / 12.0 * d1);
  const float c2 = static_cast<float>(s2 * (1.0 / 12) + s1 * (1.0 / 6) - y0 * (1.0 / 2));
  const float c3 = static_cast<float>(d2 * (1.0 / 12) - d1 * (1.0 / 6));
  const float c4 = static_cast<float>(s2 * (1.0 / 24) - s1 * (1.0 / 6) + y0 * (1.0 / 4));
  const float c5 =
      static_cast<float>((y3 - ym2) * (1.0 / 120) + (ym1 - y2) * (1.0 / 24) + (y1 - y0) * (1.0 / 12));
  return static_cast<float>(((((c5 * t + c4) * t + c3) * t + c2) * t + c1) * t + c0);
}

}  // namespace

AUDIO_RESAMPLER::AUDIO_RESAMPLER(const RESAMPLER_REQUEST& request, Kernel kernel_kind)
    : source_rate(request.source_rate),
      destination_rate(request.destination_rate),
      ratio(double{SampleRateToFloat(request.destination_rate)} /
            double{SampleRateToFloat(request.source_rate)}),
      type(request.type),
      quality(request.quality),
      mode(request.mode),
      kernel(kernel_kind) {
  // Dividing by the common factor keeps positions exact in integers: 44100 to 48000 has the factor
  // 300, giving step_ 147 and span_ 160. Two zero rates have the factor 0, and the defaults of 1
  // then stay to avoid dividing by zero.
  const uint64_t common = std::gcd(uint64_t{source_rate}, uint64_t{destination_rate});
  if (common != 0) {
    step_ = source_rate / common;
    span_ = destination_rate / common;
  }
}

uint32_t AUDIO_RESAMPLER::Prepare(const RESAMPLER_BLOCK& block) {
  // A new object already starts in this state; the flag lets one object be used for a further
  // stream.
  if (block.flags & kResampleFirst) {
    inputs_before_ = 0;
    outputs_done_ = 0;
    next_index_ = 0;
    next_fraction_ = 0;
    history_.fill(0.0f);
  } else {
    // count_ still holds the previous block's length here, so this must come before count_ is set
    // anew.
    inputs_before_ += count_;
  }
  input_ = block.input;
  if (mode == kResampleBufferMode && input_) input_ += inputs_before_;
  // A null input counts as an empty block, so a stream can be ended by a block that carries only
  // kResampleLast.
  count_ = input_ ? block.count : 0;
  last_ = (block.flags & kResampleLast) != 0;

  // The samples before this block are kept for Process; those the next block will need are kept now, so
  // that a block that yields nothing is still taken in.
  before_ = history_;
  // Shifts out the oldest samples and appends the newest. With two new samples x and y, a b c d e
  // becomes c d e x y; with five or more, the whole history is replaced.
  const uint32_t fresh = std::min<uint32_t>(count_, kHistory);
  std::copy(history_.begin() + fresh, history_.end(), history_.begin());
  std::copy(input_ + (count_ - fresh), input_ + count_, history_.end() - fresh);

  if (kernel == Kernel::PassThrough) {
    outputs_left_ = count_;
    return outputs_left_;
  }
  // Outputs whose neighbourhood lies within the samples known so far; on the last block every output whose
  // position lies within the stream.
  const uint64_t total = inputs_before_ + count_;
  // On the last block nothing more will come, so the kernel stops waiting and SampleAt supplies
  // zeros past the end.
  const uint64_t after = last_ ? 0 : static_cast<uint64_t>(SamplesAfter(kernel));
  const uint64_t complete = total > after ? total - after : 0;
  // Counts the outputs k with k x step_ / span_ below complete, which is a division rounded up.
  // With 147/160, a linear kernel and a first block of 100 samples, complete is 99 and (99 x 160 +
  // 146) / 147 gives 108: output 107 lies at 98.3, output 108 at 99.2.
  const uint64_t available = (complete * span_ + step_ - 1) / step_;
  const uint64_t pending = available > outputs_done_ ? available - outputs_done_ : 0;
  outputs_left_ = static_cast<uint32_t>(std::min<uint64_t>(pending, std::numeric_limits<uint32_t>::max()));
  return outputs_left_;
}

// The index counts from the start of the stream. Offset -1 is the newest kept sample, before_[4],
// and -5 the oldest, before_[0]. Zeros filled in at the stream's start serve as the silence before
// it.
float AUDIO_RESAMPLER::SampleAt(int64_t index) const {
  const int64_t offset = index - static_cast<int64_t>(inputs_before_);
  if (offset >= 0) return offset < int64_t{count_} ? input_[offset] : 0.0f;  // past the stream's end: silence
  return offset >= -kHistory ? before_[kHistory + offset] : 0.0f;
}

// Before and After are the samples the window reads on either side of the one at the position.
// Their sum may not exceed kHistory: a held-back output can reach that far behind the next block.
template <int Before, int After, typename Window>
void AUDIO_RESAMPLER::Run(float* output, Window window) {
  constexpr int kPoints = Before + 1 + After;
  // Splitting the step avoids a division per output. For 160/147 each output moves on by 1 sample
  // and 13/147; both fractions are below span_, so one carry is enough. Integer state also keeps
  // rounding errors from adding up over a long stream.
  const uint64_t whole_step = step_ / span_;
  const uint64_t fraction_step = step_ % span_;
  const double per_span = 1.0 / static_cast<double>(span_);
  for (; outputs_left_ > 0; --outputs_left_, ++outputs_done_) {
    const auto position = static_cast<int64_t>(next_index_);
    const double t = static_cast<double>(next_fraction_) * per_span;
    next_index_ += whole_step;
    next_fraction_ += fraction_step;
    if (next_fraction_ >= span_) {
      next_fraction_ -= span_;
      ++next_index_;
    }
    const int64_t first = position - Before - static_cast<int64_t>(inputs_before_);
    // When the whole neighbourhood lies in this block, the window reads the input directly.
    // Otherwise it is gathered sample by sample: the first 4-point output of a stream starts at -1
    // and takes this path.
    if (first >= 0 && first + kPoints <= int64_t{count_}) {
      *output++ = window(input_ + first, t);
    } else {
      float y[kPoints];
      for (int k = 0; k < kPoints; ++k) y[k] = SampleAt(position - Before + k);
      *output++ = window(y, t);
    }
  }
}

void AUDIO_RESAMPLER::Process(float* output) {
  switch (kernel) {
    case Kernel::PassThrough:
      // Equal rates need no position, so next_index_ stays untouched. Clearing outputs_left_ makes
      // a repeated call write nothing, as Run's countdown does for the other kernels.
      std::copy(input_, input_ + outputs_left_, output);
      outputs_done_ += outputs_left_;
      outputs_left_ = 0;
      break;
    case Kernel::DropSample:
      Run<0, 0>(output, DropSample);
      break;
    case Kernel::Linear:
      Run<0, 1>(output, Linear);
      break;
    case Kernel::Lagrange4:
      Run<1, 2>(output, Lagrange4);
      break;
    case Kernel::BSpline4:
      Run<1, 2>(output, BSpline4);
      break;
    case Kernel::Lagrange6:
      Run<2, 3>(output, Lagrange6);
      break;
    case Kernel::BSpline6:
      Run<2, 3>(output, BSpline6);
      break;
  }
}

std::string_view TZN_ACU::GetResamplerTypeName(int32_t type) {
  const ResamplerType* row = TypeRow(type);
  return row ? row->name : "unknown resampler type";
}

// Packs the minimum into the upper 16 bits and the maximum into the lower: 16 to 96 gives
// 0x00100060. An unknown type gives 0, and so do types 17 to 20, whose limits are both 0.
uint32_t TZN_ACU::GetResamplerParamRange(int32_t type) {
  const ResamplerType* row = TypeRow(type);
  if (!row) return 0;
  return (static_cast<uint32_t>(row->minimum) << 16) + static_cast<uint32_t>(row->maximum);
}

std::unique_ptr<AUDIO_RESAMPLER> TZN_ACU::GetAudioResampler(RESAMPLER_REQUEST& request) {
  return kd::GuardedStep(
      "ACU GET AUDIO RESAMPLER",
      [&]() -> std::unique_ptr<AUDIO_RESAMPLER> {
        const ResamplerType* row = TypeRow(request.type);
        // The clamped quality is written back, so the caller sees what was used. For type 2, 50
        // becomes 32 and selects 6 points, while 5 becomes 16 and selects 4. An unknown type gets
        // 0.
        request.quality = std::clamp(request.quality, row ? row->minimum : 0, row ? row->maximum : 0);
        // An unlisted rate has no ratio.
        if (!ValidateUnsignedSampleRate(request.source_rate) ||
            !ValidateUnsignedSampleRate(request.destination_rate)) {
          return nullptr;
        }
        Kernel kernel;
        const bool four_point = request.quality <= kFourPointQuality;
        // Tested before the type, so equal rates give a pass-through even for a type that has no
        // kernel here.
        if (request.source_rate == request.destination_rate) {
          kernel = Kernel::PassThrough;
        } else if (request.type == 0) {
          kernel = Kernel::DropSample;
        } else if (request.type == 1) {
          kernel = Kernel::Linear;
        } else if (request.type == 2) {
          kernel = four_point ? Kernel::Lagrange4 : Kernel::Lagrange6;
        } else if (request.type == 3) {
          kernel = four_point ? Kernel::BSpline4 : Kernel::BSpline6;
        } else {
          return nullptr;
        }
        return std::make_unique<AUDIO_RESAMPLER>(request, kernel);
      },
      LOG_DSP);
}

// Type, quality and mode are overwritten from the configuration, so only the two rates count as
// the caller's input.
std::unique_ptr<AUDIO_RESAMPLER> TZN_ACU::ConfiguredResampler(RESAMPLER_REQUEST& request,
                                                              ResamplerUse use) const {
  using namespace kd::config;
  struct Settings {
    Key<Kind::UInt> method;
    Key<Kind::UInt> quality;
    int32_t mode;
  };
  // The sample manager streams from its own buffers in real time; everything else brings blocks.
  static constexpr Settings kSettings[] = {
      {ACU_iRealtimeResamplingMethod, ACU_iRealtimeResamplingQuality, kResampleBufferMode},
      {ACU_oRealtimeResamplingMethod, ACU_oRealtimeResamplingQuality, kResampleBlockMode},
      {ACU_iOnetimeResamplingMethod, ACU_iOnetimeResamplingQuality, kResampleBlockMode},
      {ACU_oOnetimeResamplingMethod, ACU_oOnetimeResamplingQuality, kResampleBlockMode},
  };
  // The value of use is the row number, so the rows must stay in the order of the enumerators.
  const Settings& settings = kSettings[static_cast<int>(use)];
  request.type = static_cast<int32_t>(config_.Get(settings.method));
  request.quality = static_cast<int32_t>(config_.Get(settings.quality));
  request.mode = settings.mode;
  return GetAudioResampler(request);
}

std::unique_ptr<AUDIO_RESAMPLER> TZN_ACU::GetInputRealtimeResampler(RESAMPLER_REQUEST& request) const {
  return ConfiguredResampler(request, ResamplerUse::InputRealtime);
}
std::unique_ptr<AUDIO_RESAMPLER> TZN_ACU::GetOutputRealtimeResampler(RESAMPLER_REQUEST& request) const {
  return ConfiguredResampler(request, ResamplerUse::OutputRealtime);
}
std::unique_ptr<AUDIO_RESAMPLER> TZN_ACU::GetInputOnetimeResampler(RESAMPLER_REQUEST& request) const {
  return ConfiguredResampler(request, ResamplerUse::InputOnetime);
}
std::unique_ptr<AUDIO_RESAMPLER> TZN_ACU::GetOutputOnetimeResampler(RESAMPLER_REQUEST& request) const {
  return ConfiguredResampler(request, ResamplerUse::OutputOnetime);
}

// Taking the pointer by value is what frees the resampler: the parameter is destroyed with the
// call, and a null pointer does nothing.
void TZN_ACU::ReleaseResampler(std::unique_ptr<AUDIO_RESAMPLER>) {}
