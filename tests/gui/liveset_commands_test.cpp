// The live-set from the main window: a set whose files are gone sends the user to the manager, whose Cancel
// aborts the load even after entries were mended in the working copy; a repaired set is saved with the
// mappings it stored, which were never installed, and plays its song with them.
#include <gmock/gmock.h>
#include <unistd.h>

#include <tinyxml.h>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/base64.h"
#include "base/config.h"
#include "base/log.h"
#include "core/liveset/document_set_file.h"
#include "core/zarnow.h"
#include "gui/dialogs/liveset/liveset_manager.h"
#include "gui/forms/form.h"
#include "gui/forms/form_style.h"
#include "gui/main/liveset_commands.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "gui/patchbay/patch_bay.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/keyboard/key_map.h"
#include "support/base/log_reader.h"
#include "support/engines/silent_devices.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

// Counts the events of one type that a widget receives while it lives.
class EventCounter : public QObject {
 public:
  EventCounter(QObject& watched, QEvent::Type type) : type_(type) { watched.installEventFilter(this); }
  int Count() const { return count_; }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int count_ = 0;
};

class LiveSetCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    ASSERT_TRUE(TDELWIN::StartLogs());
    folder_ = fs::temp_directory_path() / ("liveset_commands_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    window_ = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    core_ = std::make_unique<TZarnow>(master, core_callback);
    window_->SetCore(core_.get());
    window_->PreCreateDialogs();
    confirmations_off_ = Config().Get(config::GUI_DisableLoadConfirmations);
    Config().Set(config::GUI_DisableLoadConfirmations, true);
  }
  void TearDown() override {
    Config().Set(config::GUI_DisableLoadConfirmations, confirmations_off_);
    window_->ReleaseDialogs();
    window_->SetCore(nullptr);
    core_.reset();
    window_.reset();
    fs::remove_all(folder_);
    TDELWIN::StopLogs();
  }
  std::string WriteSet(const std::vector<std::string>& files) {
    std::string text = "<KDS-document version=\"1\"><live-files>";
    for (const std::string& file : files) {
      std::string encoded;
      EXPECT_EQ(Base64EncodeText(file, encoded), 0);
      text += "<live-file base64=\"" + encoded + "\"/>";
    }
    text +=
        "</live-files><mappings mode=\"1\"><keyboard-mappings><key-mapping x=\"3\" y=\"1\" type=\"10\" "
        "cpid=\"22\"/></keyboard-mappings></mappings></KDS-document>";
    const fs::path path = folder_ / "show.kds";
    std::ofstream(path) << text;
    return path.string();
  }
  // Steps for the next modal window of a cinematic, once the current one has closed.
  static void Then(std::vector<ModalStep> steps) {
    RunWhileModal([] {}, std::move(steps));
  }
  // Acts on the modal window titled `title` once it is shown. Closing a dialog pumps messages, so a step
  // queued for the next window could otherwise run before it is up.
  static void WhenShown(const QString& title, std::function<void(QWidget&)> act) {
    QTimer::singleShot(10, [title, act] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal->windowTitle() != title) return WhenShown(title, act);
      act(*modal);
    });
  }
  static void ChooseFileWhenShown(const std::string& path) {
    WhenShown(QStringLiteral("Select Korvanda document to open..."), [path](QWidget& modal) {
      auto& dialog = dynamic_cast<QFileDialog&>(modal);
      // The dialog leaves its name field alone while the field has the keyboard, as it has once the dialog
      // is active: the field gives the keyboard up first, so that the choice is not lost.
      if (QWidget* field = dialog.focusWidget()) field->clearFocus();
      dialog.selectFile(QString::fromStdString(path));
      EXPECT_EQ(dialog.selectedFiles(), QStringList{QString::fromStdString(path)});
      static_cast<QDialog&>(dialog).accept();
    });
  }
  static bool Logged(const std::string& text) {
    const auto log = ReadLog(LOG_GENERAL);
    return log && std::any_of(log->items.begin(), log->items.end(),
                              [&](const LoggedItem& item) { return item.text == text; });
  }
  static TZNGUI_LivesetManager* Manager() { return dynamic_cast<TZNGUI_LivesetManager*>(ActiveModal()); }
  // A live file of a master alone, in the test's folder.
  std::string WriteSong(const char* name) {
    const std::string song = (folder_ / name).string();
    std::ofstream(song)
        << R"(<?xml version="1.0" encoding="UTF-8" ?><KDL-document version="1"><patch>)"
        << R"(<connections inputs="00000000000000000000000000000000" in_offset="0" )"
        << R"(outputs="00000000000000000000000000000000" out_offset="0" /><module-list><module type="MASTER" cname="MASTMUSE" /></module-list>)"
        << R"(<patch-links/><clock-links masterclk="none" /></patch></KDL-document>)";
    return song;
  }
  TMod_CPORT& SelectPort() { return *core_callback(CCB_GET_GLOBAL_PORT, 22u); }
  // Acts on the next manager that runs, once the one given has gone.
  static void WhenAnotherManager(const TZNGUI_LivesetManager* previous, std::function<void()> act) {
    const QPointer<const TZNGUI_LivesetManager> gone(previous);
    QTimer::singleShot(10, [gone, previous, act] {
      TZNGUI_LivesetManager* manager = Manager();
      if (!manager || (gone && manager == previous) || !manager->IsRunningModal())
        return WhenAnotherManager(gone ? previous : nullptr, act);
      act();
    });
  }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  // Made once the application exists.
  std::unique_ptr<TZNGUI_MainMenu> window_;
  std::unique_ptr<TZarnow> core_;
  fs::path folder_;
  bool confirmations_off_ = false;
};

