// The patch bay on OpenGL in the main window, on a real X server with a window manager, driven by the
// pointer, the wheel and the keys that xdotool sends through the server, as a user's reach the program: the
// canvas's window shows the bay and takes none of it. A right-click brings the bay's popup, a module dragged
// from the tree is dropped where the pointer lets it go, a box pressed is selected and gives the bay the
// keyboard focus, dragged it moves, the wheel zooms and Space held shows the pan cursor. The test runs itself
// again as a client of the server.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QOpenGLWindow>
#include <QProcess>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

#include "base/config.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/modules_tree.h"
#include "gui/main/patch_menus.h"
#include "gui/panels/panel_table.h"
#include "gui/patchbay/patch_bay.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/patchbay_rig.h"
#include "support/gui/x_server.h"

namespace {

namespace cfg = kd::config;
using kd::test::MasterMenuItem;
using kd::test::ScopedSetting;

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds

// Runs xdotool with the events going on meanwhile, as they must while a drag runs its own loop.
bool Xdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), arguments);
  if (!xdotool.waitForStarted(kGuard)) return false;
  const bool ended = QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, kGuard);
  return ended && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

QStringList At(QPoint global) {
  return {"mousemove", QString::number(global.x()), QString::number(global.y())};
}

bool ClickAt(QPoint global, int button) {
  return Xdotool(At(global) + QStringList{"sleep", "0.1", "click", QString::number(button)});
}

// A press, the pointer led to `to` in steps, and the release.
bool DragWithThePointer(QPoint from, QPoint to) {
  QStringList steps = At(from) + QStringList{"sleep", "0.1", "mousedown", "1"};
  for (int i = 1; i <= 6; ++i) steps += At(from + (to - from) * i / 6) + QStringList{"sleep", "0.1"};
  return Xdotool(steps + QStringList{"sleep", "0.2", "mouseup", "1"});
}

// The window that has the keyboard at the server, 0 when none can be told.
WId KeyboardFocus() {
  QProcess query;
  query.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
  if (!query.waitForFinished(kGuard) || query.exitCode() != 0) return 0;
  return query.readAllStandardOutput().trimmed().toULongLong();
}

