/*
 * Asks one three-way question on a fixed, frameless form and ends with the chosen slot's number as
 * its modal result. The constructor's flag picks one of two text tables; rows, object names and
 * results are the same for both questions. A press on a picture or label reaches eventFilter and
 * goes on to SelectSlot, while a click on a radio button needs only ShowHint, as Qt has checked it
 * already. The radio buttons hold the choice, and btn_GOClick reads it when GO or Return ends the
 * form.
 */
#include "gui/dialogs/first_launch/first_launch_dialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/dialogs/splash.h"
#include "gui/forms/form_style.h"
#include "gui/skin/skin.h"

namespace {

// Both tables are indexed by Slot, so their rows must keep the order of that enum: top, middle,
// bottom.
struct SlotTexts {
  const char* picture;
  const char* text;
  const char* hint;
};
// Top to bottom; configuration question first, performance question second.
constexpr SlotTexts kConfigurationSlots[] = {
    {"FIRST_LAUNCH_AUTO_BMP", "Automatic configuration",
     "[ Automatic configuration but might be non-optimal ]"},
    {"FIRST_LAUNCH_WIZARD_BMP", "Easy configuration wizard", "[ Easy step-based configuration dialog ]"},
    {"FIRST_LAUNCH_DEFAULT_BMP", "Start with default configuration",
     "[ Default blank settings compatible with any setup ]"},
};
// The top slot of the second question has a picture of its own: the defaults' would stand for "Maximum
// performance" too.
constexpr SlotTexts kPerformanceSlots[] = {
    {"FIRST_LAUNCH_DEFAULT1_BMP", "Maximum performance",
     "[ Maximum performance and quality for fast machines ]"},
    {"FIRST_LAUNCH_DEFAULT2_BMP", "Medium performance",
     "[ Balanced performance options and optimal quality ]"},
    {"FIRST_LAUNCH_DEFAULT3_BMP", "Low performance", "[ Minimal performance and maximum power saving ]"},
};
// Shared by both questions: in the performance question the middle button is still called
// rb_WIZARD, though its label reads "Medium performance".
constexpr const char* kSlotNames[] = {"AUTO", "WIZARD", "DEFAULT"};

}  // namespace

