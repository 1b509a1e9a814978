// The one QApplication of a GUI test program, made on first use on the platform the test entry chose
// (offscreen unless a test runs against its own X server).
#pragma once

class QApplication;

namespace kd::test {

QApplication& TestApplication();

}  // namespace kd::test
