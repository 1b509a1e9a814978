// How the window manager frames the program's tool windows. GUI thread only.
#pragma once

class QApplication;

namespace kd::forms {

// From now on every tool window with a frame shows without minimise and maximise buttons, as a tool window's
// title bar offers only its close button (or none): the window manager is told that it is a torn-off
// palette, a kind it gives neither, and a utility window where it does not know that kind. A tool window
// that asks for either button keeps its usual frame. One with no caption shows none. Only on X11; other
// platforms are left as they are.
void FrameToolWindowsWithoutMinMax(QApplication& application);

}  // namespace kd::forms
