/*
 * Shows one control port in a small tool window and writes the user's changes back to it. The
 * constructor derives the port's kind from its flags, builds the editors for all kinds at once,
 * and then fills and shows those that fit. Numbers go out to the fields from curve space through
 * value space to display units, and come back by the reverse path. Three edit flags, set by typing
 * and cleared after a fill or an apply, decide whether a number is read from its field or from the
 * port. Applying settles the bounds first, because the value is then clamped to them before it is
 * posted.
 */
#include "gui/dialogs/control_port/control_port_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/core_requests.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/forms/form_style.h"
#include "gui/forms/number_fields.h"
#include "gui/skin/fonts.h"

using kd::ControlValue;
using kd::forms::FloatField;
using kd::forms::IntField;

namespace {

// A kind_flag of 0 stands for a port with none of the three kind flags, which the dialog treats as
// a signed integer. Real ports have no row, since ControlPortTypeName answers for them before it
// reads the table.
struct TypeName {
  uint32_t kind_flag;
  uint32_t type;
  const char* name;
};
// Tested in this order: the kind flag first, then the type code; a port matches no row of a later kind.
constexpr TypeName kTypeNames[] = {
    {CPF_UNSIGNED, CPT_UNSIGNED, "u-integer"},
    {CPF_UNSIGNED, CPT_SYSTEM_UNSIGNED, "u-integer"},
    {CPF_UNSIGNED, CPT_PRESETS, "presets"},
    {CPF_UNSIGNED, CPT_PATTERNS, "patterns"},
    {CPF_UNSIGNED, CPT_TARGET, "target"},
    {CPF_UNSIGNED, CPT_TIME_SIGNATURE, "time sig"},
    {CPF_UNSIGNED, CPT_TRANSPORT, "transport"},
    {CPF_UNSIGNED, CPT_NOTES, "notes"},
    {CPF_UNSIGNED, CPT_MIDI, "MIDI"},
    {CPF_SWITCH, CPT_SWITCH, "switch"},
    {CPF_SWITCH, CPT_SYSTEM_SWITCH, "switch"},
    {CPF_SWITCH, CPT_MUTE, "mute"},
    {CPF_SWITCH, CPT_BYPASS, "bypass"},
    {0, CPT_SIGNED, "integer"},
    {0, CPT_SIGNED_ALT, "integer"},
};

// The first match in the order real, unsigned, switch wins, so a port that carries both CPF_REAL
// and CPF_SWITCH counts as real. The constructor and ControlPortTypeName both rely on this one
// order and so agree on the kind.
uint32_t KindFlag(const TMod_CPORT& port) {
  for (uint32_t flag : {CPF_REAL, CPF_UNSIGNED, CPF_SWITCH}) {
    if (port.flags & flag) return flag;
  }
  return 0;
}

// std::to_chars ignores the locale, so the decimal separator is a point on every system: 0.5 with
// 2 decimals gives "0.50". It writes no terminator, hence the explicit length. A number too long
// for the buffer, such as 1e70 with its 71 digits, gives an empty string.
QString Fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? QString::fromLatin1(buffer, static_cast<int>(end - buffer)) : QString();
}

// Rounds by way of scientific text, which has one digit before the point and digits - 1 after it:
// 1234.5678 with 7 digits becomes "1.234568e+03" and is read back as 1234.568. Zero, infinities
// and NaN come back unchanged, as does a value that cannot be written into the buffer.
double RoundSignificant(double value, int digits) {
  if (value == 0.0 || !std::isfinite(value)) return value;
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
  double rounded = value;
  if (error == std::errc()) std::from_chars(buffer, end, rounded, std::chars_format::scientific);
  return rounded;
}

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  QLabel* label = kd::forms::PlainLabel(text, parent);
  label->setFont(kd::skin::PointFont(kd::skin::kSansCondensed, 12, true));
  return label;
}

QFrame* Bevel(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  return frame;
}

}  // namespace

// Kind and type code must both match, so a type code listed under another kind yields the empty
// string. Fill then leaves the type label as BuildForm wrote it, without a timing.
QString ControlPortTypeName(const TMod_CPORT& port) {
  const uint32_t kind = KindFlag(port);
  if (kind == CPF_REAL) return QStringLiteral("real");
  for (const TypeName& row : kTypeNames) {
    if (row.kind_flag == kind && row.type == port.type) return QString::fromLatin1(row.name);
  }
  return {};
}

