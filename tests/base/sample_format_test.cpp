/*
 * Checks which sample rates and sample formats are accepted and how they are converted to and from
 * numbers and text. Rates outside the supported twelve become 0 in each conversion, and unknown
 * format names or bit depths become INVALID, so callers can test for one value. The format table
 * fixes name, container size, resolution and byte count per code; the later tests cover the way
 * back from names and bit depths.
 */
#include "base/sample_format.h"

#include <gmock/gmock.h>

#include <limits>

namespace {

TEST(SampleRate, OnlyTheTwelveRatesValidate) {
  const uint32_t supported[] = {11025, 22050, 24000, 32000, 33075,  44100,
                                48000, 66150, 88200, 96000, 176400, 192000};
  for (uint32_t rate : supported) {
    EXPECT_EQ(ValidateUnsignedSampleRate(rate), rate);
    EXPECT_EQ(ValidateSampleRate(static_cast<int32_t>(rate)), rate);
    EXPECT_EQ(SampleRateFromFloat(static_cast<float>(rate)), rate);
    EXPECT_EQ(SampleRateToFloat(rate), static_cast<float>(rate));
    EXPECT_EQ(SampleRateToReal(rate), static_cast<float>(rate));
  }
  // Besides zero and negative rates, the list holds both neighbours of 44100 and plausible rates
  // that are not supported, so nothing is moved to the nearest entry.
  for (int32_t rate : {0, -1, -44100, 44101, 44099, 8000, 384000, std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(ValidateSampleRate(rate), 0u) << rate;
  }
  // A negative rate read as unsigned must not wrap onto a supported one.
  EXPECT_EQ(ValidateUnsignedSampleRate(0xFFFFFFFFu), 0u);
  EXPECT_EQ(SampleRateToFloat(12345), 0.0f);
}

TEST(SampleRate, FloatMatchIsExact) {
  EXPECT_EQ(SampleRateFromFloat(48000.0f), 48000u);
  EXPECT_EQ(SampleRateFromFloat(48000.5f), 0u);
  // Floats near 48000 are 1/256 apart, so this is the closest one below it. Even that must not be
  // rounded up to a match.
  EXPECT_EQ(SampleRateFromFloat(47999.996f), 0u);
  EXPECT_EQ(SampleRateFromFloat(-44100.0f), 0u);
  // NaN and infinity have no integer value, so they must be refused and not simply converted.
  EXPECT_EQ(SampleRateFromFloat(std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(SampleRateFromFloat(std::numeric_limits<float>::infinity()), 0u);
}

TEST(SampleRate, Text) {
  EXPECT_EQ(SampleRateToString(96000), "96000 Hz");
  // An unsupported rate is written as 0, not as the number passed in.
  EXPECT_EQ(SampleRateToString(12345), "0 Hz");
  EXPECT_EQ(UIntToStr(0), "0");
  EXPECT_EQ(UIntToStr(44100), "44100");
  EXPECT_EQ(UIntToStr(0xFFFFFFFFu), "4294967295");
}

// One row per code. The resolution may be smaller than the container: FLOAT32 fills 32 bits but
// counts as 25. The byte count is the container divided by 8, as in 24 / 8 = 3 for INT24PACK.
struct FormatCase {
  uint32_t code;
  const char* written;
  uint32_t container, resolution, bytes;
};

TEST(SampleFormat, TableOfEveryCode) {
  // Codes 5 and 11 share the name FLOAT32, so a name does not always lead back to its code. 12 and
  // 0xDEADFACE have no format and must answer like code 0, with zero sizes.
  const FormatCase cases[] = {
      {0, "INVALID", 0, 0, 0},     {1, "UINT8", 8, 8, 1},
      {2, "INT16", 16, 16, 2},     {3, "INT24PACK", 24, 24, 3},
      {4, "INT32", 32, 32, 4},     {5, "FLOAT32", 32, 25, 4},
      {6, "INT64", 64, 64, 8},     {7, "FLOAT64", 64, 58, 8},
      {8, "INT8", 8, 8, 1},        {9, "INT24MSB", 32, 32, 4},
      {10, "INT24LSB", 32, 32, 4}, {11, "FLOAT32", 32, 25, 4},
      {12, "INVALID", 0, 0, 0},    {0xDEADFACE, "INVALID", 0, 0, 0},
  };
  for (const FormatCase& c : cases) {
    // The cast from a plain number lets the table include codes that name no format.
    const auto format = static_cast<SAMPLE_FORMAT>(c.code);
    EXPECT_EQ(SampleFormatToStr(format), c.written) << c.code;
    EXPECT_EQ(SampleFormatContainerBits(format), c.container) << c.code;
    EXPECT_EQ(SampleFormatResolutionBits(format), c.resolution) << c.code;
    EXPECT_EQ(SampleFormatBytes(format), c.bytes) << c.code;
  }
  // Noise floors: 192 dB for the 24-in-32 formats, 144 dB for packed 24 bits.
  EXPECT_EQ(6 * SampleFormatResolutionBits(SAMPLE_FORMAT::INT24MSB), 192u);
  EXPECT_EQ(6 * SampleFormatResolutionBits(SAMPLE_FORMAT::INT24PACK), 144u);
}

TEST(SampleFormat, NamesReadExactly) {
  const std::pair<const char*, SAMPLE_FORMAT> names[] = {
      {"UINT8", SAMPLE_FORMAT::UINT8},       {"INT8", SAMPLE_FORMAT::INT8},
      {"INT16", SAMPLE_FORMAT::INT16},       {"INT24PACK", SAMPLE_FORMAT::INT24PACK},
      {"INT24MSB", SAMPLE_FORMAT::INT24MSB}, {"INT24LSB", SAMPLE_FORMAT::INT24LSB},
      {"INT32", SAMPLE_FORMAT::INT32},       {"FLOAT32", SAMPLE_FORMAT::FLOAT32},
      {"INT64", SAMPLE_FORMAT::INT64},       {"FLOAT64", SAMPLE_FORMAT::FLOAT64},
      {"REAL", SAMPLE_FORMAT::REAL},
  };
  for (const auto& [name, format] : names) EXPECT_EQ(StrToSampleFormat(name), format) << name;
  // Names must match in full: lower case, a space at either end, and shortened or lengthened names
  // are refused.
  for (const char* text : {"int16", "INVALID", "", "INT16 ", " INT16", "FLOAT", "REAL32"}) {
    EXPECT_EQ(StrToSampleFormat(text), SAMPLE_FORMAT::INVALID) << '"' << text << '"';
  }
  // REAL written and read back becomes FLOAT32, of the same width.
  EXPECT_EQ(StrToSampleFormat(SampleFormatToStr(SAMPLE_FORMAT::REAL)), SAMPLE_FORMAT::FLOAT32);
}

TEST(SampleFormat, BitDepths) {
  // A bit count alone is ambiguous, and these lines fix the choice: 8 means unsigned, 24 means
  // packed into three bytes, and 32 and 64 mean integers, not floats.
  EXPECT_EQ(BitDepthToSampleFormat(8), SAMPLE_FORMAT::UINT8);
  EXPECT_EQ(BitDepthToSampleFormat(16), SAMPLE_FORMAT::INT16);
  EXPECT_EQ(BitDepthToSampleFormat(24), SAMPLE_FORMAT::INT24PACK);
  EXPECT_EQ(BitDepthToSampleFormat(32), SAMPLE_FORMAT::INT32);
  EXPECT_EQ(BitDepthToSampleFormat(64), SAMPLE_FORMAT::INT64);
  // Depths between the supported ones are refused and not rounded up: 20 does not become 24.
  for (uint32_t bits : {0u, 1u, 12u, 20u, 48u, 128u}) {
    EXPECT_EQ(BitDepthToSampleFormat(bits), SAMPLE_FORMAT::INVALID) << bits;
  }
}

}  // namespace
