// OstrelUpdater: installs the update that Korvanda's update check announced, then starts Korvanda again.
#include <QApplication>

#include "updater/updater_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // No display name: Qt would add it to every window's title, and the titles are the updater's own.
  QApplication::setApplicationName(QStringLiteral("Ostrel Updater"));
  TOSTGUI_Updater window;
  window.SetClosedAction([] { QCoreApplication::quit(); });
  window.show();
  return QApplication::exec();
}