QTreeWidgetItem* Find(const QTreeWidget& tree, const QString& text) {
  const QList<QTreeWidgetItem*> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

// The main window with its core, let go of in the program's order also when a check ends the test early.
struct Program {
  Program() {
    window.SetCore(&core);
    window.PreCreateDialogs();
  }
  ~Program() {
    window.CloseDocument();
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZNGUI_MainMenu window{master, core_callback};
  TZarnow core{master, core_callback};
};

void DriveOnX() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  QApplication::setQuitOnLastWindowClosed(false);
  ScopedSetting unpowered(cfg::CORE_AutoPowerOnLoad, false);
  ScopedSetting patch_mode(cfg::GUI_AutoEditModeOnLoad, false);
  ScopedSetting no_perform(cfg::CORE_AutoPerfModeOnLoad, false);
  ScopedSetting no_questions(cfg::GUI_DisableSaveConfirmations, true);
  ScopedSetting tree_shown(cfg::GUI_PatcherShowModulesTree, true);
  ScopedSetting animations(cfg::GUI_PatcherAnimations, false);
  ScopedSetting wrapper(cfg::GUI_DefaultWrapperInternal, 0u);
  ScopedSetting lit(cfg::GUI_PatcherLighting, true);
  InstallPanelMakers();

  Program program;
  TZNGUI_MainMenu& window = program.window;
  TZarnow& core = program.core;
  window.setGeometry(60, 60, 1100, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGuard));
  window.Items()["mit_FILE_NEW"].trigger();
  ASSERT_NE(core.Document(), nullptr);
  ModulesTree& tree = *window.ModulesTreePanel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree.isVisible(); }, kGuard));
  TZNGUI_PatchBayGL& bay = window.PatchBay();
  ASSERT_TRUE(bay.UsesOpenGL()) << "the X server gives no OpenGL";
  QOpenGLWindow& canvas = *bay.Canvas();
  ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.isExposed(); }, kGuard));
  const uint64_t painted = bay.PaintCount();
  bay.Redraw(true);
  EXPECT_GT(bay.PaintCount(), painted) << "a forced redraw paints at once";
  const auto global = [&bay](QPoint client) { return bay.mapToGlobal(client); };

  // A right-click on the empty bay brings its popup; through it, the stereo master.
  ASSERT_TRUE(ClickAt(global(QPoint(bay.width() - 40, 40)), 3));
  QMenu& popup = window.Menus().Popup(PatchPopup::Background);
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }, kGuard));
  QAction& masters = window.Menus().PopupItem("mit_PB_NEW_MASTER");
  ASSERT_TRUE(ClickAt(popup.mapToGlobal(popup.actionGeometry(&masters).center()), 1));
  QMenu& master_menu = *masters.menu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return master_menu.isVisible(); }, kGuard));
  QAction* stereo = MasterMenuItem(master_menu, core, "MASTMUSE");
  ASSERT_NE(stereo, nullptr);
  ASSERT_TRUE(ClickAt(master_menu.mapToGlobal(master_menu.actionGeometry(stereo).center()), 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return core.Document()->master != nullptr; }, kGuard));

  // A module dragged from the tree lands where it is dropped: its top-left corner 30 pixels at zoom 1 up
  // and left of the drop.
  QTreeWidget& list = *tree.list_LUM;
  QTreeWidgetItem* inverter = Find(list, QStringLiteral("Amplitude Inverter"));
  ASSERT_NE(inverter, nullptr);
  list.scrollToItem(inverter);
  QApplication::processEvents();
  const size_t before = core.Document()->modules.Count();
  const QPoint drop_at(bay.width() / 2 + 120, bay.height() / 2);
  QPointF world;
  ASSERT_TRUE(bay.ScreenToWorld(drop_at.x(), drop_at.y(), true, world));
  ASSERT_TRUE(DragWithThePointer(list.viewport()->mapToGlobal(list.visualItemRect(inverter).center()),
                                 global(drop_at)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return core.Document()->modules.Count() == before + 1; }, kGuard));
  TModule* effect = core.Document()->modules.At(core.Document()->modules.Count() - 1).module;
  ASSERT_EQ(effect->identity.name, "Amplitude Inverter");
  TZNGUI_PatchObjectGL* box = bay.FindObjectOfModule(effect);
  ASSERT_NE(box, nullptr);
  EXPECT_NEAR(box->X, world.x() - 30, 1.5);
  EXPECT_NEAR(box->Y, world.y() + 30, 1.5);

  // Pressed, the box is selected and the bay takes the keyboard focus from the tree's search field; the
  // server's keyboard stays with the main window, never the canvas's. Dragged by 90 pixels right and 60 down,
  // at zoom 1 the box moves as far in the world, whose y grows upwards.
  tree.ed_LUM_SEARCH->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree.ed_LUM_SEARCH->hasFocus(); }, kGuard));
  bay.ClearSelection(false, true);
  const QPoint middle = bay.WorldToScreen(QPointF(box->X + box->Width / 2, box->Y - box->Height / 2), true);
  const float x = box->X;
  const float y = box->Y;
  ASSERT_EQ(bay.Zoom(), 1.0f);
  ASSERT_TRUE(DragWithThePointer(global(middle), global(middle + QPoint(90, 60))));
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->X == x + 90 && box->Y == y - 60; }, kGuard))
      << box->X - x << "," << box->Y - y;
  EXPECT_TRUE(bay.IsSelected(box));
  EXPECT_TRUE(QTest::qWaitFor([&] { return bay.hasFocus(); }, kGuard));
  EXPECT_NE(KeyboardFocus(), canvas.winId());

  // The wheel turned away from the user zooms out by a page of the slider.
  QSlider& zoom = *bay.parentWidget()->findChild<QSlider*>();
  const int zoomed = zoom.value();
  ASSERT_TRUE(ClickAt(global(QPoint(bay.width() / 3, bay.height() / 3)), 4));
  EXPECT_TRUE(QTest::qWaitFor([&] { return zoom.value() == zoomed - zoom.pageStep(); }, kGuard));

  // Space held over the bay shows the pan cursor; let go, the arrow again.
  ASSERT_TRUE(Xdotool({"keydown", "space"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return bay.cursor().shape() == Qt::SizeAllCursor; }, kGuard));
  ASSERT_TRUE(Xdotool({"keyup", "space"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return bay.cursor().shape() == Qt::ArrowCursor; }, kGuard));

  if (kd::test::GalleryEnabled()) {
    bay.Redraw(true);
    kd::test::SaveToGallery(canvas.grabFramebuffer(), "patchbay_input_on_x");
  }
}

TEST(PatchBayOnX, TakesThePointerTheWheelTheKeysAndDropsThroughItsCanvas) {
  if (std::getenv(kChildDisplay)) return DriveOnX();
  kd::test::XServer server({.screen = {1280, 1024}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
