// Gives a top-level window the window manager's desktop type before it is first shown, so that it stays
// below every other window of the desktop. The screens' containers cover whole monitors without a frame:
// given the keyboard, such a window would otherwise be stacked as a full-screen one, above the windows that
// must stay on top of it (the hover strips, the floating windows, the boxes). Only on X11; elsewhere
// nothing. GUI thread only.
#pragma once

class QWidget;

namespace kd::screens {

void MarkAsDesktopWindow(QWidget& window);

// Gives a shown top-level window an empty title at the window manager. Qt puts the application's name in
// place of an empty one; a box whose caption is empty must show none. Call it whenever the window has been
// (re)created, before it is mapped: its show event. Only on X11; elsewhere nothing.
void ShowEmptyTitle(QWidget& window);

}  // namespace kd::screens
