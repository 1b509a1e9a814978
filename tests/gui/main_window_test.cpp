#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/log_window.h"
#include "gui/forms/form_style.h"
#include "gui/forms/message_box.h"
#include "gui/main/hover_menu.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "gui/main/modules_tree.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/message_display.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/midi_effects.h"
#include "support/base/log_reader.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

using kd::test::TypeKey;

class MainWindow : public testing::Test {
 protected:
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }

  // Delivers what the window was sent.
  static void Process() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
};

TEST_F(MainWindow, MenuBarHoldsEveryItemOnceInTableOrder) {
  TZNGUI_MainMenu window(master, core_callback);
  std::set<std::string> names;
  for (const MenuItemRow& row : MainMenuRows()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(window.Items()[row.name].objectName().toStdString(), row.name);
  }
  std::vector<std::string> tops;
  for (QAction* action : window.menuBar()->actions()) tops.push_back(action->objectName().toStdString());
  EXPECT_THAT(tops,
              testing::ElementsAre("mit_TOP_FILE", "mit_TOP_EDIT", "mit_TOP_VIEW", "mit_TOP_MODE",
                                   "mit_TOP_ENABLE", "mit_TOP_PATCH", "mit_TOP_DISPATCH", "mit_TOP_LIVE",
                                   "mit_TOP_CONFIG", "mit_TOP_HELP", "mit_TOP_NEW_VERSION"));
  // The product's short name in the captions.
  EXPECT_EQ(window.Items()["mit_CONFIG_ZN"].text(), "&KD...");
  EXPECT_EQ(window.Items()["mit_PATCH_NEW_MASTER"].text(), "KD &master");
  EXPECT_THROW(window.Items()["mit_NOT_AN_ITEM"], std::logic_error);
}

// The captions a user reads in the menus whose items share underlined letters, in their order; hidden items
// are left out, as the menu leaves them out.
TEST_F(MainWindow, MenusReadTheirOwnCaptions) {
  TZNGUI_MainMenu window(master, core_callback);
  const std::pair<const char*, std::vector<std::string>> menus[] = {
      {"mit_TOP_EDIT", {"&Undo", "&Redo", "&Copy", "C&ut", "&Paste", "&Delete", "Select &all"}},
      {"mit_TOP_LIVE",
       {"&Info and latencies...", "Co&mments...", "Timecode format", "&Live-set manager...",
        "&Monitor groups...", "P&resets links...", "&Record groups...", "S&ynopsis...", "MIDI"}},
      {"mit_TOP_CONFIG", {"&KD...", "&Keyboard...", "&Updates..."}},
      {"mit_TOP_HELP",
       {"QuickStart: first s&teps (www)", "QuickStart: first &patch (www)", "&User manual", "&FAQ (www)",
        "&Support forums (www)", "Zarnow &website (www)", "Check for &updates...",
        "Send error logs by &mail...", "Locate log files on &disk...", "&Credits and legal notice...",
        "&About..."}}};
  for (const auto& [menu, captions] : menus) {
    std::vector<std::string> shown;
    for (const QAction* action : window.Items().Submenu(menu)->actions()) {
      if (!action->isSeparator() && action->isVisible()) shown.push_back(action->text().toStdString());
    }
    EXPECT_EQ(shown, captions) << menu;
  }
}

