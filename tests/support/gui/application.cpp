/*
 * Creates the test program's QApplication once and runs its event loop in short, bounded turns.
 */
#include "support/gui/application.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace kd::test {

QApplication& TestApplication() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "korvanda-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    // Programs started without the test entry (benchmarks) draw off screen too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *application;
}

void TakeApplicationExit() {
  // Posted rather than called, since exit() does nothing before a loop runs; the timer guarantees
  // that exec() returns.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

bool ShowSettled(QWidget& window) {
  window.show();
  window.activateWindow();
  const bool settled = QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowActive(&window);
  QApplication::processEvents();
  return settled;
}

}  // namespace kd::test
