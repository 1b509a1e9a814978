// The update check as the main window runs it: the silent start-up check that finds nothing, and the dialog
// opened from the Config menu, whose check box decides the start-up check.
#include <gmock/gmock.h>

#include <QAction>
#include <QSslConfiguration>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/config.h"
#include "gui/dialogs/update_check_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/update_check.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"
#include "support/source_tree.h"
#include "support/updater/https_server.h"

namespace {

namespace cfg = kd::config;

// Drives a real main window through update checks and reads the outcome from its menu items, the
// configuration and the start_updater flag. The configuration is shared by the whole process, so
// it is reset before and after each test. Tests that need an update to be found create an
// UpdateServer before the window, which points the configured host at a local HTTPS server. Checks
// and dialogs block their caller, so the key presses that answer them are set up beforehand, by
// AnswerBoxes or RunWhileModal.
class UpdateCheckCinematic : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    kd::Config().ResetToDefaults();
    kd::Config().RunTime().start_updater = false;
  }
  void TearDown() override { kd::Config().ResetToDefaults(); }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
};

TZNGUI_UpdateCheck& Dialog() {
  // The cast gives null both when no modal window is open and when the open one is of another
  // type, so either case throws instead of handing a null reference to the test.
  auto* dialog = dynamic_cast<TZNGUI_UpdateCheck*>(kd::test::ActiveModal());
  if (!dialog) throw std::runtime_error("no update check dialog");
  return *dialog;
}

TEST_F(UpdateCheckCinematic, SilentCheckThatFindsNothingShowsNothing) {
  TZNGUI_MainMenu window(master, core_callback);
  EXPECT_FALSE(window.UpdateCheckCinematic(true, true));
  EXPECT_FALSE(window.Items()["mit_TOP_NEW_VERSION"].isVisible());
  EXPECT_FALSE(kd::Config().RunTime().start_updater);
  EXPECT_TRUE(kd::Config().Get(cfg::CORE_AutomaticUpdateCheck));
}

TEST_F(UpdateCheckCinematic, TheConfigItemOpensTheDialogIdleAndItsBoxTurnsTheStartUpCheckOff) {
  TZNGUI_MainMenu window(master, core_callback);
  std::string memo;
  bool box_was_ticked = false;
  // The trigger blocks until the dialog closes, so the step inside copies out what the test needs,
  // unticks the box and then closes. The expectations run afterwards on the copies and on the
  // stored setting.
  kd::test::RunWhileModal([&] { window.Items()["mit_CONFIG_UPDATES"].trigger(); }, {[&] {
                            memo = Dialog().Memo->toPlainText().toStdString();
                            box_was_ticked = Dialog().cb_AUTO_CHECK->isChecked();
                            Dialog().cb_AUTO_CHECK->setChecked(false);
                            Dialog().btn_DONE->click();
                          }});
  EXPECT_EQ(memo, "Ready.");
  EXPECT_TRUE(box_was_ticked);
  EXPECT_FALSE(kd::Config().Get(cfg::CORE_AutomaticUpdateCheck));
  EXPECT_FALSE(kd::Config().RunTime().start_updater);
  EXPECT_FALSE(window.Items()["mit_TOP_NEW_VERSION"].isVisible());
}

// A trusted local update server that announces version 1.2 build 3.
class UpdateServer {
 public:
  UpdateServer() {
    // The result is kept for the test to assert, because a fatal assertion returns from its
    // function and cannot be used in a constructor. Starting comes first, as the host setting
    // below needs the port.
    started = server.Start();
    server.Serve(
        QStringLiteral("/updates/usd.php?pid=KD1&pvl=1&pvb=1&uid=&iid="),
        {"<usd><Version hi=\"1\" lo=\"1\" build=\"1\"><Release-notes text=\"\"/>"
         "<Next-update hi=\"1\" lo=\"2\" build=\"3\"/></Version><Version hi=\"1\" lo=\"2\" build=\"3\">"
         "<Release-notes text=\"n\"/><Download-source url=\"https://h/p\" size=\"1\" crc=\"0\"/>"
         "</Version></usd>"});
    kd::Config().Set(cfg::CORE_UpdateHost, "127.0.0.1:" + std::to_string(server.Port()));
    // The default TLS configuration applies to the whole process. The extended one is built from a
    // copy, and system_, initialised before this body runs, keeps the earlier one for the
    // destructor to put back.
    QSslConfiguration trusting = system_;
    trusting.addCaCertificate(server.Certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
  }
  ~UpdateServer() { QSslConfiguration::setDefaultConfiguration(system_); }

  HttpsServer server;
  bool started = false;

 private:
  QSslConfiguration system_ = QSslConfiguration::defaultConfiguration();
};

// The request runs in a loop of its own before any box shows: each answer waits for its box, by title, and
// the answers are given in order.
void AnswerBoxes(std::vector<std::pair<std::string, Qt::Key>> answers, std::vector<std::string>& seen) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  // Shared and on the heap, because the count must outlive this function and be changed from a
  // lambda whose own captures are constant.
  auto next = std::make_shared<size_t>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, next, answers, &seen] {
    QWidget* box = kd::test::ActiveModal();
    // A tick that finds no box, or a box with another title, does nothing and leaves the answer
    // for a later tick. The size check covers a tick that comes after the last answer, since
    // deleteLater only schedules the timer's deletion.
    if (!box || *next >= answers.size() || box->windowTitle().toStdString() != answers[*next].first) return;
    seen.push_back(answers[*next].first);
    // The index moves on before the key is typed, so whatever the key sets off already finds the
    // next answer due. Key_N, for example, is typed with the text "n".
    const Qt::Key key = answers[(*next)++].second;
    // Letters type their character; Return and Escape none.
    kd::test::TypeKey(key, key > 0xffff ? QString() : QString(QChar(key).toLower()));
    if (*next == answers.size()) poll->deleteLater();
  });
  poll->start();
}