TEST_F(MainWindow, HiddenOrDisabledItemsTakeNoShortcut) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  MenuItems& items = window.Items();
  // Without a live file the document menus are hidden: their keys are free.
  EXPECT_FALSE(items["mit_TOP_EDIT"].isVisible());
  EXPECT_TRUE(items["mit_EDIT_UNDO"].shortcut().isEmpty());
  EXPECT_TRUE(items["mit_FILE_SAVE"].shortcut().isEmpty());  // disabled
  EXPECT_EQ(items["mit_FILE_MINIMIZE"].shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+W")));

  window.ShowDocumentMenus();
  items.SetEnabled("mit_EDIT_UNDO", true);
  EXPECT_EQ(items["mit_EDIT_UNDO"].shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
  // No key sequence is bound twice among the items that carry one, in either mode.
  const auto expect_each_key_once = [&](const char* mode) {
    std::set<QString> bound;
    for (const MenuItemRow& row : MainMenuRows()) {
      const QKeySequence key = items[row.name].shortcut();
      if (!key.isEmpty()) {
        EXPECT_TRUE(bound.insert(key.toString()).second) << row.name << " in " << mode;
      }
    }
  };
  // The Patch menu's hidden mode items carry the keyboard mapper's Ctrl+Alt+K among their keys: they take
  // none while their menu is hidden and disabled, so the keyboard mapper keeps it.
  EXPECT_EQ(std::string(items.Row("mit_PATCH_MODE_CLOCK").shortcut), "Ctrl+Alt+K");
  EXPECT_TRUE(items["mit_PATCH_MODE_CLOCK"].shortcut().isEmpty());
  expect_each_key_once("patch mode");
  // The two items that the menu resource binds to Ctrl+Tab: only the enabled one keeps it.
  window.EnterEditMode();
  EXPECT_EQ(items["mit_VIEW_LIVE_CONSOLE"].shortcut(), QKeySequence());
  EXPECT_EQ(items["mit_VIEW_KBDM"].shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+K")));
  expect_each_key_once("edit mode");
  // A disabled GUI (a modal interaction) frees every key.
  window.EnableGUI(false);
  EXPECT_TRUE(items["mit_FILE_MINIMIZE"].shortcut().isEmpty());
  window.EnableGUI(true);
  EXPECT_FALSE(items["mit_FILE_MINIMIZE"].shortcut().isEmpty());
}

TEST_F(MainWindow, CaptionNamesTheLiveFile) {
  TZNGUI_MainMenu window(master, core_callback);
  window.UpdateCaption();
  EXPECT_EQ(window.windowTitle(), "Korvanda");
  TZarnow core(master, core_callback);
  window.SetCore(&core);
  TZN_Document& document = core.NewDocument();
  window.UpdateCaption();
  EXPECT_EQ(window.windowTitle(), "Korvanda - Untitled.kdl");
  document.info.title = "Opening";
  document.file_path = "/shows/show1.kdl";
  window.UpdateCaption();
  EXPECT_EQ(window.windowTitle(), "Korvanda - Opening - show1.kdl");
  // A live-set adds its file, or "Untitled.kds" until it is saved.
  core.ReplaceLiveSet(TZarnow::CreateBlankDocumentSet());
  window.UpdateCaption();
  EXPECT_EQ(window.windowTitle(), "Korvanda - Opening - show1.kdl (Untitled.kds)");
  core.LiveSet()->path = "/shows/tour.kds";
  window.UpdateCaption();
  EXPECT_EQ(window.windowTitle(), "Korvanda - Opening - show1.kdl (tour.kds)");
  core.ReplaceLiveSet(nullptr);
  window.SetCore(nullptr);
}

// The manual opens the installed copy; without one, the address set for it, else its page on the web site.
TEST_F(MainWindow, TheManualIsTheInstalledCopyElseItsPageOnTheWebSite) {
  namespace cfg = kd::config;
  TZN_ConfigObject& config = kd::Config();
  const std::filesystem::path kept_folder = config.InstallFolder();
  const std::string kept_site = config.Get(cfg::CORE_WebHomePage);
  const std::string kept_page = config.Get(cfg::CORE_WebManualPage);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvanda-manual-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "manual");
  config.SetInstallFolder(folder);

  struct Case {
    const char* site;
    const char* page;
    std::string address;
  };
  const Case cases[] = {
      {"https://example.org/", "", "https://example.org/manual/KD/1/en/index.html"},
      {"https://example.org", "", "https://example.org/manual/KD/1/en/index.html"},
      {"https://example.org/", "https://docs.example.org/kd", "https://docs.example.org/kd"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site + std::string(" | ") + c.page);
    config.Set(cfg::CORE_WebHomePage, std::string(c.site));
    config.Set(cfg::CORE_WebManualPage, std::string(c.page));
    EXPECT_EQ(TZNGUI_MainMenu::UserManualAddress(), c.address);
  }
  std::ofstream(folder / "manual" / "index.html") << "<html></html>";
  EXPECT_EQ(TZNGUI_MainMenu::UserManualAddress(), "file://" + (folder / "manual" / "index.html").string());

  config.SetInstallFolder(kept_folder);
  config.Set(cfg::CORE_WebHomePage, kept_site);
  config.Set(cfg::CORE_WebManualPage, kept_page);
  std::filesystem::remove_all(folder);
}

TEST_F(MainWindow, AWebPageThatNothingOpensIsReported) {
  // The desktop's opener is a stand-in that finds no browser (its exit code 3).
  namespace cfg = kd::config;
  TZN_ConfigObject& config = kd::Config();
  const std::string kept_site = config.Get(cfg::CORE_WebHomePage);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvanda-opener-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "xdg-open") << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
  const std::string kept_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", folder.c_str(), 1);
  config.Set(cfg::CORE_WebHomePage, std::string("https://example.org/"));

  TZNGUI_MainMenu window(master, core_callback);
  // The box comes once the opener has ended; it is read and answered from inside its own loop.
  QString title;
  QString text;
  bool answered = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* box = kd::test::ActiveModal();
    if (!box || answered) return;
    title = box->windowTitle();
    if (auto* message = dynamic_cast<TZNGUI_MessageBox*>(box)) text = message->TextMemo()->toPlainText();
    answered = true;
    TypeKey(Qt::Key_Return);
  });
  look.start(20);
  window.Items()["mit_HELP_WEB"].trigger();
  QElapsedTimer waited;
  waited.start();
  while (!answered && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  look.stop();
  ASSERT_TRUE(answered) << "no box told of the failure";
  EXPECT_EQ(title, QStringLiteral("Web page"));
  EXPECT_THAT(text.toStdString(), testing::HasSubstr("The web site could not be opened"));
  EXPECT_THAT(text.toStdString(), testing::HasSubstr("https://example.org/"));
  Process();

  setenv("PATH", kept_path.c_str(), 1);
  config.Set(cfg::CORE_WebHomePage, kept_site);
  std::filesystem::remove_all(folder);
}

