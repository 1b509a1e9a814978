// Placing forms on a real X server with two monitors: the test runs itself again as a client of the server.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <cstdlib>
#include <filesystem>

#include "gui/forms/form.h"
#include "gui/forms/message_box.h"
#include "support/gui/application.h"
#include "support/gui/x_server.h"

namespace kd::forms {
namespace {

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
const QRect kLeft(0, 0, 1280, 1024), kRight(1280, 0, 1920, 1080);

// The client's part: the pointer goes to the right-hand monitor, and a box opens centred on it.
void ActAsClient() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  QApplication& application = test::TestApplication();
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the server's monitors are not seen as screens";
  QCursor::setPos(kRight.center());
  application.processEvents();
  EXPECT_EQ(PointerScreenGeometry(), kRight);

  MESSAGE_BOX_PARAMS request;
  request.flags = MBF_OK;
  request.text = "Placed";
  TZNGUI_MessageBox box(request);
  CenterOnPointerScreen(box);
  box.show();
  application.processEvents();
  const QRect placed = box.frameGeometry();
  EXPECT_EQ(placed.left(), kRight.left() + kRight.width() / 2 - placed.width() / 2);
  EXPECT_EQ(placed.top(), kRight.top() + kRight.height() / 2 - placed.height() / 2);

  QCursor::setPos(kLeft.topLeft() + QPoint(10, 10));
  application.processEvents();
  EXPECT_EQ(PointerScreenGeometry(), kLeft);
}

TEST(FormsOnX, FormsOpenCentredOnTheMonitorUnderThePointer) {
  if (std::getenv(kChildDisplay)) return ActAsClient();
  test::XServer server({QSize(3200, 1080), {kLeft, kRight}, false});
  ASSERT_TRUE(server.Running());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(server.Run({self, "--gtest_filter=FormsOnX.FormsOpenCentredOnTheMonitorUnderThePointer"},
                       {std::string(kChildDisplay) + "=" + server.Display()}),
            0);
}

}  // namespace
}  // namespace kd::forms
