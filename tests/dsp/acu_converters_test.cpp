// The sample converters against their definitions: scales, truncation, wrapping, clamping, dither, strides,
// storage bytes, and the choice of converter. Expected codes are computed here in long double.
#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/config.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"
#include "dsp/blocks/generators.h"

namespace {

using testing::ElementsAre;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The selectors take plain integer codes, so that values outside the enumeration can be passed
// too.
constexpr int32_t Code(SAMPLE_FORMAT format) { return static_cast<int32_t>(format); }

// What a test needs to predict the stored bytes of a format without asking the converter: a sample
// is multiplied by a scale, truncated, cut to the stored bits and shifted into its word.
struct Format {
  SAMPLE_FORMAT code;
  int bytes;
  // Wider than the scale suggests for INT24LSB, whose 24-bit value is sign-extended over the whole
  // 32-bit word.
  int bits;           // of the integer that is stored
  int shift;          // of that integer within the stored word
  long double scale;  // plain
  // One step below the plain scale, which leaves room for the noise: a full-scale 8-bit sample
  // gives 126, and noise of less than one step cannot carry it past 127.
  long double dither_scale;
  bool offset;  // unsigned, 128 = zero
};
const Format kFormats[] = {
    {SAMPLE_FORMAT::UINT8, 1, 8, 0, 127, 126, true},
    {SAMPLE_FORMAT::INT8, 1, 8, 0, 127, 126, false},
    {SAMPLE_FORMAT::INT16, 2, 16, 0, 32767, 32766, false},
    {SAMPLE_FORMAT::INT24PACK, 3, 24, 0, 8388607, 8388606, false},
    {SAMPLE_FORMAT::INT24MSB, 4, 24, 8, 8388607, 8388606, false},
    {SAMPLE_FORMAT::INT24LSB, 4, 32, 0, 8388607, 8388606, false},
    {SAMPLE_FORMAT::INT32, 4, 32, 0, 2147483647, 2147483646, false},
};

// The stored bytes of an integer code (its low bits), little endian.
std::vector<uint8_t> Stored(const Format& f, int64_t code) {
  // The conversion to unsigned keeps the two's complement bits of negative codes. For UINT8, -127
  // becomes 1 and 0 becomes 128.
  uint64_t word = static_cast<uint64_t>(code + (f.offset ? 128 : 0));
  // Cutting to the low bits is what makes unclipped overflow wrap instead of saturating.
  word &= f.bits == 64 ? ~0ull : (1ull << f.bits) - 1;
  if (f.code == SAMPLE_FORMAT::INT24LSB)
    word = static_cast<uint64_t>(static_cast<int64_t>(code) & 0xFFFFFFFF);
  // Shifting after the cut leaves the low byte of an INT24MSB word zero.
  word <<= f.shift;
  std::vector<uint8_t> bytes(f.bytes);
  for (int b = 0; b < f.bytes; ++b) bytes[b] = static_cast<uint8_t>(word >> (8 * b));
  return bytes;
}

// What an integer conversion of a product answers: the truncated value, or, for NaN and values beyond 64
// bits, the processor's "indefinite" code, whose low bits are zero.
int64_t Truncated(long double product) {
  // The comparison is negated so that NaN, for which every ordered comparison is false, takes this
  // branch as well. The test must precede the cast, which is undefined for values that do not fit.
  if (!(std::abs(product) < 9223372036854775808.0L)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(product));
}

// NaN needs its own test, since both comparisons would be false and let it through. It ends at the
// lower limit, so clipped INT16 stores -32767 for it.
long double Clamped(long double x) { return std::isnan(x) || x < -1 ? -1 : (x > 1 ? 1 : x); }

// Runs a converter over adjacent samples. The output is filled with 0xAA beforehand, so that bytes
// left unwritten are likely to differ from the expected code.
std::vector<uint8_t> Convert(SampleConverter converter, const std::vector<float>& in, int bytes,
                             DITHER_STATE* dither = nullptr) {
  std::vector<uint8_t> out(in.size() * bytes, 0xAA);
  converter(static_cast<uint32_t>(in.size()), in.data(), 1, out.data(), 1, dither);
  return out;
}

std::vector<uint8_t> Sample(const std::vector<uint8_t>& block, int bytes, size_t n) {
  return {block.begin() + n * bytes, block.begin() + (n + 1) * bytes};
}

// Includes both zeros, values just inside and outside full scale, a denormal, infinities and NaN.
// The large ones fall on both sides of the 64-bit limit: 1e10 times the 24-bit scale still fits
// and wraps, while times the 32-bit scale it is about 2.1e19 and gives the indefinite code.
const std::vector<float> kSamples = {0.0f,   -0.0f, 0.5f,  -0.5f,  1.0f,      -1.0f,     0.999999f, 1.5f,
                                     -1.5f,  2.0f,  -3.0f, 1e-40f, -1e-30f,   1e10f,     -1e10f,    1e30f,
                                     -1e30f, kInf,  -kInf, kNaN,   0.123456f, -0.987654f};

// Each converter runs once over the whole block, then every sample is compared byte for byte with
// the code worked out from the definition.
TEST(AcuConverters, OutputVariantsOfEveryFormat) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(SampleFormatToStr(f.code));
    const auto plain = Convert(TZN_ACU::SelectOutputConverter(Code(f.code)), kSamples, f.bytes);
    const auto clipping = Convert(TZN_ACU::SelectClippingOutputConverter(Code(f.code)), kSamples, f.bytes);
    DITHER_STATE state{0, 12345, 678};
    DITHER_STATE shadow = state;  // gives the noise values the converter must draw, one a sample
    const auto dithering =
        Convert(TZN_ACU::SelectDitheringOutputConverter(Code(f.code)), kSamples, f.bytes, &state);
    for (size_t n = 0; n < kSamples.size(); ++n) {
      const long double x = kSamples[n];
      SCOPED_TRACE(testing::Message() << "sample " << kSamples[n]);
      // A float's 24-bit significand times a 31-bit scale may need 55 bits, more than a double
      // holds. An 80-bit long double keeps the product exact, so truncation next to a whole number
      // does not go astray.
      EXPECT_EQ(Sample(plain, f.bytes, n), Stored(f, Truncated(x * f.scale)));
      EXPECT_EQ(Sample(clipping, f.bytes, n), Stored(f, Truncated(Clamped(x) * f.scale)));
      // Drawn for every sample, NaN and clipped ones included, because a converter that skipped a
      // draw would shift the noise of all the samples after it.
      const long double d = DitherNoiseSample(&shadow);
      EXPECT_EQ(Sample(dithering, f.bytes, n), Stored(f, Truncated(Clamped(x) * f.dither_scale + d)));
    }
    // Equal end states show that the converter drew exactly one noise value a sample and wrote its
    // progress back to the caller's state.
    EXPECT_EQ(state.previous_sum, shadow.previous_sum);
    EXPECT_EQ(state.generator_a, shadow.generator_a);
    EXPECT_EQ(state.generator_b, shadow.generator_b);
  }
}

