// The update check dialog: no request without a usable host, a server that does not speak HTTPS, an update
// found, accepted or declined, silent or not, and a beacon that cannot be written.
#include <gmock/gmock.h>

#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/config.h"
#include "base/core_requests.h"
#include "gui/dialogs/update_check_dialog.h"
#include "gui/forms/form_style.h"
#include "platform/folders.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/updater/https_server.h"

namespace {

namespace cfg = kd::config;
namespace fs = std::filesystem;

// Puts the update dialog through its outcomes and reads them from the memo, the buttons,
// UpdateFound, Result and the beacon file. The constructor takes whether to check at once, whether
// to be silent, and the callback that shows message boxes; a check started there or by the button
// has finished when the call returns. The fixture serves the boxes itself, recording captions and
// giving a preset answer, so nothing blocks. Answers arrive from local servers or go straight into
// OnCheckSuccess. This one leads from 1.1 build 1 to 1.2 build 3.
const char* const kAnswer =
    "<usd><Version hi=\"1\" lo=\"1\" build=\"1\"><Release-notes text=\"\"/>"
    "<Next-update hi=\"1\" lo=\"2\" build=\"3\"/></Version>"
    "<Version hi=\"1\" lo=\"2\" build=\"3\" tag=\"\"><Release-notes text=\"Faster loading &amp; saving\"/>"
    "<Download-source url=\"https://h/kd-1.2.run\" size=\"10\" crc=\"7\" "
    "signature=\"c2ln\"/></Version></usd>";

fs::path UpdaterFolder() {
  return kd::platform::UserFolder(kd::platform::UserFolderKind::Root, true) / "updater";
}

class UpdateCheckDialog : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    kd::Config().ResetToDefaults();
    // A beacon left over from an earlier run would make the checks for its absence fail. Removing
    // a folder that does not exist is no error.
    fs::remove_all(UpdaterFolder());
    // The handler reads answer when a box comes up, so a test can change it between dialogs. A box
    // without yes and no is recorded and its Answer left as it was.
    core.Serve(kd::CCB_MESSAGE_BOX, [this](MESSAGE_BOX_PARAMS& box) {
      boxes.push_back(box.Caption);
      if (box.Flags & MBF_YES_NO) box.Answer = answer;
    });
  }
  void TearDown() override {
    kd::Config().ResetToDefaults();
    fs::remove_all(UpdaterFolder());
  }

  static std::string Memo(const TZNGUI_UpdateCheck& dialog) {
    return dialog.Memo->toPlainText().toStdString();
  }
  static fs::path Beacon() { return UpdaterFolder() / "beacon.xml"; }
  // Makes the requests trust the server's certificate; the configuration to put back afterwards.
  static QSslConfiguration Trust(const HttpsServer& server) {
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = system;
    trusting.addCaCertificate(server.Certificate());
    // This changes the default for the whole process and nothing restores it automatically.
    // Callers put the returned configuration back themselves, and use no fatal assertion in
    // between, since one would return early and leave the change to later tests.
    QSslConfiguration::setDefaultConfiguration(trusting);
    return system;
  }

  kd::CoreCallback core;
  std::vector<std::string> boxes;
  int32_t answer = MBA_NO;
};

