/*
 * Format questions are answered from one constant table indexed by format code, and rate questions
 * by a linear search through the supported rates. Unknown codes fall back to row 0 and unknown
 * rates to 0, so the conversions built on these lookups need no checks of their own. Nothing here
 * changes shared state.
 */
#include "base/sample_format.h"

#include <charconv>

namespace {

// A row's position is its format code: Row indexes by it and StrToSampleFormat casts it back, so
// rows must keep the order of the enum values.
struct FormatRow {
  std::string_view name;
  uint32_t container_bits;
  uint32_t resolution_bits;
  uint32_t bytes;
};

// Indexed by code. The two 24-in-32 formats count all 32 bits of their word as resolution, and the floats
// their mantissa plus sign: a noise floor of 192 dB, 150 dB and 348 dB.
constexpr std::array<FormatRow, 12> kFormats = {{
    {"INVALID", 0, 0, 0},
    {"UINT8", 8, 8, 1},
    {"INT16", 16, 16, 2},
    {"INT24PACK", 24, 24, 3},
    {"INT32", 32, 32, 4},
    {"FLOAT32", 32, 25, 4},
    {"INT64", 64, 64, 8},
    {"FLOAT64", 64, 58, 8},
    {"INT8", 8, 8, 1},
    {"INT24MSB", 32, 32, 4},
    {"INT24LSB", 32, 32, 4},
    {"REAL", 32, 25, 4},
}};

// The bound check covers stored codes outside the table: code 12 yields the INVALID row, whose
// widths are 0, so test before dividing by them.
const FormatRow& Row(SAMPLE_FORMAT format) {
  const auto code = static_cast<uint32_t>(format);
  return code < kFormats.size() ? kFormats[code] : kFormats[0];
}

}  // namespace

uint32_t ValidateUnsignedSampleRate(uint32_t rate) {
  for (uint32_t supported : kSupportedSampleRates) {
    if (rate == supported) return rate;
  }
  return 0;
}

uint32_t ValidateSampleRate(int32_t rate) {
  return rate > 0 ? ValidateUnsignedSampleRate(static_cast<uint32_t>(rate)) : 0;
}

std::string SampleRateToString(uint32_t rate) { return UIntToStr(ValidateUnsignedSampleRate(rate)) + " Hz"; }

std::string UIntToStr(uint32_t value) {
  // Ten characters hold the largest value, 4294967295, so the conversion cannot run out of room.
  // No terminator is written, hence the pointer pair below.
  char digits[10];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  return std::string(digits, end);
}

uint32_t SampleRateFromFloat(float rate) {
  for (uint32_t supported : kSupportedSampleRates) {
    // Exact comparison works because every supported rate is a whole number below 2^24, which a
    // float holds exactly. 44100.5 and NaN match nothing.
    if (rate == static_cast<float>(supported)) return supported;
  }
  return 0;
}

float SampleRateToFloat(uint32_t rate) { return static_cast<float>(ValidateUnsignedSampleRate(rate)); }

REAL SampleRateToReal(uint32_t rate) { return SampleRateToFloat(rate); }

SAMPLE_FORMAT BitDepthToSampleFormat(uint32_t bits) {
  switch (bits) {
    case 8:
      return SAMPLE_FORMAT::UINT8;
    case 16:
      return SAMPLE_FORMAT::INT16;
    case 24:
      return SAMPLE_FORMAT::INT24PACK;
    case 32:
      return SAMPLE_FORMAT::INT32;
    case 64:
      return SAMPLE_FORMAT::INT64;
    default:
      return SAMPLE_FORMAT::INVALID;
  }
}

SAMPLE_FORMAT StrToSampleFormat(std::string_view text) {
  // "INVALID" is written but never read back as a format.
  for (uint32_t code = 1; code < kFormats.size(); ++code) {
    if (kFormats[code].name == text) return static_cast<SAMPLE_FORMAT>(code);
  }
  return SAMPLE_FORMAT::INVALID;
}

std::string_view SampleFormatToStr(SAMPLE_FORMAT format) {
  // Written text therefore reads back as FLOAT32, though StrToSampleFormat still accepts "REAL".
  if (format == SAMPLE_FORMAT::REAL) return Row(SAMPLE_FORMAT::FLOAT32).name;
  return Row(format).name;
}

uint32_t SampleFormatContainerBits(SAMPLE_FORMAT format) { return Row(format).container_bits; }
uint32_t SampleFormatResolutionBits(SAMPLE_FORMAT format) { return Row(format).resolution_bits; }
uint32_t SampleFormatBytes(SAMPLE_FORMAT format) { return Row(format).bytes; }
