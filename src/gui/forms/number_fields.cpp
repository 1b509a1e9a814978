/*
 * Line edits that hold a bounded number and always have a value to give. A validator limits what
 * can be typed, Parse accepts only a complete number within the bounds, and value_ keeps the last
 * such number for the moments when the text is not one. SetValue clamps and rewrites the text;
 * changing the range or leaving the field goes through it too.
 */
#include "gui/forms/number_fields.h"

#include <QValidator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace kd::forms {
namespace {

// Accepts what may become a number while typing (a lone "-", a trailing "."), and marks it intermediate.
class NumberValidator : public QValidator {
 public:
  NumberValidator(bool fraction, bool negative, QObject* parent)
      : QValidator(parent), fraction_(fraction), negative_(negative) {}

  State validate(QString& text, int&) const override {
    if (text.isEmpty() || text == QLatin1String("-"))
      return negative_ || text.isEmpty() ? Intermediate : Invalid;
    bool point = false;
    for (int i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      // QChar counts digits of other scripts as well, which from_chars cannot read.
      if (c.isDigit() && c.unicode() < 128) continue;
      if (c == QLatin1Char('-') && i == 0 && negative_) continue;
      if (c == QLatin1Char('.') && fraction_ && !point) {
        point = true;
        continue;
      }
      return Invalid;
    }
    return text.endsWith(QLatin1Char('.')) ? Intermediate : Acceptable;
  }

 private:
  bool fraction_, negative_;
};

template <typename T>
std::optional<T> ParseNumber(const QString& text) {
  const std::string utf8 = text.trimmed().toStdString();
  T value{};
  const char* begin = utf8.data();
  const char* end = begin + utf8.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  // The whole text must be used up, so "12x" fails. A number too large for T fails too, and is
  // then treated like text that is no number.
  if (error != std::errc() || stop != end || utf8.empty()) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    // from_chars also reads "inf" and "nan".
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

// to_chars ignores the locale and rounds: 0.126 with two decimals gives "0.13". A result longer
// than the buffer gives an empty text.
QString FormatFloat(double value, int decimals) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? QString::fromLatin1(buffer, static_cast<int>(end - buffer)) : QString();
}

}  // namespace

IntField::IntField(int64_t minimum, int64_t maximum, QWidget* parent)
    : QLineEdit(parent),
      minimum_(std::min(minimum, maximum)),
      maximum_(std::max(minimum, maximum)),
      value_(minimum_) {
  setValidator(new NumberValidator(false, minimum_ < 0, this));
  // Starts at the allowed value nearest zero: bounds 5 to 10 start at 5.
  SetValue(std::clamp<int64_t>(0, minimum_, maximum_));
  // With bounds 10 to 99, typing "42" passes through "4", which Parse refuses, so the earlier
  // value stands until the second digit.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (const auto typed = Parse()) value_ = *typed;
  });
}

std::optional<int64_t> IntField::Parse() const {
  const auto value = ParseNumber<int64_t>(text());
  if (!value || *value < minimum_ || *value > maximum_) return std::nullopt;
  return value;
}

int64_t IntField::Value() const { return Parse().value_or(value_); }

void IntField::SetValue(int64_t value) {
  value_ = std::clamp(value, minimum_, maximum_);
  setText(QString::number(value_));
}

void IntField::SetRange(int64_t minimum, int64_t maximum) {
  minimum_ = std::min(minimum, maximum);
  maximum_ = std::max(minimum, maximum);
  setValidator(new NumberValidator(false, minimum_ < 0, this));
  // Value already parses against the new bounds. With 50 shown and a new range of 0 to 20 it falls
  // back to value_, still 50, which is clamped to 20.
  SetValue(Value());
}

void IntField::focusOutEvent(QFocusEvent* event) {
  // Leaving the field settles it: an out-of-range number is clamped, anything else restores the last value.
  const auto typed = ParseNumber<int64_t>(text());
  SetValue(typed ? *typed : value_);
  // Called after the text is settled, as QLineEdit emits editingFinished from here.
  QLineEdit::focusOutEvent(event);
}

FloatField::FloatField(double minimum, double maximum, int decimals, QWidget* parent)
    : QLineEdit(parent),
      minimum_(std::min(minimum, maximum)),
      maximum_(std::max(minimum, maximum)),
      decimals_(std::clamp(decimals, 0, 12)),
      value_(minimum_) {
  setValidator(new NumberValidator(decimals_ > 0, minimum_ < 0, this));
  SetValue(std::clamp(0.0, minimum_, maximum_));
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (const auto typed = Parse()) value_ = *typed;
  });
}

std::optional<double> FloatField::Parse() const {
  const auto value = ParseNumber<double>(text());
  if (!value || *value < minimum_ || *value > maximum_) return std::nullopt;
  return value;
}

double FloatField::Value() const { return Parse().value_or(value_); }

// Value reads the text back, so it returns the rounded number as long as that lies within the
// bounds. A value that is not finite leaves the last one in place.
void FloatField::SetValue(double value) {
  value_ = std::isfinite(value) ? std::clamp(value, minimum_, maximum_) : value_;
  setText(FormatFloat(value_, decimals_));
}

void FloatField::SetRange(double minimum, double maximum) {
  minimum_ = std::min(minimum, maximum);
  maximum_ = std::max(minimum, maximum);
  setValidator(new NumberValidator(decimals_ > 0, minimum_ < 0, this));
  SetValue(Value());
}

void FloatField::focusOutEvent(QFocusEvent* event) {
  // ParseNumber, not Parse, which would drop an out-of-range number before it could be clamped.
  const auto typed = ParseNumber<double>(text());
  SetValue(typed ? *typed : value_);
  QLineEdit::focusOutEvent(event);
}

}  // namespace kd::forms
