// Sheets whose tabs are not shown and whose controls do nothing on this system: plug-in formats and
// controllers that the program does not host. They stay disabled.
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"

namespace kd::settings {

namespace {

// A sheet with no modified flag and no settings row of its own. The factories below fill it with
// widgets and then grey them out, so that it only shows what it holds.
class InertSheet : public SettingsSheet {
 public:
  using SettingsSheet::SettingsSheet;

  // Call this last, once the sheet is filled: it walks the children that exist at that moment, and
  // a widget added afterwards would stay enabled. Direct children are enough, because Qt disables
  // everything inside a disabled widget. The sheet itself is not disabled.
  void Disable() {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setEnabled(false);
  }

 protected:
  // A null member pointer: no entry of SettingsFlags belongs to this sheet.
  bool SettingsFlags::*ModifiedFlag() const override { return nullptr; }
};

// Builds a check box above a titled, empty group. The sheet is the parent of both, so it deletes
// them.
std::unique_ptr<SettingsSheet> PluginFormatSheet(TZNGUI_ConfigMenu& dialog, SheetId id, const char* enable,
                                                 const char* options) {
  auto sheet = std::make_unique<InertSheet>(dialog, id);
  auto* box = new QCheckBox(QString::fromUtf8(enable), sheet.get());
  QGroupBox* group = new QGroupBox(QString::fromUtf8(options), sheet.get());
  group->setMinimumHeight(120);
  sheet->layout()->addWidget(box);
  sheet->layout()->addWidget(group);
  // The cast holds only while the base class gives its sheets a QVBoxLayout; addStretch is not
  // part of QLayout.
  static_cast<QVBoxLayout*>(sheet->layout())->addStretch();
  sheet->Disable();
  return sheet;
}

}  // namespace

std::unique_ptr<SettingsSheet> MakeBuzzSheet(TZNGUI_ConfigMenu& dialog) {
  return PluginFormatSheet(dialog, SHEET_BUZZ, "Enable Buzz plug-ins support", "Buzz Options");
}

std::unique_ptr<SettingsSheet> MakeDXSheet(TZNGUI_ConfigMenu& dialog) {
  return PluginFormatSheet(dialog, SHEET_DX, "Enable DX and DXi plug-ins support", "DirectX Options");
}

std::unique_ptr<SettingsSheet> MakeControllersSheet(TZNGUI_ConfigMenu& dialog) {
  auto sheet = std::make_unique<InertSheet>(dialog, SHEET_CONTROLLERS);
  auto* layout = static_cast<QVBoxLayout*>(sheet->layout());
  layout->addWidget(new QLabel(QStringLiteral("Installed controllers :"), sheet.get()));
  layout->addWidget(new QListWidget(sheet.get()), 1);
  auto* buttons = new QHBoxLayout;
  // The buttons have the sheet as parent and not the row's layout, which is no widget; so Disable
  // finds them as direct children.
  for (const char* caption : {"Add...", "Edit...", "Remove"})
    buttons->addWidget(new QPushButton(QString::fromUtf8(caption), sheet.get()));
  buttons->addStretch();
  layout->addLayout(buttons);
  sheet->Disable();
  return sheet;
}

}  // namespace kd::settings
