// A display change on a real X server that leaves no usable monitor: the program says so once and asks once
// whether to save the song, even when the desktop changes again while it asks. The test runs itself again as
// a client of the server.
#include <gmock/gmock.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/screens/monitors.h"
#include "gui/screens/screen_desk.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"
#include "support/gui/x_server.h"

namespace {

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds

void ShrinkWhileAsking() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  QApplication& application = kd::test::TestApplication();
  kd::forms::ApplyProgramStyle(application);
  ASSERT_TRUE(kd::screens::DetectScreens());
  kd::Config().Set(kd::config::GUI_DisableSaveConfirmations, false);
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZarnow core(master, core_callback);
  {
    TZNGUI_MainMenu window(master, core_callback);
    window.SetCore(&core);
    window.PreCreateDialogs();
    ASSERT_NE(window.ScreenDesk(), nullptr);
    core.NewDocument();
    window.ShowDocumentMenus();

    // Every box shown, by its caption. The first one is shown while the desktop changes again: the handler
    // is entered once more from the box's own loop, as the debounced screen signal enters it.
    std::vector<std::string> shown;
    std::vector<const QWidget*> seen;
    bool entered_again = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = kd::test::ActiveModal();
      if (!modal || !modal->isVisible()) return;
      if (std::find(seen.begin(), seen.end(), modal) == seen.end()) {
        seen.push_back(modal);
        shown.push_back(modal->windowTitle().toStdString());
        if (!entered_again) {
          entered_again = true;
          QTimer::singleShot(0, [&] { window.ScreenDesk()->HandleRezChange(); });
          return;
        }
      }
      if (modal->windowTitle() == "Save confirmation") {
        kd::test::TypeKey(Qt::Key_N, QStringLiteral("n"));
      } else {
        kd::test::TypeKey(Qt::Key_Return);
      }
    });
    answer.start();

    // The only monitor shrinks below the narrowest that the screens accept.
    ASSERT_EQ(std::system("xrandr --setmonitor M1 640/640x480/480+0+0 screen"), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QGuiApplication::primaryScreen()->geometry().size() == QSize(640, 480); }, kGuard));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.ExitRequested(); }, kGuard));
    // The second entry, had it shown its own box, would have done so by the time the first one ended.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    answer.stop();
    EXPECT_THAT(shown, testing::ElementsAre("Invalid screen resolution", "Save confirmation"));
    EXPECT_EQ(core.Document(), nullptr);
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }
}

TEST(DisplayChangeOnX, AnUnusableDesktopIsToldOnceAndTheSaveQuestionAskedOnce) {
  if (std::getenv(kChildDisplay)) return ShrinkWhileAsking();
  kd::test::XServer server({QSize(1280, 800), {}, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