// Rounding comes before the cut to decimals, so digits past the wanted precision turn into zeros:
// 16777.2167 with 7 digits and 5 decimals gives "16777.22000", not "16777.21670".
QString SignificantText(double value, int digits, int decimals) {
  return Fixed(RoundSignificant(value, digits), decimals);
}

// kind_ has to be set before Fill, which picks the visible editors by it, and BuildForm has to run
// before Fill, which writes into the widgets.
TZNGUI_CPORTDialog::TZNGUI_CPORTDialog(TMod_CPORT& port)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      port_(port) {
  const uint32_t kind = KindFlag(port);
  kind_ = kind == CPF_REAL       ? Kind::Real
          : kind == CPF_UNSIGNED ? Kind::Unsigned
          : kind == CPF_SWITCH   ? Kind::Switch
                                 : Kind::Signed;
  BuildForm();
  Fill();
}

// Creates the widgets for every kind of port; the texts and ranges given here are starting values
// that Fill replaces. A new editor also needs its visibility set in Fill, or it shows for every
// kind.
void TZNGUI_CPORTDialog::BuildForm() {
  setFont(kd::skin::PointFont(kd::skin::kSansCondensed, 8));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 2, 4, 2);
  outer->setSpacing(6);

  auto* border = Bevel(this);
  auto* upper = new QVBoxLayout(border);
  upper->setContentsMargins(6, 3, 6, 6);
  upper->setSpacing(6);
  lbl_PARAM_NAME = BoldLabel(QStringLiteral("Main Volume"), border);
  lbl_PARAM_NAME->setMaximumWidth(218);
  upper->addWidget(lbl_PARAM_NAME);

  bvl_FRAME = Bevel(border);
  auto* type_row = new QHBoxLayout(bvl_FRAME);
  type_row->setContentsMargins(6, 5, 6, 5);
  lbl_TYPE = kd::forms::PlainLabel(QStringLiteral("Port type : "), bvl_FRAME);
  type_row->addWidget(lbl_TYPE);
  upper->addWidget(bvl_FRAME);

  memo_DESC = new QPlainTextEdit(border);
  memo_DESC->setReadOnly(true);
  memo_DESC->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_DESC->setFixedHeight(85);
  memo_DESC->setBackgroundRole(QPalette::Button);
  upper->addWidget(memo_DESC);

  auto* bounds = new QGridLayout;
  bounds->setHorizontalSpacing(8);
  bounds->setVerticalSpacing(2);
  lbl_MIN = kd::forms::PlainLabel(QStringLiteral("Min value "), border);
  lbl_MAX = kd::forms::PlainLabel(QStringLiteral("Max value"), border);
  ed_MIN = new FloatField(0.0, 1.0, 3, border);
  ed_MAX = new FloatField(0.0, 1.0, 3, border);
  ed_IMIN = new IntField(0, 1, border);
  ed_IMAX = new IntField(0, 1, border);
  for (QWidget* editor : std::initializer_list<QWidget*>{ed_MIN, ed_MAX, ed_IMIN, ed_IMAX})
    editor->setFixedWidth(60);
  ed_IMIN->setMaxLength(10);
  ed_IMAX->setMaxLength(10);
  bounds->addWidget(lbl_MIN, 0, 0);
  // The float and the integer editor share one grid cell. That works because Fill leaves just one
  // of the two visible; the same holds for the maximum below.
  bounds->addWidget(ed_MIN, 0, 1);
  bounds->addWidget(ed_IMIN, 0, 1);
  bounds->addWidget(lbl_MAX, 1, 0);
  bounds->addWidget(ed_MAX, 1, 1);
  bounds->addWidget(ed_IMAX, 1, 1);
  bounds->setColumnStretch(0, 1);
  upper->addLayout(bounds);

  auto* value_line = new QHBoxLayout;
  lbl_VALUE = kd::forms::PlainLabel(QStringLiteral("Current value:"), border);
  lbl_UNIT = kd::forms::PlainLabel(QStringLiteral("Unit:"), border);
  lbl_UNIT->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  value_line->addWidget(lbl_VALUE, 1);
  value_line->addWidget(lbl_UNIT);
  upper->addLayout(value_line);

  auto* value_row = new QHBoxLayout;
  value_row->setSpacing(2);
  ed_VALUE = new FloatField(0.0, 1.0, 5, border);
  ed_IVALUE = new IntField(0, 1, border);
  combo_BOOL = new QComboBox(border);
  combo_BOOL->addItems({QStringLiteral("true"), QStringLiteral("false")});
  btn_SET = new QPushButton(QStringLiteral("Apply"), border);
  btn_SET->setFixedWidth(44);
  value_row->addWidget(ed_VALUE, 1);
  value_row->addWidget(ed_IVALUE, 1);
  value_row->addWidget(combo_BOOL, 1);
  value_row->addWidget(btn_SET);
  upper->addLayout(value_row);
  outer->addWidget(border);

  auto* deco = Bevel(this);
  auto* buttons = new QHBoxLayout(deco);
  buttons->setContentsMargins(4, 2, 4, 2);
  btn_OK = new QPushButton(QStringLiteral("OK"), deco);
  btn_CANCEL = new QPushButton(QStringLiteral("Cancel"), deco);
  for (QPushButton* button : {btn_OK, btn_CANCEL}) {
    button->setFixedWidth(75);
    button->setAutoDefault(false);
  }
  // Return from any field, the value's included, is "OK": apply and close.
  btn_OK->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_CANCEL);
  buttons->addStretch(1);
  outer->addWidget(deco);
  setFixedWidth(241);

  // Apply leaves the window open. Cancel undoes nothing: bounds stored by an earlier Apply stay in
  // the port.
  connect(btn_SET, &QPushButton::clicked, this, [this] { btn_SETClick(); });
  // This path runs with the engine stopped as well. The value fields are disabled then, so a
  // numeric port gets its own current value posted again, clamped to the bounds.
  connect(btn_OK, &QPushButton::clicked, this, [this] {
    btn_SETClick();
    EndModal(kd::forms::kModalOk);
  });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] {
    if (btn_CANCEL->isEnabled()) EndModal(kd::forms::kModalCancel);
  });
  // Only what the user types counts as edited; the dialog's own settling of a field does not.
  connect(ed_MIN, &QLineEdit::textEdited, this, [this] { min_edited_ = true; });
  // The two editors of a pair share one flag, since no kind of port lets the user type into both.
  connect(ed_IMIN, &QLineEdit::textEdited, this, [this] { min_edited_ = true; });
  connect(ed_MAX, &QLineEdit::textEdited, this, [this] { max_edited_ = true; });
  connect(ed_IMAX, &QLineEdit::textEdited, this, [this] { max_edited_ = true; });
  connect(ed_VALUE, &QLineEdit::textEdited, this, [this] { value_edited_ = true; });
  connect(ed_IVALUE, &QLineEdit::textEdited, this, [this] { value_edited_ = true; });
}

