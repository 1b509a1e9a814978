// The screens' keys and hover windows on a real X server split into four monitors, with a window manager,
// driven by keys and clicks that xdotool sends through the server: F1 to F8 with Alt, Ctrl or Shift switch
// the screens of each monitor, Escape cancels a running dispatch, Alt with a menu letter brings the menu
// window down with that menu open, a click on the strip at the top brings it again after it closed, and a
// monitor that goes is handled from the desktop's own signals. The test runs itself again as a client of the
// server.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/forms/form_style.h"
#include "gui/main/hover_menu.h"
#include "gui/main/main_window.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/screens/garage.h"
#include "gui/screens/monitors.h"
#include "gui/screens/panel_dispatch.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"
#include "support/gui/x_server.h"

namespace {

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
const std::vector<QRect> kMonitors = {
    {0, 0, 1024, 768}, {1024, 0, 1024, 768}, {0, 768, 1024, 768}, {1024, 768, 1024, 768}};
constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds

bool Xdotool(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}
bool Key(const char* keys) { return Xdotool({QStringLiteral("key"), QString::fromLatin1(keys)}); }
bool ClickAt(QPoint point) {
  return Xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                  QStringLiteral("click"), QStringLiteral("1")});
}

// The window that has the keyboard at the server, 0 when none can be told.
WId KeyboardFocus() {
  QProcess query;
  query.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
  if (!query.waitForFinished(kGuard) || query.exitCode() != 0) return 0;
  return query.readAllStandardOutput().trimmed().toULongLong();
}

// Answers every message box the program shows while it lives, remembering their captions.
struct BoxAnswerer {
  BoxAnswerer() {
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (QWidget* box = kd::test::ActiveModal()) {
        captions.push_back(box->windowTitle().toStdString());
        kd::test::TypeKey(Qt::Key_Return);
      }
    });
    timer.start();
  }
  QTimer timer;
  std::vector<std::string> captions;
};