TEST_F(MainWindow, EnableItemsAskTheMasterOnlyWithALiveFile) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  std::vector<std::string> calls;
  master.Serve(kd::MCB_ENABLE_AUDIO, [&](bool) {
    calls.push_back("on");
    return 0;
  });
  master.Serve(kd::MCB_DISABLE_AUDIO, [&](bool force) {
    calls.push_back(force ? "off forced" : "off");
    return 0;
  });
  QAction& audio = window.Items()["mit_ENABLE_AUDIO"];
  audio.trigger();
  EXPECT_TRUE(calls.empty());

  TZarnow core(master, core_callback);
  window.SetCore(&core);
  core.NewDocument();
  window.ShowDocumentMenus();
  audio.setChecked(false);
  audio.trigger();                  // an unchecked item switches on
  EXPECT_FALSE(audio.isChecked());  // the operation, not the click, sets the mark
  audio.setChecked(true);
  audio.trigger();  // a checked item switches off, without force while no modifier is held
  EXPECT_TRUE(audio.isChecked());
  // Held down when the item is chosen, Shift or Control forces the switch-off.
  window.show();
  QWindow* handle = window.windowHandle();
  ASSERT_NE(handle, nullptr);
  for (const auto& [key, modifier] :
       {std::pair{Qt::Key_Shift, Qt::ShiftModifier}, std::pair{Qt::Key_Control, Qt::ControlModifier}}) {
    QTest::keyPress(handle, key, modifier);
    audio.trigger();
    QTest::keyRelease(handle, key, Qt::NoModifier);
  }
  audio.trigger();
  window.hide();
  EXPECT_THAT(calls, testing::ElementsAre("on", "off", "off forced", "off forced", "off"));
  window.SetCore(nullptr);
}

TEST_F(MainWindow, MessageBoxAnswersAndPutsTheGuiBack) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  window.InstallKeyboardHook();
  struct Case {
    uint32_t flags;
    Qt::Key key;
    QString text;
    int32_t answer;
  };
  const Case cases[] = {
      {MBF_YES_NO | MBF_DEFAULT_2, Qt::Key_Return, {}, MBA_NO},
      {MBF_YES_NO | MBF_DEFAULT_2, Qt::Key_Y, QStringLiteral("y"), MBA_YES},
      {MBF_YES_NO_CANCEL, Qt::Key_Escape, {}, MBA_CANCEL},
      {MBF_OK_CANCEL, Qt::Key_O, QStringLiteral("o"), MBA_OK},
      {0, Qt::Key_Return, {}, MBA_YES},
  };
  for (const Case& c : cases) {
    int32_t answer = -1;
    bool gui_during = true;
    kd::test::RunWhileModal([&] { answer = window.Ask(c.flags, "Save the live file?", "Question", -7); },
                            {[&] {
                              gui_during = window.GUIEnabled() || window.KeyboardHookInstalled();
                              TypeKey(c.key, c.text);
                            }});
    EXPECT_EQ(answer, c.answer) << c.flags;
    EXPECT_FALSE(gui_during);
    EXPECT_TRUE(window.GUIEnabled());
    EXPECT_TRUE(window.KeyboardHookInstalled());
  }
  // A box inside a modal interaction leaves the GUI as the interaction keeps it.
  const GuiMode previous = window.EnterAppModalMode(GM_MODAL);
  kd::test::RunWhileModal([&] { window.Ask(MBF_OK, "Done.", "Notice"); }, {[] { TypeKey(Qt::Key_Return); }});
  EXPECT_FALSE(window.GUIEnabled());
  window.LeaveAppModalMode(previous);
  EXPECT_TRUE(window.GUIEnabled());
}

TEST_F(MainWindow, CoreRequestShowsTheBox) {
  TZNGUI_MainMenu window(master, core_callback);
  MESSAGE_BOX_PARAMS box;
  box.Flags = MBF_YES_NO;
  box.Text = "Replace the module?";
  box.Caption = "Question";
  box.DontTellMeAgain = true;
  kd::test::RunWhileModal([&] { core_callback(kd::CCB_MESSAGE_BOX, box); },
                          {[] { TypeKey(Qt::Key_N, QStringLiteral("n")); }});
  EXPECT_EQ(box.Answer, MBA_NO);
  EXPECT_FALSE(box.DontTellMeAgain);  // shown, not ticked
}