// Takes a word in curve space, as the port's bounds are stored. The conversions work in place on
// the by-value parameter, so the port's own word is left alone. A conversion the port does not
// have is skipped: with none at all, a stored 0.5 shows as 0.5.
double TZNGUI_CPORTDialog::BoundShown(ControlValue curve) const {
  if (port_.curveToValue) port_.curveToValue(port_, curve);
  return ValueShown(curve);
}

// Takes a word in value space, as port_.Value() delivers it; a bound has to go through BoundShown
// first. A double holds every 32-bit integer exactly, so integer ports lose nothing on the way.
double TZNGUI_CPORTDialog::ValueShown(ControlValue value) const {
  if (port_.valueToDisplay) port_.valueToDisplay(port_, value);
  switch (kind_) {
    case Kind::Real:
      return value.AsFloat();
    case Kind::Signed:
      return value.AsInt();
    default:
      return value.AsUInt();
  }
}

// The reverse of BoundShown, with the result in curve space. The order matters: displayToValue has
// to run first, because valueToCurve expects a word in value space. For the integer kinds `shown`
// must lie within the 32-bit range, as converting a double outside it is undefined, and a fraction
// is cut, not rounded: 2.9 becomes 2.
ControlValue TZNGUI_CPORTDialog::Stored(double shown) const {
  ControlValue word;
  switch (kind_) {
    case Kind::Real:
      word = ControlValue::FromFloat(static_cast<float>(shown));
      break;
    case Kind::Signed:
      word = ControlValue::FromInt(static_cast<int32_t>(shown));
      break;
    default:
      word = ControlValue::FromUInt(static_cast<uint32_t>(shown));
      break;
  }
  if (port_.displayToValue) port_.displayToValue(port_, word);
  if (port_.valueToCurve) port_.valueToCurve(port_, word);
  return word;
}

// Expects a word in value space; callers holding a curve word convert it first.
QString TZNGUI_CPORTDialog::ValueText(ControlValue value) const {
  return QStringLiteral("Current value: ") + QString::fromStdString(port_.Text(value));
}