// Literal codes, so that a mistake in the helpers above cannot hide the same mistake in the
// converters.
TEST(AcuConverters, PublishedCodes) {
  auto out = [](SAMPLE_FORMAT format, float x, bool clip = false) {
    const int bytes = static_cast<int>(SampleFormatBytes(format));
    const SampleConverter converter = clip ? TZN_ACU::SelectClippingOutputConverter(Code(format))
                                           : TZN_ACU::SelectOutputConverter(Code(format));
    return Convert(converter, {x}, bytes);
  };
  // Joins the two little-endian bytes and narrows them to a signed value.
  auto int16 = [&](float x, bool clip = false) {
    const auto bytes = out(SAMPLE_FORMAT::INT16, x, clip);
    return static_cast<int16_t>(bytes[0] | bytes[1] << 8);
  };
  EXPECT_EQ(int16(1.0f), 32767);
  EXPECT_EQ(int16(-1.0f), -32767);
  // 1.5 * 32767 = 49150.5 truncates to 49150, and 49150 - 65536 = -16386.
  EXPECT_EQ(int16(1.5f), -16386);  // wraps round
  EXPECT_EQ(int16(1.5f, true), 32767);
  EXPECT_EQ(int16(kNaN, true), -32767);
  EXPECT_THAT(out(SAMPLE_FORMAT::UINT8, 0.0f), ElementsAre(128));
  EXPECT_THAT(out(SAMPLE_FORMAT::UINT8, -1.0f), ElementsAre(1));
  // 0.5 * 8388607 = 4194303.5 truncates to 4194303, which is 0x3FFFFF, stored low byte first.
  EXPECT_THAT(out(SAMPLE_FORMAT::INT24PACK, 0.5f), ElementsAre(0xFF, 0xFF, 0x3F));
  // -8388607 is 0x800001 in 24 bits. Here it sits in the upper three bytes over a zero byte; in
  // the LSB form below it starts at the lowest byte and the sign fills the top one.
  EXPECT_THAT(out(SAMPLE_FORMAT::INT24MSB, -1.0f), ElementsAre(0x00, 0x01, 0x00, 0x80));
  EXPECT_THAT(out(SAMPLE_FORMAT::INT24LSB, -1.0f), ElementsAre(0x01, 0x00, 0x80, 0xFF));
  EXPECT_THAT(out(SAMPLE_FORMAT::INT32, 1.0f), ElementsAre(0xFF, 0xFF, 0xFF, 0x7F));
}