TEST_F(MainWindow, PostedMessagesArriveInOrderAndDuplicatesWait) {
  TZNGUI_MainMenu window(master, core_callback);
  std::atomic<int> restarts{0};
  master.Serve(kd::MCB_RESTART_WAVE_ENGINE, [&](bool) {
    ++restarts;
    return true;
  });
  // Two resets before the handler runs make one restart; one after it makes another.
  master(kd::MCB_NOTIFY_WE_RESET);
  master(kd::MCB_NOTIFY_WE_RESET);
  Process();
  EXPECT_EQ(restarts.load(), 1);
  master(kd::MCB_NOTIFY_WE_RESET);
  Process();
  EXPECT_EQ(restarts.load(), 2);
  // A reset asked for while the settings dialog is open waits until it has closed. The dialog restarts the
  // engine itself when its engine settings are applied, and the reset is then not made again; closed
  // without that, it leaves the reset to be made. The next one is handled again.
  GuiMode before_settings = window.EnterAppModalMode(GM_SETTINGS);
  master(kd::MCB_NOTIFY_WE_RESET);
  Process();
  window.RestartWaveEngine(false);
  window.LeaveAppModalMode(before_settings);
  Process();
  EXPECT_EQ(restarts.load(), 2);
  before_settings = window.EnterAppModalMode(GM_SETTINGS);
  master(kd::MCB_NOTIFY_WE_RESET);
  Process();
  EXPECT_EQ(restarts.load(), 2);
  window.LeaveAppModalMode(before_settings);
  Process();
  EXPECT_EQ(restarts.load(), 3);
  master(kd::MCB_NOTIFY_WE_RESET);
  Process();
  EXPECT_EQ(restarts.load(), 4);

  // Messages from other threads are delivered on the GUI thread, each thread's in its order.
  std::vector<std::pair<uintptr_t, uintptr_t>> seen;
  WindowMessageQueue queue([&](const WindowMessage& m) { seen.emplace_back(m.first, m.second); });
  std::vector<std::thread> posters;
  for (uintptr_t thread = 0; thread < 4; ++thread) {
    posters.emplace_back([&queue, thread] {
      for (uintptr_t i = 0; i < 200; ++i) {
        while (!queue.Post({MSG_GUI_REFRESH, thread, i})) std::this_thread::yield();
      }
    });
  }
  while (seen.size() < 800) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  for (std::thread& poster : posters) poster.join();
  std::vector<uintptr_t> next(4, 0);
  for (const auto& [thread, i] : seen) EXPECT_EQ(i, next[thread]++);

  // Held during a modal interaction, delivered after it.
  seen.clear();
  queue.SetHeld(true);
  queue.Post({MSG_GUI_REFRESH, 0, 0});
  Process();
  EXPECT_TRUE(seen.empty());
  queue.SetHeld(false);
  Process();
  EXPECT_EQ(seen.size(), 1u);
}

// A reset notification that found the queue full was dropped, not posted: the next one posts again.
TEST_F(MainWindow, AResetDroppedByAFullQueueDoesNotBlockTheNextOne) {
  TZNGUI_MainMenu window(master, core_callback);
  int restarts = 0;
  master.Serve(kd::MCB_RESTART_WAVE_ENGINE, [&](bool) {
    ++restarts;
    return true;
  });
  window.Messages().SetHeld(true);
  while (window.PostMessage(MSG_MIDI_XRUN)) {
  }
  master(kd::MCB_NOTIFY_WE_RESET);
  window.Messages().SetHeld(false);
  Process();
  EXPECT_EQ(restarts, 0);
  master(kd::MCB_NOTIFY_WE_RESET);
  Process();
  EXPECT_EQ(restarts, 1);
}

// A message that finds the queue full is counted and logged: the first drop of a run at once, from the
// thread that posted it, and how many were lost once the GUI delivers again.
TEST_F(MainWindow, AFullQueueCountsAndLogsTheMessagesItDrops) {
  ASSERT_TRUE(TDELWIN::StartLogs());
  int delivered = 0;
  WindowMessageQueue queue([&](const WindowMessage&) { ++delivered; });
  queue.SetHeld(true);
  for (size_t i = 0; i < WindowMessageQueue::kCapacity; ++i) ASSERT_TRUE(queue.Post({MSG_GUI_REFRESH}));
  std::thread poster([&] {
    EXPECT_FALSE(queue.Post({MSG_SCREEN_SELECT}));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(queue.Post({MSG_GUI_REFRESH}));
  });
  poster.join();
  EXPECT_EQ(queue.DroppedCount(), 5u);
  queue.SetHeld(false);
  Process();
  EXPECT_EQ(delivered, static_cast<int>(WindowMessageQueue::kCapacity));
  // Room again: the next run of drops is logged afresh.
  queue.SetHeld(true);
  for (size_t i = 0; i < WindowMessageQueue::kCapacity; ++i) ASSERT_TRUE(queue.Post({MSG_GUI_REFRESH}));
  EXPECT_FALSE(queue.Post({MSG_MIDI_XRUN}));
  queue.SetHeld(false);
  Process();
  EXPECT_EQ(queue.DroppedCount(), 6u);

  const auto log = kd::test::ReadLog(LOG_GENERAL);
  ASSERT_TRUE(log);
  std::vector<std::string> lines;
  for (const auto& item : log->items) {
    if (item.text.find("WINDOW MESSAGE QUEUE") != std::string::npos)
      lines.push_back(item.type + " " + item.text);
  }
  EXPECT_THAT(lines,
              testing::ElementsAre("error [ERROR] [GUI] WINDOW MESSAGE QUEUE FULL: MESSAGE 0x1B70 DROPPED",
                                   "error [ERROR] [GUI] WINDOW MESSAGE QUEUE FULL: 5 MESSAGES LOST",
                                   "error [ERROR] [GUI] WINDOW MESSAGE QUEUE FULL: MESSAGE 0x1487 DROPPED",
                                   "error [ERROR] [GUI] WINDOW MESSAGE QUEUE FULL: 1 MESSAGES LOST"));
  TDELWIN::StopLogs();
}

