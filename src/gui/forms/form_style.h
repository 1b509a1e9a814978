// The look of the program's ordinary dialogs: the Fusion style with one dark palette in the stage colours and
// the DejaVu fonts in pixels. Applied once to the application at start-up, before any window exists.
// GUI thread only.
#pragma once

#include <QPalette>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

namespace kd::forms {

// The dark palette: the stage's ground and plates for windows and buttons, wells for fields, the ink for
// text.
QPalette DarkPalette();

// Fusion, the palette and the dialogs' font (DejaVu Sans Condensed, 11 pixels).
void ApplyProgramStyle(QApplication& application);

// A label that shows its text as it stands: never rich text, "&" shown as an ampersand.
QLabel* PlainLabel(const QString& text, QWidget* parent = nullptr);

// A text for a button or check box caption shown literally: every "&" doubled, so none becomes a shortcut.
QString LiteralAmpersands(QString text);

}  // namespace kd::forms
