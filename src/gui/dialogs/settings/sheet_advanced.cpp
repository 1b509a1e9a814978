// The "Advanced" sheet: process priority, thread priorities and affinities, the GUI refresh rate, the
// scheduler, CPU overload protection and the MIDI output turbo mode.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <array>

#include "base/config.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// The stored process priority classes, in item order.
constexpr std::array<uint32_t, 4> kPriorityClasses{0x40, 0x20, 0x80, 0x100};
// The "Optimal" refresh lets the engine drive the screens; its stored rate is kept as it always was.
constexpr uint32_t kOptimalRefreshRate = 205;
// One item for 1 Hz, forty for 5 to 200 Hz in steps of 5, and "Optimal": index 40 is 200 Hz and
// index 41 is "Optimal". Changing the list in the constructor means changing this number.
constexpr int kRefreshItems = 42;

// The order matches the ThreadPriorities array, as both are walked with the same index.
constexpr std::array<cfg::Key<cfg::Kind::Int>, 4> kThreadKeys{
    cfg::CORE_GUIthreadPriority, cfg::CORE_DSPthreadPriority, cfg::CORE_DIOthreadPriority,
    cfg::CORE_MIDIthreadPriority};

const char* const kAdvice =
    "You must carefully configure these settings if you want to achieve the maximum \n"
    "performance out of your system. \n"
    "\n"
    "Try to minimize the number of simultaneously running applications, leaving only the \n"
    "processes you really need when you are playing music live. Anti-virus and other network \n"
    "intensive tasks like peer to peer applications for instance should be avoided if possible.\n"
    "\n"
    "It is relatively safe to raise the global process priority, and it might help especially when \n"
    "using MME or DirectSound wave engines.\n"
    "\n"
    "For maximum MIDI output precision and minimum jitter enable MIDI output turbo mode. \n"
    "One logical core will be dedicated to MIDI output, improving performance at the expense \n"
    "of CPU power (note: at least 4 logical cores are required to enable turbo mode)";

// Shown as the tooltip of the warning icon on each row marked critical.
const char* const kCritical = "Critical option, set with care (please read the user manual)";

