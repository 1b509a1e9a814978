/*
 * Presets two choices, keyboard layout and numeric pad usage, from the configuration and shows a
 * picture and a text for them. Changing the layout goes through combo_TYPEChange, which refreshes
 * the picture, the text and the state of Ok together; changing the pad usage replaces the text
 * alone, so the description belongs to whichever combo changed last. The buttons do no more than
 * end the modal run with their own result. Nothing here writes to the configuration: the choice
 * stays in the two combos.
 */
#include "gui/dialogs/keyboard/keyboard_type_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <array>
#include <string_view>

#include "base/config.h"
#include "gui/skin/skin.h"
#include "midi/keyboard/key_layouts.h"

namespace {

// Indexed by the zero-based layout type, so type 0 shows "LAYOUT TYPE: 1". The rows must keep the
// order of the items in combo_TYPE.
constexpr std::array<std::array<std::string_view, 4>, kd::keys::kLayoutCount> kLayoutTexts{{
    {"LAYOUT TYPE: 1", "Standard legacy laptop / portable keyboard layout.",
     "Select this layout if your keyboard has not enough keys to peform a full calibration with the other "
     "types.",
     ""},
    {"LAYOUT TYPE: 2", "Standard USA keyboard layout.",
     "Look at the shape of your RETURN key to see if it matches.", ""},
    {"LAYOUT TYPE: 3", "Standard European keyboard layout.",
     "Look at the shape of your RETURN key to see if it matches.",
     "Note also the presence of an extra key right to the left shift key."},
    {"LAYOUT TYPE: 4", "Alternative keyboard layout (US 104 variant 1).",
     "Look at the shape of your RETURN key to see if it matches.",
     "Note: if you have one extra key left to the backspace one, just skip it during calibration."},
    {"LAYOUT TYPE: 5", "Alternative keyboard layout (US 104 variant 2).",
     "Look at the shape of your RETURN key to see if it matches.",
     "Note: same as euro layout but with no extra key right to the left shift key."},
}};

// Indexed by the position in combo_NUMPAD_TYPE: the first row describes the disabled pad, the
// second the control combo.
constexpr std::array<std::array<std::string_view, 2>, 2> kNumpadTexts{{
    {"NUMPAD TYPE: 1",
     "Select this option to disable numeric pad control or if your keyboard doesn't have a dedicated numeric "
     "pad."},
    {"NUMPAD TYPE: 2",
     "In this mode numpad follows keyboard control focus. If target is a control port, numbers act as "
     "percent "
     "controls, '+'/'-' as percent inc/dec. If target is a module, numbers act as preset selectors, '+'/'-' "
     "as "
     "preset next/prev. In all cases, '/' and '*' change the selected bank and '.' toggles the Cut-port."},
}};

// Joins the texts with a blank line between them. Empty texts are skipped before the separator is
// added, so three texts with an empty one in the middle give two paragraphs and one gap.
template <size_t N>
QString Paragraphs(const std::array<std::string_view, N>& texts) {
  QString joined;
  for (std::string_view text : texts) {
    if (text.empty()) continue;
    if (!joined.isEmpty()) joined += "\r\n\r\n";
    joined += QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  return joined;
}

}  // namespace

TZNGUI_KBDMapperCfgDlg::TZNGUI_KBDMapperCfgDlg(bool calibrated)
    : stored_type_(kd::Config().Get(kd::config::KBDM_KeyboardType)), calibrated_(calibrated) {
  setWindowFlag(Qt::Tool);
  setWindowTitle("Korvanda - Keyboard configuration");
  lbl_TYPE = new QLabel("Select keyboard type", this);
  combo_TYPE = new QComboBox(this);
  // Items are added in type order, which lets the combo's index serve as the layout type
  // everywhere below.
  for (uint32_t type = 0; type < kd::keys::kLayoutCount; ++type) {
    const std::string_view item = kd::keys::KeyboardLayoutOf(type)->item;
    combo_TYPE->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
  }
  lbl_NUMPAD_TYPE = new QLabel("Select numpad usage", this);
  combo_NUMPAD_TYPE = new QComboBox(this);
  combo_NUMPAD_TYPE->addItems({"No numeric pad, or disabled", "Use numeric pad as control combo"});
  bvl_PREVIEW = new QFrame(this);
  bvl_PREVIEW->setFrameShape(QFrame::Box);
  // The 300 by 100 picture plus one pixel of frame on each side.
  bvl_PREVIEW->setFixedSize(302, 102);
  preview = new QLabel(bvl_PREVIEW);
  preview->setGeometry(1, 1, 300, 100);
  memo_DESC = new QPlainTextEdit(this);
  memo_DESC->setReadOnly(true);
  memo_DESC->setMinimumSize(302, 110);
  btn_OK = new QPushButton("Ok", this);
  btn_CANCEL = new QPushButton("Cancel", this);
  btn_CALIBRATE = new QPushButton("Calibrate", this);

  auto* choices = new QGridLayout;
  choices->addWidget(lbl_TYPE, 0, 0);
  choices->addWidget(combo_TYPE, 0, 1);
  choices->addWidget(lbl_NUMPAD_TYPE, 1, 0);
  choices->addWidget(combo_NUMPAD_TYPE, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btn_CALIBRATE);
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_CANCEL);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a tool window: as large as its contents, no more
  layout->addLayout(choices);
  layout->addWidget(bvl_PREVIEW, 0, Qt::AlignHCenter);
  layout->addWidget(memo_DESC);
  layout->addLayout(buttons);

  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  connect(btn_CALIBRATE, &QPushButton::clicked, this, [this] { EndModal(kModalCalibrate); });