TEST_F(MainWindow, FloatingWindowsComeBackAsTheyWere) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  FLOATING_WINDOW* log = nullptr;
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId == FW_ERROR_LOG) log = &record;
  }
  ASSERT_NE(log, nullptr);
  QAction& item = window.Items()["mit_VIEW_DELW"];

  window.OnFloatingWindowVisibilityChange(99, true);  // no such window: nothing changes
  EXPECT_FALSE(log->Visible);
  window.OnFloatingWindowVisibilityChange(FW_ERROR_LOG, true);
  EXPECT_TRUE(log->Visible);
  EXPECT_TRUE(item.isChecked());

  // Remembered once, then hidden again without remembering: the first record holds.
  log->SetVisible(true);
  window.HideFloatingWindows(true);
  EXPECT_FALSE(window.LogWindow()->isVisible());
  window.HideFloatingWindows(false);
  EXPECT_TRUE(log->Visible);
  window.RestoreFloatingWindows();
  EXPECT_TRUE(window.LogWindow()->isVisible());
  window.HideFloatingWindows(false);
}

// A window shown from its View item is remembered as open: the menu window, whose activation hides the
// floating windows without remembering them, brings it back when it closes, and the item says whether the
// window is shown. From the open menu the item shows or hides the window as it was before the menu opened.
TEST_F(MainWindow, AWindowShownFromTheViewMenuStaysThroughTheMenuWindow) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  window.EnterEditMode();
  ASSERT_EQ(window.Mode(), GM_EDIT);
  // Every floating window closed, whatever the configuration of earlier tests left.
  window.HideFloatingWindows(false);
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) record.Visible = false;
  window.RestoreFloatingWindows();
  for (const char* name : {"mit_VIEW_DELW", "mit_VIEW_VIRTUAL_KBD"}) {
    QAction& item = window.Items()[name];
    QWidget* shown = nullptr;
    for (const FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
      if (record.ViewItem == &item) shown = record.Window;
    }
    ASSERT_NE(shown, nullptr) << name;
    ASSERT_FALSE(shown->isVisible()) << name;

    item.trigger();
    EXPECT_TRUE(shown->isVisible()) << name;
    window.OpenMenuWindow(false);
    EXPECT_FALSE(shown->isVisible()) << name;
    window.CloseMenuWindow();
    EXPECT_TRUE(shown->isVisible()) << name;
    EXPECT_TRUE(item.isChecked()) << name;

    window.OpenMenuWindow(false);
    item.trigger();
    EXPECT_EQ(window.Mode(), GM_EDIT) << name;
    EXPECT_FALSE(shown->isVisible()) << name;
    EXPECT_FALSE(item.isChecked()) << name;
    window.OpenMenuWindow(true);
    item.trigger();
    EXPECT_TRUE(shown->isVisible()) << name;
    EXPECT_TRUE(item.isChecked()) << name;
    item.trigger();
    EXPECT_FALSE(shown->isVisible()) << name;
    EXPECT_FALSE(item.isChecked()) << name;
  }
  window.HideFloatingWindows(false);
}

