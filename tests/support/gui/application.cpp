#include "support/gui/application.h"

#include <QApplication>

namespace kd::test {

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "korvanda-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    return new QApplication(argc, argv);
  }();
  return *application;
}

}  // namespace kd::test
