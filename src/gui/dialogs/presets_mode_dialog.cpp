/*
 * Builds a small modal form with three radio buttons and a text box that explains the chosen mode.
 * The index into kModes is also the mode number: the click handlers pass it to Describe, and
 * GetSelectedMode derives it again from the checked button. Nothing is stored or applied here, so
 * the caller reads the choice from the buttons through GetSelectedMode.
 */
#include "gui/dialogs/presets_mode_dialog.h"

#include <QBoxLayout>

#include <array>

#include "gui/forms/form_style.h"
#include "modules/vst/vst_module.h"

namespace {

struct ModeText {
  const char* caption;
  const char* first;
  const char* last;
};

// The order is part of the contract: entry 0 belongs to rb_MODE_1, entry 1 to rb_MODE_2 and entry
// 2 to rb_MODE_3, and GetSelectedMode returns the same numbers. Moving an entry means changing the
// handlers and GetSelectedMode with it.
constexpr std::array<ModeText, 3> kModes = {{
    {"Parameter values and program number",
     "Presets emulation using automation. Least resource usage but state is only partially saved.",
     "Select if other modes don't work or to save resources."},
    {"Partial chunks", "Usually the best mode to select but some plugins don't support it properly.",
     "Less resource intensive than full chunks."},
    {"Full chunks", "This mode guarantees real independant presets but uses more resources.",
     "Select if partial chunks mode is not working properly."},
}};

}  // namespace

TZNGUI_PresetsModeSelectionDlg::TZNGUI_PresetsModeSelectionDlg(TModule_VST*)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("ZNGUI_PresetsModeSelectionDlg"));
  setWindowTitle(QStringLiteral("Presets Mode Selection"));
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  setFont(font);

  lbl_SELECT = kd::forms::PlainLabel(QStringLiteral("Select presets mode for this module"), this);
  bvl_PREVIEW = new QFrame(this);
  bvl_PREVIEW->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  pan_BGND = new QFrame(bvl_PREVIEW);
  // A child widget does not fill its background by default, so without this the white of the
  // palette below would not show.
  pan_BGND->setAutoFillBackground(true);
  QPalette white = pan_BGND->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  white.setColor(QPalette::ButtonText, Qt::black);
  white.setColor(QPalette::Base, Qt::white);
  white.setColor(QPalette::Text, Qt::black);
  white.setColor(QPalette::Button, Qt::white);  // the radio buttons' rings, as on any white form
  pan_BGND->setPalette(white);
  // The three buttons share pan_BGND as parent, and Qt makes radio buttons of one parent
  // exclusive: checking one unchecks the others without a button group.
  rb_MODE_1 = new QRadioButton(QString::fromUtf8(kModes[0].caption), pan_BGND);
  rb_MODE_2 = new QRadioButton(QString::fromUtf8(kModes[1].caption), pan_BGND);
  rb_MODE_3 = new QRadioButton(QString::fromUtf8(kModes[2].caption), pan_BGND);
  auto* modes = new QVBoxLayout(pan_BGND);
  modes->setContentsMargins(14, 14, 8, 14);
  modes->setSpacing(20);
  for (QRadioButton* button : {rb_MODE_1, rb_MODE_2, rb_MODE_3}) {
    button->setPalette(white);
    button->setMinimumWidth(225);
    modes->addWidget(button);
  }
  auto* preview = new QVBoxLayout(bvl_PREVIEW);
  // The one-pixel margin keeps the white panel from covering the sunken frame around it.
  preview->setContentsMargins(1, 1, 1, 1);
  preview->addWidget(pan_BGND);

  memo_DESC = new QPlainTextEdit(this);
  memo_DESC->setReadOnly(true);
  // The box never takes the keyboard focus, since there is nothing to type in it.
  memo_DESC->setFocusPolicy(Qt::NoFocus);
  memo_DESC->setFixedHeight(91);
  // The descriptions are fixed texts that the box holds whole: no scroll bar.
  memo_DESC->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette face = memo_DESC->palette();
  // The text area takes the colour of the dialog's button face, so that it reads as part of the
  // form and not as an input field.
  face.setColor(QPalette::Base, palette().color(QPalette::Button));
  memo_DESC->setPalette(face);

  lbl_WARNING =
      kd::forms::PlainLabel(QStringLiteral("NOTE: THIS SETTING CAN NOT BE CHANGED AFTERWARDS"), this);
  QFont small = lbl_WARNING->font();
  small.setPixelSize(7);
  lbl_WARNING->setFont(small);

  bvl_BTNBORDER = new QFrame(this);
  bvl_BTNBORDER->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  btn_OK = new QPushButton(QStringLiteral("Ok"), bvl_BTNBORDER);
  btn_OK->setDefault(true);
  btn_OK->setFixedSize(75, 20);
  auto* buttons = new QHBoxLayout(bvl_BTNBORDER);
  buttons->setContentsMargins(2, 2, 2, 2);
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 7, 3, 0);
  layout->setSpacing(3);
  layout->addWidget(lbl_SELECT);
  layout->addWidget(bvl_PREVIEW);
  layout->addWidget(memo_DESC);
  layout->addWidget(lbl_WARNING, 0, Qt::AlignHCenter);
  layout->addWidget(bvl_BTNBORDER);

  connect(rb_MODE_1, &QRadioButton::clicked, this, [this] { rb_MODE_1Click(); });
  connect(rb_MODE_2, &QRadioButton::clicked, this, [this] { rb_MODE_2Click(); });
  connect(rb_MODE_3, &QRadioButton::clicked, this, [this] { rb_MODE_3Click(); });
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  // setChecked does not emit clicked, so the handlers connected above stay silent and the matching
  // description has to be set by hand. Both lines must name the same mode: the second button goes
  // with index 1.
  rb_MODE_2->setChecked(true);
  Describe(1);
  resize(257, 288);
  setMinimumSize(257, 288);
}

// The index is not checked, so mode must be 0, 1 or 2. Describe(1) replaces the text with "Usually
// the best mode to select...", an empty line and "Less resource intensive than full chunks."
void TZNGUI_PresetsModeSelectionDlg::Describe(uint32_t mode) {
  memo_DESC->clear();
  memo_DESC->appendPlainText(QString::fromUtf8(kModes[mode].first) + QStringLiteral("\n\n") +
                             QString::fromUtf8(kModes[mode].last));
}

void TZNGUI_PresetsModeSelectionDlg::rb_MODE_1Click() { Describe(0); }
void TZNGUI_PresetsModeSelectionDlg::rb_MODE_2Click() { Describe(1); }
void TZNGUI_PresetsModeSelectionDlg::rb_MODE_3Click() { Describe(2); }

// The final 0 is reached only when no button is checked; the constructor checks the second one, so
// an untouched dialog gives 1.
uint32_t TZNGUI_PresetsModeSelectionDlg::GetSelectedMode() const {
  if (rb_MODE_1->isChecked()) return 0;
  if (rb_MODE_2->isChecked()) return 1;
  if (rb_MODE_3->isChecked()) return 2;
  return 0;
}

// Return confirms just as the Ok button does, whereas Escape is overridden to do nothing.
void TZNGUI_PresetsModeSelectionDlg::ReturnPressed() { EndModal(kd::forms::kModalOk); }

// Offering no cancel, the dialog closes as a confirmation.
void TZNGUI_PresetsModeSelectionDlg::CloseRequested() { EndModal(kd::forms::kModalOk); }
