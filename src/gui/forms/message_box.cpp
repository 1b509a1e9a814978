/*
 * Shows a question or notice and turns the chosen button into an answer code in the caller's
 * request. The constructor reads the flags to pick the icon, captions, result codes and default
 * button, then LayOut sizes the box to the lines counted by TextLineCount. Clicks, letter keys,
 * Enter and Escape go through Press, which looks the answer up in results_ and closes the box. The
 * box holds the request by reference, so the answer is already there when ShowModal returns.
 */
#include "gui/forms/message_box.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>
#include <exception>

#include "base/guard.h"
#include "base/log.h"
#include "gui/forms/form_style.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"

namespace {

bool Has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The first button set found decides, tested in the same order as in the constructor. With neither
// of the first two default flags, the set's last button is taken: MBF_YES_NO_CANCEL alone gives
// MBA_CANCEL, with MBF_DEFAULT_2 it gives MBA_NO.
int32_t GetMessageBoxDefaultResult(uint32_t flags) {
  auto pick = [flags](int32_t first, int32_t second, int32_t otherwise) {
    return Has(flags, MBF_DEFAULT_1) ? first : Has(flags, MBF_DEFAULT_2) ? second : otherwise;
  };
  if (Has(flags, MBF_OK)) return MBA_OK;
  if (Has(flags, MBF_OK_CANCEL)) return pick(MBA_OK, MBA_CANCEL, MBA_CANCEL);
  if (Has(flags, MBF_YES_NO)) return pick(MBA_YES, MBA_NO, MBA_NO);
  if (Has(flags, MBF_YES_NO_CANCEL)) return pick(MBA_YES, MBA_NO, MBA_CANCEL);
  return MBA_OK;
}

TZNGUI_MessageBox::TZNGUI_MessageBox(MESSAGE_BOX_PARAMS& request)
    : Form(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), request_(request) {
  setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  resize(kClientWidth, kClientHeight);

  Icon = new QLabel(this);
  Icon->setGeometry(22, 2, 32, 32);
  Icon->setAttribute(Qt::WA_TranslucentBackground);

  Text = new QPlainTextEdit(this);
  Text->setGeometry(74, 9, 315, 18);
  Text->setReadOnly(true);
  Text->setFrameShape(QFrame::NoFrame);
  // Text can still be selected with the mouse, but the Tab key passes the memo by.
  Text->setFocusPolicy(Qt::ClickFocus);
  Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Without a margin the text wraps at the full viewport width, which is the width TextLineCount
  // measures with.
  Text->document()->setDocumentMargin(0);
  Text->viewport()->setAutoFillBackground(false);
  Text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));

  bvl_BTNBORDER = new QFrame(this);
  bvl_BTNBORDER->setGeometry(1, 38, 395, 24);
  bvl_BTNBORDER->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

  cb_DONT_BOTHER = new QCheckBox(QStringLiteral("Don't tell me again"), this);
  cb_DONT_BOTHER->setGeometry(6, 43, 115, 14);
  btn_1 = new QPushButton(QStringLiteral("Yes"), this);
  btn_1->setGeometry(159, 40, 75, 20);
  btn_2 = new QPushButton(QStringLiteral("No"), this);
  btn_2->setGeometry(239, 40, 75, 20);
  btn_2->hide();
  btn_3 = new QPushButton(QStringLiteral("Cancel"), this);
  btn_3->setGeometry(319, 40, 75, 20);
  btn_3->hide();
  buttons_ = {btn_1, btn_2, btn_3};
  setTabOrder(cb_DONT_BOTHER, btn_1);
  setTabOrder(btn_1, btn_2);
  setTabOrder(btn_2, btn_3);
  for (int i = 0; i < 3; ++i) {
    // Keeps a focused button from taking over the default mark that LayOut sets.
    buttons_[static_cast<size_t>(i)]->setAutoDefault(false);
    connect(buttons_[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] { Press(i); });
  }

  // Icon: the first of information, warning, question, error that the flags hold.
  const uint32_t flags = request_.Flags;
  const char* icon = Has(flags, MBF_ICON_INFORMATION) ? "ICON_MBINFORMATION"
                     : Has(flags, MBF_ICON_WARNING)   ? "ICON_MBWARNING"
                     : Has(flags, MBF_ICON_QUESTION)  ? "ICON_MBQUESTION"
                     : Has(flags, MBF_ICON_ERROR)     ? "ICON_MBERROR"
                                                      : nullptr;
  if (icon) {
    Icon->setPixmap(kd::skin::Pixmap(icon, devicePixelRatioF()));
  } else {
    Icon->hide();
  }
  cb_DONT_BOTHER->setVisible(request_.DontTellMeAgain);
  setWindowTitle(FromUtf8(request_.Caption));
  QString text = FromUtf8(request_.Text);
  // The pairs must go first: replacing lone carriage returns before them would turn each "\r\n"
  // into two line breaks and add an empty line to the count.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Text->setPlainText(text);

  // Buttons: the first button set the flags hold; a pair moves left by half a button, to the centre.
  bool pair = false;
  if (Has(flags, MBF_OK)) {
    btn_1->setText(QStringLiteral("Ok"));
    results_[0] = MBA_OK;
    default_index_ = 0;
  } else if (Has(flags, MBF_OK_CANCEL)) {
    btn_1->setText(QStringLiteral("Ok"));
    results_[0] = MBA_OK;
    btn_2->show();
    btn_2->setText(QStringLiteral("Cancel"));
    results_[1] = MBA_CANCEL;
    default_index_ = 1;
    pair = true;
  } else if (Has(flags, MBF_YES_NO)) {
    // Captions and result codes already stand at Yes, No and Cancel, so this set only needs its
    // buttons shown.
    btn_2->show();
    default_index_ = 1;
    pair = true;
  } else if (Has(flags, MBF_YES_NO_CANCEL)) {
    btn_2->show();
    btn_3->show();
    default_index_ = 2;
  }
  if (pair) {
    // Half of 75 is 37 in whole numbers, so the buttons go from x 159 and 239 to 122 and 202.
    for (QPushButton* button : {btn_1, btn_2}) button->move(button->x() - button->width() / 2, button->y());
  }
  // A default flag in the request overrides the button chosen with the set; the lowest wins if
  // several are held.
  if (Has(flags, MBF_DEFAULT_1)) {
    default_index_ = 0;
  } else if (Has(flags, MBF_DEFAULT_2)) {
    default_index_ = 1;
  } else if (Has(flags, MBF_DEFAULT_3)) {
    default_index_ = 2;
  }
  LayOut();
}

