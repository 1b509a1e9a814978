/*
 * Builds the general settings page and moves its values between the controls and the
 * configuration. Most controls are tied to a key by a row helper or by a pair of fill and apply
 * functions, which the base class's Fill and Apply run. The wallpaper file name and the ticker
 * events have no such row: they live in members that Fill loads, the handlers change and Apply
 * writes. Some rows have an empty apply function, so their controls are shown here but not saved
 * here.
 */
#include "gui/dialogs/settings/sheet_general.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "base/config.h"
#include "base/log.h"
#include "base/types.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/dialogs/settings/ticker_events_dialog.h"
#include "gui/forms/form.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// Position is the only link between these keys, the TickerEvents array and the check boxes that
// InKeyOrder returns. Reordering one without the others would store a choice under the wrong
// event.
constexpr std::array<cfg::Key<cfg::Kind::Bool>, 7> kTickerKeys{
    cfg::MUD_ShowAppModeChanges,  cfg::MUD_ShowKeyMapChanges, cfg::MUD_ShowKBDFocusTarget,
    cfg::MUD_ShowKBDMBank,        cfg::MUD_ShowKBDMPreset,    cfg::MUD_ShowKBDMSnapshot,
    cfg::MUD_ShowLivesetSelection};

// Gives the chosen path, or nothing when the user cancels. The list of files is tested as well,
// since taking the front of an empty list is not allowed.
std::optional<std::string> AskForBitmap() {
  QFileDialog dialog(nullptr, QStringLiteral("Select custom wallpaper image to open..."));
  dialog.setNameFilter(QStringLiteral("Bitmaps (.bmp) (*.bmp)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ReadOnly);
  if (kd::forms::ExecOnTop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace

// The file chooser is held in a callable member that starts out as AskForBitmap, so another
// function can be put in its place without touching the wallpaper handler. Controls that later
// methods need are kept in members; the rest are local to the constructor.
GeneralSheet::GeneralSheet(TZNGUI_ConfigMenu& dialog)
    : SettingsSheet(dialog, SHEET_GENERAL), choose_wallpaper_file(AskForBitmap) {
  // Monitors and screens. The grid, the monitors, the selector and the wallpaper type are written by the
  // cinematic; their rows only fill.
  QGroupBox* screens = Group(QStringLiteral("Monitors and Screens"));
  auto* screens_box = new QVBoxLayout(screens);
  screens_box->setContentsMargins(8, 4, 8, 6);
  screens_box->setSpacing(3);
  cb_GEN_MAX_SCREEN_GRID = new QCheckBox(
      QStringLiteral("Maximized screen grid (when unchecked grid has a standard rack aspect ratio)"), this);
  cb_GEN_MAX_SCREEN_GRID->setObjectName(QStringLiteral("cb_GEN_MAX_SCREEN_GRID"));
  QCheckBox* follow =
      CheckRow("cb_GEN_SCR_FOLLOW_FOCUS", QStringLiteral("Screens follow module control focus"),
               cfg::GUI_ScrFollowControlFocus);
  QCheckBox* splash = CheckRow("cb_GEN_DISPLAY_SPLASH", QStringLiteral("Display splash screen on startup"),
                               cfg::GUI_DisplaySplash);
  cb_GEN_MULTIMON_SUPPORT = new QCheckBox(QStringLiteral("Multiple monitors support"), this);
  cb_GEN_MULTIMON_SUPPORT->setObjectName(QStringLiteral("cb_GEN_MULTIMON_SUPPORT"));
  MarkOnChange({cb_GEN_MAX_SCREEN_GRID, cb_GEN_MULTIMON_SUPPORT});
  // The first function loads the controls and the second would save them. It is left empty here,
  // so Apply on this sheet does not write these two keys.
  AddRow({[this] {
            cb_GEN_MAX_SCREEN_GRID->setChecked(kd::Config().Get(cfg::GUI_MaximizedScreenGrid));
            cb_GEN_MULTIMON_SUPPORT->setChecked(kd::Config().Get(cfg::GUI_MultiMonitorSupport));
          },
          {}});
  for (QWidget* box : {static_cast<QWidget*>(cb_GEN_MAX_SCREEN_GRID), static_cast<QWidget*>(follow),
                       static_cast<QWidget*>(splash), static_cast<QWidget*>(cb_GEN_MULTIMON_SUPPORT)})
    screens_box->addWidget(box);

  QStringList wallpapers;
  // The list order is relied on later: a built-in wallpaper's index equals its stored type, and
  // the custom entry comes last, at index kWallpaperNames.size(). Fill depends on both.
  for (const char* name : kWallpaperNames) wallpapers << QString::fromUtf8(name);
  wallpapers << QString::fromUtf8(kCustomWallpaper);
  combo_GEN_WP_TYPE = Combo("combo_GEN_WP_TYPE", wallpapers);
  combo_GEN_WP_TYPE->setMaxVisibleItems(25);
  // The activated signal is not sent by setCurrentIndex, so Fill can select the custom entry
  // without opening the file chooser.
  connect(combo_GEN_WP_TYPE, &QComboBox::activated, this, [this] { combo_GEN_WP_TYPEChange(); });
  // The range from 400 to 3000 spans 2600, which the step of 260 divides into ten equal parts, so
  // the last tick falls exactly on the maximum.
  tb_GEN_MUD_DISPLAY_TIME = TrackBar("tb_GEN_MUD_DISPLAY_TIME", 400, 3000);
  tb_GEN_MUD_DISPLAY_TIME->setPageStep(260);
  tb_GEN_MUD_DISPLAY_TIME->setTickInterval(260);
  tb_GEN_MUD_DISPLAY_TIME->setTickPosition(QSlider::TicksBelow);
  tb_GEN_MUD_DISPLAY_TIME->setMinimumWidth(180);
  MarkOnChange(tb_GEN_MUD_DISPLAY_TIME);
  AddRow({[this] {
            // A slider holds its value within its range, so a stored time of 5000 shows as 3000,
            // and Apply then writes 3000 back.
            tb_GEN_MUD_DISPLAY_TIME->setValue(static_cast<int>(kd::Config().Get(cfg::MUD_DisplayTime)));
          },
          [this] {
            kd::Config().Set(cfg::MUD_DisplayTime, static_cast<uint32_t>(tb_GEN_MUD_DISPLAY_TIME->value()));
          }});
  btn_GEN_MUD_EVENTS = Button("btn_GEN_MUD_EVENTS", QStringLiteral("Select ticker events to display"));
  connect(btn_GEN_MUD_EVENTS, &QPushButton::clicked, this, [this] { btn_GEN_MUD_EVENTSClick(); });
  combo_GEN_SCRSELECT_POSITION =
      Combo("combo_GEN_SCRSELECT_POSITION",
            {QStringLiteral("Left side of the screen"), QStringLiteral("Right side of the screen"),
             QStringLiteral("Floating toolbar window")});
  MarkOnChange(combo_GEN_SCRSELECT_POSITION);
  AddRow({[this] {
            const uint32_t position = kd::Config().Get(cfg::GUI_ScrSelectorPosition);
            // There are three entries, so positions 0 to 2 are valid. A larger stored value, such
            // as 3, leaves the combo without a selection instead of showing a wrong one.
            combo_GEN_SCRSELECT_POSITION->setCurrentIndex(position < 3 ? static_cast<int>(position) : -1);
          },
          {}});
  auto* screen_rows = new QFormLayout;
  screen_rows->setVerticalSpacing(3);
  screen_rows->addRow(Label(QStringLiteral("Screen background (tiled wallpaper)")), combo_GEN_WP_TYPE);
  screen_rows->addRow(Label(QStringLiteral("Ticker display time (fast <------> slow)")),
                      tb_GEN_MUD_DISPLAY_TIME);
  screen_rows->addRow(Label(QStringLiteral("Ticker events selection")), btn_GEN_MUD_EVENTS);
  screen_rows->addRow(Label(QStringLiteral("Screen selector position")), combo_GEN_SCRSELECT_POSITION);
  screens_box->addLayout(screen_rows);
  Page()->addWidget(screens);

  // Document.
  QGroupBox* document = Group(QStringLiteral("Document"));
  auto* document_box = new QGridLayout(document);
  document_box->setContentsMargins(8, 4, 8, 6);
  document_box->setVerticalSpacing(3);
  // No automatic saving is done: the two controls show their keys but cannot be changed.
  QCheckBox* versioning =
      CheckRow("cb_GEN_FILENAME_VERSIONING",
               QStringLiteral("Increment version number in file name when saving (create backups)"),
               cfg::CORE_AutomaticVersionNumber);
  versioning->setEnabled(false);
  QCheckBox* comments = CheckRow("cb_GEN_AUTO_COMMENTS", QStringLiteral("Show comments (if any) "),
                                 cfg::GUI_AutoShowCommentsOnLoad);
  QComboBox* autosave = IndexRow(
      "combo_GEN_AUTOSAVE",
      {QStringLiteral("Never (default)"), QStringLiteral("Every 5 minutes"),
       QStringLiteral("Every 15 minutes"), QStringLiteral("Every 30 minutes"), QStringLiteral("Every hour")},
      cfg::CORE_AutoSaveInterval);
  autosave->setEnabled(false);
  QCheckBox* edit_mode =
      CheckRow("cb_GEN_AUTO_EDIT_MODE", QStringLiteral("Enter \"Edit mode\" "), cfg::GUI_AutoEditModeOnLoad);
  QCheckBox* perf_mode = CheckRow("cb_GEN_AUTO_PERF_MODE", QStringLiteral("Enable \"Perform mode\" "),
                                  cfg::CORE_AutoPerfModeOnLoad);
  // This box and the next are kept in members because the clock option is available only while
  // power-on is checked.
  cb_GEN_AUTO_POWER_ON =
      CheckRow("cb_GEN_AUTO_POWER_ON", QStringLiteral("Enable Power"), cfg::CORE_AutoPowerOnLoad);
  cb_GEN_AUTO_START_CLOCK = CheckRow("cb_GEN_AUTO_START_CLOCK", QStringLiteral("Start master clock"),
                                     cfg::CORE_AutoStartClockOnLoad);
  // The toggled signal also comes when code changes the box, so the clock option follows both a
  // click and a value loaded by Fill.
  connect(cb_GEN_AUTO_POWER_ON, &QCheckBox::toggled, this, [this] { cb_GEN_AUTO_POWER_ONClick(); });
  document_box->addWidget(versioning, 0, 0, 1, 2);
  document_box->addWidget(Label(QStringLiteral("Automatically save document")), 1, 0);
  document_box->addWidget(autosave, 1, 1, Qt::AlignLeft);
  document_box->addWidget(Label(QStringLiteral("After loading:")), 2, 0, 1, 2);
  document_box->addWidget(comments, 3, 0);
  document_box->addWidget(edit_mode, 3, 1);
  document_box->addWidget(perf_mode, 4, 0);
  document_box->addWidget(cb_GEN_AUTO_POWER_ON, 4, 1);
  document_box->addWidget(cb_GEN_AUTO_START_CLOCK, 5, 0);
  Page()->addWidget(document);

  // Mouse control: a change here takes effect when the live file is loaded again.
  QGroupBox* mouse = Group(QStringLiteral("Mouse Control"));
  auto* mouse_box = new QVBoxLayout(mouse);
  mouse_box->setContentsMargins(8, 4, 8, 6);
  mouse_box->setSpacing(3);
  mouse_box->addWidget(
      Note(QStringLiteral("These values affect GUI controls of internal modules and GUI wrappers only.")));
  mouse_box->addWidget(
      CheckRow("cb_GEN_DBL_CLICK_ENABLED",
               QStringLiteral("Enable double-click support when available (effect is control dependant)"),
               cfg::GUI_DoubleClickSupport, true));
  auto* mouse_rows = new QFormLayout;
  mouse_rows->setVerticalSpacing(3);
  mouse_rows->addRow(Label(QStringLiteral("Knob mouse control mode")),
                     IndexRow("combo_GEN_KNOB_MODE",
                              {QStringLiteral("Angular / rotation mode (absolute)"),
                               QStringLiteral("Angular / rotation mode (relative)"),
                               QStringLiteral("Linear warp mode (default)")},
                              cfg::GUI_KnobsMouseMode, true));
  mouse_rows->addRow(Label(QStringLiteral("Fader mouse control mode")),
                     IndexRow("combo_GEN_FADER_MODE",
                              {QStringLiteral("Direct click mode (simple)"),
                               QStringLiteral("Realistic cap mode (advanced)")},
                              cfg::GUI_FadersMouseMode, true));
  mouse_box->addLayout(mouse_rows);
  mouse_box->addWidget(
      CheckRow("cb_GEN_SHIFT_DRAG_ENABLED",
               QStringLiteral("Enable alternative control support (shift+drag, effect is control dependant)"),
               cfg::GUI_ShiftDragSupport, true));
  Page()->addWidget(mouse);
  Page()->addStretch();
}

// The base class runs the fill function of the rows first; the values without a row follow. The
// power-on box must be loaded before the last call, which reads it.
void GeneralSheet::Fill() {
  SettingsSheet::Fill();
  WallpaperFileName = kd::Config().Get(cfg::GUI_ScreenWallpaperFilename);
  for (size_t i = 0; i < kTickerKeys.size(); ++i) TickerEvents[i] = kd::Config().Get(kTickerKeys[i]);
  const uint32_t type = kd::Config().Get(cfg::GUI_ScreenWallPaperType);
  // Turns the stored type into a combo index. A type below the number of built-in names is the
  // index itself, ZN_NONE stands for the custom entry after them, and an unknown type falls back
  // to entry 0.
  if (type < kWallpaperNames.size()) {
    combo_GEN_WP_TYPE->setCurrentIndex(static_cast<int>(type));
  } else if (type == ZN_NONE) {
    combo_GEN_WP_TYPE->setCurrentIndex(static_cast<int>(kWallpaperNames.size()));
  } else {
    combo_GEN_WP_TYPE->setCurrentIndex(0);
  }
  // Called directly because toggled is not sent when the loaded value equals the one already
  // shown, and the clock option would then keep an outdated state.
  cb_GEN_AUTO_POWER_ONClick();
}

// Saves the two values that have no row, then lets the base class run the apply functions of the
// rows. The wallpaper type is not written here; SelectedWallpaperType offers it to the caller.
void GeneralSheet::Apply() {
  kd::Config().Set(cfg::GUI_ScreenWallpaperFilename, WallpaperFileName);
  for (size_t i = 0; i < kTickerKeys.size(); ++i) kd::Config().Set(kTickerKeys[i], TickerEvents[i]);
  SettingsSheet::Apply();
}

// The reverse of the mapping in Fill: the custom entry gives ZN_NONE and a built-in one its index.
// The custom entry is recognised by its text, and an empty selection, index -1, counts as type 0.
uint32_t GeneralSheet::SelectedWallpaperType() const {
  if (combo_GEN_WP_TYPE->currentText() == QString::fromUtf8(kCustomWallpaper)) return ZN_NONE;
  return combo_GEN_WP_TYPE->currentIndex() < 0 ? 0 : static_cast<uint32_t>(combo_GEN_WP_TYPE->currentIndex());
}

// Choosing the custom entry asks for a file at once. If the chooser is cancelled, the combo goes
// to the first wallpaper and the file name held so far stays as it was. The sheet is marked as
// changed in every case.
void GeneralSheet::combo_GEN_WP_TYPEChange() {
  if (combo_GEN_WP_TYPE->currentText() == QString::fromUtf8(kCustomWallpaper)) {
    // The settings dialog is hidden while the file chooser is open. Both outcomes below must reach
    // the matching show, so an early return between the two would leave the dialog hidden.
    Dialog().hide();
    if (const std::optional<std::string> file = choose_wallpaper_file()) {
      WallpaperFileName = *file;
    } else {
      combo_GEN_WP_TYPE->setCurrentIndex(0);
    }
    Dialog().show();
  }
  Mark();
}

// Only enables or disables the clock option and leaves its check mark alone, so the choice is
// still there when power-on is checked again.
void GeneralSheet::cb_GEN_AUTO_POWER_ONClick() {
  cb_GEN_AUTO_START_CLOCK->setEnabled(cb_GEN_AUTO_POWER_ON->isChecked());
}

std::unique_ptr<SettingsSheet> MakeGeneralSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<GeneralSheet>(dialog);
}

// Edits the ticker events in a dialog of their own, which starts from the pending values and not
// from the configuration. Reopening it therefore shows choices that have been confirmed but not
// yet applied.
void GeneralSheet::btn_GEN_MUD_EVENTSClick() {
  try {
    TZNGUI_MUDConfigDlg events;
    const std::array<QCheckBox*, 7> boxes = events.InKeyOrder();
    for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(TickerEvents[i]);
    // Leaving without OK returns before anything is copied, so TickerEvents and the change mark
    // stay untouched.
    if (kd::forms::RunCinematic(events, nullptr) != kd::forms::kModalOk) return;
    // The boxes are read while the events object is still alive, as it is local to this block. The
    // result goes into the pending array and reaches the configuration in Apply.
    for (size_t i = 0; i < boxes.size(); ++i) TickerEvents[i] = boxes[i]->isChecked();
    Mark();
  } catch (const std::exception&) {
    // A standard exception raised while the events dialog is built or run is logged and ends here,
    // so the settings dialog stays open. If it comes before the copying loop, the pending events
    // are unchanged.
    TDELWIN::LogUXError("TICKER EVENTS CONFIGURATION");
  }
}

}  // namespace kd::settings
