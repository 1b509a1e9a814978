/*
 * Lets the user edit a transport location as text and hands it back once confirmed. The text and
 * the selected mode are the state that counts: step buttons, a mode change and Escape rewrite the
 * text, and NormalizeLocation then brings it into canonical form and switches OK on or off. While
 * the edit has the focus the step buttons are hidden, since free text does not line up with them.
 * The popup function runs the dialog modally and has the text converted to a position after OK.
 */
#include "gui/console/location_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <exception>

#include "base/guard.h"
#include "base/log.h"
#include "base/types.h"
#include "gui/console/dialog_parts.h"
#include "gui/forms/form_style.h"
#include "gui/skin/fonts.h"

namespace {

constexpr int kColumnPitch = 14;  // one character of the edit's font, one column of buttons and legends

// Clicking a step button leaves the focus where it is, and with auto-default off Return cannot
// press one. Column 3, for example, sits at 15 + 14 * 3 = 57.
QPushButton* ColumnButton(QWidget* parent, const QString& caption, int column, int top) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(15 + kColumnPitch * column, top, 14, 14);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoDefault(false);
  button->setFont(kd::skin::PixelFont(kd::skin::kMono, 11));
  return button;
}

}  // namespace

// The controls are built before the first ModeChanged call, because that call writes to the step
// buttons, the legends, the edit and OK.
TZNGUI_LocationSelectionDlg::TZNGUI_LocationSelectionDlg(bool lock_mode, CLOCK_LOCATION location)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      timecode_format_(location.parameter) {
  setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  setFixedSize(kClientWidth, kClientHeight);
  setWindowTitle(QStringLiteral("Select a location..."));

  bvl_BORDER = kd::console::Bevel(this, {3, 5, 222, 112});
  kd::forms::PlainLabel(QStringLiteral("Location mode"), this)->move(15, 14);
  combo_MODE = new QComboBox(this);
  combo_MODE->setGeometry(100, 10, 115, 21);
  for (uint32_t mode = 0; mode < kLocationModeCount; ++mode) {
    combo_MODE->addItem(QString::fromUtf8(LocationModeName(mode).data(),
                                          static_cast<qsizetype>(LocationModeName(mode).size())));
  }

  ed_LOCATION = new QLineEdit(this);
  ed_LOCATION->setGeometry(12, 52, 204, 36);
  // More than the 14 canonical characters, so there is room to type; normalizing cuts valid text
  // back to the layout.
  ed_LOCATION->setMaxLength(20);
  QFont mono = kd::skin::PixelFont(kd::skin::kMono, 24);
  // One character every column, whatever the font's own advance.
  mono.setLetterSpacing(QFont::AbsoluteSpacing, kColumnPitch - QFontMetricsF(mono).horizontalAdvance('0'));
  ed_LOCATION->setFont(mono);
  // The left margin offsets the style's frame width, so the first character keeps its place above
  // and below the buttons in another style: a frame of 2 gives a margin of -1.
  ed_LOCATION->setTextMargins(1 - ed_LOCATION->style()->pixelMetric(QStyle::PM_DefaultFrameWidth), 0, 0, 0);
  ed_LOCATION->setStyleSheet(QStringLiteral("QLineEdit { background: black; color: silver; }"));
  ed_LOCATION->installEventFilter(this);

  for (int column = 0; column < kColumns; ++column) {
    const size_t i = static_cast<size_t>(column);
    btn_UP[i] = ColumnButton(this, QStringLiteral("+"), column, 36);
    btn_DOWN[i] = ColumnButton(this, QStringLiteral("-"), column, 89);
    connect(btn_UP[i], &QPushButton::clicked, this, [this, column] { StepColumn(column, true); });
    connect(btn_DOWN[i], &QPushButton::clicked, this, [this, column] { StepColumn(column, false); });
    lbl_LEGEND[i] = kd::forms::PlainLabel(QString(), this);
    // The general formula would put column 12 at 18 + 14 * 12 = 186; its legend goes one pixel
    // further left.
    lbl_LEGEND[i]->setGeometry(column == 12 ? 185 : 18 + kColumnPitch * column, 102, 7, 13);
    lbl_LEGEND[i]->setFont(kd::skin::PixelFont(kd::skin::kMono, 11));
  }

  bvl_DECO = kd::console::Bevel(this, {3, 120, 222, 23});
  const kd::console::OkCancel buttons = kd::console::OkCancelButtons(this, 34, 113, 121);
  btn_OK = buttons.ok;
  btn_CANCEL = buttons.cancel;
  setTabOrder(combo_MODE, ed_LOCATION);
  setTabOrder(ed_LOCATION, btn_OK);
  connect(btn_OK, &QPushButton::clicked, this, &TZNGUI_LocationSelectionDlg::OkClicked);
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });

  // A mode outside the list selects nothing, which Mode() reports as ZN_NONE. The signal is
  // connected after the explicit ModeChanged call, so the initial selection does not run it twice.
  combo_MODE->setCurrentIndex(location.mode < kLocationModeCount ? static_cast<int>(location.mode) : -1);
  ModeChanged();
  connect(combo_MODE, &QComboBox::currentIndexChanged, this, [this] { ModeChanged(); });
  if (lock_mode) combo_MODE->setEnabled(false);

  // This replaces the default text that ModeChanged has just entered. Snapping cuts at fixed
  // character positions, so it has to follow normalizing: "0000003.02.480" becomes
  // "0000003.02.000". The snapped text is what Escape restores.
  std::string text;
  PositionToText(location, text);
  ed_LOCATION->setText(QString::fromStdString(text));
  NormalizeLocation();
  SnapLocation();
  opening_text_ = ed_LOCATION->text().toStdString();
}