// Lays each paragraph out apart from the widget, with the memo's font, width and wrap mode. The
// wrap mode must match the one set in the constructor, or the box gets the wrong height.
int TZNGUI_MessageBox::TextLineCount() const {
  const QFont font = Text->font();
  const qreal width = Text->viewport()->width() > 0 ? Text->viewport()->width() : Text->width();
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  int lines = 0;
  for (const QString& paragraph : Text->toPlainText().split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    int here = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++here;
    }
    layout.endLayout();
    // An empty paragraph still takes up a line.
    lines += std::max(1, here);
  }
  return std::max(1, lines);
}

void TZNGUI_MessageBox::LayOut() {
  // Each further line adds the height of "W"; the memo grows with the form, the bar below moves down.
  const int line_height = QFontMetrics(Text->font()).height();
  // With three lines of 14 pixels the box is 62 + 2 * 14 = 90 high and growth is 28: the memo
  // becomes 46 high and the buttons move to y 68. Growth stops at 540 - 62 = 478.
  const int grown = std::min(kClientHeight + (TextLineCount() - 1) * line_height, kMaximumHeight);
  const int growth = grown - kClientHeight;
  resize(kClientWidth, grown);
  setFixedSize(kClientWidth, grown);
  Text->setGeometry(74, 9, 315, 18 + growth);
  bvl_BTNBORDER->move(1, 38 + growth);
  cb_DONT_BOTHER->move(6, 43 + growth);
  // Only y changes, so the shift of a centred pair is kept.
  for (QPushButton* button : buttons_) button->move(button->x(), 40 + growth);
  Icon->move(22, bvl_BTNBORDER->y() / 2 - Icon->height() / 2);
  for (int i = 0; i < 3; ++i) buttons_[static_cast<size_t>(i)]->setDefault(i == default_index_);
}

bool TZNGUI_MessageBox::DontBotherChecked() const { return cb_DONT_BOTHER->isChecked(); }

// isVisible is true only once the box itself is on screen, so the focus cannot be chosen in the
// constructor.
void TZNGUI_MessageBox::Shown() {
  QPushButton* preferred = buttons_[static_cast<size_t>(default_index_)];
  if (preferred->isVisible()) preferred->setFocus(Qt::OtherFocusReason);
}

void TZNGUI_MessageBox::Press(int index) {
  request_.Answer = results_[static_cast<size_t>(index)];
  EndModal(kd::forms::kModalOk);
}

// Takes the refusing button, the last of its set; a lone Ok counts as the answer itself.
void TZNGUI_MessageBox::EscapePressed() {
  const uint32_t flags = request_.Flags;
  if (Has(flags, MBF_OK)) {
    Press(0);
  } else if (Has(flags, MBF_OK_CANCEL) || Has(flags, MBF_YES_NO)) {
    Press(1);
  } else if (Has(flags, MBF_YES_NO_CANCEL)) {
    Press(2);
  }
}

bool TZNGUI_MessageBox::PreviewKey(QKeyEvent& key) {
  const uint32_t flags = request_.Flags;
  const bool ok = Has(flags, MBF_OK), ok_cancel = Has(flags, MBF_OK_CANCEL);
  const bool yes_no = Has(flags, MBF_YES_NO), yes_no_cancel = Has(flags, MBF_YES_NO_CANCEL);
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    Press(default_index_);  // visible or not
    return true;
  }
  if (key.key() == Qt::Key_Escape) {
    EscapePressed();
    return true;
  }
  const QString typed = key.text();
  // Keys that type no single character, such as the arrows, are left to normal handling.
  if (typed.size() != 1) return false;
  switch (typed[0].toUpper().unicode()) {
    case 'Y':
      if (!(yes_no || yes_no_cancel)) return false;
      Press(0);
      return true;
    case 'N':
      if (!(yes_no || yes_no_cancel)) return false;
      Press(1);
      return true;
    case 'O':
      if (!(ok || ok_cancel)) return false;
      Press(0);
      return true;
    case 'C':
      // Cancel is the third button beside Yes and No, but the second beside Ok.
      if (yes_no_cancel) {
        Press(2);
      } else if (ok_cancel) {
        Press(1);
      } else {
        return false;
      }
      return true;
    default:
      return false;
  }
}

void RunMessageBox(MESSAGE_BOX_PARAMS& request, kd::forms::AppModalMode* mode) {
  try {
    // The mode outlives the box: entered before the box is made, left once it is destroyed.
    const kd::forms::ModalModeScope scope(mode);
    TZNGUI_MessageBox box(request);
    kd::forms::CenterOnPointerScreen(box);
    box.ShowModal();
    // The flag changes meaning here: going in it shows the check box, coming out it tells whether
    // it was ticked. A request used again needs it set anew.
    request.DontTellMeAgain = box.DontBotherChecked();
  } catch (const std::exception& error) {
    kd::LogFailure("MESSAGE BOX FAILURE", error);
  }
}