  btn_OK->setEnabled(calibrated_);
  // A stored type outside the five selects none: no picture, Ok refused until a layout is chosen.
  combo_TYPE->setCurrentIndex(stored_type_ < kd::keys::kLayoutCount ? static_cast<int>(stored_type_) : -1);
  // Any stored mode other than 1 is shown as the first item.
  combo_NUMPAD_TYPE->setCurrentIndex(kd::Config().Get(kd::config::KBDM_NumpadMode) == 1 ? 1 : 0);
  // Connected after the presets, so setting them runs no handler. The direct call that follows is
  // needed in any case: a combo selects its first item when it is filled, so presetting type 0
  // would signal no change.
  connect(combo_TYPE, &QComboBox::currentIndexChanged, this, [this] { combo_TYPEChange(); });
  connect(combo_NUMPAD_TYPE, &QComboBox::currentIndexChanged, this, [this] { combo_NUMPAD_TYPEChange(); });
  combo_TYPEChange();
}

// Ok follows the stored type: with type 2 stored and the keyboard calibrated, choosing 3 disables
// Ok and going back to 2 enables it again. Any other layout leaves Calibrate or Cancel.
void TZNGUI_KBDMapperCfgDlg::combo_TYPEChange() {
  const int index = combo_TYPE->currentIndex();
  const kd::keys::KeyboardLayout* layout = index < 0 ? nullptr : kd::keys::KeyboardLayoutOf(index);
  if (!layout) {
    preview->clear();
    memo_DESC->clear();
    btn_OK->setEnabled(false);
    return;
  }
  preview->setPixmap(kd::skin::Pixmap(layout->miniature, devicePixelRatioF()));
  memo_DESC->setPlainText(Paragraphs(kLayoutTexts[index]));
  btn_OK->setEnabled(static_cast<uint32_t>(index) == stored_type_ && calibrated_);
}

// Leaves Ok alone, since the pad usage does not depend on the calibration.
void TZNGUI_KBDMapperCfgDlg::combo_NUMPAD_TYPEChange() {
  const int index = combo_NUMPAD_TYPE->currentIndex();
  if (index >= 0 && index < 2) memo_DESC->setPlainText(Paragraphs(kNumpadTexts[index]));
}

// Enter obeys the same condition as the button, so it cannot accept a layout for which Ok is
// disabled.
void TZNGUI_KBDMapperCfgDlg::ReturnPressed() {
  if (btn_OK->isEnabled()) EndModal(kd::forms::kModalOk);
}
