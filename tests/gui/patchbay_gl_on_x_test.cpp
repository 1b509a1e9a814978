// The patch bay on a real X server, where OpenGL can be had: it paints through its OpenGL canvas, logs the
// context's life with the driver's own strings and, with a driver that has OpenGL 1.2, asks nothing of the
// user. Elsewhere the bay paints itself; its set-up is refused a second time.
#include <gmock/gmock.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/request_types.h"
#include "gui/patchbay/patch_bay.h"
#include "support/base/log_reader.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/patchbay_rig.h"
#include "support/gui/x_server.h"
#include "support/platform/resident_memory.h"

namespace {

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
constexpr int kGuard = 20000;  // a hang guard only

bool Logged(const std::string& type, const std::string& text) {
  const auto log = kd::test::ReadLog(LOG_GENERAL);
  return log && std::any_of(log->items.begin(), log->items.end(), [&](const kd::test::LoggedItem& item) {
           return item.type == type && item.text == text;
         });
}

struct DriverStrings {
  std::string version, vendor, renderer;
};

// What the driver reports to a context of its own, apart from the bay's.
DriverStrings AskDriver() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) return {};
  QOpenGLFunctions* gl = context.functions();
  auto text = [gl](GLenum name) { return std::string(reinterpret_cast<const char*>(gl->glGetString(name))); };
  DriverStrings strings{text(GL_VERSION), text(GL_VENDOR), text(GL_RENDERER)};
  context.doneCurrent();
  return strings;
}

void PlayOnX() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  kd::test::TestApplication();
  ASSERT_TRUE(TDELWIN::StartLogs());
  const DriverStrings driver = AskDriver();
  ASSERT_FALSE(driver.renderer.empty()) << "the X server gives no OpenGL";
  {
    kd::test::BayRig rig;
    int boxes = 0;
    rig.core.Serve(kd::CCB_MESSAGE_BOX, [&boxes](MESSAGE_BOX_PARAMS&) { ++boxes; });
    TZNGUI_PatchBayGL& bay = rig.Bay();
    ASSERT_TRUE(bay.UsesOpenGL());
    ASSERT_TRUE(QTest::qWaitFor([] { return Logged("info", "[PATCHER] FONTS CREATED"); }, kGuard));
    EXPECT_TRUE(Logged("info", "[PATCHER] OPENGL CONTEXT CREATED"));
    EXPECT_TRUE(Logged("info", "[PATCHER] REPORTED OPENGL VERSION: " + driver.version));
    EXPECT_TRUE(Logged("info", "[PATCHER] REPORTED OPENGL VENDOR: " + driver.vendor));
    EXPECT_TRUE(Logged("info", "[PATCHER] REPORTED OPENGL RENDERER: " + driver.renderer));
    EXPECT_TRUE(Logged("info", "[PATCHER] OPENGL ENVIRONMENT SET"));
    EXPECT_TRUE(Logged("info", "[PATCHER] CORE TEXTURES LOADED"));
    // Xvfb's Mesa draws with its software rasterizer.
    EXPECT_EQ(Logged("warning", "[WARNING] OPENGL SOFTWARE RENDERER USED"),
              driver.renderer.find("llvmpipe") != std::string::npos);
    EXPECT_EQ(boxes, 0);

    const uint64_t before = bay.PaintCount();
    bay.Redraw(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bay.PaintCount() > before; }, kGuard));
    EXPECT_EQ(bay.InitOpenGL(), 1);

    rig.AddBox(1, {0, 0}, {0}, -200, 150);
    rig.AddBox(2, {0}, {0, 0}, 60, 40, 2, 1);
    bay.SetShowLogo(false);
    QOpenGLWindow* canvas = bay.Canvas();
    ASSERT_NE(canvas, nullptr);
    const QImage drawn = canvas->grabFramebuffer();
    // What the canvas shows is the bay's own picture.
    EXPECT_EQ(drawn.size(), bay.RenderFrame().size() * drawn.devicePixelRatio() / bay.devicePixelRatioF());
    kd::test::SaveToGallery(drawn, "patchbay_opengl");

    // The opening of a file stretches the view a few hundred times across: what lies beyond the view is
    // not drawn, and all that is in it is.
    kd::test::ScopedSetting zones(kd::config::GUI_PatcherShowZones, true);
    kd::test::ScopedSetting grid(kd::config::GUI_PatcherShowGrid, true);
    static std::vector<std::string> warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
          warnings.push_back(text.toStdString());
        });
    const uint64_t unstretched = bay.PaintCount();
    bay.StartAnimation(ANIMATION_OPEN);
    qInstallMessageHandler(previous);
    EXPECT_GT(bay.PaintCount(), unstretched + 5);
    EXPECT_THAT(warnings, testing::Not(testing::Contains(testing::HasSubstr("Painter path"))));
    EXPECT_FALSE(Logged("info", "[PATCHER] OPENGL CONTEXT RELEASED"));
  }
  EXPECT_TRUE(Logged("info", "[PATCHER] OPENGL CONTEXT RELEASED"));
  TDELWIN::StopLogs();
}

