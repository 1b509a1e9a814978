// The PC keyboard as an instrument with real X key events: the main window hidden on the screens, keys typed
// with xdotool reach the keyboard mapper through the application's key filter. The test runs itself again as
// a client of a private server.
#include <gmock/gmock.h>

#include <unistd.h>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/config.h"
#include "core/zarnow.h"
#include "framework/note_port.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "support/gui/application.h"
#include "support/gui/x_server.h"

namespace {

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds
constexpr uint32_t kNoteOn = 0x90 | 60 << 8 | 64 << 16, kNoteOff = 0x80 | 60 << 8 | 64 << 16;

bool Key(const char* action, const char* key) {
  return QProcess::execute(QStringLiteral("xdotool"), {action, key}) == 0;
}

// Counts the presses that reach a widget, to know that the server repeats a held key.
struct PressCounter : QObject {
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) ++presses;
    return false;
  }
  int presses = 0;
};

void PlayAsClient() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  QApplication& application = kd::test::TestApplication();
  kd::forms::ApplyProgramStyle(application);
  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZNGUI_MainMenu window(master, core_callback);
  TZarnow core(master, core_callback);
  window.SetCore(&core);
  window.PreCreateDialogs();

  // "Q" (the kernel's key 16) calibrated at column 3 of row 1, the space bar where it always is.
  const std::filesystem::path map =
      std::filesystem::path(::testing::TempDir()) / ("keys_on_x_" + std::to_string(getpid()) + ".map");
  {
    std::ofstream file(map);
    for (int n = 0; n < 512; ++n) {
      const int code = n % 256;
      const bool first = n < 256;
      file << (code == 0x51 ? (first ? 3 : 1) : code == 0x20 ? (first ? 5 : 4) : 0) << ' ';
    }
  }
  TZN_KBDMapper& mapper = core.KBDMapper();
  ASSERT_EQ(mapper.LoadTranslationMap(map), 0);
  mapper.Reset();
  std::unique_ptr<TMod_NPORT> notes = TMod_NPORT::Construct(core_callback, "Notes");
  std::vector<uint32_t> posted;
  notes->postValue = [&posted](TMod_CPORT&, PostTime, kd::ControlValue word) {
    posted.push_back(word.Bits());
  };
  auto mapping = std::make_unique<KEY_MAPPING>();
  mapping->type = KMT_SEND_NOTE;
  mapping->value = 60;
  mapping->target = notes.get();
  ASSERT_EQ(mapper.AssignMappingToKey(1, 3, mapping), 0);

  window.EnterEditMode();
  ASSERT_TRUE(window.KeyboardHookInstalled());
  QWidget stage;
  stage.setFocusPolicy(Qt::StrongFocus);
  PressCounter counter;
  stage.installEventFilter(&counter);
  stage.resize(300, 200);
  stage.show();
  stage.activateWindow();
  stage.setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stage.isActiveWindow() && stage.hasFocus(); }, kGuard));

  ASSERT_TRUE(Key("keydown", "q"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !posted.empty(); }, kGuard));
  // Held until the server repeats it: the repeats play nothing and no release gets through.
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.presses >= 4; }, kGuard));
  EXPECT_THAT(posted, testing::ElementsAre(kNoteOn));
  EXPECT_EQ(mapper.Cell({3, 1}), KCS_MAPPED_PRESSED);
  ASSERT_TRUE(Key("keyup", "q"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return posted.size() == 2; }, kGuard));
  EXPECT_EQ(posted.back(), kNoteOff);
  EXPECT_EQ(mapper.Cell({3, 1}), KCS_MAPPED);

  // Shift does not make another key of it; the program losing the keyboard ends the note. The server
  // repeats no key from here: a repeat arriving after the program lost the keyboard would be a new press.
  ASSERT_EQ(QProcess::execute(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")}), 0);
  ASSERT_TRUE(Key("keydown", "shift+q"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return posted.size() == 3; }, kGuard));
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(&application, &deactivate);
  EXPECT_THAT(posted, testing::ElementsAre(kNoteOn, kNoteOff, kNoteOn, kNoteOff));
  EXPECT_EQ(mapper.Cell({3, 1}), KCS_MAPPED);
  ASSERT_TRUE(Key("keyup", "shift+q"));
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(posted.size(), 4u);  // the stray release is dropped

  stage.hide();
  window.ReleaseDialogs();
  window.SetCore(nullptr);
  std::filesystem::remove(map);
}

TEST(KeyboardOnX, KeysPlayNotesOnceWhileHeldAndNoNoteSticks) {
  if (std::getenv(kChildDisplay)) return PlayAsClient();
  kd::test::XServer server({.screen = QSize(1280, 1024), .window_manager = true, .key_repeat = true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