uint32_t TZNGUI_LocationSelectionDlg::Mode() const {
  const int index = combo_MODE->currentIndex();
  return index < 0 ? ZN_NONE : static_cast<uint32_t>(index);
}

// Separator columns get no step buttons and no legend. Without a layout for the mode, all columns
// count as digits and the text stays as it is.
void TZNGUI_LocationSelectionDlg::ModeChanged() {
  digit_.fill(true);
  if (const kd::location::LAYOUT* layout = kd::location::LayoutOf(Mode())) {
    for (size_t i = 0; i < digit_.size(); ++i) {
      digit_[i] = layout->legends[i] != 0;
      if (digit_[i]) lbl_LEGEND[i]->setText(QString(QChar(layout->legends[i])));
    }
    // The location entered so far is dropped, not converted.
    ed_LOCATION->setText(QString::fromLatin1(layout->defaultText));
  }
  ShowDigitControls(true);
  NormalizeLocation();
}

void TZNGUI_LocationSelectionDlg::ShowDigitControls(bool show) {
  for (size_t i = 0; i < digit_.size(); ++i) {
    const bool visible = show && digit_[i];
    btn_UP[i]->setVisible(visible);
    btn_DOWN[i]->setVisible(visible);
    lbl_LEGEND[i]->setVisible(visible);
  }
}

// Invalid text is left in the edit for the user to correct, with OK disabled. Typing alone does
// not call this, so while the edit has the focus OK still shows the result of the last check.
void TZNGUI_LocationSelectionDlg::NormalizeLocation() {
  const std::optional<std::string> canonical =
      kd::location::NormalizeLocation(Mode(), ed_LOCATION->text().toStdString());
  if (canonical) ed_LOCATION->setText(QString::fromStdString(*canonical));
  btn_OK->setEnabled(canonical.has_value());
}

void TZNGUI_LocationSelectionDlg::SnapLocation() {
  ed_LOCATION->setText(
      QString::fromStdString(kd::location::SnapLocation(Mode(), ed_LOCATION->text().toStdString())));
}