TEST(PatchBayOnX, PaintsThroughOpenGLAndLogsTheDriversStringsAndTheContextsRelease) {
  if (std::getenv(kChildDisplay)) return PlayOnX();
  kd::test::XServer server({});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

// Each box is lit on its own and handed to the frame as an image, which the OpenGL canvas uploads whole as a
// texture; a software rasteriser keeps the textures in the process's heap. The opening stretches the boxes
// across the view: lit afterwards, a hundred boxes in view still hand over only their own pixels.
void LightAfterTheOpeningOnX() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  kd::test::TestApplication();
  ASSERT_TRUE(TDELWIN::StartLogs());
  kd::test::ScopedSetting light(kd::config::GUI_PatcherLighting, true);
  kd::test::BayRig rig({1600, 900});
  TZNGUI_PatchBayGL& bay = rig.Bay();
  ASSERT_TRUE(bay.UsesOpenGL());
  ASSERT_TRUE(QTest::qWaitFor([] { return Logged("info", "[PATCHER] FONTS CREATED"); }, kGuard));
  bay.SetShowLogo(false);
  for (uint32_t i = 0; i < 100; ++i)
    rig.AddBox(10 + i, {0}, {0}, -750 + static_cast<float>(i % 10) * 150,
               420 - static_cast<float>(i / 10) * 85);
  bay.CentreViewOn(0, 0);
  const auto paint = [&bay](int frames) {
    for (int i = 0; i < frames; ++i) {
      const uint64_t before = bay.PaintCount();
      bay.Redraw(true);
      ASSERT_TRUE(QTest::qWaitFor([&] { return bay.PaintCount() > before; }, kGuard));
    }
  };
  ASSERT_NO_FATAL_FAILURE(paint(5));
  ASSERT_EQ(bay.PatchObjects().size(), 100u);
  for (const auto& box : bay.PatchObjects()) {
    const QRect on_screen(rig.Pixel(QPointF(box->X, box->Y)),
                          rig.Pixel(QPointF(box->X + box->Width, box->Y - box->Height)));
    ASSERT_TRUE(bay.rect().contains(on_screen.normalized())) << box->X << "," << box->Y;
  }
  const long before = kd::test::ResidentAnonymousKiB();
  bay.StartAnimation(ANIMATION_OPEN);
  ASSERT_NO_FATAL_FAILURE(paint(20));
  // The boxes' own pixels are 2 MiB; at the view's width they would be 35 MiB a frame. The address
  // sanitizer holds freed blocks back in its quarantine, so there the resident size grows whatever is freed.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(kd::test::ResidentAnonymousKiB() - before, 10 * 1024);
#else
  static_cast<void>(before);
#endif
  TDELWIN::StopLogs();
}

TEST(PatchBayOnX, BoxesLitAfterTheOpeningHoldOnlyTheirOwnPixels) {
  if (std::getenv(kChildDisplay)) return LightAfterTheOpeningOnX();
  kd::test::XServer server({});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

TEST(PatchBaySurface, IsSetUpOnceTellsAnOldDriverAndStillPaintsWithoutOpenGL) {
  kd::test::BayRig rig;
  std::vector<MESSAGE_BOX_PARAMS> boxes;
  rig.core.Serve(kd::CCB_MESSAGE_BOX, [&boxes](MESSAGE_BOX_PARAMS& box) { boxes.push_back(box); });
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.OnSurfaceReady(true);  // what a canvas reports of a driver older than OpenGL 1.2
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "OpenGL support error");
  EXPECT_EQ(boxes[0].Flags, uint32_t{MBF_OK_CANCEL | MBF_ICON_INFORMATION});
  EXPECT_THAT(boxes[0].Text,
              testing::StartsWith("Your video card driver does not support OpenGL 1.2.\r\n\r\n"));
  bay.OnSurfaceReady(false);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(bay.InitOpenGL(), 1);  // the frame set it up
  const uint64_t before = bay.PaintCount();
  bay.Redraw(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bay.PaintCount() > before; }, kGuard));
}

}  // namespace
