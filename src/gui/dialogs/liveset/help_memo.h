// The help text at the top of the live-set dialogs: read-only, borderless, on the button face, wrapped at
// the memo's width (a line that ends in a blank goes on in the next one). GUI thread only.
#pragma once

#include <QPlainTextEdit>
#include <QRect>

QPlainTextEdit* LiveSetHelpMemo(QWidget* parent, const QRect& geometry, const char* text);
