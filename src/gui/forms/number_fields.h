// The dialogs' number fields: an integer field and a float field that accept only numbers within their
// bounds, written and read with '.' as the decimal separator whatever the locale. GUI thread only.
#pragma once

#include <QLineEdit>
#include <cstdint>
#include <optional>

namespace kd::forms {

class IntField : public QLineEdit {
 public:
  IntField(int64_t minimum, int64_t maximum, QWidget* parent = nullptr);

  // The value: the text's number, or the last valid one while the text is being edited into something else.
  int64_t Value() const;
  void SetValue(int64_t value);  // clamped to the bounds
  void SetRange(int64_t minimum, int64_t maximum);
  int64_t Minimum() const { return minimum_; }
  int64_t Maximum() const { return maximum_; }
  // The text as a number within the bounds, if it is one.
  std::optional<int64_t> Parse() const;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int64_t minimum_, maximum_;
  int64_t value_;
};

class FloatField : public QLineEdit {
 public:
  FloatField(double minimum, double maximum, int decimals, QWidget* parent = nullptr);

  double Value() const;
  void SetValue(double value);  // clamped to the bounds, shown with the field's decimals
  void SetRange(double minimum, double maximum);
  int Decimals() const { return decimals_; }
  std::optional<double> Parse() const;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  double minimum_, maximum_;
  int decimals_;
  double value_;
};

}  // namespace kd::forms