// A window that goes without releasing its dialogs (a failed start) leaves none of them registered: the next
// window's registry would otherwise show, hide and place windows that are gone.
TEST_F(MainWindow, AGoneWindowLeavesNoneOfItsFloatingWindowsRegistered) {
  TZarnow core(master, core_callback);
  // What the two callbacks serve: the core's servers, then the window's too.
  const auto served = [this] {
    std::set<std::pair<char, int>> opcodes;
    for (int opcode = 0; opcode < kd::CoreFamily::kSlots; ++opcode) {
      if (core_callback.Served(opcode)) opcodes.emplace('C', opcode);
    }
    for (int opcode = 0; opcode < kd::MasterFamily::kSlots; ++opcode) {
      if (master.Served(opcode)) opcodes.emplace('M', opcode);
    }
    return opcodes;
  };
  const std::set<std::pair<char, int>> before = served();
  {
    TZNGUI_MainMenu window(master, core_callback);
    window.SetCore(&core);
    window.PreCreateDialogs();
    std::set<uint32_t> registered;
    for (const FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
      if (record.Window && record.ViewItem && record.SetVisible) registered.insert(record.WindowId);
    }
    EXPECT_THAT(registered,
                testing::UnorderedElementsAre(FW_ERROR_LOG, FW_SCREEN_SELECTORS, FW_KBD_MAPPER, FW_PRESETS,
                                              FW_RECORDER, FW_MIDI_MAPPER, FW_SNAPSHOTS, FW_AUDIO_MONITOR,
                                              FW_VIRTUAL_KEYBOARD, FW_METRONOME, FW_LIVE_CONSOLE));
  }
  for (const FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    EXPECT_EQ(record.Window, nullptr) << record.WindowId;
    EXPECT_EQ(record.ViewItem, nullptr) << record.WindowId;
    EXPECT_FALSE(record.SetVisible) << record.WindowId;
  }
  // None of the requests that it or its parts served calls into them any more.
  for (const auto& opcode : served()) {
    EXPECT_TRUE(before.count(opcode)) << opcode.first << opcode.second << " is still served";
  }
  // Its editor of MIDI effects went with it: configuring one opens nothing.
  bool opened = false;
  bool looked = false;
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = kd::test::ActiveModal()) {
      opened = true;
      modal->close();
    }
    looked = true;
  });
  TMod_MIDIFX_NOTESRANGE effect;
  effect.Configure();
  while (!looked) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_FALSE(opened);
}

// The screen selectors are open at every start, whatever the last run left; the items of the features that
// are not there are neither seen nor reachable, also once the bay's popup shows its editing items again.
TEST_F(MainWindow, PreCreationOpensTheScreenSelectorsAndHidesWhatIsNotThere) {
  kd::Config().StoreFloatingWindow(FW_SCREEN_SELECTORS, nullptr, nullptr, nullptr).Visible = false;
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  const FLOATING_WINDOW* selectors = nullptr;
  for (const FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId == FW_SCREEN_SELECTORS) selectors = &record;
  }
  ASSERT_NE(selectors, nullptr);
  EXPECT_TRUE(selectors->Visible);

  for (const char* item :
       {"mit_VIEW_FREERIDE", "mit_VIEW_META_SEQ", "mit_VIEW_PATTERNS", "mit_VIEW_LIVE_CONSOLE",
        "mit_VIEW_SHOW_IN_MLC", "mit_ENABLE_CONTROL_OUT", "mit_ENABLE_SYNCH_OUT", "mit_PATCH_MODE",
        "mit_VIEW_MLC_FREERIDE", "mit_VIEW_CPU_WATCH"}) {
    EXPECT_FALSE(window.Items()[item].isVisible()) << item;
    EXPECT_FALSE(window.Items()[item].isEnabled()) << item;
  }
  window.Menus().ShowPatchBayEditItems(false);
  window.Menus().ShowPatchBayEditItems(true);
  EXPECT_FALSE(window.Menus().PopupItem("mit_PB_MODE").isVisible());
  EXPECT_FALSE(window.Menus().PopupItem("mit_PB_MODE").isEnabled());
  EXPECT_FALSE(window.Menus().PopupItem("mit_PB_SEP3").isVisible());
  EXPECT_TRUE(window.Menus().PopupItem("mit_PB_PASTE").isVisible());
  window.HideFloatingWindows(false);
}

// The pointer moving over the screens: in edit mode a pending show request of the menu strip is dropped,
// outside the edit modes the hover menu's timers are left alone; an unpinned console counts down to hiding,
// and while it hides the pending show request of its strip is dropped.
TEST_F(MainWindow, APointerOnTheScreensDropsThePendingShowRequestsOfTheHoverWindows) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  QTimer& strip = window.MenuStrip()->MouseOverTimer();
  QTimer& menu = window.MenuWindow()->MouseOverTimer();
  for (const GuiMode mode : {GM_PATCH, GM_MODAL, GM_SETTINGS}) {
    const GuiMode previous = mode == GM_PATCH ? GM_PATCH : window.EnterAppModalMode(mode);
    strip.start();
    core_callback(kd::CCB_MOUSE_MOVED);
    EXPECT_TRUE(strip.isActive()) << mode;
    EXPECT_FALSE(menu.isActive()) << mode;
    strip.stop();
    if (mode != GM_PATCH) window.LeaveAppModalMode(previous);
  }
  window.EnterEditMode();
  ASSERT_EQ(window.Mode(), GM_EDIT);
  strip.start();
  core_callback(kd::CCB_MOUSE_MOVED);
  EXPECT_FALSE(strip.isActive());
  window.EnterPatchMode();

  TZNGUI_LiveConsole& console = *window.LiveConsole();
  console.SetPinned(false);
  console.SwapWithStrip(0);
  ASSERT_TRUE(console.HoverStrip().isVisible());
  console.HoverStrip().MouseOverTimer().start();
  core_callback(kd::CCB_MOUSE_MOVED);
  EXPECT_FALSE(console.HoverStrip().MouseOverTimer().isActive());
  EXPECT_FALSE(console.MouseOverTimer().isActive());
  console.SwapWithStrip(1);
  core_callback(kd::CCB_MOUSE_MOVED);
  EXPECT_TRUE(console.MouseOverTimer().isActive());
  console.MouseOverTimer().stop();
  console.SetPinned(true);
  core_callback(kd::CCB_MOUSE_MOVED);
  EXPECT_FALSE(console.MouseOverTimer().isActive());
  window.HideFloatingWindows(false);
}

