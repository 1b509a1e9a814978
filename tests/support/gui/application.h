// The one QApplication of a GUI test program, made on first use on the platform the test entry chose
// (offscreen unless a test runs against its own X server).
#pragma once

class QApplication;
class QWidget;

namespace kd::test {

QApplication& TestApplication();

// A window's close asks the application's loop to end. With none running, the request stays and ends every
// later loop at once, a later test's modal forms and network waits among them: a loop of our own takes it.
void TakeApplicationExit();

// Shows a window as a user sees it: once it is exposed and active, with what that brought painted. Under a
// window manager both come some time after show(); offscreen at once. False when either never came.
bool ShowSettled(QWidget& window);

}  // namespace kd::test