void TZNGUI_CPORTDialog::Fill() {
  const TModule* module = port_.hostCallback(kd::CCB_FIND_MODULE_BY_PORT, port_);
  if (module) {
    // The narrow window's title bar cuts a long module name: the tool tip says it whole.
    setWindowTitle(QString::fromStdString(module->identity.name));
    setToolTip(windowTitle());
  }
  // Read once, when the dialog opens. A later start or stop of the engine changes neither this
  // flag nor the fields enabled by it.
  running_ = port_.hostCallback(kd::CCB_IS_ENGINE_RUNNING);
  lbl_PARAM_NAME->setText(QString::fromStdString(port_.name));
  memo_DESC->setPlainText(QString::fromStdString(port_.description));
  lbl_UNIT->setText(QString::fromStdString(std::string(UnitDescriptionText(port_.unit))));

  // The bounds are curve words and the value is not, hence the two different conversions.
  const double full_lower = BoundShown(port_.lower);
  const double full_upper = BoundShown(port_.upper);
  const double user_lower = BoundShown(port_.UserLower());
  const double user_upper = BoundShown(port_.UserUpper());
  const double value = ValueShown(port_.Value());

  const bool real = kind_ == Kind::Real;
  const bool integer = kind_ == Kind::Unsigned || kind_ == Kind::Signed;
  ed_VALUE->setVisible(real);
  ed_MIN->setVisible(real || kind_ == Kind::Switch);
  ed_MAX->setVisible(real || kind_ == Kind::Switch);
  ed_IVALUE->setVisible(integer);
  ed_IMIN->setVisible(integer);
  ed_IMAX->setVisible(integer);
  combo_BOOL->setVisible(kind_ == Kind::Switch);

  if (real) {
    ed_VALUE->SetRange(user_lower, user_upper);
    // std::clamp is undefined when its low limit exceeds its high one. Taking min and max first
    // keeps this valid for bounds that show in falling order, such as 1.0 and 0.0.
    ed_VALUE->setText(SignificantText(
        std::clamp(value, std::min(user_lower, user_upper), std::max(user_lower, user_upper)), 7, 5));
    // The bound editors accept the port's full range, while the value editor is held to the user
    // bounds. Seven significant digits are about what a float carries; without the rounding, 0.1f
    // would turn up as 0.10000000149.
    for (auto [editor, bound] : {std::pair{ed_MIN, user_lower}, std::pair{ed_MAX, user_upper}}) {
      editor->SetRange(full_lower, full_upper);
      editor->SetValue(RoundSignificant(bound, 7));
    }
    lbl_MIN->setText(QStringLiteral("Min value  (") + Fixed(full_lower, 2) + QStringLiteral(")"));
    lbl_MAX->setText(QStringLiteral("Max value (") + Fixed(full_upper, 2) + QStringLiteral(")"));
  } else if (integer) {
    // Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The 64-bit result is needed
    // because 4294967295, the top of the unsigned range, does not fit a signed 32-bit integer.
    const auto whole = [](double x) { return static_cast<int64_t>(std::llround(x)); };
    ed_IVALUE->SetRange(whole(user_lower), whole(user_upper));
    ed_IVALUE->SetValue(whole(value));
    for (auto [editor, bound] : {std::pair{ed_IMIN, user_lower}, std::pair{ed_IMAX, user_upper}}) {
      editor->SetRange(whole(full_lower), whole(full_upper));
      editor->SetValue(whole(bound));
    }
    lbl_MIN->setText(QStringLiteral("Min value  (") + QString::number(whole(full_lower)) +
                     QStringLiteral(")"));
    lbl_MAX->setText(QStringLiteral("Max value (") + QString::number(whole(full_upper)) +
                     QStringLiteral(")"));
  } else {
    // The list holds "true" at index 0 and "false" at index 1, the reverse of the stored numbers.
    // A word of exactly 1 selects "true"; anything else selects "false".
    combo_BOOL->setCurrentIndex(port_.Value().AsUInt() == 1 ? 0 : 1);
    ed_MIN->setText(QStringLiteral("false"));
    ed_MAX->setText(QStringLiteral("true"));
  }

  const QString type = ControlPortTypeName(port_);
  if (!type.isEmpty()) {
    lbl_TYPE->setText(QStringLiteral("Port type: ") + type +
                      (port_.timing == TIMING_BLOCK ? QStringLiteral(" / frame-accurate (FA)")
                                                    : QStringLiteral(" / sample-accurate (SA)")));
  }

  for (QWidget* editor : std::initializer_list<QWidget*>{ed_VALUE, ed_IVALUE, combo_BOOL})
    editor->setEnabled(running_);
  const bool switch_port = kind_ == Kind::Switch;
  ed_MIN->setEnabled(!switch_port && !(port_.flags & CPF_LOWER_FIXED));
  ed_IMIN->setEnabled(!(port_.flags & CPF_LOWER_FIXED));
  ed_MAX->setEnabled(!switch_port && !(port_.flags & CPF_UPPER_FIXED));
  ed_IMAX->setEnabled(!(port_.flags & CPF_UPPER_FIXED));
  lbl_VALUE->setText(ValueText(port_.Value()));
  btn_SET->setEnabled(running_);
  ClearEdits();
}