TZNGUI_FirstLaunchDlg::TZNGUI_FirstLaunchDlg(bool performance_mode)
    : Form(nullptr, Qt::Dialog | Qt::FramelessWindowHint), performance_mode_(performance_mode) {
  setObjectName(QStringLiteral("ZNGUI_FirstLaunchDlg"));
  setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" - First Launch"));
  // The form keeps its own white face and black text on the program's dark palette.
  setAutoFillBackground(true);
  QPalette face = palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
    face.setColor(role, Qt::white);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    face.setColor(role, Qt::black);
  setPalette(face);
  setFixedSize(350, 393);

  auto* header = new QLabel(this);
  header->setObjectName(QStringLiteral("img_HEADER"));
  header->setPixmap(kd::skin::Pixmap("FIRST_LAUNCH_HEADER_BMP", devicePixelRatioF()));
  header->setGeometry(0, 0, 350, 100);
  header->setScaledContents(true);

  const SlotTexts* slots = performance_mode ? kPerformanceSlots : kConfigurationSlots;
  lbl_INTRO = kd::forms::PlainLabel(performance_mode
                                        ? QStringLiteral("Please select the performance of your computer")
                                        : QStringLiteral("Please choose the way you want to configure "
                                                         "the application:"),
                                    this);
  lbl_INTRO->setObjectName(QStringLiteral("lbl_INTRO"));
  QFont intro = lbl_INTRO->font();
  intro.setPixelSize(12);
  lbl_INTRO->setFont(intro);
  lbl_INTRO->setGeometry(6, 102, 337, 16);

  // Rows are 56 pixels apart, with tops at 141, 197 and 253; the last picture ends at 289, just
  // above the hint at 304. A fourth row would need the form and everything below it moved.
  for (int i = 0; i < 3; ++i) {
    const int top = 141 + 56 * i;
    const QString name = QString::fromUtf8(kSlotNames[i]);
    images[i] = new QLabel(this);
    images[i]->setObjectName(QStringLiteral("img_") + name);
    images[i]->setPixmap(kd::skin::Pixmap(slots[i].picture, devicePixelRatioF()));
    images[i]->setGeometry(37, top, 31, 36);
    images[i]->setAlignment(Qt::AlignCenter);
    // The three buttons have the form as their parent, and Qt makes radio buttons of one parent
    // exclude each other, so no button group is needed.
    radios[i] = new QRadioButton(this);
    radios[i]->setObjectName(QStringLiteral("rb_") + name);
    radios[i]->setGeometry(85, top + 13, 17, 17);
    texts[i] = kd::forms::PlainLabel(QString::fromUtf8(slots[i].text), this);
    texts[i]->setObjectName(QStringLiteral("lbl_") + name);
    texts[i]->setGeometry(104, top + 13, 240, 17);
    texts[i]->setCursor(Qt::PointingHandCursor);
    images[i]->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so presses on the picture and the text are caught by the
    // filter.
    images[i]->installEventFilter(this);
    texts[i]->installEventFilter(this);
    const Slot slot = static_cast<Slot>(i);
    connect(radios[i], &QRadioButton::clicked, this, [this, slot] { ShowHint(slot); });
  }

  lbl_HINT = kd::forms::PlainLabel(QStringLiteral("[ ----------------------- ]"), this);
  lbl_HINT->setObjectName(QStringLiteral("lbl_HINT"));
  lbl_HINT->setAlignment(Qt::AlignCenter);
  lbl_HINT->setGeometry(0, 304, 350, 16);
  QPalette grey = lbl_HINT->palette();
  grey.setColor(QPalette::WindowText, QColor(0xAA, 0xAA, 0xAA));
  lbl_HINT->setPalette(grey);

  btn_GO = new QPushButton(QStringLiteral("GO"), this);
  btn_GO->setObjectName(QStringLiteral("btn_GO"));
  btn_GO->setGeometry(4, 329, 342, 62);
  QFont go = btn_GO->font();
  go.setPixelSize(21);
  go.setWeight(QFont::Black);
  btn_GO->setFont(go);
  btn_GO->setDefault(true);
  btn_GO->setFocus();
  connect(btn_GO, &QPushButton::clicked, this, [this] { btn_GOClick(); });

  // Comes last because it writes to the radio buttons and the hint made above. From here on one
  // button is checked, so GO has an answer even if the user touches nothing.
  SelectSlot(SLOT_WIZARD);
}

void TZNGUI_FirstLaunchDlg::SelectSlot(Slot slot) {
  radios[slot]->setChecked(true);
  // setChecked does not emit clicked, so the hint has to be set here as well.
  ShowHint(slot);
}

void TZNGUI_FirstLaunchDlg::ShowHint(Slot slot) {
  const SlotTexts* slots = performance_mode_ ? kPerformanceSlots : kConfigurationSlots;
  lbl_HINT->setText(QString::fromUtf8(slots[slot].hint));
}

void TZNGUI_FirstLaunchDlg::btn_GOClick() {
  using namespace kd::first_launch;
  // With neither the bottom nor the top button checked, the middle one is the answer: the
  // untouched form ends with 6.
  EndModal(radios[SLOT_DEFAULT]->isChecked() ? kSlotDefault
           : radios[SLOT_AUTO]->isChecked()  ? kSlotAuto
                                             : kSlotWizard);
}

bool TZNGUI_FirstLaunchDlg::eventFilter(QObject* watched, QEvent* event) {
  // Any mouse button counts, and a press on a slot is consumed here.
  if (event->type() == QEvent::MouseButtonPress) {
    for (int i = 0; i < 3; ++i) {
      if (watched == images[i] || watched == texts[i]) {
        SelectSlot(static_cast<Slot>(i));
        return true;
      }
    }
  }
  return Form::eventFilter(watched, event);
}
