// The help text at the top of the live-set dialogs: read-only, borderless, on the button face, wrapped at
// the memo's width (a line that ends in a blank goes on in the next one). A help that is a tab stop takes the
// focus as any control does and passes Tab on; otherwise the keyboard never reaches it. GUI thread only.
#pragma once

#include <QPlainTextEdit>
#include <QRect>

QPlainTextEdit* LiveSetHelpMemo(QWidget* parent, const QRect& geometry, const char* text,
                                bool tab_stop = false);