// The 8-bit and 16-bit formats are checked over every code they have, the wider ones at their
// limits and at a few values of both signs.
TEST(AcuConverters, InputOfEveryCode) {
  auto in = [](SAMPLE_FORMAT format, std::vector<uint8_t> bytes, uint32_t count) {
    std::vector<float> out(count);
    TZN_ACU::SelectInputConverter(Code(format))(count, bytes.data(), 1, out.data(), 1, nullptr);
    return out;
  };
  std::vector<uint8_t> all8(256), all16(2 * 65536);
  for (int c = 0; c < 256; ++c) all8[c] = static_cast<uint8_t>(c);
  // Lays out all 65536 codes in ascending unsigned order, low byte first, so that element c of the
  // result belongs to code c.
  for (int c = 0; c < 65536; ++c) {
    all16[2 * c] = static_cast<uint8_t>(c);
    all16[2 * c + 1] = static_cast<uint8_t>(c >> 8);
  }
  const auto uint8 = in(SAMPLE_FORMAT::UINT8, all8, 256);
  const auto int8 = in(SAMPLE_FORMAT::INT8, all8, 256);
  for (int c = 0; c < 256; ++c) {
    // The expected value multiplies by the rounded reciprocal instead of dividing. The two can
    // differ in the last bit and the comparison is exact, so the form of the expression matters.
    EXPECT_EQ(uint8[c], float(c - 128) * (1.0f / 127.0f)) << c;
    EXPECT_EQ(int8[c], float(int8_t(c)) * (1.0f / 127.0f)) << c;
  }
  const auto int16 = in(SAMPLE_FORMAT::INT16, all16, 65536);
  // ASSERT ends the test at the first wrong code, where EXPECT could print tens of thousands of
  // failures.
  for (int c = 0; c < 65536; ++c) ASSERT_EQ(int16[c], float(int16_t(c)) * (1.0f / 32767.0f)) << c;
  EXPECT_EQ(in(SAMPLE_FORMAT::INT16, {0x00, 0x80}, 1)[0], -32768.0f / 32767.0f);  // slightly below -1

  const int32_t codes24[] = {0, 1, -1, 8388607, -8388608, 4194303, -123456};
  for (int32_t c : codes24) {
    const float expected = float(c) * (1.0f / 8388607.0f);
    // The bytes are taken from the unsigned form. The packed format drops the top byte, so the
    // converter has to restore the sign itself: FF FF FF must come back as -1 and not as 16777215.
    const auto w = static_cast<uint32_t>(c);
    EXPECT_EQ(in(SAMPLE_FORMAT::INT24PACK, {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}, 1)[0], expected)
        << c;
    // The low byte of a 24-in-32 word is ignored.
    EXPECT_EQ(in(SAMPLE_FORMAT::INT24MSB, {0x5A, uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)}, 1)[0],
              expected)
        << c;
    EXPECT_EQ(
        in(SAMPLE_FORMAT::INT24LSB, {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}, 1)[0],
        expected)
        << c;
  }
  // A float cannot hold every 32-bit code, so the product is formed in double and rounded to float
  // once, at the end.
  for (int32_t c : {0, 1, -1, 2147483647, std::numeric_limits<int32_t>::min(), 1073741824}) {
    const auto w = static_cast<uint32_t>(c);
    EXPECT_EQ(
        in(SAMPLE_FORMAT::INT32, {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}, 1)[0],
        static_cast<float>(c * (1.0 / 2147483647.0)))
        << c;
  }
  EXPECT_EQ(in(SAMPLE_FORMAT::INT32, {0xFF, 0xFF, 0xFF, 0x7F}, 1)[0], 1.0f);
}