TEST_F(UpdateCheckDialog, OpenedWithoutCheckingIsReady) {
  TZNGUI_UpdateCheck dialog(false, false, core);
  EXPECT_EQ(Memo(dialog), "Ready.");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Application Updates"));
  EXPECT_EQ(dialog.btn_CHECK->text(), QStringLiteral("Check Updates Online"));
  EXPECT_TRUE(dialog.btn_CHECK->isEnabled());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(UpdateCheckDialog, WithoutAUsableHostNoRequestIsMadeAndTheDialogSaysWhy) {
  // No server was asked, so nothing speaks of connecting to one.
  const struct {
    const char* host;
    const char* line;
  } cases[] = {
      {"", "No update server is set: name one in the setting \"CORE-UpdateHost\" of the configuration file."},
      {"user@host",
       "The update server \"user@host\" set in \"CORE-UpdateHost\" is not a host name with an "
       "optional port."},
  };
  for (const auto& host : cases) {
    for (const bool silent : {false, true}) {
      boxes.clear();
      kd::Config().Set(cfg::CORE_UpdateHost, host.host);
      TZNGUI_UpdateCheck dialog(true, silent, core);
      EXPECT_EQ(Memo(dialog), host.line) << host.host;
      // Silence drops the box but not the explanation: the memo line is the same in both modes.
      EXPECT_EQ(boxes, silent ? std::vector<std::string>{} : std::vector<std::string>{"No update server"});
      EXPECT_FALSE(dialog.UpdateFound());
      EXPECT_TRUE(dialog.btn_CHECK->isEnabled());
      EXPECT_TRUE(dialog.btn_DONE->isEnabled());
    }
  }
}

TEST_F(UpdateCheckDialog, AServerThatAnswersInPlainHttpIsRefused) {
  // It would announce an update to a client that asked it in the clear.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  std::string received;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    // The socket is captured by value because it is a local of the outer handler, which has
    // returned by the time data arrives. Both handlers run inside the dialog's constructor, while
    // the check waits for its answer.
    QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
      received += socket->readAll().toStdString();
      const std::string body = kAnswer;
      socket->write(("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body)
                        .c_str());
      socket->disconnectFromHost();
    });
  });
  kd::Config().Set(cfg::CORE_UpdateHost, "127.0.0.1:" + std::to_string(server.serverPort()));
  TZNGUI_UpdateCheck dialog(true, false, core);
  EXPECT_EQ(boxes, std::vector<std::string>{"Connection error"});
  EXPECT_FALSE(dialog.UpdateFound());
  EXPECT_FALSE(fs::exists(Beacon()));
  // The client opens with a TLS handshake, so what the server receives holds no readable request.
  // The valid update it sends back in plain HTTP must not count.
  EXPECT_EQ(received.find("GET "), std::string::npos);
}

TEST_F(UpdateCheckDialog, AsksTheTrustedServerOverHttpsAndRefusesAnUntrustedOne) {
  HttpsServer server;
  ASSERT_TRUE(server.Start());
  const QString request = QStringLiteral("/updates/usd.php?pid=KD1&pvl=1&pvb=1&uid=&iid=");
  server.Serve(request, {kAnswer});
  kd::Config().Set(cfg::CORE_UpdateHost, "127.0.0.1:" + std::to_string(server.Port()));
  {
    // The server's certificate has not been added yet, so this check fails. Being silent, it
    // reports that in the memo alone.
    TZNGUI_UpdateCheck dialog(true, true, core);
    EXPECT_FALSE(dialog.UpdateFound());
    EXPECT_THAT(Memo(dialog), testing::HasSubstr("Could not connect to update server"));
    EXPECT_FALSE(fs::exists(Beacon()));
  }
  const QSslConfiguration system = Trust(server);
  TZNGUI_UpdateCheck dialog(true, true, core);
  // The check ended inside the constructor, so the configuration can go back at once.
  QSslConfiguration::setDefaultConfiguration(system);
  EXPECT_TRUE(dialog.UpdateFound());
  // A silent check still asks about an update it has found; the preset answer declines it.
  EXPECT_EQ(boxes, std::vector<std::string>{"New version"});
  EXPECT_TRUE(fs::exists(Beacon()));
  // The count covers both dialogs: the refused connection never got as far as a request.
  EXPECT_EQ(server.Requests(request), 1);
}