TEST_F(MainWindow, CinematicsComeBackToTheModeTheyLeft) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  EXPECT_EQ(window.Mode(), GM_PATCH);
  const GuiMode outer = window.EnterAppModalMode(GM_MODAL);
  EXPECT_EQ(outer, GM_PATCH);
  const GuiMode inner = window.EnterAppModalMode(GM_MODAL);
  EXPECT_EQ(inner, GM_MODAL);
  window.LeaveAppModalMode(inner);
  EXPECT_EQ(window.Mode(), GM_MODAL);  // the outer interaction still runs
  EXPECT_FALSE(window.GUIEnabled());
  window.LeaveAppModalMode(outer);
  EXPECT_EQ(window.Mode(), GM_PATCH);
  EXPECT_TRUE(window.GUIEnabled());
}

TEST_F(MainWindow, PerformModeLocksTheMenusAndQuitLeavesIt) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  TZarnow core(master, core_callback);
  window.SetCore(&core);
  EXPECT_EQ(window.EnterPerformMode(), 3);  // no live file: the core refuses, nothing changes
  EXPECT_TRUE(window.Items()["mit_TOP_HELP"].isVisible());
  core.NewDocument();
  window.ShowDocumentMenus();
  MenuItems& items = window.Items();
  items["mit_MODE_PERFORM"].trigger();
  EXPECT_TRUE(core.InPerformanceMode());
  EXPECT_TRUE(items.Checked("mit_MODE_PERFORM"));
  EXPECT_FALSE(items["mit_TOP_HELP"].isVisible());
  EXPECT_FALSE(items["mit_TOP_CONFIG"].isVisible());
  EXPECT_FALSE(items["mit_PATCH_NEW_MODULE"].isEnabled());
  EXPECT_EQ(items["mit_FILE_QUIT"].text(), "Exit perform mode");
  // Quit leaves performance mode and keeps the program open; a second Quit closes it (unasked here: the
  // save question is not what this test is about).
  kd::Config().Set(kd::config::GUI_DisableSaveConfirmations, true);
  window.show();
  items["mit_FILE_QUIT"].trigger();
  EXPECT_FALSE(core.InPerformanceMode());
  EXPECT_FALSE(window.ExitRequested());
  EXPECT_EQ(items["mit_FILE_QUIT"].text(), "&Quit");
  EXPECT_TRUE(items["mit_TOP_HELP"].isVisible());
  items["mit_FILE_QUIT"].trigger();
  EXPECT_TRUE(window.ExitRequested());
  kd::test::TakeApplicationExit();
  window.SetCore(nullptr);
  kd::Config().Set(kd::config::GUI_DisableSaveConfirmations, false);
}

TEST_F(MainWindow, ModeChangesAreAnnouncedOnTheTickerUnlessSwitchedOff) {
  // The core outlives the window, whose audio monitor listens to the core's preview engine.
  TZarnow core(master, core_callback);
  TZNGUI_MainMenu window(master, core_callback);
  window.SetCore(&core);
  window.PreCreateDialogs();
  ASSERT_NE(window.ScreenDesk(), nullptr);
  TZNGUI_MUD* ticker = window.ScreenDesk()->Screens().Display(0);
  ASSERT_NE(ticker, nullptr);
  core.NewDocument();
  window.ShowDocumentMenus();
  const auto shown = [&] { return ticker->Label().text().toStdString(); };
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "switched off");
    kd::Config().Set(kd::config::MUD_ShowAppModeChanges, announced);
    ticker->ShowText("-");
    window.EnterEditMode();
    EXPECT_EQ(shown(), announced ? "EDIT MODE" : "-");
    window.EnterPatchMode();
    EXPECT_EQ(shown(), announced ? "PATCH MODE" : "-");
    ASSERT_EQ(window.EnterPerformMode(), 0);
    EXPECT_EQ(shown(), announced ? "PERFORM MODE: ON" : "-");
    // No document can be started on stage.
    for (const char* item : {"mit_FILE_NEW", "mit_FILE_NEW_SET"})
      EXPECT_FALSE(window.Items()[item].isEnabled());
    ASSERT_EQ(window.ExitPerformMode(false), 0);
    EXPECT_EQ(shown(), announced ? "PERFORM MODE: OFF" : "-");
    for (const char* item : {"mit_FILE_NEW", "mit_FILE_NEW_SET"})
      EXPECT_TRUE(window.Items()[item].isEnabled());
  }
  kd::Config().Set(kd::config::MUD_ShowAppModeChanges, true);
  window.ReleaseDialogs();
  window.SetCore(nullptr);
}

