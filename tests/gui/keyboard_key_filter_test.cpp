#include "gui/main/key_filter.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace {

// A key event as the xcb platform makes it: the X11 key code is the kernel's scan code plus 8.
QKeyEvent XKey(QEvent::Type type, int key, uint32_t scan_code,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool auto_repeat = false) {
  return QKeyEvent(type, key, modifiers, scan_code + 8, 0, 0, QString(), auto_repeat);
}

TEST(KeyboardKeyFilter, KeysAreNamedByTheirPositionWhateverShiftSays) {
  const struct {
    int key;
    uint32_t scan;
    Qt::KeyboardModifiers modifiers;
    uint32_t code;
  } cases[] = {
      {Qt::Key_Q, 0x10, Qt::NoModifier, 0x51},         {Qt::Key_Q, 0x10, Qt::ShiftModifier, 0x51},
      {Qt::Key_Exclam, 0x02, Qt::ShiftModifier, 0x31},  // Shift+1 is still the "1" key
      {Qt::Key_Home, 0x47, Qt::KeypadModifier, 0x67},   // keypad 7 with Num Lock off
      {Qt::Key_Space, 0x39, Qt::NoModifier, 0x20},     {Qt::Key_F4, 0x3E, Qt::AltModifier, 0x73},
  };
  for (const auto& c : cases) {
    const std::optional<KEY_EVENT> event =
        TZNGUI_KeyFilter::KeyEventOf(XKey(QEvent::KeyPress, c.key, c.scan, c.modifiers));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->VirtualKey, c.code) << c.scan;
    EXPECT_TRUE(event->FreshPress());
    EXPECT_EQ(event->Shift, bool(c.modifiers & Qt::ShiftModifier));
    EXPECT_EQ(event->Alt, bool(c.modifiers & Qt::AltModifier));
  }
}

TEST(KeyboardKeyFilter, AutoRepeatReadsAsRepeatsOfOnePressWithoutReleases) {
  EXPECT_FALSE(TZNGUI_KeyFilter::KeyEventOf(XKey(QEvent::KeyRelease, Qt::Key_A, 0x1E, Qt::NoModifier, true)));
  const auto repeat =
      TZNGUI_KeyFilter::KeyEventOf(XKey(QEvent::KeyPress, Qt::Key_A, 0x1E, Qt::NoModifier, true));
  ASSERT_TRUE(repeat);
  EXPECT_TRUE(repeat->Repeat);
  EXPECT_FALSE(repeat->Released);
  const auto release = TZNGUI_KeyFilter::KeyEventOf(XKey(QEvent::KeyRelease, Qt::Key_A, 0x1E));
  ASSERT_TRUE(release);
  EXPECT_TRUE(release->Released);
  EXPECT_EQ(release->VirtualKey, 0x41u);
}

}  // namespace

// ---- The filter in the running window ----

#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/config.h"
#include "core/zarnow.h"
#include "framework/note_port.h"
#include "gui/dialogs/keyboard/keyboard_type_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "gui/screens/screen_desk.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"

namespace {

// The main window with its core and dialogs.
class KeyboardInWindow : public testing::Test {
 protected:
  void SetUp() override {
    window.SetCore(&core);
    window.PreCreateDialogs();
  }
  void TearDown() override {
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }
  // The application comes first: the window needs it.
  bool styled_ = (kd::forms::ApplyProgramStyle(kd::test::TestApplication()), true);
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZNGUI_MainMenu window{master, core_callback};
  TZarnow core{master, core_callback};
};

TEST_F(KeyboardInWindow, ShortcutsWorkWithTheMainWindowHiddenAndTextFieldsKeepTheirKeys) {
  window.EnterEditMode();
  window.hide();

  const std::filesystem::path map =
      std::filesystem::path(::testing::TempDir()) / ("key_filter_" + std::to_string(getpid()) + ".map");
  {
    std::ofstream file(map);
    for (int n = 0; n < 512; ++n) file << ((n % 256) == 0x51 ? (n < 256 ? 3 : 1) : 0) << ' ';
  }
  TZN_KBDMapper& mapper = core.KBDMapper();
  ASSERT_EQ(mapper.LoadTranslationMap(map), 0);
  mapper.Reset();
  std::unique_ptr<TMod_NPORT> notes = TMod_NPORT::Construct(core_callback, "Notes");
  int posted = 0;
  notes->postValue = [&posted](TMod_CPORT&, PostTime, kd::ControlValue) { ++posted; };
  auto mapping = std::make_unique<KEY_MAPPING>();
  mapping->type = KMT_SEND_NOTE;
  mapping->value = 60;
  mapping->target = notes.get();
  ASSERT_EQ(mapper.AssignMappingToKey(1, 3, mapping), 0);

  QWidget stage;
  stage.show();
  QSignalSpy minimize(&window.Items()["mit_FILE_MINIMIZE"], &QAction::triggered);
  QTest::keyClick(stage.windowHandle(), Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(minimize.count(), 1);

  // "Q" by its X key code: the stage plays it, the text field keeps it.
  // Keys come to the window, which hands them to the widget with the focus.
  const auto press = [&stage] {
    QKeyEvent down = XKey(QEvent::KeyPress, Qt::Key_Q, 0x10);
    QApplication::sendEvent(stage.windowHandle(), &down);
    QKeyEvent up = XKey(QEvent::KeyRelease, Qt::Key_Q, 0x10);
    QApplication::sendEvent(stage.windowHandle(), &up);
  };
  QApplication::setActiveWindow(&stage);
  press();
  EXPECT_EQ(posted, 2);

  // A key held while the hook goes (a live-set switch passes through patch mode) still ends on its release,
  // and its next press plays again.
  QKeyEvent held = XKey(QEvent::KeyPress, Qt::Key_Q, 0x10);
  QApplication::sendEvent(stage.windowHandle(), &held);
  EXPECT_EQ(posted, 3);
  window.RemoveKeyboardHook();
  QKeyEvent released = XKey(QEvent::KeyRelease, Qt::Key_Q, 0x10);
  QApplication::sendEvent(stage.windowHandle(), &released);
  EXPECT_EQ(posted, 4);
  window.InstallKeyboardHook();
  press();
  EXPECT_EQ(posted, 6);

  auto* field = new QLineEdit(&stage);
  field->show();
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 5000));
  press();
  EXPECT_EQ(posted, 6);
  std::filesystem::remove(map);
}

