/*
 * Builds a memo that looks like a label: no frame, no scroll bars and the parent's button colour
 * behind the text.
 */
#include "gui/dialogs/liveset/help_memo.h"

#include <QRegularExpression>

QPlainTextEdit* LiveSetHelpMemo(QWidget* parent, const QRect& geometry, const char* text, bool tab_stop) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setGeometry(geometry);
  memo->setReadOnly(true);
  memo->setFrameStyle(QFrame::NoFrame);
  memo->setFocusPolicy(tab_stop ? Qt::StrongFocus : Qt::NoFocus);
  memo->setTabChangesFocus(true);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont font = memo->font();
  font.setPixelSize(10);
  memo->setFont(font);
  QPalette face = memo->palette();
  face.setColor(QPalette::Base, parent->palette().color(QPalette::Button));
  memo->setPalette(face);
  memo->document()->setDocumentMargin(1);
  // Joins wrapped source lines but keeps paragraphs: "without \ninterfering" becomes "without
  // interfering", while a blank and newline followed by another newline stay as they are.
  memo->setPlainText(
      QString::fromUtf8(text).replace(QRegularExpression(QStringLiteral(" \n(?!\n)")), QStringLiteral(" ")));
  return memo;
}