// A step can make the text invalid without losing it: in "0000:59:00.000" the tens of minutes go
// from 5 to 6, 69 minutes disables OK, and stepping on through 9 to 0 gives a valid 09. A
// character outside ASCII is stepped like a separator.
void TZNGUI_LocationSelectionDlg::StepColumn(int column, bool up) {
  QString text = ed_LOCATION->text();
  if (column >= text.size()) return;
  const QChar character = text.at(column);
  const char stepped =
      kd::location::StepDigit(character.unicode() < 128 ? static_cast<char>(character.unicode()) : ' ', up);
  text[column] = QChar(stepped);
  ed_LOCATION->setText(text);
  NormalizeLocation();
}

// Checks again, because the text may have been typed since OK was last updated.
void TZNGUI_LocationSelectionDlg::OkClicked() {
  NormalizeLocation();
  if (btn_OK->isEnabled()) EndModal(kd::forms::kModalOk);
}

void TZNGUI_LocationSelectionDlg::EditEntered() {
  ShowDigitControls(false);
  editing_ = true;
}

// Invalid text keeps the step buttons hidden, as its characters need not sit in the layout's
// columns. Qt also reports a lost focus when the window is deactivated, so the text is normalized
// then too.
void TZNGUI_LocationSelectionDlg::EditLeft() {
  NormalizeLocation();
  if (btn_OK->isEnabled()) ShowDigitControls(true);
  editing_ = false;
}

bool TZNGUI_LocationSelectionDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ed_LOCATION) {
    if (event->type() == QEvent::FocusIn) EditEntered();
    if (event->type() == QEvent::FocusOut) EditLeft();
  }
  return Form::eventFilter(watched, event);
}

// The first Escape during editing restores the opening text and moves the focus to Cancel, which
// ends editing through EditLeft; the next one closes the dialog. After a mode change the old text
// is read by the new rules: "0000003.02.000" in mode 1 turns into "0000:00:00.000".
bool TZNGUI_LocationSelectionDlg::PreviewKey(QKeyEvent& key) {
  if (key.key() == Qt::Key_Escape) {
    if (editing_) {
      ed_LOCATION->setText(QString::fromStdString(opening_text_));
      // Leaving the edit validates the restored text in the mode now selected.
      btn_CANCEL->setFocus(Qt::OtherFocusReason);
    } else {
      EndModal(kd::forms::kModalCancel);
    }
    return true;
  }
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    if (editing_) NormalizeLocation();
    if (btn_OK->isEnabled()) OkClicked();
    return true;
  }
  return false;
}

// A locked mode list is disabled and cannot take the focus, so OK gets it. The edit is not chosen,
// since focusing it would start editing and hide the step buttons.
void TZNGUI_LocationSelectionDlg::Shown() {
  if (!combo_MODE->isEnabled()) {
    btn_OK->setFocus(Qt::OtherFocusReason);
  } else {
    combo_MODE->setFocus(Qt::OtherFocusReason);
  }
}

// Works on a copy, so a failed conversion leaves the caller's record untouched. Mode and format
// are set first because the conversion receives them through the record.
bool TZNGUI_LocationSelectionDlg::GetLocation(CLOCK_LOCATION& location) const {
  CLOCK_LOCATION result = location;
  result.mode = Mode();
  result.parameter = timecode_format_;
  if (TextToPosition(ed_LOCATION->text().toStdString(), result) != 0) return false;
  location = result;
  return true;
}

// The record changes only after OK and a successful conversion; Cancel or a logged exception gives
// false. The scope is declared before the dialog and therefore outlives it.
bool LocationPopupCinematic(CLOCK_LOCATION& location, bool lock_mode, kd::forms::AppModalMode* mode) {
  try {
    const kd::forms::ModalModeScope scope(mode);
    TDELWIN::LogInfo("[GUI] LOCATION POPUP CINEMATIC");
    TZNGUI_LocationSelectionDlg dialog(lock_mode, location);
    kd::forms::CenterOnPointerScreen(dialog);
    return dialog.ShowModal() == kd::forms::kModalOk && dialog.GetLocation(location);
  } catch (const std::exception& error) {
    kd::LogFailure("[GUI] LOCATION POPUP CINEMATIC", error);
  }
  return false;
}