TEST_F(MainWindow, StoredPlacementOffEveryMonitorFallsBackToTheFirst) {
  TZN_ConfigObject& config = kd::Config();
  config.Set(kd::config::GUI_EditorWndPosX, 5000);
  config.Set(kd::config::GUI_EditorWndPosY, 4000);
  config.Set(kd::config::GUI_EditorWndSizeX, 640);
  config.Set(kd::config::GUI_EditorWndSizeY, 480);
  config.Set(kd::config::GUI_MaximizedEditor, false);
  TZNGUI_MainMenu window(master, core_callback);
  window.RestoreWindowPlacement();
  const QRect first = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window.geometry(), first);
  EXPECT_EQ(config.Get(kd::config::GUI_EditorWndPosX), first.left());
  EXPECT_EQ(config.Get(kd::config::GUI_EditorWndSizeX), first.width());

  // A placement on the monitor is taken as it stands.
  const QRect inside(first.left() + 10, first.top() + 20, 300, 200);
  config.Set(kd::config::GUI_EditorWndPosX, inside.left());
  config.Set(kd::config::GUI_EditorWndPosY, inside.top());
  config.Set(kd::config::GUI_EditorWndSizeX, inside.width());
  config.Set(kd::config::GUI_EditorWndSizeY, inside.height());
  window.RestoreWindowPlacement();
  EXPECT_EQ(window.geometry(), inside);
  config.ResetToDefaults();
}

// The save dialog opens in the folder the last file came from; with none yet, in the user's home rather
// than wherever the program was started from.
TEST_F(MainWindow, TheSaveDialogOpensInTheLastFolderOrAtHome) {
  TZNGUI_MainMenu window(master, core_callback);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "save-folder";
  std::filesystem::create_directories(folder);
  for (const auto& [stored, expected] :
       {std::pair{std::string(), QDir::homePath()},
        std::pair{folder.string() + "/", QString::fromStdString(folder.string())}}) {
    kd::Config().Set(kd::config::CORE_LastOpenFileFolder, stored);
    QString opened_in;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      opened_in = QDir(dialog->directory()).absolutePath();
      dialog->reject();
    });
    EXPECT_EQ(window.SaveFileCinematic(true, "song.kdl"), "");
    EXPECT_EQ(opened_in, QDir(expected).absolutePath()) << stored;
  }
  kd::Config().Set(kd::config::CORE_LastOpenFileFolder, std::string());
  std::filesystem::remove_all(folder);
}

TEST_F(MainWindow, TheModulesTreeKeepsTheWidthTheUserGaveIt) {
  kd::Config().Set(kd::config::GUI_ModulesTreeWidth, 250u);
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  window.resize(1000, 700);
  window.show();
  auto& splitter = *static_cast<QSplitter*>(window.centralWidget());
  const auto tree_width = [&] {
    Process();
    return window.ModulesTreePanel()->width();
  };
  window.ShowModulesTree(true);
  EXPECT_EQ(tree_width(), 250);
  kd::test::SaveToGallery(window, "main_window_modules_tree");
  // Hidden and shown again within a run, then kept for the next one.
  splitter.setSizes({310, 600});
  window.ShowModulesTree(false);
  EXPECT_EQ(kd::Config().Get(kd::config::GUI_ModulesTreeWidth), 310u);
  window.ShowModulesTree(true);
  EXPECT_EQ(tree_width(), 310);
  splitter.setSizes({280, 600});
  window.ReleaseDialogs();
  EXPECT_EQ(kd::Config().Get(kd::config::GUI_ModulesTreeWidth), 280u);
  window.hide();
}

TEST_F(MainWindow, Gallery) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  window.ShowDocumentMenus();
  window.resize(900, 300);
  window.show();
  kd::test::SaveToGallery(window, "main_window");
  // With the tree and the navigation bars hidden, the bay is the whole client area.
  EXPECT_EQ(window.PatchBay().size(), window.centralWidget()->size());
  window.Items().Submenu("mit_TOP_HELP")->popup({0, 0});
  kd::test::SaveToGallery(*window.Items().Submenu("mit_TOP_HELP"), "main_window_help_menu");
  window.Items().Submenu("mit_TOP_HELP")->hide();
  window.Items().Submenu("mit_TOP_FILE")->popup({0, 0});
  kd::test::SaveToGallery(*window.Items().Submenu("mit_TOP_FILE"), "main_window_file_menu");
  window.Items().Submenu("mit_TOP_FILE")->hide();
}

}  // namespace