TEST_F(UpdateCheckCinematic, ADeclinedStartUpUpdateShowsTheNewVersionItem) {
  UpdateServer update;
  ASSERT_TRUE(update.started);
  TZNGUI_MainMenu window(master, core_callback);
  std::vector<std::string> seen;
  // Must come before the check, which does not return until its box has been answered. The timer
  // writes to seen by reference, so seen has to live until the last answer is given.
  AnswerBoxes({{"New version", Qt::Key_N}}, seen);
  const bool restart = window.UpdateCheckCinematic(true, true);
  EXPECT_THAT(seen, testing::ElementsAre("New version"));
  EXPECT_FALSE(restart);
  EXPECT_TRUE(window.Items()["mit_TOP_NEW_VERSION"].isVisible());
  EXPECT_FALSE(kd::Config().RunTime().start_updater);
}

TEST_F(UpdateCheckCinematic, TheNewVersionItemChecksAgainAtOnceAndStaysForTheRun) {
  UpdateServer update;
  ASSERT_TRUE(update.started);
  const QString request = QStringLiteral("/updates/usd.php?pid=KD1&pvl=1&pvb=1&uid=&iid=");
  TZNGUI_MainMenu window(master, core_callback);
  std::vector<std::string> seen;
  AnswerBoxes({{"New version", Qt::Key_N}}, seen);
  ASSERT_FALSE(window.UpdateCheckCinematic(true, true));
  ASSERT_TRUE(window.Items()["mit_TOP_NEW_VERSION"].isVisible());

  // The item asks the server before the dialog shows, and the dialog then shows the declined update.
  seen.clear();
  AnswerBoxes({{"New version", Qt::Key_N}, {"Application Updates", Qt::Key_Escape}}, seen);
  window.Items()["mit_TOP_NEW_VERSION"].trigger();
  EXPECT_THAT(seen, testing::ElementsAre("New version", "Application Updates"));
  // One request came from the start-up check and one from the menu item. The count is still 2
  // after the Config item below, which opens the dialog without asking.
  EXPECT_EQ(update.server.Requests(request), 2);
  EXPECT_FALSE(kd::Config().RunTime().start_updater);

  // A dialog that finds nothing (opened without a check) leaves the item shown.
  seen.clear();
  AnswerBoxes({{"Application Updates", Qt::Key_Escape}}, seen);
  window.Items()["mit_CONFIG_UPDATES"].trigger();
  EXPECT_THAT(seen, testing::ElementsAre("Application Updates"));
  EXPECT_EQ(update.server.Requests(request), 2);
  EXPECT_TRUE(window.Items()["mit_TOP_NEW_VERSION"].isVisible());
}

TEST_F(UpdateCheckCinematic, AcceptingFromTheHelpMenuSetsTheFlagAndClosesTheWindow) {
  UpdateServer update;
  ASSERT_TRUE(update.started);
  TZNGUI_MainMenu window(master, core_callback);
  // Shown first, so that isVisible() being false at the end means the window was closed.
  window.show();
  std::vector<std::string> seen;
  AnswerBoxes({{"New version", Qt::Key_Y}, {"Restart pending", Qt::Key_Return}}, seen);
  window.Items()["mit_HELP_UPDATE"].trigger();
  EXPECT_THAT(seen, testing::ElementsAre("New version", "Restart pending"));
  EXPECT_TRUE(kd::Config().RunTime().start_updater);
  EXPECT_FALSE(window.isVisible());
  kd::test::TakeApplicationExit();
}

TEST(UpdaterVersion, TheShippedVersionIsReadAndAnUnreadableOneIsNone) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("version-" + std::to_string(getpid()) + ".xml");
  // The version element may follow others, and "10" is read as a number. A missing or negative
  // part, an element at the root and broken XML give no version at all, not a partial one.
  const struct {
    const char* xml;
    std::optional<std::pair<uint32_t, uint32_t>> version;
  } cases[] = {
      {"<u><version hi=\"1\" lo=\"3\"/></u>", std::make_pair(1u, 3u)},
      {"<u><other/><version hi=\"2\" lo=\"10\"/></u>", std::make_pair(2u, 10u)},
      {"<u><version hi=\"1\"/></u>", std::nullopt},
      {"<u><version hi=\"1\" lo=\"-3\"/></u>", std::nullopt},
      {"<version hi=\"1\" lo=\"3\"/>", std::nullopt},  // not below the first element
      {"<u><version", std::nullopt},
  };
  for (const auto& c : cases) {
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // whole text is on disk before the next line reads it.
    std::ofstream(file) << c.xml;
    EXPECT_EQ(ReadUpdaterVersion(file), c.version) << c.xml;
  }
  fs::remove(file);
  EXPECT_EQ(ReadUpdaterVersion(file), std::nullopt);
  // The updater that ships with the program is version 1.3.
  EXPECT_EQ(ReadUpdaterVersion(kd::test::SourceTree() / "resources" / "updater" / "version.xml"),
            std::make_pair(1u, 3u));
}

}  // namespace
