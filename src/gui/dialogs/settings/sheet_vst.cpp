/*
 * Builds the settings sheet for VST plug-ins and moves its values between the widgets and the
 * configuration. The constructor creates the widgets and registers, for the paths and the control
 * rate, one closure that loads a setting and one that stores it. Fill runs the base class first
 * and then adjusts what depends on the loaded values; Apply compares two settings before and after
 * the base class has run. Scanning and clearing the black list are not done here: their buttons
 * end the dialog with a result code for whoever opened it.
 */
#include "gui/dialogs/settings/sheet_vst.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/config.h"
#include "base/request_types.h"
#include "base/types.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/forms/form.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// Index of the last combo item. Item 0 is sample accurate and the doubling loop from 32 to 8192
// adds nine more, items 1 to 9, so the frame-accurate entry lands on 10. A change to the loop's
// bounds must change this number too.
constexpr int kFrameAccurateItem = 10;

}  // namespace

// Everything sits in content_, so that Fill can hide the whole sheet with one call. The folder
// dialog is held as a function object that SelectPath calls at click time, so replacing it after
// construction takes effect.
VSTSheet::VSTSheet(TZNGUI_ConfigMenu& dialog)
    : SettingsSheet(dialog, SHEET_VST), choose_folder(kd::forms::AskForFolder) {
  content_ = new QWidget(this);
  auto* content = new QVBoxLayout(content_);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(6);
  Page()->addWidget(content_);
  Page()->addStretch();

  // Paths.
  QGroupBox* paths = Group(QStringLiteral("VST Paths"));
  auto* paths_grid = new QGridLayout(paths);
  paths_grid->setContentsMargins(8, 4, 8, 6);
  paths_grid->setVerticalSpacing(3);
  // Each call fills two grid rows, the label at row and the field with its button at row + 1. The
  // calls with 0 and 2 therefore use rows 0 to 3, which is why the check box and the scan buttons
  // follow at 4 and 5. The edit and button arguments are references to members, which are set
  // here.
  auto path_row = [&](int row, const QString& label, const char* edit_name, const char* button_name,
                      const QString& caption, cfg::Key<cfg::Kind::String> key, QLineEdit*& edit,
                      QPushButton*& button) {
    paths_grid->addWidget(Label(label), row, 0, 1, 2);
    edit = new QLineEdit(this);
    edit->setObjectName(QString::fromUtf8(edit_name));
    // The field can't be typed into, so a new path from the user has to pass the checks in
    // SelectPath.
    edit->setEnabled(false);
    button = Button(button_name, QStringLiteral("..."));
    button->setFixedWidth(28);
    paths_grid->addWidget(edit, row + 1, 0);
    paths_grid->addWidget(button, row + 1, 1);
    // The closures below outlive this call, so they capture the pointer by value and not the
    // reference parameter.
    QLineEdit* target = edit;
    connect(button, &QPushButton::clicked, this, [this, target, caption] { SelectPath(*target, caption); });
    AddRow({[target, key] { target->setText(QString::fromStdString(kd::Config().Get(key))); },
            [target, key] { kd::Config().Set(key, target->text().toStdString()); }});
  };
  path_row(0, QStringLiteral("Select the directory containing your VST plug-ins"), "ed_VST_PATH",
           "btn_VST_SELECT_PATH", QStringLiteral("Select the root VST plug-ins directory..."),
           cfg::VST_FXpath, ed_VST_PATH, btn_VST_SELECT_PATH);
  path_row(2, QStringLiteral("Optional: select a second directory containing VST plug-ins (or leave blank) "),
           "ed_VSTI_PATH", "btn_VSTI_SELECT_PATH",
           QStringLiteral("Select an optional VST plug-ins directory..."), cfg::VST_INSTpath, ed_VSTI_PATH,
           btn_VSTI_SELECT_PATH);
  paths_grid->addWidget(
      CheckRow("cb_VST_AUTO_LOADING_SCAN",
               QStringLiteral(
                   "Automatically scan plug-ins on application start (manual scan is required otherwise)"),
               cfg::VST_AutoScanPlugins),
      4, 0, 1, 2);
  btn_VST_RESCAN = Button("btn_VST_RESCAN", QStringLiteral("Scan VST plug-ins"));
  btn_VST_CLEAR_CACHE = Button("btn_VST_CLEAR_CACHE", QStringLiteral("Clear cache"));
  lbl_VST_PLUG_COUNT = Label(QStringLiteral("Plug-in count: "), "lbl_VST_PLUG_COUNT");
  connect(btn_VST_RESCAN, &QPushButton::clicked, this, [this] { Dialog().EndModal(kResultScanVST); });
  // The request stands even when the dialog is cancelled: the next scan checks every plug-in again.
  connect(btn_VST_CLEAR_CACHE, &QPushButton::clicked, this,
          [] { kd::Config().Set(cfg::VST_ClearWhiteList, true); });
  auto* scan_row = new QHBoxLayout;
  scan_row->addWidget(btn_VST_RESCAN);
  scan_row->addWidget(btn_VST_CLEAR_CACHE);
  scan_row->addStretch();
  scan_row->addWidget(lbl_VST_PLUG_COUNT);
  paths_grid->addLayout(scan_row, 5, 0, 1, 2);
  content->addWidget(paths);

  // Listing options.
  QGroupBox* listing = Group(QStringLiteral("VST Listing Options"));
  auto* listing_box = new QVBoxLayout(listing);
  listing_box->setContentsMargins(8, 4, 8, 6);
  listing_box->setSpacing(3);
  cb_VST_NAME_CHECK =
      CheckRow("cb_VST_NAME_CHECK", QStringLiteral("Perform file name check to find duplicated plug-ins"),
               cfg::VST_DLLnameCheck);
  cb_VST_CRC_CHECK =
      CheckRow("cb_VST_CRC_CHECK", QStringLiteral("Perform deeper check to find duplicated plug-ins"),
               cfg::VST_PerformCRC32Check);
  cb_VST_ENABLE_BLACKLIST = CheckRow("cb_VST_ENABLE_BLACKLIST",
                                     QStringLiteral("Enable automatic plug-in black-listing (recommended)"),
                                     cfg::VST_EnableBlackList);
  // The slot reads the black-list button, which is created on the next statement. This order works
  // because the lambda looks the member up when it runs, and it runs only when the box changes
  // state.
  connect(cb_VST_ENABLE_BLACKLIST, &QCheckBox::toggled, this, [this] { cb_VST_ENABLE_BLACKLISTClick(); });
  btn_VST_CLEAR_BLACKLIST = Button("btn_VST_CLEAR_BLACKLIST", QStringLiteral("Clear black-list"));
  connect(btn_VST_CLEAR_BLACKLIST, &QPushButton::clicked, this,
          [this] { Dialog().EndModal(kResultClearBlackList); });
  listing_box->addWidget(cb_VST_NAME_CHECK);
  listing_box->addWidget(cb_VST_CRC_CHECK);
  listing_box->addWidget(CheckRow(
      "cb_VST_FLAT_LISTING", QStringLiteral("Automatically create sub-directories when lists are too large"),
      cfg::VST_GroupModuleListings));
  auto* black_row = new QHBoxLayout;
  black_row->addWidget(cb_VST_ENABLE_BLACKLIST);
  black_row->addStretch();
  black_row->addWidget(btn_VST_CLEAR_BLACKLIST);
  listing_box->addLayout(black_row);
  content->addWidget(listing);

  // Control rate: items 0 to 9 are stored as their index, the frame-accurate rate as ZN_NONE.
  QGroupBox* rate = Group(QStringLiteral("VST Control Rate"));
  auto* rate_grid = new QGridLayout(rate);
  rate_grid->setContentsMargins(8, 4, 8, 6);
  QStringList rates{QStringLiteral("Sample accurate (highest CPU cost)")};
  // Item n from 1 to 9 stands for 16 * 2^n samples: item 4 is 256 and item 9 is 8192. Since the
  // index is what gets stored, reordering or inserting items would change the meaning of saved
  // settings.
  for (int samples = 32; samples <= 8192; samples *= 2)
    rates << QStringLiteral("Fixed rate (%1 samples)").arg(samples);
  rates << QStringLiteral("Frame accurate (audio buffer size)");
  QComboBox* combo_VST_CRATE = Combo("combo_VST_CRATE", rates);
  MarkOnChange(combo_VST_CRATE, true);
  AddRow({[combo_VST_CRATE] {
            // A stored 4 selects item 4, ZN_NONE selects item 10, and a value such as 12 fits no
            // item and leaves the combo without a selection.
            const uint32_t value = kd::Config().Get(cfg::VST_ControlRate);
            combo_VST_CRATE->setCurrentIndex(value == ZN_NONE             ? kFrameAccurateItem
                                             : value < kFrameAccurateItem ? static_cast<int>(value)
                                                                          : -1);
          },
          [combo_VST_CRATE] {
            const int item = combo_VST_CRATE->currentIndex();
            // Without a selection nothing is written, so a stored value that the combo could not
            // show survives an Apply.
            if (item < 0) return;
            kd::Config().Set(cfg::VST_ControlRate,
                             item == kFrameAccurateItem ? ZN_NONE : static_cast<uint32_t>(item));
          }});
  rate_grid->addWidget(WarningIcon(), 0, 0);
  rate_grid->addWidget(Label(QStringLiteral("Select control rate for all VST plugins")), 0, 1);
  rate_grid->addWidget(combo_VST_CRATE, 1, 1, Qt::AlignLeft);
  rate_grid->setColumnStretch(1, 1);
  content->addWidget(rate);

  // Presets mode.
  QGroupBox* presets = Group(QStringLiteral("VST Presets Mode"));
  auto* presets_grid = new QGridLayout(presets);
  presets_grid->setContentsMargins(8, 4, 8, 6);
  presets_grid->setVerticalSpacing(3);
  QComboBox* combo_VST_PMODE =
      IndexRow("combo_VST_PMODE",
               {QStringLiteral("Parameter values (lowest CPU cost)"),
                QStringLiteral("Partial chunks (possibly not realtime)"),
                QStringLiteral("Full chunks (highest CPU cost)"), QStringLiteral("Ask for every module")},
               cfg::VST_DefPresetMode);
  presets_grid->addWidget(WarningIcon(), 0, 0);
  presets_grid->addWidget(Label(QStringLiteral("Select default presets operating mode")), 0, 1);
  presets_grid->addWidget(combo_VST_PMODE, 1, 1, Qt::AlignLeft);
  presets_grid->addWidget(
      Note(QStringLiteral("Note: if DSP hangs when recalling a VST preset, it means the plugin "
                          "does not support this mode in real-time")),
      2, 1);
  presets_grid->addWidget(
      Note(QStringLiteral("Tip: hold \"shift\" or \"control\" when creating a module in patcher "
                          "to force-display presets mode selection dialog")),
      3, 1);
  presets_grid->setColumnStretch(1, 1);
  content->addWidget(presets);
}