TEST_F(LiveSetCommandsTest, CancellingTheRepairAbortsTheLoadEvenAfterMendingTheCopy) {
  const std::string mended = (folder_ / "found.kdl").string();
  std::ofstream(mended) << "x";
  const std::string path = WriteSet({(folder_ / "lost.kdl").string()});
  int result = -1;
  RunWhileModal([&] { result = window_->LiveSets().LoadDocumentSet(path); }, {[&] {
                  // The broken-references warning, then the manager.
                  Then({[&] {
                    ASSERT_NE(Manager(), nullptr);
                    EXPECT_EQ(Manager()->list_LIVE_FILES->topLevelItem(0)->text(1).toStdString(),
                              "(missing) lost.kdl");
                    Manager()->ReplaceLiveFile(mended, 0);
                    TypeKey(Qt::Key_Escape);
                  }});
                  TypeKey(Qt::Key_Return);
                }});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_EQ(window_->StatusText().toStdString(), "Error while loading document (unresolved file paths)");
}

// A file refused before its content is read (here for its version, with the confirmations off) leaves no
// progress bar behind; opened at start-up, its failure stays on the status line after the start-up ends.
TEST_F(LiveSetCommandsTest, ARefusedFileHidesTheProgressAndItsStatusOutlastsTheStartUp) {
  const std::string path = (folder_ / "future.kdl").string();
  std::ofstream(path) << "<KDL-document version=\"2\"/>";
  auto* progress = window_->findChild<QProgressBar*>();
  ASSERT_NE(progress, nullptr);
  window_->menuBar()->setVisible(false);
  ASSERT_TRUE(window_->PostMessage(MSG_STARTUP_DONE));
  EXPECT_EQ(window_->OpenFile(path), 1);
  EXPECT_TRUE(progress->isHidden());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->menuBar()->isHidden(); }, 20000));
  EXPECT_EQ(window_->StatusText().toStdString(), "Error while loading document (unsupported file version)");
}

TEST_F(LiveSetCommandsTest, ARefusedLiveSetIsLoggedAsAnErrorNamingTheFile) {
  const std::string path = (folder_ / "broken.kds").string();
  std::ofstream(path) << "<KDS-document version=\"1\"><live-files>";
  EXPECT_EQ(window_->LiveSets().LoadDocumentSet(path), 1);
  EXPECT_EQ(window_->StatusText().toStdString(), "Error while loading document (can't load file)");
  const auto log = ReadLog(LOG_GENERAL);
  ASSERT_TRUE(log);
  const auto entry = std::find_if(log->items.begin(), log->items.end(), [&](const LoggedItem& item) {
    return item.text == "[ERROR] COULDN'T LOAD FILE (" + path + ")";
  });
  ASSERT_NE(entry, log->items.end());
  EXPECT_EQ(entry->type, "error");
}