// Silence, and a trickle that keeps the line alive but would take far longer than the check may: both end
// once the check's time is up.
TEST_F(UpdateCheckDialog, AServerThatNeverAnswersOrTricklesIsAConnectionErrorOnceTheTimeIsUp) {
  HttpsServer server;
  ASSERT_TRUE(server.Start());
  const QString request = QStringLiteral("/updates/usd.php?pid=KD1&pvl=1&pvb=1&uid=&iid=");
  kd::Config().Set(cfg::CORE_UpdateHost, "127.0.0.1:" + std::to_string(server.Port()));
  const QSslConfiguration system = Trust(server);
  const HttpsServer::Route routes[] = {{{}, true}, {QByteArray(100, ' '), false, {}, false, 1000}};
  for (const HttpsServer::Route& route : routes) {
    SCOPED_TRACE(route.stall ? "silent" : "trickling");
    boxes.clear();
    server.Serve(request, route);
    // The server is shared by both routes, so its count carries over. Comparing with the count
    // from before the check shows that exactly one request was made, without a second try.
    const int asked = server.Requests(request);
    TZNGUI_UpdateCheck dialog(true, false, core);
    EXPECT_EQ(server.Requests(request), asked + 1);
    EXPECT_EQ(boxes, std::vector<std::string>{"Connection error"});
    EXPECT_FALSE(dialog.UpdateFound());
    EXPECT_FALSE(fs::exists(Beacon()));
    EXPECT_TRUE(dialog.btn_CHECK->isEnabled());
  }
  QSslConfiguration::setDefaultConfiguration(system);
}

// Each answer of a trusted server, through a check from the button: the memo's lines, the boxes, and which
// buttons are left enabled.
TEST_F(UpdateCheckDialog, EachAnswerLeavesItsMemoLinesBoxesAndButtons) {
  HttpsServer server;
  ASSERT_TRUE(server.Start());
  const QString request = QStringLiteral("/updates/usd.php?pid=KD1&pvl=1&pvb=1&uid=&iid=");
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  kd::Config().Set(cfg::CORE_UpdateHost, host);
  // The request's line and the empty line below it.
  const std::string asked = "Ready.\nRetrieving update information from " + host + "...\n";
  // Left without its closing tag, so that a case can end the version here or put the link to the
  // next one inside it.
  const std::string running = "<Version hi=\"1\" lo=\"1\" build=\"1\"><Release-notes text=\"\"/>";
  const std::string next = "<Next-update hi=\"1\" lo=\"2\" build=\"3\"/>";
  // The HTML page does not list the running version. In the path that does not end, 1.1 points to
  // 1.2 build 3 but the answer holds build 4, so the next step is not found. The older version,
  // 1.0 build 9, is listed but lies below 1.1. In the update, the tag " beta" follows 1.2 with its
  // own space, and the carriage return and line feed become one line break in the memo.
  const struct {
    const char* what;
    std::optional<std::string> body;  // none: the server knows no such address (404)
    std::string memo;                 // after the request's lines
    std::vector<std::string> boxes;
    bool check_enabled, found;
  } cases[] = {
      {"no such address",
       std::nullopt,
       "Could not connect to update server, please check your internet connection and/or firewall and try "
       "again.",
       {"Connection error"},
       true,
       false},
      {"an HTML page",
       "<html><body>Moved</body></html>",
       "Special releases can't be updated.",
       {},
       false,
       false},
      {"up to date", "<usd>" + running + "</Version></usd>", "", {"No new version"}, false, false},
      {"a path that does not end",
       "<usd>" + running + next +
           "</Version><Version hi=\"1\" lo=\"2\" build=\"4\"><Release-notes/></Version></usd>",
       "An unexpected error occured, please retry and if problem persists contact technical support.",
       {},
       true,
       false},
      {"an older version announced as the next",
       "<usd>" + running +
           "<Next-update hi=\"1\" lo=\"0\" build=\"9\"/></Version><Version hi=\"1\" lo=\"0\" build=\"9\">"
           "<Release-notes text=\"Old\"/><Download-source url=\"https://h/p\" size=\"1\" crc=\"0\"/>"
           "</Version></usd>",
       "An unexpected error occured, please retry and if problem persists contact technical support.",
       {},
       true,
       false},
      {"an update",
       "<usd>" + running + next +
           "</Version><Version hi=\"1\" lo=\"2\" build=\"3\" tag=\" beta\"><Release-notes "
           "text=\"Faster&#13;&#10;loading\"/><Download-source url=\"https://h/p\" size=\"1\" "
           "crc=\"0\"/></Version></usd>",
       "Information downloaded.\n\nCurrent version\t: 1.1 (build 1)\nLast version\t: 1.2 beta (build "
       "3)\n\nFaster\nloading\n\n",
       {"New version"},
       true,
       true},
  };
  const QSslConfiguration system = Trust(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    // Without a body the answer is served at another address, so the requested one is unknown.
    // That case stands first in the table, before any other has served the real address.
    server.Serve(c.body ? request : QStringLiteral("/elsewhere"),
                 {QByteArray::fromStdString(c.body.value_or(""))});
    TZNGUI_UpdateCheck dialog(false, false, core);
    dialog.btn_CHECK->click();
    // An empty memo means that nothing follows the request's lines, as when the program is up to
    // date. Otherwise one empty line separates them from the text.
    EXPECT_EQ(Memo(dialog), c.memo.empty() ? asked : asked + "\n" + c.memo);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(dialog.btn_CHECK->isEnabled(), c.check_enabled);
    EXPECT_TRUE(dialog.btn_DONE->isEnabled());
    EXPECT_EQ(dialog.UpdateFound(), c.found);
    // The folder is not emptied between cases. The one case that finds an update comes last, so
    // its beacon cannot be mistaken for the work of a case that expects none.
    EXPECT_EQ(fs::exists(Beacon()), c.found);
  }
  QSslConfiguration::setDefaultConfiguration(system);
}