// The button state is refreshed by hand because QCheckBox emits toggled only on a change: loading
// a value equal to the box's present state would not reach the slot. The values are loaded even
// when VST support is off and the content is hidden.
void VSTSheet::Fill() {
  SettingsSheet::Fill();
  cb_VST_ENABLE_BLACKLISTClick();
  content_->setVisible(kd::Config().Get(cfg::CORE_VSTSupport));
}

// Both duplicate checks must be read before the base class runs, since that is where the sheet's
// rows are stored; read later, old and new would be equal and no change would be seen.
void VSTSheet::Apply() {
  const bool name_check = kd::Config().Get(cfg::VST_DLLnameCheck);
  const bool crc_check = kd::Config().Get(cfg::VST_PerformCRC32Check);
  SettingsSheet::Apply();
  // A changed duplicate check makes the next scan check every plug-in again.
  const bool changed = name_check != kd::Config().Get(cfg::VST_DLLnameCheck) ||
                       crc_check != kd::Config().Get(cfg::VST_PerformCRC32Check);
  // The old flag is kept with an or, so a request already made with the "Clear cache" button is
  // not lost when neither check changed. Nothing in this sheet sets the flag back to false.
  kd::Config().Set(cfg::VST_ClearWhiteList, kd::Config().Get(cfg::VST_ClearWhiteList) || changed);
}

// Puts the chosen folder into the field and leaves the configuration alone until the row is
// stored. A cancelled dialog or a refused folder returns before Mark, so the sheet is not marked
// for it.
void VSTSheet::SelectPath(QLineEdit& edit, const QString& caption) {
  const std::optional<std::string> folder = choose_folder(caption);
  if (!folder) return;
  // The root of the file system would have every library on the machine scanned.
  if (*folder == "/") {
    Dialog().Ask(MBF_ICON_WARNING | MBF_OK, "You can not select a root directory, please pick another one.",
                 "Invalid path");
    return;
  }
  edit.setText(QString::fromStdString(*folder));
  Mark();
}

// Keeps the clear button usable only while black-listing is ticked. It is called on each toggle
// and once from Fill.
void VSTSheet::cb_VST_ENABLE_BLACKLISTClick() {
  btn_VST_CLEAR_BLACKLIST->setEnabled(cb_VST_ENABLE_BLACKLIST->isChecked());
}

std::unique_ptr<SettingsSheet> MakeVSTSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<VSTSheet>(dialog);
}

}  // namespace kd::settings