TEST_F(LiveSetCommandsTest, ARepairedSetKeepsTheMappingsItStored) {
  const std::string mended = (folder_ / "found.kdl").string();
  std::ofstream(mended) << "not a live file";
  const std::string path = WriteSet({(folder_ / "lost.kdl").string()});
  int result = -1;
  const ModalStep repair = [&] {
    ASSERT_NE(Manager(), nullptr);
    Manager()->ReplaceLiveFile(mended, 0);
    Manager()->btn_SAVE->click();
  };
  // With the file still missing, Ok only brings the warning back.
  const ModalStep save_too_early = [&] {
    ASSERT_NE(Manager(), nullptr);
    Then({[&] {
      Then({repair});
      TypeKey(Qt::Key_Return);
    }});
    Manager()->btn_SAVE->click();
  };
  RunWhileModal([&] { result = window_->LiveSets().LoadDocumentSet(path); }, {[&] {
                  Then({save_too_early});
                  TypeKey(Qt::Key_Return);
                }});
  // The song itself is no live file: the set is saved, then its load fails.
  EXPECT_EQ(result, 1);
  const LIVESET_READ saved = ReadDocumentSet(path);
  ASSERT_EQ(saved.result, LSR_OK);
  EXPECT_THAT(saved.set->live_files, testing::ElementsAre(mended));
  EXPECT_EQ(saved.set->mode, 1u);
  ASSERT_EQ(saved.set->KeyMappingCount(), 1u);
  EXPECT_STREQ(saved.set->key_mappings[0]->Attribute("type"), "10");
  EXPECT_STREQ(saved.set->key_mappings[0]->Attribute("cpid"), "22");
}

// The same repair with a song that loads: the set plays it, its stored key mapping installed.
TEST_F(LiveSetCommandsTest, ARepairedSetLoadsItsSongWithTheMappingsItStored) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  const std::string song = WriteSong("song.kdl");
  const std::string path = WriteSet({(folder_ / "lost.kdl").string()});
  int result = -1;
  RunWhileModal([&] { result = window_->LiveSets().LoadDocumentSet(path); }, {[&] {
                  Then({[&] {
                    ASSERT_NE(Manager(), nullptr);
                    Manager()->ReplaceLiveFile(song, 0);
                    Manager()->btn_SAVE->click();
                  }});
                  TypeKey(Qt::Key_Return);
                }});
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  ASSERT_EQ(result, 0) << window_->StatusText().toStdString();
  ASSERT_NE(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_THAT(window_->LiveSets().LiveSet()->live_files, testing::ElementsAre(song));
  TMod_CPORT* select = core_callback(CCB_GET_GLOBAL_PORT, 22u);
  ASSERT_NE(select, nullptr);
  const KEY_MAPPING* previous = core_->KBDMapper().FindMapping(*select, KMT_DECREMENT_VALUE);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(core_->KBDMapper().FindKeyOfMapping(*core_->KBDMapper().RootMap(), *previous),
            (kd::keys::KeyPosition{3, 1}));
  const LIVESET_READ saved = ReadDocumentSet(path);
  ASSERT_EQ(saved.result, LSR_OK);
  ASSERT_EQ(saved.set->KeyMappingCount(), 1u);
  EXPECT_STREQ(saved.set->key_mappings[0]->Attribute("type"), "10");
  window_->CloseDocument();
}

