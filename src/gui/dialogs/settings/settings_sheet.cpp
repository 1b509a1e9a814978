/*
 * Builds the controls of a settings sheet and ties them to configuration keys. The row helpers
 * make a control, connect its change signal and append a pair of closures to one list, which
 * filling and applying walk in the order the rows were added. A change travels through the marking
 * lambda to the sheet's flag in the dialog and enables Apply and Cancel; applying clears that flag
 * again. The controls are children of the sheet and are deleted with it, which the raw pointers in
 * the closures rely on.
 */
#include "gui/dialogs/settings/settings_sheet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/forms/number_fields.h"

namespace kd::settings {

// The layout installs itself through its parent argument. The sheet gets no parent here, so
// whoever created it owns it until a container takes it over.
SettingsSheet::SettingsSheet(TZNGUI_ConfigMenu& dialog, SheetId id) : dialog_(dialog), id_(id) {
  page_ = new QVBoxLayout(this);
  page_->setContentsMargins(8, 8, 8, 8);
  page_->setSpacing(6);
}

void SettingsSheet::Fill() {
  // A row may leave either function empty, and calling an empty std::function throws, hence the
  // test here and in Apply.
  for (const SettingsRow& row : rows_)
    if (row.fill) row.fill();
}

void SettingsSheet::Apply() {
  for (const SettingsRow& row : rows_)
    if (row.apply) row.apply();
  // A null member pointer means a sheet without a flag. Only the sheet's own flag is cleared;
  // reload_required stays set for the dialog.
  if (bool SettingsFlags::*flag = ModifiedFlag()) dialog_.flags.*flag = false;
}

void SettingsSheet::Mark(bool SettingsFlags::*flag) const {
  // The method can be const because the dialog is held by reference. A null flag still enables the
  // buttons.
  if (flag) dialog_.flags.*flag = true;
  dialog_.EnableApplyAndCancel();
}

void SettingsSheet::MarkOnChange(QWidget* control, bool reload) {
  // The lambda outlives this call, so it copies `reload`. The sheet's flag is looked up when the
  // signal arrives, not when the control is connected.
  auto mark = [this, reload] {
    Mark();
    if (reload) dialog_.flags.reload_required = true;
  };
  // A push button that cannot be checked fails this test and the casts below, so it is left
  // unconnected, as is a control of any other class.
  if (auto* box = qobject_cast<QAbstractButton*>(control); box && box->isCheckable()) {
    connect(box, &QAbstractButton::toggled, this, mark);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    connect(combo, &QComboBox::activated, this, mark);
  } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
    connect(field, &QLineEdit::textEdited, this, mark);
  } else if (auto* slider = qobject_cast<QSlider*>(control)) {
    connect(slider, &QSlider::valueChanged, this, mark);
  }
}

void SettingsSheet::MarkOnChange(std::initializer_list<QWidget*> controls, bool reload) {
  for (QWidget* control : controls) MarkOnChange(control, reload);
}

QCheckBox* SettingsSheet::CheckRow(const char* name, const QString& caption,
                                   config::Key<config::Kind::Bool> key, bool reload) {
  auto* box = new QCheckBox(kd::forms::LiteralAmpersands(caption), this);
  box->setObjectName(QString::fromUtf8(name));
  MarkOnChange(box, reload);
  // A new box is unchecked, so filling it with true emits `toggled` and marks the sheet, while
  // filling it with false emits nothing.
  AddRow({[box, key] { box->setChecked(kd::Config().Get(key)); },
          [box, key] { kd::Config().Set(key, box->isChecked()); }});
  return box;
}

QComboBox* SettingsSheet::IndexRow(const char* name, const QStringList& items,
                                   config::Key<config::Kind::UInt> key, bool reload) {
  QComboBox* combo = Combo(name, items);
  MarkOnChange(combo, reload);
  AddRow({[combo, key] {
            // The comparison is unsigned and comes before the cast, so a huge value cannot turn
            // into a negative index. With three items, 2 selects the last and 3 selects nothing.
            const uint32_t value = kd::Config().Get(key);
            combo->setCurrentIndex(value < static_cast<uint32_t>(combo->count()) ? static_cast<int>(value)
                                                                                 : -1);
          },
          [combo, key] {
            // Without this test, -1 would be stored as 4294967295.
            if (combo->currentIndex() >= 0)
              kd::Config().Set(key, static_cast<uint32_t>(combo->currentIndex()));
          }});
  return combo;
}

