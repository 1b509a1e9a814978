// The sample converters between REAL and the device and file formats: for each integer format an input, a
// plain, a clipping and a dithering converter and a copy, all made from one template and the format's traits.
//
// The plain converters keep the low bits of the truncated product, so a sample beyond full scale wraps round
// instead of being limited: that is what "ACU-ClipAudioOutput" off means. Truncation, not rounding, keeps
// dithered silence at exactly zero. The full scale is one below the power of two, so -1.0 and +1.0 map to
// codes of the same magnitude.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/config.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"
#include "dsp/blocks/generators.h"

namespace {

// Integer conversions of out-of-range values and NaN are undefined in C++: such products become the most
// negative 64-bit value, as the processor's own conversion answers, whose low bits are all zero.
template <typename Real>
int64_t Truncate(Real product) {
  constexpr Real kLimit = Real(9223372036854775808.0);  // 2^63
  return product > -kLimit && product < kLimit ? static_cast<int64_t>(product)
                                               : std::numeric_limits<int64_t>::min();
}

float Clamp(float x) {
  if (!(x >= -1.0f)) return -1.0f;  // NaN too
  return x > 1.0f ? 1.0f : x;
}
double Clamp(double x) {
  if (!(x >= -1.0)) return -1.0;
  return x > 1.0 ? 1.0 : x;
}

uint32_t LoadLe(const uint8_t* p, int bytes) {
  uint32_t word = 0;
  for (int b = 0; b < bytes; ++b) word |= uint32_t{p[b]} << (8 * b);
  return word;
}
void StoreLe(uint8_t* p, uint32_t word, int bytes) {
  for (int b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(word >> (8 * b));
}

// The formats: storage size, the integer a stored sample stands for, how an integer is stored (low bits), and
// the scales. Products are formed in double, or in long double where a float times the scale needs more than
// double's 53 bits.
struct Uint8 {
  static constexpr int kBytes = 1;
  using Product = double;
  static constexpr float kScale = 127.0f;
  static constexpr double kDitherScale = 126.0;
  static int64_t Load(const uint8_t* p) { return int64_t{p[0]} - 128; }
  static void Store(uint8_t* p, int64_t v) { p[0] = static_cast<uint8_t>(static_cast<uint64_t>(v) + 128); }
};
struct Int8 {
  static constexpr int kBytes = 1;
  using Product = double;
  static constexpr float kScale = 127.0f;
  static constexpr double kDitherScale = 126.0;
  static int64_t Load(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
  static void Store(uint8_t* p, int64_t v) { p[0] = static_cast<uint8_t>(v); }
};
struct Int16 {
  static constexpr int kBytes = 2;
  using Product = double;
  static constexpr float kScale = 32767.0f;
  static constexpr double kDitherScale = 32766.0;
  static int64_t Load(const uint8_t* p) { return static_cast<int16_t>(LoadLe(p, 2)); }
  static void Store(uint8_t* p, int64_t v) { StoreLe(p, static_cast<uint32_t>(v), 2); }
};
struct Int24Pack {
  static constexpr int kBytes = 3;
  using Product = double;
  static constexpr float kScale = 8388607.0f;
  static constexpr double kDitherScale = 8388606.0;
  static int64_t Load(const uint8_t* p) { return static_cast<int32_t>(LoadLe(p, 3) << 8) >> 8; }
  static void Store(uint8_t* p, int64_t v) { StoreLe(p, static_cast<uint32_t>(v), 3); }
};
struct Int24Msb {
  static constexpr int kBytes = 4;
  using Product = double;
  static constexpr float kScale = 8388607.0f;
  static constexpr double kDitherScale = 8388606.0;
  static int64_t Load(const uint8_t* p) { return static_cast<int32_t>(LoadLe(p, 4)) >> 8; }
  static void Store(uint8_t* p, int64_t v) { StoreLe(p, static_cast<uint32_t>(v) << 8, 4); }
};
struct Int24Lsb {
  static constexpr int kBytes = 4;
  using Product = double;
  static constexpr float kScale = 8388607.0f;
  static constexpr double kDitherScale = 8388606.0;
  static int64_t Load(const uint8_t* p) { return static_cast<int32_t>(LoadLe(p, 4)); }
  static void Store(uint8_t* p, int64_t v) { StoreLe(p, static_cast<uint32_t>(v), 4); }
};
struct Int32 {
  static constexpr int kBytes = 4;
  using Product = long double;
  static constexpr double kScale = 2147483647.0;
  static constexpr double kDitherScale = 2147483646.0;
  static int64_t Load(const uint8_t* p) { return static_cast<int32_t>(LoadLe(p, 4)); }
  static void Store(uint8_t* p, int64_t v) { StoreLe(p, static_cast<uint32_t>(v), 4); }
};

// 1 / scale, in the scale's own precision, computed before any converter runs.
template <typename F>
const auto kReciprocal = static_cast<decltype(F::kScale)>(1.0) / F::kScale;

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

template <typename F>
void Input(uint32_t count, const void* source, uint32_t source_stride, void* destination,
           uint32_t destination_stride, DITHER_STATE*) {
  const uint8_t* in = Bytes(source);
  auto* out = static_cast<float*>(destination);
  const size_t step = size_t{source_stride} * F::kBytes;
  for (uint32_t n = 0; n < count; ++n, in += step, out += destination_stride) {
    *out = static_cast<float>(static_cast<decltype(F::kScale)>(F::Load(in)) * kReciprocal<F>);
  }
}

enum class Variant { Plain, Clipping };

template <typename F, Variant V>
void Output(uint32_t count, const void* source, uint32_t source_stride, void* destination,
            uint32_t destination_stride, DITHER_STATE*) {
  using Product = typename F::Product;
  const auto* in = static_cast<const float*>(source);
  uint8_t* out = Bytes(destination);
  const size_t step = size_t{destination_stride} * F::kBytes;
  for (uint32_t n = 0; n < count; ++n, in += source_stride, out += step) {
    const float x = V == Variant::Clipping ? Clamp(*in) : *in;
    F::Store(out, Truncate(static_cast<Product>(x) * static_cast<Product>(F::kScale)));
  }
}

template <typename F>
void Dithering(uint32_t count, const void* source, uint32_t source_stride, void* destination,
               uint32_t destination_stride, DITHER_STATE* dither) {
  using Product = typename F::Product;
  const auto* in = static_cast<const float*>(source);
  uint8_t* out = Bytes(destination);
  const size_t step = size_t{destination_stride} * F::kBytes;
  for (uint32_t n = 0; n < count; ++n, in += source_stride, out += step) {
    const double d = dither ? DitherNoiseSample(dither) : 0.0;
    const double x = Clamp(static_cast<double>(*in));
    F::Store(out, Truncate(static_cast<Product>(x) * static_cast<Product>(F::kDitherScale) + d));
  }
}

template <int Bytes_>
void Copy(uint32_t count, const void* source, uint32_t source_stride, void* destination,
          uint32_t destination_stride, DITHER_STATE*) {
  if (count == 0) return;
  if (source_stride == 1 && destination_stride == 1) {
    std::memmove(destination, source, size_t{count} * Bytes_);
    return;
  }
  const uint8_t* in = Bytes(source);
  uint8_t* out = Bytes(destination);
  for (uint32_t n = 0; n < count;
       ++n, in += size_t{source_stride} * Bytes_, out += size_t{destination_stride} * Bytes_) {
    std::memmove(out, in, Bytes_);
  }
}

void ClampingCopy(uint32_t count, const void* source, uint32_t source_stride, void* destination,
                  uint32_t destination_stride, DITHER_STATE*) {
  const auto* in = static_cast<const float*>(source);
  auto* out = static_cast<float*>(destination);
  for (uint32_t n = 0; n < count; ++n, in += source_stride, out += destination_stride) *out = Clamp(*in);
}

struct Converters {
  SampleConverter input = nullptr;
  SampleConverter plain = nullptr;
  SampleConverter clipping = nullptr;
  SampleConverter dithering = nullptr;
  SampleConverter copy = nullptr;
  SampleConverter clamping_copy = nullptr;
};

template <typename F>
constexpr Converters Integer() {
  return {Input<F>,     Output<F, Variant::Plain>, Output<F, Variant::Clipping>,
          Dithering<F>, Copy<F::kBytes>,           Copy<F::kBytes>};
}

// Indexed by format code; INVALID, INT64 and FLOAT64 have none, and REAL is FLOAT32.
constexpr Converters kFloat32 = {Copy<4>, Copy<4>, ClampingCopy, ClampingCopy, Copy<4>, ClampingCopy};
constexpr std::array<Converters, 12> kConverters = {
    Converters{}, Integer<Uint8>(), Integer<Int16>(), Integer<Int24Pack>(), Integer<Int32>(),    kFloat32,
    Converters{}, Converters{},     Integer<Int8>(),  Integer<Int24Msb>(),  Integer<Int24Lsb>(), kFloat32,
};

const Converters& Of(int32_t format) {
  return format >= 0 && format < static_cast<int32_t>(kConverters.size()) ? kConverters[format]
                                                                          : kConverters[0];
}

constexpr auto kFloat32Code = static_cast<int32_t>(SAMPLE_FORMAT::FLOAT32);
constexpr auto kRealCode = static_cast<int32_t>(SAMPLE_FORMAT::REAL);

}  // namespace

SampleConverter TZN_ACU::SelectInputConverter(int32_t format) { return Of(format).input; }
SampleConverter TZN_ACU::SelectOutputConverter(int32_t format) { return Of(format).plain; }
SampleConverter TZN_ACU::SelectClippingOutputConverter(int32_t format) { return Of(format).clipping; }
SampleConverter TZN_ACU::SelectDitheringOutputConverter(int32_t format) { return Of(format).dithering; }
SampleConverter TZN_ACU::SelectCopyConverter(int32_t format, bool clip) {
  return clip ? Of(format).clamping_copy : Of(format).copy;
}

SampleConverter TZN_ACU::GetInputConverter(int32_t format) const {
  return SelectInputConverter(format == kRealCode ? kFloat32Code : format);
}

SampleConverter TZN_ACU::GetOutputConverter(int32_t format) const {
  if (format == kRealCode) format = kFloat32Code;
  if (!config_.Get(kd::config::ACU_ClipAudioOutput)) return SelectOutputConverter(format);
  if (!config_.Get(kd::config::ACU_DitherAudioOutput)) return SelectClippingOutputConverter(format);
  return SelectDitheringOutputConverter(format);
}

SampleConverter TZN_ACU::GetConverter(CONVERTER_REQUEST& request) {
  if (request.source_format == kRealCode) request.source_format = kFloat32Code;
  if (request.destination_format == kRealCode) request.destination_format = kFloat32Code;
  const bool clip = request.flags & kConvertClip;
  const bool dither = clip && (request.flags & kConvertDither);
  if (request.source_format == request.destination_format)
    return SelectCopyConverter(request.source_format, clip);
  if (request.source_format == kFloat32Code) {
    if (dither) return SelectDitheringOutputConverter(request.destination_format);
    return clip ? SelectClippingOutputConverter(request.destination_format)
                : SelectOutputConverter(request.destination_format);
  }
  if (request.destination_format == kFloat32Code) return SelectInputConverter(request.source_format);
  return nullptr;
}