// A selection that comes while a panel's dialog or a menu runs its own loop: the song stays under it, and
// the switch comes by itself once the run has ended.
TEST_F(LiveSetCommandsTest, ASwitchWaitsForADialogOrAMenuThatRuns) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  const std::vector<std::string> songs{WriteSong("first.kdl"), WriteSong("second.kdl")};
  ASSERT_EQ(window_->LiveSets().LoadDocumentSet(WriteSet(songs)), 0) << window_->StatusText().toStdString();
  // A dialog runs in the window's modal mode, which holds the posted selection until the dialog has ended; a
  // menu does not, and its selection comes to the switch while it runs, which keeps it.
  const struct {
    const char* what;
    bool held;
    std::function<void(const std::function<void()>& inside)> run;
  } runs[] = {
      {"a dialog", true,
       [](const std::function<void()>& inside) {
         QDialog dialog;
         QTimer::singleShot(0, &dialog, [&] {
           inside();
           dialog.reject();
         });
         kd::forms::ExecOnTop(dialog);
       }},
      {"a menu", false,
       [](const std::function<void()>& inside) {
         QMenu menu;
         menu.addAction(QStringLiteral("Item"));
         QTimer::singleShot(0, &menu, [&] {
           inside();
           menu.close();
         });
         kd::forms::RunPopupMenu(menu, QPoint(10, 10));
       }},
  };
  uint32_t entry = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    const uint32_t next = 1 - entry;
    TZN_Document* before = window_->Core()->Document();
    run.run([&] {
      if (run.held) {
        window_->PostMessage(MSG_LIVESET_SELECT, next);
        QCoreApplication::processEvents();
      } else {
        window_->LiveSets().OnSelectMessage(next);
      }
      EXPECT_EQ(window_->LiveSets().LiveSet()->selection, entry);
      EXPECT_EQ(window_->Core()->Document(), before);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->LiveSets().LiveSet()->selection == next; }, 60000));
    entry = next;
  }
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  window_->CloseDocument();
}

// A switch during the show loads the next song once, and says so once in the log.
TEST_F(LiveSetCommandsTest, ASwitchLogsTheLoadedSongOnce) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  const std::vector<std::string> songs{WriteSong("first.kdl"), WriteSong("second.kdl")};
  ASSERT_EQ(window_->LiveSets().LoadDocumentSet(WriteSet(songs)), 0) << window_->StatusText().toStdString();
  // The bay keeps its bars through the switch: its canvas keeps its size, and its framebuffers.
  auto* frame = dynamic_cast<PatchBayFrame*>(window_->PatchBay().parentWidget());
  ASSERT_NE(frame, nullptr);
  ASSERT_FALSE(frame->HorizontalNav().isHidden());
  EventCounter hides(frame->HorizontalNav(), QEvent::HideToParent);
  window_->LiveSets().OnSelectMessage(1);
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  EXPECT_EQ(hides.Count(), 0);
  EXPECT_FALSE(frame->HorizontalNav().isHidden());
  ASSERT_NE(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_EQ(window_->LiveSets().LiveSet()->selection, 1u);
  const auto log = ReadLog(LOG_GENERAL);
  ASSERT_TRUE(log);
  EXPECT_EQ(std::count_if(log->items.begin(), log->items.end(),
                          [](const LoggedItem& item) { return item.text == "[OK] LOADED DOCUMENT"; }),
            2);
  window_->CloseDocument();
  EXPECT_TRUE(frame->HorizontalNav().isHidden());
}

// A validated selection whose message found the window's queue full switches after the next block, once
// the queue has room; the engine thread reports it as the meta sequencer does.
TEST_F(LiveSetCommandsTest, ASwitchRefusedByAFullQueueIsCarriedOutAfterTheNextBlock) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  const std::vector<std::string> songs{WriteSong("first.kdl"), WriteSong("second.kdl")};
  ASSERT_EQ(window_->LiveSets().LoadDocumentSet(WriteSet(songs)), 0) << window_->StatusText().toStdString();
  window_->Messages().SetHeld(true);
  while (window_->PostMessage(MSG_MIDI_XRUN)) {
  }
  std::thread([this] { master(kd::MCB_LIVESET_SELECT, 1u); }).join();
  window_->Messages().SetHeld(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->LiveSets().LiveSet()->selection, 0u);
  std::thread([this] { master(kd::MCB_AUDIO_BLOCK_DONE); }).join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->LiveSets().LiveSet()->selection == 1u; }, 60000));
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  window_->CloseDocument();
}

