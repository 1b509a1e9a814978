// Gives a top-level window the window manager's desktop type before it is first shown, so that it stays
// below every other window of the desktop. The screens' containers cover whole monitors without a frame:
// given the keyboard, such a window would otherwise be stacked as a full-screen one, above the windows that
// must stay on top of it (the hover strips, the floating windows, the boxes). Only on X11; elsewhere
// nothing. GUI thread only.
#pragma once

class QWidget;

namespace kd::screens {

void MarkAsDesktopWindow(QWidget& window);

}  // namespace kd::screens
