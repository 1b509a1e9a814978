/*
 * Shows which keys and MIDI messages drive the live-set controls and lets the user choose the
 * selection mode. The mapping texts are composed once, in the constructor, so the view is needed
 * only while that runs; the live-set is kept by reference and must outlive the dialog. A click on
 * a mode button goes through its handler, which enables or greys the validation row of both groups
 * and stores the mode. A quick-map button does no mapping itself: it ends the dialog with its own
 * result code, for the code that ran the dialog to act on.
 */
#include "gui/dialogs/liveset/liveset_mappings_dialog.h"

#include "core/liveset/document_set.h"
#include "gui/dialogs/liveset/help_memo.h"
#include "gui/forms/form_style.h"

namespace {

// The lines are broken by hand. Adjacent literals are joined into one string, so a line edited
// here must keep its trailing \n or it runs into the next one.
constexpr const char* kHelp =
    "There are two ways to recall individual live-set documents. In \"direct \n"
    "select\" mode documents are recalled as soon as the \"Live-set Select\" \n"
    "control port is changed. This is the fastest method and it works well when \n"
    "the order of the songs does not change during the concert.\n"
    "\n"
    "In \"free select\" mode, changing the \"Live-set Select\" control port value will \n"
    "only pre-select the document and display its name in the screen ticker. To \n"
    "load the pre-selected document you need to set the \"Live-Set Validate\" \n"
    "control port value. This is useful if you change the documents order on the \n"
    "fly during your performance.\n"
    "\n"
    "Power must be enabled for these mappings to work, as well as to use the \n"
    "quick mapping feature below. Keyboard mappings work only in Edit mode. \n"
    "Please note also that documents can only be changed when the application \n"
    "is not in modal mode (like it currently is)\n"
    "\n"
    "Warning: for practical reasons, document save confirmations are disabled \n"
    "when using the unified mappings. Make sure that you saved your work \n"
    "before switching documents.";

// Adds the quotes and the ending shared by the keyboard captions: key F5 gives ... mapped to the
// "F5" key. Nothing is inserted before the opening quote, so start has to end with a space.
QString KeyText(const char* start, const std::string& key) {
  return QString::fromUtf8(start) + QStringLiteral("\"") + QString::fromStdString(key) +
         QStringLiteral("\" key.");
}

// The parent is the group box, so y counts from the top of the group and not of the dialog. The
// form is also the connection's context object, which drops the connection when the form is
// destroyed.
QPushButton* QuickMap(QWidget* parent, int y, kd::forms::Form& form, kd::forms::ModalResult result) {
  auto* button = new QPushButton(QStringLiteral("Quick map"), parent);
  button->setGeometry(309, y, 75, 25);
  // An auto-default button may be pressed by Return in a Qt dialog; here Return belongs to
  // ReturnPressed, which ends with Ok.
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, &form, [&form, result] { form.EndModal(result); });
  return button;
}

// The label starts 7 pixels above y: a caption at 21 has its top at 14, level with the quick-map
// button of its row. It ends at x 305, 4 pixels before that button.
QLabel* Caption(QWidget* parent, int y, const QString& text) {
  QLabel* label = kd::forms::PlainLabel(text, parent);
  // As tall as the button beside it, so a text longer than the width wraps onto a second line.
  label->setGeometry(10, y - 7, 295, 26);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// Qt passes a parent's font on to its children, so the bold meant for the title also reaches the
// controls placed in the box; the constructor gives them the plain font back.
QGroupBox* Group(const char* title, QWidget* parent, int x, int y, int width, int height) {
  auto* group = new QGroupBox(QString::fromUtf8(title), parent);
  group->setGeometry(x, y, width, height);
  QFont bold = group->font();
  bold.setBold(true);
  group->setFont(bold);
  return group;
}

}  // namespace

// Input and channel are both stored from 0 and shown from 1. With CC#7 and chan 25, 25 / 16 + 1 is
// 2 and 25 % 16 + 1 is 10, so the text ends in "CC#7 on channel #2.10".
std::string MIDIMappingText(const char* start, const UNIFIED_MAPPINGS_VIEW::MIDI& mapping) {
  return std::string(start) + mapping.message + " on channel #" + std::to_string(mapping.chan / 16 + 1) +
         "." + std::to_string(mapping.chan % 16 + 1);
}