// The bay plays its opening animation for a song loaded in patch mode, and none for one that goes on into
// edit mode, whose screens cover the bay: a switch on stage waits for no frames that nobody sees.
TEST_F(LiveSetCommandsTest, OnlyALoadThatStaysInPatchModePlaysTheOpeningAnimation) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  const bool auto_edit = Config().Get(config::GUI_AutoEditModeOnLoad);
  const bool animations = Config().Get(config::GUI_PatcherAnimations);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  Config().Set(config::GUI_PatcherAnimations, true);
  const std::string song = WriteSong("song.kdl");
  for (const bool edit : {false, true}) {
    window_->CloseDocument();
    if (window_->Mode() != GM_PATCH) window_->EnterPatchMode();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    Config().Set(config::GUI_AutoEditModeOnLoad, edit);
    const uint32_t ticks = window_->PatchBay().AnimationTicks();
    ASSERT_EQ(window_->LoadDocument(song, false), 0);
    // 15 frames of 20 ms zoom the bay from nothing to its full size.
    EXPECT_EQ(window_->PatchBay().AnimationTicks(), edit ? ticks : 15u) << edit;
    EXPECT_EQ(window_->Mode(), edit ? GM_EDIT : GM_PATCH);
  }
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  Config().Set(config::GUI_AutoEditModeOnLoad, auto_edit);
  Config().Set(config::GUI_PatcherAnimations, animations);
  window_->EnterPatchMode();
}

