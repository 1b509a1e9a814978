// Placing forms on a real X server with two monitors: the test runs itself again as a client of the server.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gui/forms/form.h"
#include "gui/forms/item_rename_dialog.h"
#include "gui/forms/message_box.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"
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
  request.Flags = MBF_OK;
  request.Text = "Placed";
  TZNGUI_MessageBox box(request);
  CenterOnPointerScreen(box);
  box.show();
  application.processEvents();
  const QRect placed = box.frameGeometry();
  EXPECT_EQ(placed.left(), kRight.left() + kRight.width() / 2 - placed.width() / 2);
  EXPECT_EQ(placed.top(), kRight.top() + kRight.height() / 2 - placed.height() / 2);
  box.close();

  // A box without a caption shows none at the server, not the program's name in its place.
  QApplication::setApplicationName(QStringLiteral("Korvanda v1.1"));
  TZNGUI_MessageBox untitled(request);
  untitled.show();
  application.processEvents();
  QProcess name;
  name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(untitled.winId())});
  ASSERT_TRUE(name.waitForFinished(20000));
  EXPECT_EQ(name.readAllStandardOutput().trimmed(), QByteArray());
  untitled.close();

  QCursor::setPos(kLeft.topLeft() + QPoint(10, 10));
  application.processEvents();
  EXPECT_EQ(PointerScreenGeometry(), kLeft);
}

TEST(FormsOnX, FormsOpenCentredOnTheMonitorUnderThePointer) {
  if (std::getenv(kChildDisplay)) return ActAsClient();
  test::XServer server({QSize(3200, 1080), {kLeft, kRight}, false});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

// Presses the window manager's close key on the active form and waits until the form has ended. Now and then
// the window manager does not act on the key at all (seen under the sanitizers: the form active and idle);
// it is pressed again while the form still runs, active: a close under way has ended it or taken the focus.
bool CloseWithTheWindowManagersKey(Form& form, int guard_ms) {
  for (int presses = 0; presses < 3; ++presses) {
    if (presses > 0) std::fprintf(stderr, "the form still ran after alt+F4; it is pressed again\n");
    if (QProcess::execute(QStringLiteral("xdotool"), {"key", "alt+F4"}) != 0) return false;
    if (QTest::qWaitFor([&] { return !form.IsRunningModal(); }, guard_ms / 2)) return true;
    if (!form.isActiveWindow()) break;
  }
  return QTest::qWaitFor([&] { return !form.IsRunningModal(); }, guard_ms);
}

// The window manager's close (its Alt+F4) acts as Escape: the rename dialog leaves the name and reports no
// change, the message box answers what Escape answers.
void CloseThroughTheWindowManager() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  test::TestApplication();
  ITEM_RENAME_PARAMS request{"channel", "Bass", true};
  constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds
  test::RunWhileModal([&] { ItemRenameCinematic(request, nullptr); }, {[&] {
                        auto* dialog = dynamic_cast<Form*>(test::ActiveModal());
                        ASSERT_NE(dialog, nullptr);
                        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isActiveWindow(); }, kGuard))
                            << "the window manager never activated the dialog";
                        test::TypeText(QStringLiteral("Drums"));
                        EXPECT_TRUE(CloseWithTheWindowManagersKey(*dialog, kGuard));
                      }});
  EXPECT_EQ(request.name, "Bass");
  EXPECT_FALSE(request.changed);

  // The message box has no close icon, yet the window manager's close answers as its Escape does.
  MESSAGE_BOX_PARAMS question;
  question.Flags = MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1;
  question.Answer = -7;
  question.Text = "Do you want to save the current document?";
  question.Caption = "Save confirmation";
  test::RunWhileModal([&] { RunMessageBox(question, nullptr); }, {[&] {
                        auto* box = dynamic_cast<Form*>(test::ActiveModal());
                        ASSERT_NE(box, nullptr);
                        ASSERT_TRUE(QTest::qWaitFor([&] { return box->isActiveWindow(); }, kGuard));
                        EXPECT_TRUE(CloseWithTheWindowManagersKey(*box, kGuard));
                      }});
  EXPECT_EQ(question.Answer, MBA_NO);
}

TEST(FormsOnX, TheWindowManagersCloseActsAsEscape) {
  if (std::getenv(kChildDisplay)) return CloseThroughTheWindowManager();
  test::XServer server({QSize(1280, 1024), {}, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

// A file dialog opens centred over the window that owns it, whatever the window manager would choose for
// a window that asks for no place.
void OpenAFileDialog() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  test::TestApplication();
  constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds
  QWidget owner;
  owner.setGeometry(500, 300, 900, 600);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, kGuard));
  QFileDialog dialog(&owner, QStringLiteral("Save as..."));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  QPoint centre;
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, kGuard));
    centre = dialog.geometry().center();
    dialog.reject();
  });
  EXPECT_EQ(ExecOnTop(dialog), QDialog::Rejected);
  const QPoint wanted = owner.frameGeometry().center();
  // Within the difference of the two windows' frames.
  EXPECT_LE((centre - wanted).manhattanLength(), 40) << centre.x() << "," << centre.y();
}

TEST(FormsOnX, AFileDialogOpensOverItsOwner) {
  if (std::getenv(kChildDisplay)) return OpenAFileDialog();
  test::XServer server({QSize(1920, 1080), {}, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
}  // namespace kd::forms