// Calibrating from Config > Keyboard...: the keys pressed for it reach the mapper even from patch mode,
// where the hook is otherwise off.
TEST_F(KeyboardInWindow, StartingACalibrationInstallsTheHook) {
  ASSERT_NE(window.ScreenDesk(), nullptr);
  window.ScreenDesk()->FinishStartUp();
  ASSERT_FALSE(window.KeyboardHookInstalled());
  QAction& configure = window.Items()["mit_CONFIG_KBD"];
  ASSERT_TRUE(configure.isEnabled());
  // "Do you want to configure it now?", the dialog, then how to calibrate: each answered once it is up.
  // Once the command is done the answers stop: a later test's boxes are not theirs to answer.
  auto answering = std::make_shared<bool>(true);
  std::function<void()> answer = [&answer, answering] {
    if (!*answering) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->windowTitle() == "Keyboard Mapper calibration")
      return kd::test::TypeKey(Qt::Key_Return);
    if (auto* dialog = dynamic_cast<TZNGUI_KBDMapperCfgDlg*>(modal)) dialog->btn_CALIBRATE->click();
    if (modal && modal->windowTitle() == "Keyboard Mapper configuration") kd::test::TypeKey(Qt::Key_Y, "y");
    QTimer::singleShot(10, answer);
  };
  QTimer::singleShot(10, answer);
  configure.trigger();
  *answering = false;
  EXPECT_EQ(core.KBDMapper().State(), KBDM_CALIBRATING);
  EXPECT_TRUE(window.KeyboardHookInstalled());
  EXPECT_EQ(window.Mode(), GM_PATCH);
  // Escape once takes the last key back, twice leaves the calibration: the keys reach the mapper.
  QWidget stage;
  stage.show();
  for (int i = 0; i < 2; ++i) {
    QKeyEvent down = XKey(QEvent::KeyPress, Qt::Key_Escape, 0x01);
    QApplication::sendEvent(stage.windowHandle(), &down);
    QKeyEvent up = XKey(QEvent::KeyRelease, Qt::Key_Escape, 0x01);
    QApplication::sendEvent(stage.windowHandle(), &up);
  }
  EXPECT_EQ(core.KBDMapper().State(), KBDM_NOT_CALIBRATED);
  core.KBDMapper().Reset();
}

// Shown from the View menu before the keyboard is configured, the mapper asks for the configuration
// instead; declined, its window stays hidden and so does the item's mark.
TEST_F(KeyboardInWindow, TheViewItemFollowsTheMappersWindowWhenTheConfigurationIsDeclined) {
  // The mapper's window was hidden when edit mode was last left, so that entering it shows nothing.
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId == FW_KBD_MAPPER) record.Visible = false;
  }
  window.EnterEditMode();
  ASSERT_EQ(core.KBDMapper().State(), KBDM_NOT_CALIBRATED);
  QAction& view = window.Items()["mit_VIEW_KBDM"];
  ASSERT_FALSE(view.isChecked());
  QString asked;
  kd::test::RunWhileModal([&] { view.trigger(); }, {[&] {
                            QWidget* box = kd::test::ActiveModal();
                            asked = box->windowTitle();
                            for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
                              if (button->text().remove('&') == "No") button->click();
                            }
                          }});
  EXPECT_EQ(asked, "Keyboard Mapper configuration");
  EXPECT_EQ(core.KBDMapper().State(), KBDM_NOT_CALIBRATED);
  EXPECT_FALSE(view.isChecked());
  window.EnterPatchMode();
}

}  // namespace
