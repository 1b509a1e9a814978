// One sheet of the settings dialog and the rows that bind its controls to configuration keys. A sheet is a
// page of controls: the dialog's constructor fills it from the configuration, the user edits it, and its
// apply operation writes it back. Most controls are one row each (a check box, a list index, a number field
// or a track bar bound to one key); a row fills its control, writes its key and marks its sheet changed when
// the control changes. GUI thread only.
#pragma once

#include <QComboBox>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/config.h"
#include "gui/dialogs/settings/settings_flags.h"

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QVBoxLayout;
class TZNGUI_ConfigMenu;

namespace kd::forms {
class IntField;
}

namespace kd::settings {

// What a row does with its control: fill it from the configuration, write it back.
struct SettingsRow {
  std::function<void()> fill;
  std::function<void()> apply;
};

class SettingsSheet : public QWidget {
 public:
  SettingsSheet(TZNGUI_ConfigMenu& dialog, SheetId id);

  SheetId Id() const { return id_; }
  TZNGUI_ConfigMenu& Dialog() const { return dialog_; }

  // Copies the configuration into the controls; the dialog's constructor calls it once, in its fill order.
  // The base fills every row.
  virtual void Fill();
  // Copies the controls into the configuration and clears the sheet's modified flag. The base writes every
  // row, then clears the flag.
  virtual void Apply();
  // Each time the dialog is shown with this sheet active.
  virtual void Refresh() {}

 protected:
  // The sheet's own modified flag.
  virtual bool SettingsFlags::*ModifiedFlag() const = 0;

  // Sets a flag of the dialog, enables Apply and Cancel.
  void Mark(bool SettingsFlags::*flag) const;
  void Mark() const { Mark(ModifiedFlag()); }
  // Marks the sheet whenever the control changes: boxes and radio buttons on `toggled` (also when set from
  // code), lists on `activated` (the user's choice only), fields on `textEdited`, track bars on
  // `valueChanged`. With `reload` the change also asks for the live file to be reloaded.
  void MarkOnChange(QWidget* control, bool reload = false);
  void MarkOnChange(std::initializer_list<QWidget*> controls, bool reload = false);

  // Rows bound to keys. Each also marks the sheet when its control changes.
  QCheckBox* CheckRow(const char* name, const QString& caption, config::Key<config::Kind::Bool> key,
                      bool reload = false);
  // A list whose item index is the stored value; a value beyond the list selects nothing, and a list with no
  // selection keeps the stored value.
  QComboBox* IndexRow(const char* name, const QStringList& items, config::Key<config::Kind::UInt> key,
                      bool reload = false);
  kd::forms::IntField* IntRow(const char* name, int64_t minimum, int64_t maximum,
                              config::Key<config::Kind::UInt> key, bool reload = false);
  // A row of any other shape.
  void AddRow(SettingsRow row) { rows_.push_back(std::move(row)); }

  // Controls that are no row.
  QComboBox* Combo(const char* name, const QStringList& items);
  QPushButton* Button(const char* name, const QString& caption);
  QRadioButton* Radio(const char* name, const QString& caption);
  QSlider* TrackBar(const char* name, int minimum, int maximum);
  QLabel* Label(const QString& text, const char* name = nullptr);
  QLabel* Note(const QString& text);  // a static text that wraps
  QLabel* WarningIcon(const QString& hint = {});
  QGroupBox* Group(const QString& caption, const char* name = nullptr);

  // The sheet's page layout: groups stacked from the top.
  QVBoxLayout* Page() const { return page_; }
  // A group's layout of captioned rows.
  static QFormLayout* Rows(QGroupBox* group);

 private:
  TZNGUI_ConfigMenu& dialog_;
  SheetId id_;
  QVBoxLayout* page_;
  std::vector<SettingsRow> rows_;
};

// The text of an item, or the empty text for -1 and beyond the list.
QString ItemText(const QComboBox& combo, int index);
// Marks a label (a panel's or group's caption, a figure) by weight.
void SetBold(QLabel* label, bool bold);

}  // namespace kd::settings
