// Sizing a window for its caption. GUI thread only.
#pragma once

class QWidget;

namespace kd::forms {

// The width a window needs for the window manager to show its whole caption: the caption in a bold title font
// of at least 9 points, with room for the title bar's icon and buttons.
int CaptionWidth(const QWidget& window);

}  // namespace kd::forms