// File > New live-set: Yes makes a blank document and an empty live-set, No opens a live file that the new
// live-set lists; either way the live-set becomes current together with the document, and a live-set chosen
// as its file is refused.
TEST_F(LiveSetCommandsTest, NewLiveSetComesWithABlankDocumentOrAnOpenedLiveFile) {
  const std::string live_file = (folder_ / "song.kdl").string();
  std::ofstream(live_file) << R"(<KDL-document version="1"><patch><connections inputs="0" in_offset="0" )"
                              R"(outputs="0" out_offset="0"/><module-list><module type="MASTER" )"
                              R"(cname="MASTMUSE"/></module-list><patch-links/><clock-links )"
                              R"(masterclk="none"/></patch></KDL-document>)";
  const std::string other_set = WriteSet({live_file});
  QAction& item = window_->Items()["mit_FILE_NEW_SET"];
  ASSERT_TRUE(item.isEnabled());

  RunWhileModal([&] { item.trigger(); }, {[] { TypeKey(Qt::Key_Return); }});  // Yes is the default
  ASSERT_NE(core_->Document(), nullptr);
  EXPECT_TRUE(core_->Document()->file_path.empty());
  ASSERT_NE(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_EQ(window_->LiveSets().LiveSet()->Count(), 0u);
  EXPECT_EQ(window_->LiveSets().LiveSet()->selection, ZN_NONE);
  EXPECT_TRUE(window_->LiveSets().LiveSet()->path.empty());
  EXPECT_TRUE(Logged("[OK] CREATED BLANK DOCUMENT SET"));

  // No, then a live-set as the file: refused, and nothing is left open. (Closing pumps messages, so it is
  // done before the command, which then has nothing to close.)
  window_->CloseDocument();
  window_->LiveSets().CloseDocumentSet();
  RunWhileModal([&] { window_->LiveSets().NewDocumentSet(); }, {[&] {
                  ChooseFileWhenShown(other_set);
                  WhenShown(QStringLiteral("Must select a live file"),
                            [](QWidget&) { TypeKey(Qt::Key_Return); });
                  TypeKey(Qt::Key_N, QStringLiteral("n"));
                }});
  EXPECT_EQ(core_->Document(), nullptr);
  EXPECT_EQ(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_TRUE(Logged("[ERROR] COULD NOT CREATE BLANK DOCUMENT SET"));

  // No, then a live file: it is opened inside the new live-set (unpowered: the test has no devices).
  const bool power_on_load = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  RunWhileModal([&] { window_->LiveSets().NewDocumentSet(); }, {[&] {
                  ChooseFileWhenShown(live_file);
                  TypeKey(Qt::Key_N, QStringLiteral("n"));
                }});
  Config().Set(config::CORE_AutoPowerOnLoad, power_on_load);
  ASSERT_NE(core_->Document(), nullptr) << window_->StatusText().toStdString();
  EXPECT_EQ(core_->Document()->file_path, live_file);
  ASSERT_NE(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_THAT(window_->LiveSets().LiveSet()->live_files, testing::ElementsAre(live_file));
  EXPECT_EQ(window_->LiveSets().LiveSet()->selection, 0u);
  // So the set can be saved: one without a live file cannot.
  EXPECT_EQ(window_->LiveSets().SaveDocumentSet((folder_ / "new.kds").string()), 0);
  EXPECT_EQ(ReadDocumentSet((folder_ / "new.kds").string()).result, LSR_OK);

  // Reload keeps the live-set; File > New closes it with the document.
  const bool save_questions_off = Config().Get(config::GUI_DisableSaveConfirmations);
  Config().Set(config::GUI_DisableSaveConfirmations, true);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  window_->Items()["mit_FILE_RELOAD"].trigger();
  ASSERT_NE(core_->Document(), nullptr);
  EXPECT_EQ(core_->Document()->file_path, live_file);
  EXPECT_NE(window_->LiveSets().LiveSet(), nullptr);
  window_->Items()["mit_FILE_NEW"].trigger();
  Config().Set(config::CORE_AutoPowerOnLoad, power_on_load);
  Config().Set(config::GUI_DisableSaveConfirmations, save_questions_off);
  ASSERT_NE(core_->Document(), nullptr);
  EXPECT_TRUE(core_->Document()->file_path.empty());
  EXPECT_EQ(window_->LiveSets().LiveSet(), nullptr);
}

// Live > Live-set manager: a live file never saved is saved first, and "No" ends the command there; a saved
// one outside a live-set gets a live-set around it, written at once, and the manager opens on it.
TEST_F(LiveSetCommandsTest, TheManagerMakesALiveSetAroundASavedLiveFile) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  QAction& item = window_->Items()["mit_LIVE_LIVESET"];
  window_->NewDocument();
  RunWhileModal([&] { item.trigger(); }, {[] {
                  ASSERT_NE(ActiveModal(), nullptr);
                  EXPECT_EQ(ActiveModal()->windowTitle().toStdString(), "Save document?");
                  TypeKey(Qt::Key_N, QStringLiteral("n"));
                }});
  EXPECT_EQ(window_->LiveSets().LiveSet(), nullptr);
  window_->CloseDocument();

  const std::string song = WriteSong("song.kdl");
  ASSERT_EQ(window_->OpenFile(song), 0) << window_->StatusText().toStdString();
  const std::string set_path = (folder_ / "around.kds").string();
  std::vector<std::string> rows;
  RunWhileModal([&] { item.trigger(); }, {[&] {
                  ASSERT_NE(ActiveModal(), nullptr);
                  EXPECT_EQ(ActiveModal()->windowTitle().toStdString(), "Create new live-set for document?");
                  WhenShown(QStringLiteral("Save Korvanda live-set as..."), [&](QWidget& modal) {
                    auto& dialog = dynamic_cast<QFileDialog&>(modal);
                    if (QWidget* field = dialog.focusWidget()) field->clearFocus();
                    dialog.selectFile(QString::fromStdString(set_path));
                    static_cast<QDialog&>(dialog).accept();
                  });
                  WhenShown(QStringLiteral("Live-set Manager - around.kds"), [&](QWidget&) {
                    for (int n = 0; n < Manager()->list_LIVE_FILES->topLevelItemCount(); ++n)
                      rows.push_back(Manager()->list_LIVE_FILES->topLevelItem(n)->text(1).toStdString());
                    TypeKey(Qt::Key_Escape);
                  });
                  TypeKey(Qt::Key_Return);  // Yes is the default
                }});
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  EXPECT_THAT(rows, testing::ElementsAre("(*) song.kdl"));
  EXPECT_TRUE(Logged("[OK] CREATED BLANK DOCUMENT SET"));
  const LIVESET_READ saved = ReadDocumentSet(set_path);
  ASSERT_EQ(saved.result, LSR_OK);
  EXPECT_THAT(saved.set->live_files, testing::ElementsAre(song));
  ASSERT_NE(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_EQ(window_->LiveSets().LiveSet()->path, set_path);
  window_->CloseDocument();
}

// Moving the loaded song down and saving gives "Live-set Select" the song's new index; "Switch to" saves,
// loads the chosen song and brings the manager back on it.
TEST_F(LiveSetCommandsTest, TheManagerSavesTheNewOrderAndSwitchesToTheChosenSong) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  const std::vector<std::string> songs{WriteSong("first.kdl"), WriteSong("second.kdl")};
  const std::string path = WriteSet(songs);
  ASSERT_EQ(window_->LiveSets().LoadDocumentSet(path), 0) << window_->StatusText().toStdString();
  const auto select_row = [](int n) {
    Manager()->list_LIVE_FILES->setCurrentItem(Manager()->list_LIVE_FILES->topLevelItem(n));
  };
  int result = -1;
  RunWhileModal([&] { result = window_->LiveSets().LivesetManagerCinematic(false, false); }, {[&] {
                  ASSERT_NE(Manager(), nullptr);
                  select_row(0);
                  Manager()->btn_DOWN->click();
                  EXPECT_EQ(Manager()->list_LIVE_FILES->topLevelItem(1)->text(1).toStdString(),
                            "(*) first.kdl");
                  Manager()->btn_SAVE->click();
                }});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(SelectPort().Value().AsUInt(), 1u);
  ASSERT_EQ(ReadDocumentSet(path).result, LSR_OK);
  EXPECT_THAT(ReadDocumentSet(path).set->live_files, testing::ElementsAre(songs[1], songs[0]));

  std::string shown_again;
  RunWhileModal([&] { result = window_->LiveSets().LivesetManagerCinematic(false, false); }, {[&] {
                  ASSERT_NE(Manager(), nullptr);
                  select_row(0);
                  ASSERT_TRUE(Manager()->btn_SWITCH->isEnabled());
                  WhenAnotherManager(Manager(), [&] {
                    shown_again = Manager()->list_LIVE_FILES->topLevelItem(0)->text(1).toStdString();
                    TypeKey(Qt::Key_Escape);
                  });
                  Manager()->btn_SWITCH->click();
                }});
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(shown_again, "(*) second.kdl");
  ASSERT_NE(core_->Document(), nullptr);
  EXPECT_EQ(core_->Document()->file_path, songs[1]);
  ASSERT_NE(window_->LiveSets().LiveSet(), nullptr);
  EXPECT_EQ(window_->LiveSets().LiveSet()->selection, 0u);
  window_->CloseDocument();
}

// Cancel drops what was mapped while the manager was open, and puts back the mappings the live-set stores.
TEST_F(LiveSetCommandsTest, CancellingTheManagerPutsBackTheStoredMappings) {
  const SilentDevices devices;
  const bool auto_power = Config().Get(config::CORE_AutoPowerOnLoad);
  Config().Set(config::CORE_AutoPowerOnLoad, false);
  ASSERT_EQ(window_->LiveSets().LoadDocumentSet(WriteSet({WriteSong("song.kdl")})), 0)
      << window_->StatusText().toStdString();
  TZN_KBDMapper& keys = core_->KBDMapper();
  ASSERT_NE(keys.FindMapping(SelectPort(), KMT_DECREMENT_VALUE), nullptr);
  RunWhileModal([&] { window_->LiveSets().LivesetManagerCinematic(false, false); }, {[&] {
                  ASSERT_NE(Manager(), nullptr);
                  // What a quick mapping does: the live mappings change at once.
                  ASSERT_EQ(
                      keys.DeleteMappingWithSubMap(*keys.FindMapping(SelectPort(), KMT_DECREMENT_VALUE)), 0);
                  TiXmlElement next("key-mapping");
                  next.SetAttribute("x", 5);
                  next.SetAttribute("y", 2);
                  next.SetAttribute("type", 9);
                  next.SetAttribute("cpid", 22);
                  ASSERT_EQ(keys.LoadKeyMappingXML(next, *keys.RootMap()), 0);
                  ASSERT_NE(keys.FindMapping(SelectPort(), KMT_INCREMENT_VALUE), nullptr);
                  TypeKey(Qt::Key_Escape);
                }});
  Config().Set(config::CORE_AutoPowerOnLoad, auto_power);
  EXPECT_EQ(keys.FindMapping(SelectPort(), KMT_INCREMENT_VALUE), nullptr);
  const KEY_MAPPING* previous = keys.FindMapping(SelectPort(), KMT_DECREMENT_VALUE);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(keys.FindKeyOfMapping(*keys.RootMap(), *previous), (kd::keys::KeyPosition{3, 1}));
  window_->CloseDocument();
}

}  // namespace
}  // namespace kd::test