// Mixes two ways of binding. The affinity list and two of the check boxes are plain rows; the
// other controls are handled in Fill and Apply because their value is no item index, spans two
// keys or depends on the machine.
class AdvancedSheet : public SettingsSheet {
 public:
  explicit AdvancedSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_PRIORITIES) {
    QGroupBox* group = Group(QStringLiteral("Performance"));
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(2, 1);

    // The item order must follow kPriorityClasses. The fourth text stays empty until Fill knows
    // whether the realtime class was granted, but the item has to exist so that index 3 stands for
    // the fourth class.
    combo_PROCESS_PRIORITY =
        Combo("combo_PROCESS_PRIORITY", {QStringLiteral("Idle priority"), QStringLiteral("Normal priority"),
                                         QStringLiteral("High priority"), QString()});
    MarkOnChange(combo_PROCESS_PRIORITY);
    btn_THREAD_PRIORITIES = Button("btn_THREAD_PRIORITIES", QStringLiteral("Configure thread priorities"));
    // Pending: the thread-priorities dialog, which edits the four working copies and marks the sheet.
    btn_THREAD_PRIORITIES->setEnabled(false);
    combo_THREAD_AFFINITIES = IndexRow("combo_THREAD_AFFINITIES",
                                       {QStringLiteral("OS managed (disabled)"),
                                        QStringLiteral("Balanced mode"), QStringLiteral("Strict mode")},
                                       cfg::CPU_ThreadAffinityModel);
    QStringList rates{QStringLiteral("1 Hz")};
    // Item 0 is 1 Hz and every later rate sits at index hz / 5, for example 60 Hz at 12. Fill and
    // Apply calculate with this layout instead of reading the texts.
    for (int hz = 5; hz <= 200; hz += 5) rates << QStringLiteral("%1 Hz").arg(hz);
    rates << QStringLiteral("Optimal");
    combo_GUI_REFRESH_RATE = Combo("combo_GUI_REFRESH_RATE", rates);
    combo_GUI_REFRESH_RATE->setMaxVisibleItems(16);
    MarkOnChange(combo_GUI_REFRESH_RATE);
    cb_AGGRESSIVE_SCHEDULER =
        CheckRow("cb_AGGRESSIVE_SCHEDULER", QStringLiteral("Aggressive scheduler timing"),
                 cfg::CORE_AggressiveSchedGranularity);
    cb_CPU_OVERLOAD = CheckRow("cb_CPU_OVERLOAD", QStringLiteral("CPU overload protection (recommended)"),
                               cfg::CPU_OverloadProtection);
    // Not a CheckRow, since such a row would tick the box from the key alone, while Fill must also
    // take the number of processors into account.
    cb_MIDI_TURBO_MODE = new QCheckBox(QStringLiteral("MIDI output turbo mode"), this);
    cb_MIDI_TURBO_MODE->setObjectName(QStringLiteral("cb_MIDI_TURBO_MODE"));
    MarkOnChange(cb_MIDI_TURBO_MODE);

    QLabel* priority_label = Label(QStringLiteral("KD process priority"), "lbl_PROCESS_PRIORITY");
    int row = 0;
    // Adds one grid row and moves the shared counter on. The label is null for check boxes, which
    // carry their own caption; the icon and the remark share column 2, one at its left and one at
    // its right.
    auto add = [&](QLabel* label, QWidget* control, bool critical, const char* star = nullptr) {
      if (label) grid->addWidget(label, row, 0);
      grid->addWidget(control, row, 1, Qt::AlignLeft);
      if (critical) grid->addWidget(WarningIcon(QString::fromUtf8(kCritical)), row, 2, Qt::AlignLeft);
      if (star) grid->addWidget(Label(QString::fromUtf8(star)), row, 2, Qt::AlignRight);
      ++row;
    };
    add(priority_label, combo_PROCESS_PRIORITY, true);
    add(Label(QStringLiteral("Thread priorities")), btn_THREAD_PRIORITIES, true);
    add(Label(QStringLiteral("Thread affinities")), combo_THREAD_AFFINITIES, true,
        "* must restart application");
    add(Label(QStringLiteral("Refresh rate")), combo_GUI_REFRESH_RATE, false);
    // These two rows do not fit the helper, so they advance the counter themselves; the note spans
    // all three columns.
    grid->addWidget(Label(QStringLiteral("Independant GUI refresh")), row++, 1);
    grid->addWidget(
        Note(QStringLiteral("Note: reducing the refresh rate will reduce CPU load without changing "
                            "the control rate, it only affects visual feedback")),
        row++, 0, 1, 3);
    add(nullptr, cb_AGGRESSIVE_SCHEDULER, true);
    add(nullptr, cb_CPU_OVERLOAD, true);
    add(nullptr, cb_MIDI_TURBO_MODE, true);
    Page()->addWidget(group);

    auto* advice = new QPlainTextEdit(QString::fromUtf8(kAdvice), this);
    advice->setReadOnly(true);
    advice->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The stretch factor gives the advice all the spare height, so the page needs no stretch at
    // its end.
    Page()->addWidget(advice, 1);
  }

  void Fill() override {
    // The rows are filled first because the affinity list may be overruled below; filled later,
    // the stored model would replace that choice.
    SettingsSheet::Fill();
    const ConfigRunTimeValues& facts = kd::Config().RunTime();
    // A relaxed load is enough, as each of these facts is read by itself and orders no other data.
    const uint32_t processors = facts.logical_processors.load(std::memory_order_relaxed);
    combo_PROCESS_PRIORITY->setItemText(3, facts.realtime_class_granted.load(std::memory_order_relaxed)
                                               ? QStringLiteral("Realtime")
                                               : QStringLiteral("Realtime (must run as admin)"));
    combo_PROCESS_PRIORITY->setCurrentIndex(PriorityItem(kd::Config().Get(cfg::CORE_ProcessPriority)));
    // Affinities mean nothing with one processor. The disabled list still has item 0 selected, so
    // its row stores 0 on Apply. A count of 0 is treated the same way.
    if (processors <= 1) {
      combo_THREAD_AFFINITIES->setCurrentIndex(0);
      combo_THREAD_AFFINITIES->setEnabled(false);
    }
    for (size_t i = 0; i < kThreadKeys.size(); ++i) ThreadPriorities[i] = kd::Config().Get(kThreadKeys[i]);
    const uint32_t rate = kd::Config().Get(cfg::GUI_ScrRefreshRate);
    // In "Optimal" mode the stored rate plays no part in the selection.
    if (!kd::Config().Get(cfg::GUI_IndependantRefresh)) {
      combo_GUI_REFRESH_RATE->setCurrentIndex(kRefreshItems - 1);
    } else {
      // A rate beyond the list shows its fastest rate rather than "Optimal", which would change the mode.
      combo_GUI_REFRESH_RATE->setCurrentIndex(std::min<int>(static_cast<int>(rate / 5), kRefreshItems - 2));
    }
    // Four processors or more, as the advice text says. With fewer the box is unticked as well as
    // disabled, so Apply stores false.
    const bool turbo_possible = processors > 3;
    cb_MIDI_TURBO_MODE->setEnabled(turbo_possible);
    cb_MIDI_TURBO_MODE->setChecked(turbo_possible && kd::Config().Get(cfg::MIDI_TurboOutputMode));
  }

  void Apply() override {
    // A stored class that the list cannot show stays as it is.
    if (const int item = combo_PROCESS_PRIORITY->currentIndex(); item >= 0)
      kd::Config().Set(cfg::CORE_ProcessPriority, kPriorityClasses[static_cast<size_t>(item)]);
    // Written back whether edited or not. The copies start as zeros, so Fill must have run before
    // Apply or the stored priorities would be lost.
    for (size_t i = 0; i < kThreadKeys.size(); ++i) kd::Config().Set(kThreadKeys[i], ThreadPriorities[i]);
    if (const int item = combo_GUI_REFRESH_RATE->currentIndex(); item == kRefreshItems - 1) {
      // "Optimal" is recognised by the mode key when the sheet is filled again; the rate is stored
      // beside it.
      kd::Config().Set(cfg::GUI_IndependantRefresh, false);
      kd::Config().Set(cfg::GUI_ScrRefreshRate, kOptimalRefreshRate);
    } else if (item >= 0) {
      kd::Config().Set(cfg::GUI_IndependantRefresh, true);
      // Item 0 needs its own case because the formula would give 0 Hz; item 12 gives 60.
      kd::Config().Set(cfg::GUI_ScrRefreshRate, item == 0 ? 1u : 5u * static_cast<uint32_t>(item));
    }
    kd::Config().Set(cfg::MIDI_TurboOutputMode, cb_MIDI_TURBO_MODE->isChecked());
    // Left to the end: it writes the plain rows and then clears the modified flag.
    SettingsSheet::Apply();
  }

  // Working copies of the four thread priorities (GUI, DSP, disk, MIDI), edited by the thread-priorities
  // dialog.
  std::array<int32_t, 4> ThreadPriorities{};

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_PRIORITIES; }

 private:
  // Finds the item by its stored class, for example 0x80 at item 2. Any class outside the four
  // gives -1, which selects nothing and makes Apply keep the stored value.
  static int PriorityItem(uint32_t priority_class) {
    for (size_t i = 0; i < kPriorityClasses.size(); ++i)
      if (kPriorityClasses[i] == priority_class) return static_cast<int>(i);
    return -1;
  }

  // Set once in the constructor and owned by Qt's parent tree. The two check boxes made by
  // CheckRow are filled and stored by their rows, not by this class's own Fill and Apply code.
  QComboBox* combo_PROCESS_PRIORITY;
  QPushButton* btn_THREAD_PRIORITIES;
  QComboBox* combo_THREAD_AFFINITIES;
  QComboBox* combo_GUI_REFRESH_RATE;
  QCheckBox* cb_AGGRESSIVE_SCHEDULER;
  QCheckBox* cb_CPU_OVERLOAD;
  QCheckBox* cb_MIDI_TURBO_MODE;
};

}  // namespace

// The sheet captioned "Advanced" goes by PRIORITIES in its number and flag, so search for both
// names when changing it.
std::unique_ptr<SettingsSheet> MakeAdvancedSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<AdvancedSheet>(dialog);
}

}  // namespace kd::settings
