#include "gui/dialogs/log_window.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>

#include "gui/skin/fonts.h"

namespace {

const QColor kErrorInk(0xFF, 0x5A, 0x5A);

}  // namespace

TZNGUI_LogWindow::TZNGUI_LogWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Error log"));
  resize(640, 320);

  memo_LOG = new QPlainTextEdit(this);
  memo_LOG->setReadOnly(true);
  memo_LOG->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_LOG->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  memo_LOG->setMaximumBlockCount(kMaximumLines);
  memo_LOG->setFont(kd::skin::PixelFont(kd::skin::kMono, 11));

  btn_MAIL = new QPushButton(QStringLiteral("Send by mail..."), this);
  btn_MAIL->setEnabled(false);  // until the main window binds it
  btn_CLOSE = new QPushButton(QStringLiteral("Close"), this);
  connect(btn_CLOSE, &QPushButton::clicked, this, &QWidget::close);
  // The user's own scrolling takes the view back.
  connect(memo_LOG->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
    error_line_ = {};
    latest_error_ = {};
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_MAIL);
  buttons->addWidget(btn_CLOSE);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memo_LOG, 1);
  layout->addLayout(buttons);

  TDELWIN::SetListener(this);
}

TZNGUI_LogWindow::~TZNGUI_LogWindow() { TDELWIN::SetListener(nullptr); }

void TZNGUI_LogWindow::OnLogEntry(LogType type, std::string_view text) noexcept {
  try {
    QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Queued to the GUI thread; a window destroyed first takes the call with it.
    QMetaObject::invokeMethod(
        this, [this, type, line = std::move(line)] { Append(type, line); }, Qt::QueuedConnection);
  } catch (...) {
    // Out of memory: the line stays in the log file.
  }
}

void TZNGUI_LogWindow::Append(LogType type, const QString& line) {
  QScrollBar* bar = memo_LOG->verticalScrollBar();
  const bool at_bottom = bar->value() == bar->maximum();
  QTextCharFormat format;
  format.setForeground(type == LogType::UXError ? kErrorInk : palette().color(QPalette::Text));
  QTextCursor cursor(memo_LOG->document());
  cursor.movePosition(QTextCursor::End);
  if (!memo_LOG->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(line, format);
  if (type == LogType::UXError && !isVisible()) {
    error_line_ = Hold(cursor, line);
    SetShown(true);
    TDELWIN::ReportWindowVisible(true);
  } else if (type == LogType::UXError && !error_line_.line.isNull()) {
    latest_error_ = Hold(cursor, line);
  }
  if (!error_line_.line.isNull()) {
    ShowErrorLines();
  } else if (at_bottom) {
    bar->setValue(bar->maximum());
  }
}

TZNGUI_LogWindow::HeldLine TZNGUI_LogWindow::Hold(const QTextCursor& at, const QString& text) {
  HeldLine held{at, text};
  held.line.movePosition(QTextCursor::StartOfBlock);
  return held;
}

bool TZNGUI_LogWindow::StillThere(HeldLine& held) {
  // Gone with the oldest lines: nothing left to hold.
  if (!held.line.isNull() && held.line.block().text() != held.text) held = {};
  return !held.line.isNull();
}

void TZNGUI_LogWindow::ShowErrorLines() {
  if (!StillThere(error_line_)) {
    latest_error_ = {};
    return;
  }
  // The error the window came up for at the top, with what follows it below; a later error that would
  // not fit then comes in at the bottom, which takes the first one out of the view.
  QScrollBar* bar = memo_LOG->verticalScrollBar();
  bar->setValue(bar->maximum());
  memo_LOG->setTextCursor(error_line_.line);
  memo_LOG->ensureCursorVisible();
  if (StillThere(latest_error_)) {
    memo_LOG->setTextCursor(latest_error_.line);
    memo_LOG->ensureCursorVisible();
  }
}

void TZNGUI_LogWindow::SetShown(bool shown) {
  if (shown) {
    show();
    raise();
  } else {
    hide();
  }
}

void TZNGUI_LogWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  error_line_ = {};
  latest_error_ = {};
  TDELWIN::ReportWindowVisible(false);
}
