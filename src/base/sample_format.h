// The sample rates and sample formats that exist in the program, how wide a format is, and how both are
// written as text. Free functions without state: any thread may call them, the audio thread included.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The internal sample type of the patch: a 32-bit IEEE float, nominally -1.0 to +1.0.
using REAL = float;

// The layout of one sample. A stored code may be any 32-bit value; one that is not listed behaves as INVALID.
enum class SAMPLE_FORMAT : uint32_t {
  INVALID = 0,
  UINT8 = 1,      // unsigned 8-bit, 128 = zero
  INT16 = 2,      // signed 16-bit little-endian
  INT24PACK = 3,  // signed 24-bit little-endian in 3 packed bytes
  INT32 = 4,      // signed 32-bit little-endian
  FLOAT32 = 5,    // 32-bit IEEE float, full scale +-1.0
  INT64 = 6,      // signed 64-bit little-endian
  FLOAT64 = 7,    // 64-bit IEEE float
  INT8 = 8,       // signed 8-bit
  INT24MSB = 9,   // signed 24-bit in the upper three bytes of a 32-bit little-endian word, low byte 0
  INT24LSB = 10,  // signed 24-bit in the lower three bytes of a 32-bit little-endian word, sign-extended
  REAL = 11,      // the internal format: 32-bit IEEE float
};

// The supported sample rates in Hz, ascending. Any other rate is invalid and validates to 0.
inline constexpr std::array<uint32_t, 12> kSupportedSampleRates = {
    11025, 22050, 24000, 32000, 33075, 44100, 48000, 66150, 88200, 96000, 176400, 192000};

// The argument when it is a supported rate (exact match), else 0.
uint32_t ValidateSampleRate(int32_t rate);
uint32_t ValidateUnsignedSampleRate(uint32_t rate);

// "44100 Hz"; an unsupported rate gives "0 Hz".
std::string SampleRateToString(uint32_t rate);

// Decimal digits of an unsigned 32-bit number, no sign and no separators.
std::string UIntToStr(uint32_t value);

// The supported rate that the float equals exactly, else 0.
uint32_t SampleRateFromFloat(float rate);
// The supported rate as a number, else 0.
float SampleRateToFloat(uint32_t rate);
REAL SampleRateToReal(uint32_t rate);

// 8, 16, 24, 32 and 64 bits give UINT8, INT16, INT24PACK, INT32 and INT64; any other depth INVALID.
SAMPLE_FORMAT BitDepthToSampleFormat(uint32_t bits);

// The format whose name equals the text exactly (case-sensitive), else INVALID.
SAMPLE_FORMAT StrToSampleFormat(std::string_view text);
// The format's name; REAL is written "FLOAT32", and an unknown code "INVALID".
std::string_view SampleFormatToStr(SAMPLE_FORMAT format);

uint32_t SampleFormatContainerBits(SAMPLE_FORMAT format);
// Six times this is the format's noise floor in dB.
uint32_t SampleFormatResolutionBits(SAMPLE_FORMAT format);
uint32_t SampleFormatBytes(SAMPLE_FORMAT format);