TEST(AcuConverters, RoundTripWithinOneStep) {
  for (const Format& f : kFormats) {
    std::vector<float> ramp;
    for (int n = -1000; n <= 1000; ++n) ramp.push_back(n / 1000.0f);
    const auto stored = Convert(TZN_ACU::SelectClippingOutputConverter(Code(f.code)), ramp, f.bytes);
    std::vector<float> back(ramp.size());
    TZN_ACU::SelectInputConverter(Code(f.code))(uint32_t(ramp.size()), stored.data(), 1, back.data(), 1,
                                                nullptr);
    for (size_t n = 0; n < ramp.size(); ++n) {
      // Truncation loses less than one step, and the small extra term allows for float rounding.
      // For INT16, 0.5 is stored as 16383 and comes back as about 0.499985, half a step low.
      ASSERT_NEAR(back[n], ramp[n], 1.0 / f.scale + 1e-7) << SampleFormatToStr(f.code) << ", " << ramp[n];
    }
  }
}

// The noise stays below one step, so on a zero sample truncation removes it again. The dithered
// block must therefore equal the plain conversion of silence for all 4096 draws.
TEST(AcuConverters, DitheredSilenceStaysSilent) {
  for (const Format& f : kFormats) {
    DITHER_STATE state{0, 1, 2};
    const auto out = Convert(TZN_ACU::SelectDitheringOutputConverter(Code(f.code)),
                             std::vector<float>(4096, 0.0f), f.bytes, &state);
    EXPECT_EQ(out,
              Convert(TZN_ACU::SelectOutputConverter(Code(f.code)), std::vector<float>(4096, 0.0f), f.bytes))
        << SampleFormatToStr(f.code);
  }
  // Without a dither state the dithering converter adds no noise.
  EXPECT_EQ(Convert(TZN_ACU::SelectDitheringOutputConverter(Code(SAMPLE_FORMAT::INT16)), {0.5f}, 2),
            Convert(TZN_ACU::SelectOutputConverter(Code(SAMPLE_FORMAT::INT16)), {0.5f * 32766 / 32767}, 2));
}

TEST(AcuConverters, Float32CopiesAndClamps) {
  const auto f32 = Code(SAMPLE_FORMAT::FLOAT32);
  const std::vector<float> in = {0.25f, 1.5f, -2.0f, kNaN, kInf, -kInf, -1.0f};
  auto run = [&](SampleConverter converter) {
    std::vector<float> out(in.size());
    converter(uint32_t(in.size()), in.data(), 1, out.data(), 1, nullptr);
    return out;
  };
  const auto copied = run(TZN_ACU::SelectCopyConverter(f32, false));
  // Compared as bytes because NaN is unequal to itself, so comparing the float vectors would fail
  // even for a perfect copy.
  EXPECT_EQ(std::memcmp(copied.data(), in.data(), in.size() * 4), 0);
  EXPECT_EQ(run(TZN_ACU::SelectInputConverter(f32)).size(), in.size());
  EXPECT_EQ(std::memcmp(run(TZN_ACU::SelectOutputConverter(f32)).data(), in.data(), in.size() * 4), 0);
  // Infinities go to the limit of their own sign and NaN to -1, as with the integer formats.
  const std::vector<float> clamped = {0.25f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, -1.0f};
  EXPECT_EQ(run(TZN_ACU::SelectClippingOutputConverter(f32)), clamped);
  EXPECT_EQ(run(TZN_ACU::SelectDitheringOutputConverter(f32)), clamped);
  EXPECT_EQ(run(TZN_ACU::SelectCopyConverter(f32, true)), clamped);
}

