// Small numeric helpers shared by every layer: rounding as the stored formats expect it, the strict number
// parsers behind the XML gate and the fixed-point text of the displays. Any thread; only the fixed-point text
// allocates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The nearest integer, halves rounded up: (nearest-even(x) + nearest-even(x + 1)) >> 1, so 2.5 gives 3 and
// -2.5 gives -2. NaN gives 0; values beyond the 32-bit range give its ends.
int32_t RoundToInt(float x) noexcept;

// The integer part, toward zero. NaN gives 0; values beyond the 32-bit range give its ends.
int32_t TruncToInt(float x) noexcept;

// Decimal digits only; the empty text is 0. Throws std::invalid_argument("Invalid conversion") on any other
// character and on a value above 2^32 - 1.
uint32_t StrToUInt(std::string_view text);

namespace kd {

// The parsers of stored numbers. Each accepts the whole text or nothing (nullopt): no sign where none
// belongs, no spaces, no trailing characters. "nan" and "inf" are not numbers.
std::optional<uint32_t> ParseUInt(std::string_view text) noexcept;  // digits only; "" is 0
std::optional<int32_t> ParseInt(std::string_view text) noexcept;    // optional '-', then digits
std::optional<float> ParseFloat(std::string_view text) noexcept;    // decimal or exponent form, finite
std::optional<double> ParseDouble(std::string_view text) noexcept;

// The shortest text that reads back as the same value, with '.' whatever the locale, in fixed notation unless
// the exponent is below -4 or reaches the type's round-trip digits: "0.1", "440", "3600000", "1e-05".
struct NumberText {
  char text[32];
  uint8_t length;
  std::string_view view() const { return {text, length}; }
};
NumberText FormatFloat(float value) noexcept;
NumberText FormatDouble(double value) noexcept;
NumberText FormatUInt(uint32_t value) noexcept;
NumberText FormatInt(int32_t value) noexcept;

// A number in fixed-point notation with '.': rounded once, halves away from zero, to `decimals` decimals or
// to `precision` significant digits, whichever keeps fewer, then written with `decimals` decimals (120.00,
// 1234568.00 at precision 7). A number whose integer part then has more than `precision` digits takes the
// exponent form with `precision` significant digits (1.234568E+07); "NAN", "INF" and "-INF" stand for the
// values that are no numbers. Precision counts up to 18 digits.
std::string FixedPointText(double value, int precision, int decimals);

}  // namespace kd