// The key holds an unsigned 32-bit number, so the range must lie within 0 to 4294967295 for the
// cast in the apply step to keep the value.
kd::forms::IntField* SettingsSheet::IntRow(const char* name, int64_t minimum, int64_t maximum,
                                           config::Key<config::Kind::UInt> key, bool reload) {
  auto* field = new kd::forms::IntField(minimum, maximum, this);
  field->setObjectName(QString::fromUtf8(name));
  field->setFixedWidth(64);
  MarkOnChange(field, reload);
  AddRow({[field, key] { field->SetValue(kd::Config().Get(key)); },
          [field, key] { kd::Config().Set(key, static_cast<uint32_t>(field->Value())); }});
  return field;
}

QComboBox* SettingsSheet::Combo(const char* name, const QStringList& items) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(QString::fromUtf8(name));
  combo->addItems(items);
  // Qt selects the first item when items enter an empty list; this undoes it, so nothing looks
  // chosen before the sheet is filled.
  combo->setCurrentIndex(-1);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return combo;
}

QPushButton* SettingsSheet::Button(const char* name, const QString& caption) {
  auto* button = new QPushButton(kd::forms::LiteralAmpersands(caption), this);
  button->setObjectName(QString::fromUtf8(name));
  return button;
}

// Radio buttons with the same parent exclude each other. A layout moves them to the widget it is
// installed on, so those laid out in one group box form one choice.
QRadioButton* SettingsSheet::Radio(const char* name, const QString& caption) {
  auto* radio = new QRadioButton(kd::forms::LiteralAmpersands(caption), this);
  radio->setObjectName(QString::fromUtf8(name));
  return radio;
}

QSlider* SettingsSheet::TrackBar(const char* name, int minimum, int maximum) {
  auto* slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(QString::fromUtf8(name));
  // Set before a caller can connect the slider, so moving the initial 0 into the range does not
  // mark the sheet.
  slider->setRange(minimum, maximum);
  return slider;
}

QLabel* SettingsSheet::Label(const QString& text, const char* name) {
  QLabel* label = kd::forms::PlainLabel(text, this);
  if (name) label->setObjectName(QString::fromUtf8(name));
  return label;
}

QLabel* SettingsSheet::Note(const QString& text) {
  QLabel* label = Label(text);
  label->setWordWrap(true);
  return label;
}

QLabel* SettingsSheet::WarningIcon(const QString& hint) {
  auto* icon = new QLabel(this);
  const int size = 16;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
  icon->setFixedSize(size, size);
  if (!hint.isEmpty()) icon->setToolTip(hint);
  return icon;
}

QGroupBox* SettingsSheet::Group(const QString& caption, const char* name) {
  auto* group = new QGroupBox(caption, this);
  if (name) group->setObjectName(QString::fromUtf8(name));
  return group;
}

QFormLayout* SettingsSheet::Rows(QGroupBox* group) {
  auto* rows = new QFormLayout(group);
  rows->setContentsMargins(8, 6, 8, 6);
  rows->setVerticalSpacing(4);
  // Keeps short fields, such as the 64-pixel number fields, from stretching across the group.
  rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  return rows;
}

void SetBold(QLabel* label, bool bold) {
  QFont font = label->font();
  // Leaves early when the weight is already right, which spares the label a needless new layout on
  // repeated calls.
  if (font.bold() == bold) return;
  font.setBold(bold);
  label->setFont(font);
}

QString ItemText(const QComboBox& combo, int index) {
  return index >= 0 && index < combo.count() ? combo.itemText(index) : QString();
}

}  // namespace kd::settings