// Interleaved buffers: only every stride-th sample is read and written.
TEST(AcuConverters, Strides) {
  for (const Format& f : kFormats) {
    const std::vector<float> interleaved = {0.5f, 9.0f, -0.25f, 9.0f, 1.0f, 9.0f};
    // Three samples at a stride of 3 fill nine slots. Writing starts one slot in, so slots 1, 4
    // and 7 are hit and the others must keep the filler.
    std::vector<uint8_t> out(3 * 3 * f.bytes, 0xAA);
    // Strides count samples of the respective side, not bytes, although the output pointer itself
    // is moved in bytes.
    TZN_ACU::SelectClippingOutputConverter(Code(f.code))(3, interleaved.data(), 2, out.data() + f.bytes, 3,
                                                         nullptr);
    for (size_t slot = 0; slot < 9; ++slot) {
      const auto bytes = Sample(out, f.bytes, slot);
      if (slot % 3 == 1) {
        // Slot 4, for instance, belongs to sample 4 / 3 = 1, which is interleaved[2] = -0.25. The
        // 9.0 values between must not be read: clipped, they would appear as full scale.
        EXPECT_EQ(bytes, Stored(f, Truncated(interleaved[(slot / 3) * 2] * f.scale))) << slot;
      } else {
        EXPECT_EQ(bytes, std::vector<uint8_t>(f.bytes, 0xAA))
            << SampleFormatToStr(f.code) << ", slot " << slot;
      }
    }
    // And back, into every other float.
    std::vector<float> back(6, 7.0f);
    TZN_ACU::SelectInputConverter(Code(f.code))(3, out.data() + f.bytes, 3, back.data(), 2, nullptr);
    EXPECT_NEAR(back[0], 0.5f, 1.0 / f.scale) << SampleFormatToStr(f.code);
    EXPECT_EQ(back[1], 7.0f);
    // Full scale is stored without truncation loss, so the tolerance here covers float rounding
    // alone.
    EXPECT_NEAR(back[4], 1.0f, 1e-7);
    // The copy, sample by sample when the strides are not 1.
    std::vector<uint8_t> copy(3 * f.bytes, 0);
    // Gathers slots 1, 4 and 7 into adjacent samples, hence the source slot 3 * n + 1 below.
    TZN_ACU::SelectCopyConverter(Code(f.code), false)(3, out.data() + f.bytes, 3, copy.data(), 1, nullptr);
    for (size_t n = 0; n < 3; ++n) EXPECT_EQ(Sample(copy, f.bytes, n), Sample(out, f.bytes, 3 * n + 1));
  }
}

// Whatever the source holds, every converter reads and writes only its samples; an empty block touches
// nothing. (Under the sanitizers this also shows that no conversion is undefined.)
TEST(AcuConverters, EveryConverterTakesAnyInput) {
  std::vector<float> source = kSamples;
  for (uint32_t bits : {0x7FC00001u, 0xFFFFFFFFu, 0x7F7FFFFFu, 0x00000001u, 0x80000000u, 0xDEADFACEu}) {
    // Going through the bit pattern gives the converters values that are awkward to write as
    // literals.
    source.push_back(std::bit_cast<float>(bits));
  }
  const auto count = static_cast<uint32_t>(source.size());
  // Runs past both ends of the accepted codes, so the selectors are also asked for codes they must
  // refuse.
  for (int32_t format = -1; format <= 12; ++format) {
    const SampleConverter converters[] = {
        TZN_ACU::SelectInputConverter(format),          TZN_ACU::SelectOutputConverter(format),
        TZN_ACU::SelectClippingOutputConverter(format), TZN_ACU::SelectDitheringOutputConverter(format),
        TZN_ACU::SelectCopyConverter(format, false),    TZN_ACU::SelectCopyConverter(format, true)};
    // For any one code the six selectors agree: either all of them return a converter or all
    // return null.
    const bool has_converters = format >= 1 && format <= 11 && format != 6 && format != 7;
    for (SampleConverter converter : converters) {
      EXPECT_EQ(converter != nullptr, has_converters) << format;
      if (!converter) continue;
      std::vector<uint8_t> out(count * 4 + 4, 0xAA);  // 4 bytes a sample is the most any side takes
      DITHER_STATE dither{0, 3, 4};
      // The floats serve as raw bytes when the converter expects an integer source. At most 4
      // bytes a sample are read, so the source is long enough for every format.
      converter(count, source.data(), 1, out.data(), 1, &dither);
      // The first byte past the largest possible output must still hold the filler.
      EXPECT_EQ(out[count * 4], 0xAA) << format;
      // With a count of zero the null pointers must not be dereferenced.
      converter(0, nullptr, 1, nullptr, 1, nullptr);
    }
  }
}

