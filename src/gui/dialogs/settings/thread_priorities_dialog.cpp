/*
 * Builds a tool window with four labelled combos that offer the same seven level captions, and
 * converts a stored priority number into its position in that list. The captions and
 * kThreadPriorityLevels are separate lists joined only by index, so their orders must agree. The
 * constructor leaves each combo without a selection and keeps its pointer in a public member,
 * through which the opener reaches it. The OK and Cancel row comes from OkCancelBar, which the
 * ticker events dialog uses too.
 */
#include "gui/dialogs/settings/thread_priorities_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "base/types.h"
#include "gui/dialogs/settings/ticker_events_dialog.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/form_style.h"

namespace kd::settings {

// Only exact matches count: 15 gives item 6 and -2 gives item 1, while 5, which lies between two
// levels, gives nullopt and not the nearest one. Item 0 (for -15) is a valid answer, so callers
// must test whether there is a value, not whether it is nonzero.
std::optional<int> ThreadPriorityItem(int32_t value) {
  for (size_t i = 0; i < kThreadPriorityLevels.size(); ++i)
    if (kThreadPriorityLevels[i] == value) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace kd::settings

namespace {

// The memo's lines, joined where its paragraphs wrap.
const char* const kWarning =
    "Please refer to the software documentation if you are not familiar with the way the "
    "Windows Scheduler works, as the various thread interactions are complex and the "
    "results are often very different from what is expected. You can also leave these "
    "settings by default (recommended)\n"
    "\n"
    "DSP and MIDI threads should always run at higher priorities in order to achieve the "
    "best timing and lowest latency, as they are really time critical.\n"
    "\n"
    "GUI thread priority has little impact, reduce the refresh rate instead if you want to "
    "lower the load. \n"
    "\n"
    "You may increase DIO thread priority if doing intensive disk streaming, but the "
    "default setting should be fine for most situations.";

}  // namespace

// Qt::CustomizeWindowHint turns off the default title bar hints, so only the title and the close
// button asked for here remain.
TZNGUI_ThreadsConfigDlg::TZNGUI_ThreadsConfigDlg()
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("ZNGUI_ThreadsConfigDlg"));
  setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" - Threads Configuration"));
  auto* group = new QGroupBox(QStringLiteral("Priorities"), this);
  group->setObjectName(QStringLiteral("group_PRIORITIES"));
  QFont bold = group->font();
  bold.setBold(true);
  group->setFont(bold);
  // Child widgets inherit the group's bold font, so the memo, the labels and the combos are each
  // set back to this regular copy.
  QFont regular = bold;
  regular.setBold(false);
  auto* grid = new QGridLayout(group);
  auto* memo = new QPlainTextEdit(QString::fromUtf8(kWarning), group);
  memo->setObjectName(QStringLiteral("memo_PRIORITIES_WARNING"));
  memo->setReadOnly(true);
  memo->setFrameStyle(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setFont(regular);
  memo->setMinimumHeight(210);
  // On the face of the form, as a printed text.
  QPalette face = memo->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Window));
  memo->setPalette(face);
  // The cursor goes on the viewport because that is the widget under the mouse, and it carries the
  // text cursor of the edit control.
  memo->viewport()->setCursor(Qt::ArrowCursor);
  grid->addWidget(memo, 0, 0, 1, 3);
  auto* line = new QFrame(group);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  grid->addWidget(line, 1, 0, 1, 3);
  // Each caption must stand at the index of its number in kThreadPriorityLevels: "Idle priority"
  // is item 0 for -15, "Normal priority" item 3 for 0, "Time critical priority" item 6 for 15. A
  // level added or moved in one list has to change in the other as well.
  QStringList levels{QStringLiteral("Idle priority"),         QStringLiteral("Lowest priority"),
                     QStringLiteral("Below normal priority"), QStringLiteral("Normal priority"),
                     QStringLiteral("Above normal priority"), QStringLiteral("Highest priority"),
                     QStringLiteral("Time critical priority")};
  // The memo and the line take grid rows 0 and 1. The lambda below holds this counter by reference
  // and advances it, so its four calls fill rows 2 to 5 in call order.
  int row = 2;
  auto add = [&](const char* name, const char* caption, const char* hint) {
    auto* label = kd::forms::PlainLabel(QString::fromUtf8(caption), group);
    label->setFont(regular);
    auto* combo = new QComboBox(group);
    combo->setObjectName(QString::fromUtf8(name));
    combo->setFont(regular);
    combo->addItems(levels);
    // Adding items to an empty combo selects the first one, which would show "Idle priority"
    // before anything was chosen. With -1 the combo stays blank, and its index must not be used on
    // kThreadPriorityLevels until an item is selected.
    combo->setCurrentIndex(-1);
    combo->setMinimumWidth(222);
    combo->setToolTip(QString::fromUtf8(hint));
    auto* icon = new QLabel(group);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    icon->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    icon->setFixedSize(18, 18);
    icon->setToolTip(QStringLiteral("Critical option, set with care (please read the user manual)"));
    grid->addWidget(label, row, 0);
    grid->addWidget(combo, row, 1);
    grid->addWidget(icon, row, 2);
    ++row;
    return combo;
  };
  combo_THREAD_DSP =
      add("combo_THREAD_DSP", "DSP thread priority",
          "Increasing DSP priority can help solving audio glitches or instability problems but "
          "chosing maximum priority can sometimes have inverse effects");
  combo_THREAD_GUI = add("combo_THREAD_GUI", "GUI thread priority",
                         "It's usually safe to reduce GUI priority in order to lower system load without "
                         "impacting performance");
  combo_THREAD_DIO =
      add("combo_THREAD_DIO", "Disk I/O thread priority",
          "Increase DIO priority if you experience too many disk read underruns or errors when "
          "recording");
  combo_THREAD_MIDI = add("combo_THREAD_MIDI", "MIDI thread priority",
                          "MIDI thread priority should be left very high unless it interferes with DSP");
  grid->setColumnStretch(0, 1);

  QFrame* deco = OkCancelBar(*this);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a tool window: as large as its contents, no more
  layout->setContentsMargins(4, 3, 4, 2);
  layout->addWidget(group);
  layout->addWidget(deco);
  setMinimumWidth(447);
}