TZNGUI_LivesetMappingsDlg::TZNGUI_LivesetMappingsDlg(TZN_DocumentSet& set,
                                                     const UNIFIED_MAPPINGS_VIEW& mappings)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                        Qt::WindowCloseButtonHint),
      set_(set) {
  setObjectName(QStringLiteral("ZNGUI_LivesetMappingsDlg"));
  setWindowTitle(QStringLiteral("Live-set Manager - Unified Mappings Edition"));
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(398, 538);

  memo_HELP = LiveSetHelpMemo(this, QRect(7, 13, 380, 254), kHelp);

  rb_DIRECT_SELECT = new QRadioButton(QStringLiteral("\"Direct select\" mapping mode"), this);
  rb_DIRECT_SELECT->setGeometry(60, 272, 285, 17);
  rb_FREE_SELECT = new QRadioButton(QStringLiteral("\"Free select\" mapping mode"), this);
  rb_FREE_SELECT->setGeometry(60, 295, 285, 17);
  rb_DIRECT_SELECT->setChecked(true);

  group_KBD_MAPPINGS = Group("Keyboard Mappings", this, 5, 324, 390, 101);
  QFont plain = font;
  plain.setBold(false);
  // Rows are 27 pixels apart, captions at 21, 48 and 75 and buttons at 14, 41 and 68. An optional
  // is dereferenced only when it holds a key; otherwise a fixed sentence says that there is no
  // mapping.
  lbl_KBD_NEXT =
      Caption(group_KBD_MAPPINGS, 21,
              mappings.key_next ? KeyText("Select next live-set is mapped to the ", *mappings.key_next)
                                : QStringLiteral("Select next live-set is currently not mapped to any key."));
  btn_KBD_NEXT = QuickMap(group_KBD_MAPPINGS, 14, *this, kQuickMapKeyNext);
  lbl_KBD_PREV = Caption(
      group_KBD_MAPPINGS, 48,
      mappings.key_previous ? KeyText("Select previous live-set is mapped to the ", *mappings.key_previous)
                            : QStringLiteral("Select previous live-set is currently not mapped to any key."));
  btn_KBD_PREV = QuickMap(group_KBD_MAPPINGS, 41, *this, kQuickMapKeyPrevious);
  lbl_KBD_VALIDATE = Caption(
      group_KBD_MAPPINGS, 75,
      mappings.key_validate ? KeyText("Validate pre-selection is mapped to the ", *mappings.key_validate)
                            : QStringLiteral("Validate pre-selection is currently not mapped to any key."));
  btn_KBD_VALIDATE = QuickMap(group_KBD_MAPPINGS, 68, *this, kQuickMapKeyValidate);

  group_MIDI_MAPPINGS = Group("MIDI Mappings", this, 5, 427, 390, 75);
  lbl_MIDI_SELECT = Caption(
      group_MIDI_MAPPINGS, 21,
      mappings.midi_select
          ? QString::fromStdString(MIDIMappingText("Live-set Select is mapped to ", *mappings.midi_select))
          : QStringLiteral("Live-set Select is currently not the target of any mapping."));
  btn_MIDI_SELECT = QuickMap(group_MIDI_MAPPINGS, 14, *this, kQuickMapMIDISelect);
  lbl_MIDI_VALIDATE =
      Caption(group_MIDI_MAPPINGS, 48,
              mappings.midi_validate
                  ? QString::fromStdString(
                        MIDIMappingText("Live-set Validate is mapped to ", *mappings.midi_validate))
                  : QStringLiteral("Live-Set Validate is currently not the target of any mapping."));
  btn_MIDI_VALIDATE = QuickMap(group_MIDI_MAPPINGS, 41, *this, kQuickMapMIDIValidate);
  // A label or button added to either group must be listed here too, or it stays bold.
  for (QWidget* child : {static_cast<QWidget*>(lbl_KBD_NEXT), static_cast<QWidget*>(lbl_KBD_PREV),
                         static_cast<QWidget*>(lbl_KBD_VALIDATE), static_cast<QWidget*>(lbl_MIDI_SELECT),
                         static_cast<QWidget*>(lbl_MIDI_VALIDATE), static_cast<QWidget*>(btn_KBD_NEXT),
                         static_cast<QWidget*>(btn_KBD_PREV), static_cast<QWidget*>(btn_KBD_VALIDATE),
                         static_cast<QWidget*>(btn_MIDI_SELECT), static_cast<QWidget*>(btn_MIDI_VALIDATE)}) {
    child->setFont(plain);
  }

  bvl_BTNBORDER = new QFrame(this);
  bvl_BTNBORDER->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  bvl_BTNBORDER->setGeometry(5, 509, 390, 24);
  btn_OK = new QPushButton(QStringLiteral("Ok"), this);
  btn_OK->setGeometry(318, 511, 75, 20);
  btn_OK->setAutoDefault(false);
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  // The clicked signal comes from the user and not from setChecked, so choosing the initial button
  // in code does not run these handlers.
  connect(rb_DIRECT_SELECT, &QRadioButton::clicked, this, [this] { rb_DIRECT_SELECTClick(); });
  connect(rb_FREE_SELECT, &QRadioButton::clicked, this, [this] { rb_FREE_SELECTClick(); });
  setTabOrder(rb_DIRECT_SELECT, rb_FREE_SELECT);

  // Direct select is the starting state, and any mode other than LSM_FREE_SELECT is shown that way
  // without being rewritten. For free select the handler is called by hand, since setChecked alone
  // would leave the validation controls grey.
  EnableValidate(false);
  if (set_.mode == LSM_FREE_SELECT) {
    rb_FREE_SELECTClick();
    rb_FREE_SELECT->setChecked(true);
  }
}

// Validation loads a pre-selected document, which exists only in free select. Greying the buttons
// as well as the labels keeps the two validation quick maps from being asked for in direct select.
void TZNGUI_LivesetMappingsDlg::EnableValidate(bool enabled) {
  for (QWidget* control :
       {static_cast<QWidget*>(lbl_KBD_VALIDATE), static_cast<QWidget*>(btn_KBD_VALIDATE),
        static_cast<QWidget*>(lbl_MIDI_VALIDATE), static_cast<QWidget*>(btn_MIDI_VALIDATE)}) {
    control->setEnabled(enabled);
  }
}

void TZNGUI_LivesetMappingsDlg::rb_DIRECT_SELECTClick() {
  EnableValidate(false);
  set_.mode = LSM_DIRECT_SELECT;
}

void TZNGUI_LivesetMappingsDlg::rb_FREE_SELECTClick() {
  EnableValidate(true);
  set_.mode = LSM_FREE_SELECT;
}

// Return, Escape and closing the window all count as Ok. The mode was stored at the click, so a
// cancel result would not bring the old one back.
void TZNGUI_LivesetMappingsDlg::ReturnPressed() { EndModal(kd::forms::kModalOk); }
void TZNGUI_LivesetMappingsDlg::EscapePressed() { EndModal(kd::forms::kModalOk); }
void TZNGUI_LivesetMappingsDlg::CloseRequested() { EndModal(kd::forms::kModalOk); }