TEST_F(UpdateCheckDialog, AnUpdateFoundWritesTheBeaconAndAsksToInstall) {
  // A yes in an open dialog is followed by the restart notice, which a silent one leaves out. A no
  // ends after the first box and does not give the install result.
  const struct {
    bool silent;
    int32_t answer;
    std::vector<std::string> boxes;
    bool install;
  } cases[] = {
      {false, MBA_YES, {"New version", "Restart pending"}, true},
      {true, MBA_YES, {"New version"}, true},
      {false, MBA_NO, {"New version"}, false},
  };
  for (const auto& c : cases) {
    boxes.clear();
    answer = c.answer;
    TZNGUI_UpdateCheck dialog(false, c.silent, core);
    // The answer is handed over directly, so these cases need no server and no host setting.
    dialog.OnCheckSuccess(kAnswer);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(dialog.Result() == TZNGUI_UpdateCheck::kModalInstall, c.install);
    // Found and accepted are separate: this holds, and the beacon is written, even when the user
    // declines.
    EXPECT_TRUE(dialog.UpdateFound());
    EXPECT_EQ(dialog.btn_CHECK->text(), QStringLiteral("Install Updates"));
    std::ifstream file(Beacon());
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), WalkUpdatePath(kAnswer).beacon);
    // The version shown is the one the server was asked about (pid=KD1, pvl=1, pvb=1).
    EXPECT_THAT(Memo(dialog),
                testing::HasSubstr("Current version\t: 1.1 (build 1)\nLast version\t: 1.2 (build 3)"));
    EXPECT_THAT(Memo(dialog), testing::HasSubstr("Faster loading & saving"));
    // True for the last case alone, so one picture is saved, of a declined update with its text
    // still in the memo.
    if (!c.silent && !c.install) {
      dialog.show();
      kd::test::SaveToGallery(dialog, "update_check_dialog");
    }
  }
}

TEST_F(UpdateCheckDialog, ABeaconThatCannotBeWrittenIsAFailedCheck) {
  const fs::path folder = UpdaterFolder();
  // A plain file now has the folder's name, so no beacon can be created below it. SetUp has
  // removed the real folder, which would otherwise keep this file from being opened.
  std::ofstream(folder) << "in the way";
  TZNGUI_UpdateCheck dialog(false, false, core);
  dialog.OnCheckSuccess(kAnswer);
  fs::remove(folder);
  EXPECT_FALSE(dialog.UpdateFound());
  // The dialog is not silent, yet this failure is told in the memo and not in a box, and the user
  // is not asked to install.
  EXPECT_TRUE(boxes.empty());
  EXPECT_THAT(Memo(dialog), testing::HasSubstr("An unexpected error occured"));
  EXPECT_EQ(dialog.btn_CHECK->text(), QStringLiteral("Check Updates Online"));
  EXPECT_TRUE(dialog.btn_CHECK->isEnabled());
}

}  // namespace