void PlayOnFourMonitors() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  QApplication& application = kd::test::TestApplication();
  kd::forms::ApplyProgramStyle(application);
  QApplication::setQuitOnLastWindowClosed(false);
  ASSERT_EQ(QGuiApplication::screens().size(), 4) << "the server's monitors are not seen as screens";
  ASSERT_TRUE(kd::screens::DetectScreens());
  ASSERT_EQ(kd::screens::Monitors().count, 4u);
  kd::Config().Set(kd::config::GUI_DisableSaveConfirmations, true);
  kd::Config().Set(kd::config::GUI_MouseMoveShowMenu, false);  // only a click on the strip asks
  kd::Config().Set(kd::config::CORE_AutoPowerOnLoad, false);

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  InstallPanelMakers();
  TZarnow core(master, core_callback);
  TZNGUI_MainMenu window(master, core_callback);
  window.SetCore(&core);
  window.PreCreateDialogs();
  TZNGUI_MetaScrSelect& screens = window.ScreenDesk()->Screens();
  TZNGUI_PanelDispatch& dispatch = window.ScreenDesk()->Dispatch();

  TZN_Document& document = core.NewDocument();
  ASSERT_NE(master(kd::MCB_CREATE_MASTER, "MASTMUSE", false), nullptr);
  TModule* module = document.Adopt(core.CreateInternalModule("DUBDELAY"));
  ASSERT_NE(module, nullptr);
  module->identity.uniqueId = document.NextModuleUid();
  SetModuleGUIWrapper(module, kWrapperOwnPanel);
  document.modules.AddModule(module, MODLIST_INTERNAL, "DUBDELAY", 0);
  window.ShowDocumentMenus();
  window.setGeometry(100, 100, 800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGuard));
  window.EnterEditMode();
  ASSERT_TRUE(window.KeyboardHookInstalled());
  for (uint32_t m = 0; m < 4; ++m) {
    for (uint32_t s = 1; s < kScreenCount; ++s) screens.Selector(m)->CreateScreen(s);
  }
  TMod_GUI* panel = CreateWrapperGUI(module);
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(dispatch.PlaceGUI(*panel, {3, 0, 1, 1}), 0);

  // Keys go to the window that has the keyboard, here a plain one above the screens.
  QWidget stage;
  stage.setFocusPolicy(Qt::StrongFocus);
  stage.setGeometry(300, 300, 300, 200);
  auto activate = [&] {
    stage.show();
    stage.raise();
    stage.activateWindow();
    stage.setFocus();
    return QTest::qWaitFor([&] { return stage.isActiveWindow() && stage.hasFocus(); }, kGuard);
  };
  ASSERT_TRUE(activate());

  // The F-keys: the modifier picks the monitor (Ctrl before Shift), the key the screen.
  struct Case {
    const char* modifiers;
    Qt::KeyboardModifiers held;
    const char* key;
    uint32_t monitor, screen;
  };
  for (const Case& c :
       {Case{"", {}, "F3", 0, 2}, Case{"alt", Qt::AltModifier, "F2", 1, 1},
        Case{"ctrl", Qt::ControlModifier, "F7", 2, 6}, Case{"shift", Qt::ShiftModifier, "F8", 3, 7},
        Case{"ctrl+shift", Qt::ControlModifier | Qt::ShiftModifier, "F1", 2, 0}, Case{"", {}, "F4", 0, 3}}) {
    std::array<uint32_t, 4> before{};
    for (uint32_t m = 0; m < 4; ++m) before[m] = screens.Selector(m)->Current();
    // The modifiers are down at the server before the F-key goes.
    if (*c.modifiers) {
      ASSERT_TRUE(Xdotool({QStringLiteral("keydown"), QString::fromLatin1(c.modifiers)}));
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return QGuiApplication::queryKeyboardModifiers() == c.held; }, kGuard));
    }
    ASSERT_TRUE(Key(c.key)) << c.modifiers << "+" << c.key;
    if (*c.modifiers) {
      ASSERT_TRUE(Xdotool({QStringLiteral("keyup"), QString::fromLatin1(c.modifiers)}));
      ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::queryKeyboardModifiers() == Qt::NoModifier; },
                                  kGuard));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return screens.Selector(c.monitor)->Current() == c.screen; }, kGuard))
        << c.modifiers << "+" << c.key;
    for (uint32_t m = 0; m < 4; ++m) {
      if (m != c.monitor) {
        EXPECT_EQ(screens.Selector(m)->Current(), before[m]) << c.modifiers << "+" << c.key << " on " << m;
      }
    }
  }

  // Escape ends a running dispatch.
  screens.StartGUIDispatch(0, *module, module->identity.uniqueId, QPoint(0, 0));
  GUIDispatchState = 1;
  ASSERT_TRUE(screens.DispatchRunning());
  ASSERT_TRUE(activate());
  ASSERT_TRUE(Key("Escape"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !screens.DispatchRunning() && GUIDispatchState == 0; }, kGuard));

  // Alt with a menu letter: the menu window comes down with that menu open and its first item highlighted,
  // as the keyboard opens a menu bar's menu, so that Return runs it and Down goes on to the next;
  // Alt+N (no such letter) does not.
  TZNGUI_MenuTrick& menu = *window.MenuWindow();
  TZNGUI_MenuTrickMLC& strip = *window.MenuStrip();
  const auto open_menu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
  struct Letter {
    const char* keys;
    const char* top;
    const char* first;  // the first item that can be chosen
    const char* next;   // the one Down moves to
  };
  const Letter letters[] = {
      {"alt+f", "mit_TOP_FILE", "mit_FILE_NEW", "mit_FILE_NEW_SET"},
      {"alt+v", "mit_TOP_VIEW", "mit_VIEW_SCREENS", "mit_VIEW_SNAPSHOTS"},
      {"alt+m", "mit_TOP_MODE", "mit_MODE_PATCH", "mit_MODE_EDIT"},
      {"alt+d", "mit_TOP_DISPATCH", "mit_DISPATCH_AUTO", "mit_DISPATCH_MANUAL"},
      {"alt+l", "mit_TOP_LIVE", "mit_LIVE_INFO", "mit_LIVE_COMMENTS"},
      {"alt+c", "mit_TOP_CONFIG", "mit_CONFIG_ZN", "mit_CONFIG_KBD"},
      {"alt+h", "mit_TOP_HELP", "mit_HELP_FIRST_STEPS", "mit_HELP_FIRST_PATCH"},
  };
  ASSERT_TRUE(Key("alt+n"));
  for (const Letter& letter : letters) {
    SCOPED_TRACE(letter.keys);
    ASSERT_TRUE(Key(letter.keys));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Mode() == GM_EDIT_MENU && menu.isVisible(); }, kGuard));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return open_menu() && open_menu()->menuAction() == &window.Items()[letter.top]; }, kGuard));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return open_menu()->activeAction() == &window.Items()[letter.first]; }, kGuard))
        << "highlighted: "
        << (open_menu()->activeAction() ? open_menu()->activeAction()->objectName().toStdString() : "none");
    ASSERT_TRUE(Key("Down"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return open_menu() && open_menu()->activeAction() == &window.Items()[letter.next]; }, kGuard));
    ASSERT_TRUE(Key("Escape"));  // the open menu closes
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kGuard));
    window.CloseMenuWindow();
    ASSERT_EQ(window.Mode(), GM_EDIT);
  }

  // A click on the strip brings the menu window, and again after it closed.
  stage.hide();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.isVisible() && !menu.isVisible(); }, kGuard));
    ASSERT_TRUE(ClickAt(QPoint(512, 0)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Mode() == GM_EDIT_MENU; }, kGuard)) << "round " << round;
    // A click back on the screens; the menu window closes there, at the latest one delay after the pointer
    // moved on them.
    ASSERT_TRUE(ClickAt(QPoint(900, 650)));
    int step = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          QCursor::setPos(900 + ++step % 8, 650);  // a hand that moves on the screens
          return window.Mode() == GM_EDIT;
        },
        kGuard))
        << "round " << round;
    // The click gave the screens the keyboard, without lifting them above the strip. The screens ask the
    // window manager for it on the press, just after the closing menu window let it go: the server tells
    // when it has come (the toolkit's view trails the server's), and a key typed before then is lost.
    const WId container = screens.Selector(0)->Container()->winId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return KeyboardFocus() == container; }, kGuard)) << "round " << round;
    const uint32_t screen = round == 0 ? 1 : 5;
    ASSERT_TRUE(Key(round == 0 ? "F2" : "F6"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screens.Selector(0)->Current() == screen; }, kGuard));
  }

  // The fourth monitor goes: the desktop's signal rebuilds the screens, the panel there waits in the garage,
  // the user is told, and the hover windows and the console are on the first monitor.
  {
    BoxAnswerer answers;
    window.LiveConsole()->PlaceOnMonitor(2);
    ASSERT_EQ(std::system("xrandr --delmonitor M4"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.MonitorCount() == 3; }, kGuard));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.captions.empty(); }, kGuard));
    EXPECT_THAT(answers.captions, testing::ElementsAre("Screen resolution change"));
  }
  EXPECT_EQ(screens.Selector(3), nullptr);
  EXPECT_TRUE(kd::screens::InGarage(*panel));
  EXPECT_EQ(window.LiveConsole()->Monitor(), 0u);
  EXPECT_TRUE(kMonitors[0].contains(window.LiveConsole()->geometry().center()));
  EXPECT_EQ(strip.geometry(), QRect(0, 0, 1024, TZNGUI_MenuTrickMLC::kHeight));
  for (const FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId == FW_SCREEN_SELECTORS) {
      EXPECT_EQ(record.Window, screens.Selector(0));
    }
  }
  // The panel goes back on a screen that is still there.
  dispatch.PlaceGUIAutomatically(panel, false);
  EXPECT_EQ(screens.GetGUIMonitor(panel), 0u);
  if (kd::test::GalleryEnabled()) {
    // A picture for a person: the first monitor as the server shows it, the console docked at its bottom.
    window.LiveConsole()->SetPinned(true);
    window.LiveConsole()->SetWindowVisible(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.LiveConsole(), kGuard));
    QTest::qWait(300);
    kd::test::SaveToGallery(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1024, 768), "screens_on_x");
  }

  stage.hide();
  window.CloseDocument();
  window.ReleaseDialogs();
  window.SetCore(nullptr);
}

TEST(ScreenKeysOnX, FKeysEscapeAltLettersStripAndALostMonitor) {
  if (std::getenv(kChildDisplay)) return PlayOnFourMonitors();
  kd::test::XServer server({QSize(2048, 1536), kMonitors, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