// A request converts between float and one other format, or copies within one. Two different
// integer formats give null, and clipping an integer copy changes nothing, so it gets the plain
// copy.
TEST(AcuConverters, Requests) {
  const auto f32 = Code(SAMPLE_FORMAT::FLOAT32), real = Code(SAMPLE_FORMAT::REAL);
  const auto i16 = Code(SAMPLE_FORMAT::INT16), i32 = Code(SAMPLE_FORMAT::INT32);
  struct Case {
    CONVERTER_REQUEST request;
    SampleConverter expected;
  };
  const Case cases[] = {
      {{f32, i16, 0}, TZN_ACU::SelectOutputConverter(i16)},
      {{f32, i16, kConvertClip}, TZN_ACU::SelectClippingOutputConverter(i16)},
      {{f32, i16, kConvertClip | kConvertDither}, TZN_ACU::SelectDitheringOutputConverter(i16)},
      {{f32, i16, kConvertDither}, TZN_ACU::SelectOutputConverter(i16)},  // dither only with clip
      {{real, i32, kConvertClip}, TZN_ACU::SelectClippingOutputConverter(i32)},
      {{i16, real, 0}, TZN_ACU::SelectInputConverter(i16)},
      {{i16, i16, kConvertClip}, TZN_ACU::SelectCopyConverter(i16, false)},
      {{i16, i32, 0}, nullptr},
      {{real, real, kConvertClip}, TZN_ACU::SelectCopyConverter(f32, true)},
      {{real, f32, 0}, TZN_ACU::SelectCopyConverter(f32, false)},
      {{f32, Code(SAMPLE_FORMAT::INT64), 0}, nullptr},
      {{Code(SAMPLE_FORMAT::FLOAT64), f32, 0}, nullptr},
      {{f32, 99, 0}, nullptr},
  };
  // Taken by value because GetConverter rewrites the request it is given.
  for (Case c : cases) {
    // Kept for the failure message, which should show the formats as they were asked for.
    const CONVERTER_REQUEST asked = c.request;
    EXPECT_EQ(TZN_ACU::GetConverter(c.request), c.expected)
        << asked.source_format << " to " << asked.destination_format << ", flags " << asked.flags;
    // REAL is replaced by a concrete format in the request, even where no converter is found, so
    // callers can go on to use the request as it then stands.
    EXPECT_NE(c.request.source_format, real);
    EXPECT_NE(c.request.destination_format, real);
  }
  // Were the two copies the same function, the cases above could not tell a clamping copy from a
  // plain one.
  EXPECT_NE(TZN_ACU::SelectCopyConverter(f32, true), TZN_ACU::SelectCopyConverter(f32, false));
}

TEST(AcuConverters, EngineChoiceFollowsTheSettings) {
  // The settings are changed after the unit is built and must still take effect, so they are
  // consulted at each call. The object is declared first and therefore outlives the unit that uses
  // it.
  TZN_ConfigObject config;
  TZN_ACU acu(config);
  const auto i24 = Code(SAMPLE_FORMAT::INT24PACK);
  for (auto format : {SAMPLE_FORMAT::INVALID, SAMPLE_FORMAT::INT64, SAMPLE_FORMAT::FLOAT64}) {
    EXPECT_EQ(acu.GetInputConverter(Code(format)), nullptr);
    EXPECT_EQ(acu.GetOutputConverter(Code(format)), nullptr);
  }
  EXPECT_EQ(acu.GetInputConverter(Code(SAMPLE_FORMAT::REAL)),
            TZN_ACU::SelectInputConverter(Code(SAMPLE_FORMAT::FLOAT32)));
  // Clipping and dithering are both on by default. The steps below go through the other three
  // combinations of the two settings.
  EXPECT_EQ(acu.GetOutputConverter(i24), TZN_ACU::SelectDitheringOutputConverter(i24));
  // For float output there is no integer step to dither, so the clamping copy is chosen although
  // dithering is on.
  EXPECT_EQ(acu.GetOutputConverter(Code(SAMPLE_FORMAT::FLOAT32)),
            TZN_ACU::SelectCopyConverter(Code(SAMPLE_FORMAT::FLOAT32), true));
  config.Set(kd::config::ACU_DitherAudioOutput, false);
  EXPECT_EQ(acu.GetOutputConverter(i24), TZN_ACU::SelectClippingOutputConverter(i24));
  config.Set(kd::config::ACU_ClipAudioOutput, false);
  EXPECT_EQ(acu.GetOutputConverter(i24), TZN_ACU::SelectOutputConverter(i24));
  config.Set(kd::config::ACU_DitherAudioOutput, true);
  EXPECT_EQ(acu.GetOutputConverter(i24), TZN_ACU::SelectOutputConverter(i24));  // dither only with clip
}

}  // namespace
