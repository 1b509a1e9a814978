/*
 * Converts between numbers and text, and from floating point to 32-bit integers, without shared
 * state or the locale. Reading ends in ParseInteger or ParseReal, which take the whole text or
 * nothing, and writing goes through Format, a thin layer over std::to_chars. FixedPointText rounds
 * on an array of decimal digits instead, so that the same step serves both the decimals and the
 * precision limit.
 */
#include "base/numeric.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Casting a NaN or an out-of-range double to int32_t is undefined behaviour, so those cases are
// answered before the cast. Both limits are exact as doubles.
int32_t Clamp(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// True for the empty text as well, so callers deal with that case first.
bool AllDigits(std::string_view text) noexcept {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

template <typename T>
std::optional<T> ParseInteger(std::string_view text) noexcept {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops quietly at the first character it cannot use, so "12x" is caught by the end
  // check; 4294967296 as a uint32_t is caught by the error code.
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

template <typename T>
std::optional<T> ParseReal(std::string_view text) noexcept {
  // from_chars would take "nan", "inf" and "infinity"; a stored value starts with a digit, a '-' or a '.'.
  if (text.empty()) return std::nullopt;
  // Looks past a minus sign so that "-inf" is judged by its 'i'. A lone "-" is judged by itself
  // and refused.
  const char first = text[0] == '-' && text.size() > 1 ? text[1] : text[0];
  if (!(first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

template <typename T>
kd::NumberText Format(T value, auto... format) noexcept {
  kd::NumberText number{};
  const auto result = std::to_chars(number.text, number.text + sizeof number.text, value, format...);
  number.length = static_cast<uint8_t>(result.ptr - number.text);
  return number;
}

// As printf's %g chooses, with the digits a float or double needs to read back: fixed notation for
// exponents from -4 below the precision (3600000, 0.0001), else scientific (1e-05, 1e+20).
template <typename T>
kd::NumberText FormatShortest(T value) noexcept {
  // Infinity and NaN have no exponent for the code below to read.
  if (!std::isfinite(value) || value == 0) return Format(value, std::chars_format::general);
  // 9 for float and 17 for double, so 1e9 is written as "1e+09" from a float but as "1000000000"
  // from a double.
  constexpr int kPrecision = std::numeric_limits<T>::max_digits10;
  const kd::NumberText scientific = Format(value, std::chars_format::scientific);
  const std::string_view text = scientific.view();
  int exponent = 0;
  const std::string_view digits = text.substr(text.find('e') + 1);
  // from_chars accepts a leading '-' but not a '+', which is therefore skipped.
  std::from_chars(digits.data() + (digits[0] == '+' ? 1 : 0), digits.data() + digits.size(), exponent);
  if (exponent < -4 || exponent >= kPrecision) return scientific;
  return Format(value, std::chars_format::fixed);
}

}  // namespace

int32_t RoundToInt(float x) noexcept {
  if (std::isnan(x)) return 0;
  // Both terms in double: nearest-even of a float is exact there, and the sum cannot overflow.
  const double sum = std::nearbyint(static_cast<double>(x)) + std::nearbyint(static_cast<double>(x + 1.0f));
  // For 2.5 the terms are 2 and 4, giving 3. Floor matters below zero: -2.3 gives -2 and -1, half
  // of which is -1.5, and truncation would answer -1 instead of -2.
  return Clamp(std::floor(sum / 2.0));
}

int32_t TruncToInt(float x) noexcept { return Clamp(std::trunc(static_cast<double>(x))); }

uint32_t StrToUInt(std::string_view text) {
  if (const auto value = kd::ParseUInt(text)) return *value;
  throw std::invalid_argument("Invalid conversion");
}

namespace kd {

std::optional<uint32_t> ParseUInt(std::string_view text) noexcept {
  if (text.empty()) return 0u;
  if (!AllDigits(text)) return std::nullopt;
  return ParseInteger<uint32_t>(text);
}

std::optional<int32_t> ParseInt(std::string_view text) noexcept {
  const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (digits.empty() || !AllDigits(digits)) return std::nullopt;
  // Parses with the sign in place, because -2147483648 has no positive counterpart in 32 bits.
  return ParseInteger<int32_t>(text);
}

std::optional<float> ParseFloat(std::string_view text) noexcept { return ParseReal<float>(text); }
std::optional<double> ParseDouble(std::string_view text) noexcept { return ParseReal<double>(text); }

NumberText FormatFloat(float value) noexcept { return FormatShortest(value); }
NumberText FormatDouble(double value) noexcept { return FormatShortest(value); }
NumberText FormatUInt(uint32_t value) noexcept { return Format(value); }
NumberText FormatInt(int32_t value) noexcept { return Format(value); }

// Takes 18 significant digits from to_chars, keeps those that both limits allow, and rounds on the
// next digit. With 1234567.9, precision 7 and 2 decimals, the seven integer digits use up the
// precision, so no decimal is kept, the 9 rounds the number up to 1234568, and two zeros are
// appended.
std::string FixedPointText(double value, int precision, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  constexpr int kDigits = 18;  // where the one rounding starts: "d.ddddddddddddddddde-xx"
  precision = std::clamp(precision, 1, kDigits);
  decimals = std::max(decimals, 0);
  std::array<char, 64> buffer;
  // Overwrites the buffer, so the scientific text in it is gone afterwards; both callers return at
  // once.
  const auto exponent_form = [&] {
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::scientific, precision - 1);
    std::replace(buffer.data(), end.ptr, 'e', 'E');
    return std::string(buffer.data(), end.ptr);
  };
  const auto scientific = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                        std::chars_format::scientific, kDigits - 1);
  const char* mark = std::find(buffer.data(), scientific.ptr, 'e');
  int exponent = 0;
  std::from_chars(mark + (mark[1] == '+' ? 2 : 1), scientific.ptr, exponent);
  if (exponent + 1 > precision) return exponent_form();
  std::array<int, kDigits> digits{};
  for (int i = 0, k = 0; k < kDigits; ++i) {
    if (buffer[i] != '.') digits[k++] = buffer[i] - '0';
  }
  const int kept_decimals = std::min(decimals, precision - (exponent + 1));
  const int kept = exponent + 1 + kept_decimals;  // digits down to the last decimal kept, at most 18
  uint64_t units = 0;                             // the rounded value in steps of 10^-kept_decimals
  for (int k = 0; k < kept; ++k) units = units * 10 + static_cast<uint64_t>(digits[k]);
  // When kept is 0 the first digit alone decides: 0.05 to one decimal becomes 0.1. When it is
  // negative the value lies too far below the last decimal to count, so 0.005 becomes 0.0.
  if (kept >= 0 && kept < kDigits && digits[kept] >= 5) ++units;
  uint64_t scale = 1;
  for (int k = 0; k < kept_decimals; ++k) scale *= 10;
  uint64_t limit = 1;
  for (int k = 0; k < precision; ++k) limit *= 10;
  if (units / scale >= limit) return exponent_form();  // rounded up past the precision: 9999999.5
  // The sign depends on the rounded value, so -0.001 to two decimals reads "0.00" and not "-0.00".
  std::string text = units != 0 && value < 0 ? "-" : "";
  text += Format(units / scale).view();
  if (decimals == 0) return text;
  text += '.';
  if (kept_decimals > 0) {
    const kd::NumberText fraction = Format(units % scale);
    // Restores the zeros that the remainder loses: 12.05 is 1205 units at scale 100, whose
    // remainder 5 must be written as "05".
    text.append(static_cast<size_t>(kept_decimals) - fraction.length, '0') += fraction.view();
  }
  text.append(static_cast<size_t>(decimals - kept_decimals), '0');
  return text;
}

}  // namespace kd
