// A third-party plug-in's own editor on a real X server: measured by the probe, embedded in the editor
// panel and shown in the popup window. The test runs itself again as a client of the server.
#include <gmock/gmock.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "gui/panels/vst/editor_window.h"
#include "gui/panels/vst/vst_editor_panel.h"
#include "gui/panels/wrappers/popup_wrapper.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/widget_rig.h"
#include "support/gui/x_server.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

// One test body plays two roles, told apart by whether the variable named by kChildDisplay is set.
// Without it, the test skips if the plug-in is not installed, or else starts a server and expects
// the client run to return 0. With it, ShowTheEditors takes the variable's value as its display,
// loads the plug-in, and opens the same module's editor in each of three panel types and then in
// the popup. The editor has to be closed again before the popup's turn.
constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
constexpr const char* kEditorPlugin = "/usr/lib/vst/3BandEQ-vst.so";
constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds

// Whether the window's picture on the server holds anything but black inside `area`.
bool Drawn(QWidget& window, QRect area) {
  // Grabbed from the screen, since QWidget::grab() renders only what Qt paints and would leave out
  // a plug-in's own native window.
  const QImage picture = window.screen()->grabWindow(window.winId()).toImage();
  for (int y = area.top(); y <= area.bottom() && y < picture.height(); y += 3) {
    for (int x = area.left(); x <= area.right() && x < picture.width(); x += 3) {
      // Near-black counts as black: a grey of 24 is passed over, 25 is enough. Only every third
      // pixel each way is sampled, and the loops stop at the picture's edge if `area` reaches
      // beyond it.
      if (qGray(picture.pixel(x, y)) > 24) return true;
    }
  }
  return false;
}

void ShowTheEditors() {
  // Both variables must be set before TestApplication(), because Qt picks its platform and
  // connects to the display when the application object is created.
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  TestApplication();
  ASSERT_TRUE(CanEmbedEditors());
  InstallVstEditorProbe();
  WidgetHost host;
  MasterCallback master{host.callback};
  std::string error;
  auto library = VstLibraries::Instance().Acquire(kEditorPlugin, &error);
  ASSERT_TRUE(library) << error;
  auto module = std::make_unique<TModule_VST>(host.callback, master, InstantiatePlugin(*library, 0, &error),
                                              "3BandEQ-vst", VST_RATE_FRAME);
  module->library = library;
  ASSERT_EQ(module->SetupPresets(VST_PRESETS_PARAMETERS, VstPresetsSuffix(*module)), 0);
  ASSERT_GT(module->editorWidth, 0) << "the probe measured no editor";
  ASSERT_GT(module->editorHeight, 0);

  for (uint32_t type : {1u, 2u, 3u}) {
    SCOPED_TRACE(type);
    module->guiWrapperType = type;
    TModule_VST_WGUI panel(*module, type);
    panel.LoadRegion();
    panel.show();
    panel.ApplyRegion();
    panel.PowerOn();
    EXPECT_TRUE(module->editorOpen);
    const QRect editor = panel.EditorArea();
    // The plug-in paints in its own time, so the picture is polled while events keep being
    // handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Drawn(panel, editor); }, kGuard)) << "the editor drew nothing";
    panel.RefreshTick(0);
    // Gives the repaint after the refresh time to reach the server before the picture is saved.
    QTest::qWait(200);
    SaveToGallery(panel.screen()->grabWindow(panel.winId()), "vst_editor_embedded_" + std::to_string(type));
    panel.PowerOff();
  }
  EXPECT_FALSE(module->editorOpen);

  TModule_POPUP_WRAPPER_GUI wrapper(*module, host.callback, 4);
  wrapper.OpenPopup();
  QWidget* popup = wrapper.PopupWindow();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(module->editorOpen);
  EXPECT_EQ(popup->size(), QSize(module->editorWidth, module->editorHeight));
  // Visibility is tested first, so nothing is grabbed until the popup is shown.
  EXPECT_TRUE(QTest::qWaitFor([&] { return popup->isVisible() && Drawn(*popup, popup->rect()); }, kGuard));
  QTest::qWait(200);
  SaveToGallery(popup->screen()->grabWindow(popup->winId()), "vst_editor_popup");
  wrapper.ClosePopup();
  EXPECT_FALSE(module->editorOpen);
}

TEST(VstEditorsOnX, AThirdPartyEditorIsEmbeddedAndPopsUp) {
  // Must come first: the client run would otherwise go on to start a server and a client of its
  // own.
  if (std::getenv(kChildDisplay)) return ShowTheEditors();
  if (!std::filesystem::exists(kEditorPlugin)) GTEST_SKIP() << "no " << kEditorPlugin;
  XServer server({QSize(1280, 1024), {}, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
}  // namespace kd::test