// After an apply, a second one without typing in between takes the bounds from the port again and
// not from the rounded text in the fields.
void TZNGUI_CPORTDialog::ClearEdits() { min_edited_ = max_edited_ = value_edited_ = false; }

void TZNGUI_CPORTDialog::btn_SETClick() {
  // Bounds, in curve space: an untouched field keeps the stored word, so no rounding of its text creeps in.
  ControlValue lower = port_.UserLower();
  ControlValue upper = port_.UserUpper();
  const bool real = kind_ == Kind::Real;
  const bool integer = kind_ == Kind::Unsigned || kind_ == Kind::Signed;
  if (real || integer) {
    // The shown numbers are needed for an untouched field too, since the order test below compares
    // both bounds in display units.
    double shown_lower = min_edited_ ? (real ? ed_MIN->Value() : ed_IMIN->Value()) : BoundShown(lower);
    double shown_upper = max_edited_ ? (real ? ed_MAX->Value() : ed_IMAX->Value()) : BoundShown(upper);
    if (min_edited_) lower = Stored(shown_lower);
    if (max_edited_) upper = Stored(shown_upper);
    // With bounds 0.2 and 0.8, typing 0.9 as the minimum gives 0.9 against 0.8, so the port ends
    // up with 0.8 to 0.9. The stored words and the shown numbers have to be swapped together,
    // because both are used further down.
    if (shown_lower > shown_upper) {
      // Given upside down: the two fields exchange their numbers and the bounds come out ordered.
      std::swap(lower, upper);
      std::swap(shown_lower, shown_upper);
      if (real) {
        ed_MIN->SetValue(RoundSignificant(shown_lower, 7));
        ed_MAX->SetValue(RoundSignificant(shown_upper, 7));
      } else {
        ed_IMIN->SetValue(static_cast<int64_t>(std::llround(shown_lower)));
        ed_IMAX->SetValue(static_cast<int64_t>(std::llround(shown_upper)));
      }
    }
    // Relaxed stores make each word atomic on its own but order nothing else, so no other data may
    // be treated as published by them.
    port_.userLower.store(lower, std::memory_order_relaxed);
    port_.userUpper.store(upper, std::memory_order_relaxed);

    // Clamp compares against curve words, so the port's current value is converted first. An
    // edited value needs no such step, as Stored already returns a curve word.
    ControlValue value = port_.Value();
    if (port_.valueToCurve) port_.valueToCurve(port_, value);
    if (value_edited_) value = Stored(real ? ed_VALUE->Value() : static_cast<double>(ed_IVALUE->Value()));
    // An unedited value is clamped as well: without conversions, narrowing the bounds to 0.0 and
    // 0.5 while the value stands at 0.8 posts 0.5.
    value = port_.Clamp(value, lower, upper);
    // A separate copy goes back to value space for the field and the label, while the curve word
    // is kept for the post.
    ControlValue shown = value;
    if (port_.curveToValue) port_.curveToValue(port_, shown);
    if (real) {
      ed_VALUE->SetRange(shown_lower, shown_upper);
      ed_VALUE->setText(SignificantText(ValueShown(shown), 7, 5));
    } else {
      ed_IVALUE->SetRange(static_cast<int64_t>(std::llround(shown_lower)),
                          static_cast<int64_t>(std::llround(shown_upper)));
      ed_IVALUE->SetValue(static_cast<int64_t>(std::llround(ValueShown(shown))));
    }
    port_.Post(kPostNow, value);
    // Shows the value just posted instead of reading it back from the port.
    lbl_VALUE->setText(ValueText(shown));
  } else {
    // List index 0 ("true") posts 1 and index 1 posts 0. A switch has no bounds to store, and its
    // state is posted on each apply, changed or not.
    const ControlValue value =
        ControlValue::FromUInt(kind_ == Kind::Switch && combo_BOOL->currentIndex() == 0);
    port_.Post(kPostNow, value);
    lbl_VALUE->setText(ValueText(value));
  }
  ClearEdits();
}
