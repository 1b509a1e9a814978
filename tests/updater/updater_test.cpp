/*
 * Exercises the updater from its parts up to whole runs. The first tests feed beacon files,
 * checksums, signatures and window texts straight to the functions that judge them. The UpdaterRun
 * tests then go end to end: the fixture prepares a home folder, a trusted HTTPS server and a
 * signing key, WriteBeacon announces shell scripts as packages, and Run drives a real updater
 * window until its task ends. Each script appends a line to one shared log, so the log shows what
 * ran and in what order. Run leaves the status, box captions and progress in the fixture for the
 * test to check.
 */
#include "updater/updater_window.h"

#include <gmock/gmock.h>
#include <tinyxml.h>
#include <QApplication>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/config.h"
#include "platform/folders.h"
#include "platform/single_instance.h"
#include "support/source_tree.h"
#include "support/updater/https_server.h"
#include "support/updater/publisher.h"
#include "updater/beacon.h"
#include "updater/package_check.h"
#include "updater/release_notes_dialog.h"
#include "updater/updater_places.h"

namespace fs = std::filesystem;

namespace {

// Widgets need a QApplication, so tests that build a window call this first; later calls return
// the same object. QApplication keeps a reference to argc and uses argv for as long as it lives,
// which is why both are static and not locals of the call.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "updater_tests";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return application;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The temporary stream is closed at the end of its statement, so the content is on file before the
// permissions are set and before the caller reads it back. An existing file is overwritten. The
// default permissions include execute, which lets a script written this way be started directly.
void WriteFile(const fs::path& path, const std::string& content, fs::perms perms = fs::perms::owner_all) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, perms);
}

TEST(Beacon, DecimalNumbersAreDigitsOnlyAndFitInThirtyTwoBits) {
  EXPECT_EQ(ParseDecimalUInt(""), 0u);
  // 4294967295 is 2^32 - 1, the largest value that fits; one more must throw and not wrap round to
  // 0. Empty text gives 0 without an error, so a caller that has to tell an absent number from a
  // zero must check for that itself.
  EXPECT_EQ(ParseDecimalUInt("4294967295"), 4294967295u);
  EXPECT_THROW(ParseDecimalUInt("4294967296"), std::invalid_argument);
  EXPECT_THROW(ParseDecimalUInt("12a"), std::invalid_argument);
  EXPECT_THROW(ParseDecimalUInt("-1"), std::invalid_argument);
}

TEST(Beacon, OnlyWellFormedBeaconsAreRead) {
  struct Case {
    const char* what;
    const char* xml;
    bool readable;
  };
  // The rows with a bad number keep the rest of the document well formed. The empty crc is refused
  // here although ParseDecimalUInt reads empty text as 0, and the order of packages and notes does
  // not matter.
  const Case cases[] = {
      {"one package",
       R"(<U><Download-source url="https://h/a" size="3" crc="7"/><Release-notes text="x"/></U>)", true},
      {"notes first", R"(<U><Release-notes text="x"/><Download-source url="u" size="3" crc="7"/></U>)", true},
      {"no package", R"(<U><Release-notes text="x"/></U>)", false},
      {"no notes", R"(<U><Download-source url="u" size="3" crc="7"/></U>)", false},
      {"size zero", R"(<U><Download-source url="u" size="0" crc="7"/><Release-notes/></U>)", false},
      {"negative size", R"(<U><Download-source url="u" size="-4" crc="7"/><Release-notes/></U>)", false},
      {"size with a letter", R"(<U><Download-source url="u" size="3k" crc="7"/><Release-notes/></U>)", false},
      {"no crc", R"(<U><Download-source url="u" size="3"/><Release-notes/></U>)", false},
      {"empty crc", R"(<U><Download-source url="u" size="3" crc=""/><Release-notes/></U>)", false},
      {"crc too large", R"(<U><Download-source url="u" size="3" crc="4294967296"/><Release-notes/></U>)",
       false},
      {"not XML", "<U><Download-source", false},
      {"two roots", R"(<U><Download-source url="u" size="3" crc="7"/><Release-notes text="x"/></U><V/>)",
       false},
      {"empty", "", false},
  };
  // The process number in the name keeps test processes running at the same time from overwriting
  // each other's file.
  const fs::path path = fs::temp_directory_path() / ("beacon-" + std::to_string(getpid()) + ".xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.xml);
    EXPECT_EQ(ReadBeacon(path).has_value(), c.readable);
  }
  fs::remove(path);
}

// Kept from fuzzing: notes cut off in a run of multi-byte characters, where the parser once read past the
// end of the file's bytes (the address sanitizer's build is where that shows).
TEST(Beacon, ABeaconCutInACharacterIsRefusedWithinItsBytes) {
  EXPECT_FALSE(
      ReadBeacon(kd::test::SourceTree() / "tests/support/base/fuzz_found/beacon_cut_in_a_character.xml"));
}

TEST(Beacon, KeepsPackagesInOrderAndNotesWithTheirLineBreaks) {
  const fs::path path = fs::temp_directory_path() / ("beacon-" + std::to_string(getpid()) + ".xml");
  // The line break is written as the character references 13 and 10, because XML may turn a
  // literal line break inside an attribute into a space. The second package carries no signature
  // and is still read: a missing signature does not make the beacon unreadable.
  WriteFile(
      path,
      R"(<Update-information product="KD"><Download-source url="https://a" size="10" crc="1" signature="s1"/>)"
      R"(<Download-source url="https://b" size="20" crc="2"/><Release-notes text="one&#13;&#10;two"/>)"
      R"(</Update-information>)");
  const std::optional<UPDATE_BEACON> beacon = ReadBeacon(path);
  ASSERT_TRUE(beacon);
  ASSERT_EQ(beacon->packages.size(), 2u);
  EXPECT_EQ(beacon->packages[0].url, "https://a");
  EXPECT_EQ(beacon->packages[0].signature, "s1");
  EXPECT_EQ(beacon->packages[1].size, 20);
  EXPECT_EQ(beacon->release_notes, "one\r\ntwo");
  fs::remove(path);
}

TEST(PackageCheck, CrcIsThePublishedOne) {
  const fs::path path = fs::temp_directory_path() / ("crc-" + std::to_string(getpid()));
  WriteFile(path, "123456789");
  EXPECT_EQ(FileCrc32(path), 0xCBF43926u);  // the check value of CRC-32/ISO-HDLC
  // A file that cannot be read gives no value at all, so it cannot be mistaken for a file whose
  // checksum happens to be 0.
  EXPECT_EQ(FileCrc32(path.string() + ".missing"), std::nullopt);
  fs::remove(path);
}

TEST(PackageCheck, OnlyTheRightKeyAndContentVerify) {
  const Publisher publisher;
  // A second key pair of its own, so that a well-formed key that did not make the signature is
  // tried as well as malformed input.
  const Publisher stranger;
  const fs::path path = fs::temp_directory_path() / ("signed-" + std::to_string(getpid()));
  const std::string content(10000, 'k');
  WriteFile(path, content);
  const std::string signature = publisher.Sign(content);
  EXPECT_TRUE(VerifyPackageSignature(path, signature, publisher.PublicKey()));
  EXPECT_FALSE(VerifyPackageSignature(path, signature, stranger.PublicKey()));
  EXPECT_FALSE(VerifyPackageSignature(path, signature, ""));
  EXPECT_FALSE(VerifyPackageSignature(path, "", publisher.PublicKey()));
  EXPECT_FALSE(VerifyPackageSignature(path, "not base64!", publisher.PublicKey()));
  // One byte more, under the old signature and the right key: the signature has to cover the whole
  // content, not just its beginning.
  WriteFile(path, content + "x");
  EXPECT_FALSE(VerifyPackageSignature(path, signature, publisher.PublicKey()));
  fs::remove(path);
}

TEST(UpdaterWindow, EveryStatusFitsItsPlace) {
  Application();
  TOSTGUI_Updater window;
  // The texts are checked against the real window's layout, so a longer wording or a wider font
  // shows up here. The download line is given with two-digit counts and 100%, a wide form of that
  // text.
  for (const char* text :
       {"waiting for application termination...", "downloading package... (10/10) - 100%",
        "could not download update package.", "incorrect package size or CRC", "incorrect package signature",
        "could not install package.", "installing package(s)...", "synchronization complete.",
        "another updater is running."}) {
    EXPECT_TRUE(window.StatusFits(QString::fromLatin1(text))) << text;
  }
}

TEST(ReleaseNotes, LineBreaksMakeLines) {
  Application();
  // Both kinds of line end, CR LF and LF alone, must come out as a single line break, with no
  // stray CR and no empty line between.
  TOSTGUI_ReleaseNotesDlg dialog(QStringLiteral("first\r\nsecond\nthird"));
  EXPECT_EQ(dialog.Text(), QStringLiteral("first\nsecond\nthird"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Release notes"));
}

// One run of the updater against the test server, in a private home.
class UpdaterRun : public testing::Test {
 protected:
  // One package as WriteBeacon announces it. The defaults describe a correct package; each of the
  // other fields spoils one thing, so that a test can aim at one check. With size_delta 5, a
  // script file of 60 bytes is announced as 65.
  struct Package {
    std::string script;  // the installer's shell commands
    int size_delta = 0;  // announced size minus the real one
    int crc_delta = 0;
    bool bad_signature = false;
    std::string url;  // empty: served by the test server
  };

  void SetUp() override {
    Application();
    // The folders have to exist before the lines below list and fill them: directory_iterator
    // throws on a missing folder.
    kd::platform::CreateUserFolders();
    updater_folder_ = kd::platform::UserFolder(kd::platform::UserFolderKind::Updater, false);
    install_folder_ = kd::platform::HomeFolder() / "install";
    fs::create_directories(install_folder_ / "bin");
    log_ = kd::platform::HomeFolder() / "installers.log";
    // The tests of one run share the home: each starts without an earlier test's beacon, packages or log.
    fs::remove(log_);
    for (const fs::directory_entry& entry : fs::directory_iterator(updater_folder_)) fs::remove_all(entry);
    // In place of the main program stands a script that adds "started" to the same log as the
    // packages, so a restart can be seen, and seen to come after the installs.
    WriteFile(install_folder_ / "bin" / "Korvanda", "#!/bin/sh\necho started >> '" + log_.string() + "'\n");
    WriteFile(InstallDirRecordPath(), install_folder_.string() + "\n");
    ASSERT_TRUE(server_.Start());
    // Qt's default SSL configuration belongs to the whole process. The original is kept for
    // TearDown to put back, and the server's certificate is added to a copy, so the trust given
    // here ends with the test.
    trusted_ = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = trusted_;
    trusting.addCaCertificate(server_.Certificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    SetPublicKey(publisher_.PublicKey());
  }

  void TearDown() override { QSslConfiguration::setDefaultConfiguration(trusted_); }

  // Saves a configuration that holds just this key, replacing what SetUp saved. It must run before
  // Run, which creates the updater window. The ASSERT macros return from the enclosing function,
  // hence the void return type here and in WriteBeacon.
  void SetPublicKey(const std::string& key) {
    TZN_ConfigObject config;
    config.Set(kd::config::CORE_UpdatePublicKey, key);
    ASSERT_EQ(config.SaveConfigTo(kd::platform::UserFolder(kd::platform::UserFolderKind::Config, false) /
                                  "KD_config.xml"),
              0);
  }

  // Serves each package at /package0, /package1 and so on, and writes the beacon that announces
  // them. A test that wants other behaviour from the server at one of these paths must call Serve
  // afterwards, since this call registers the ordinary script there.
  void WriteBeacon(const std::vector<Package>& packages, const std::string& notes = "new things") {
    TiXmlDocument beacon;
    // LinkEndChild hands the new node to its parent, which deletes it, so none of the elements
    // made here is freed by hand.
    beacon.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("Update-information");
    root->SetAttribute("product", "KD");
    beacon.LinkEndChild(root);
    for (size_t n = 0; n < packages.size(); ++n) {
      const Package& p = packages[n];
      // The script logs its number and its first argument before the test's own commands run. A
      // package that then fails or hangs has therefore already left its line, such as "package 0
      // /S".
      const std::string content = "#!/bin/sh\necho \"package " + std::to_string(n) + " $1\" >> '" +
                                  log_.string() + "'\n" + p.script + "\n";
      const QString path = QStringLiteral("/package%1").arg(n);
      server_.Serve(path, {QByteArray::fromStdString(content)});
      auto* source = new TiXmlElement("Download-source");
      source->SetAttribute("url", p.url.empty() ? server_.Url(path).toStdString() : p.url);
      source->SetAttribute("size", std::to_string(static_cast<int>(content.size()) + p.size_delta));
      source->SetAttribute("crc", std::to_string(Crc(content) + p.crc_delta));
      // A bad signature is a genuine one for content with a space added. Size and CRC still match
      // the served file, so the signature check alone can refuse it.
      source->SetAttribute("signature", publisher_.Sign(p.bad_signature ? content + " " : content));
      root->LinkEndChild(source);
    }
    auto* release_notes = new TiXmlElement("Release-notes");
    release_notes->SetAttribute("text", notes);
    root->LinkEndChild(release_notes);
    ASSERT_TRUE(beacon.SaveFile((updater_folder_ / "beacon.xml").string()));
  }

  // Runs the updater until its task ends; the boxes it would show are collected. `ended` runs then, while
  // the window is still open.
  TOSTGUI_Updater::State Run(TOSTGUI_Updater::Limits limits = {}, const std::function<void()>& after = {}) {
    // The task starts at once and looks for the running program every 20 ms, so the tests don't
    // sit through real delays.
    limits.task_delay_ms = 0;
    limits.probe_interval_ms = 20;
    // A transfer timeout of 30000 is taken as not set by the test and cut to 2000; another value,
    // such as 500, is kept. A test therefore cannot ask for 30000 itself.
    if (limits.transfer_timeout_ms == 30000) limits.transfer_timeout_ms = 2000;
    TOSTGUI_Updater window(limits);
    // The sink records the caption and returns, so nobody has to answer a box. What while_box_
    // does happens inside this call, before the updater gets control back.
    window.SetBoxSink([this](const QString& caption, const QString&) {
      boxes_.push_back(caption.toStdString());
      if (while_box_) while_box_();
    });
    window.SetReleaseNotesSink([this](const QString& text) { notes_ = text.toStdString(); });
    window.SetClosedAction([this] { ++closed_; });
    window.show();
    // qWaitFor keeps the event loop turning, which the updater's timers and transfers depend on. A
    // failed run ends as Finished with its window open, a successful install as Closed, so both
    // states end the wait; 60 seconds is the cap.
    const bool ended = QTest::qWaitFor(
        [&] {
          const auto state = window.CurrentState();
          return state == TOSTGUI_Updater::State::Finished || state == TOSTGUI_Updater::State::Closed;
        },
        60000);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; the status
    // is also still collected after a timeout.
    EXPECT_TRUE(ended);
    status_ = window.StatusText().toStdString();
    progress_ = window.Progress();
    if (after) after();
    return window.CurrentState();
  }

  // The log exists only once a script has written to it, so a missing file reads as empty text,
  // meaning that nothing ran.
  std::string Installed() const { return fs::exists(log_) ? ReadFile(log_) : ""; }

  HttpsServer server_;
  Publisher publisher_;
  QSslConfiguration trusted_;
  fs::path updater_folder_, install_folder_, log_;
  std::vector<std::string> boxes_;
  // Runs while a box is up, in its place: a modal box runs the event loop until it is answered.
  std::function<void()> while_box_;
  std::string notes_, status_;
  int progress_ = 0;
  int closed_ = 0;
};

TEST_F(UpdaterRun, ATwoStepUpdateIsDownloadedVerifiedInstalledInOrderAndKorvandaRestarts) {
  WriteBeacon({{"exit 0"}, {"exit 0"}}, "line one\r\nline two");
  EXPECT_EQ(Run(), TOSTGUI_Updater::State::Closed);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(notes_, "line one\r\nline two");
  // Run can return before the restarted program has written its line, so the test waits for that
  // line before it compares the whole log.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Installed().find("started") != std::string::npos; }, 20000));
  EXPECT_EQ(Installed(), "package 0 /S\npackage 1 /S\nstarted\n");
  EXPECT_EQ(closed_, 1);  // the program ends with its window
  EXPECT_EQ(server_.Requests("/package0"), 1);
  // The packages wait in a folder only the user may read.
  EXPECT_EQ(fs::status(updater_folder_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UpdaterRun, NothingUnverifiedEverRuns) {
  struct Case {
    const char* what;
    Package package;
    std::string status;
  };
  // The expected status tells which check stopped the package: size and CRC share one message, the
  // signature has its own, and an address that is not fetched counts as a failed download.
  const Case cases[] = {
      {"announced size too large", {"", 5}, "incorrect package size or CRC"},
      {"announced size too small", {"", -5}, "incorrect package size or CRC"},
      {"wrong CRC", {"", 0, 1}, "incorrect package size or CRC"},
      {"wrong signature", {"", 0, 0, true}, "incorrect package signature"},
      {"plain HTTP", {"", 0, 0, false, "http://127.0.0.1:9/p"}, "could not download update package."},
      {"a file address", {"", 0, 0, false, "file:///bin/sh"}, "could not download update package."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    WriteBeacon({c.package});
    EXPECT_EQ(Run(), TOSTGUI_Updater::State::Finished);
    EXPECT_EQ(status_, c.status);
    EXPECT_THAT(boxes_, testing::ElementsAre("Download failed"));
    EXPECT_EQ(Installed(), "");
  }
}

TEST_F(UpdaterRun, WithoutAConfiguredKeyNothingRuns) {
  SetPublicKey("");
  WriteBeacon({{"exit 0"}});
  EXPECT_EQ(Run(), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "incorrect package signature");
  EXPECT_EQ(Installed(), "");
}

TEST_F(UpdaterRun, AnUntrustedCertificateStopsTheDownload) {
  // Undoes the trust SetUp gave the test server, before Run opens a connection. Everything else
  // about the package is in order.
  QSslConfiguration::setDefaultConfiguration(trusted_);
  WriteBeacon({{"exit 0"}});
  EXPECT_EQ(Run(), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "could not download update package.");
  EXPECT_EQ(Installed(), "");
}

TEST_F(UpdaterRun, ARedirectToPlainHttpIsRefused) {
  WriteBeacon({{"exit 0"}});
  server_.Serve(QStringLiteral("/package0"), {{}, false, "http://127.0.0.1:9/package0"});
  EXPECT_EQ(Run(), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "could not download update package.");
}

TEST_F(UpdaterRun, ARedirectLoopIsAFailedDownload) {
  WriteBeacon({{"exit 0"}});
  server_.Serve(QStringLiteral("/package0"), {{}, false, server_.Url(QStringLiteral("/package0")).toUtf8()});
  EXPECT_EQ(Run(), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "could not download update package.");
  EXPECT_THAT(boxes_, testing::ElementsAre("Download failed"));
  // More than one request shows that the redirect was followed before the updater gave up.
  EXPECT_GT(server_.Requests(QStringLiteral("/package0")), 1);
}

// A server that keeps the line alive with a byte now and then, too slow ever to deliver, is given up once
// the download's own time runs out.
TEST_F(UpdaterRun, ATricklingServerRunsOutOfTime) {
  WriteBeacon({{"exit 0"}});
  server_.Serve(QStringLiteral("/package0"), {QByteArray(200, 'x'), false, {}, false, 100});
  TOSTGUI_Updater::Limits limits;
  limits.download_ms = 1500;
  EXPECT_EQ(Run(limits), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "could not download update package.");
  EXPECT_THAT(boxes_, testing::ElementsAre("Download failed"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_.Delivered(QStringLiteral("/package0")).closed; }, 20000));
  // Fewer than the body's 200 bytes went out, so the transfer was broken off midway and not
  // refused after arriving in full.
  EXPECT_LT(server_.Delivered(QStringLiteral("/package0")).sent, 200);
}

TEST_F(UpdaterRun, AStalledServerTimesOut) {
  WriteBeacon({{"exit 0"}});
  server_.Serve(QStringLiteral("/package0"), {{}, true});
  TOSTGUI_Updater::Limits limits;
  limits.transfer_timeout_ms = 500;
  EXPECT_EQ(Run(limits), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "could not download update package.");
}

// The processor time this process has used, user and system, in seconds.
double ProcessorSeconds() {
  // RUSAGE_SELF counts all threads of this process but not the installers it starts. Seconds and
  // microseconds are summed apart: 1 s 700000 µs of user time and 0 s 600000 µs of system time
  // give 1 + 1.3 = 2.3.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(UpdaterRun, ABodyWithoutEndIsCutAtItsAnnouncedSizeAndNothingReadsOn) {
  WriteBeacon({{"exit 0"}});
  server_.Serve(QStringLiteral("/package0"), {"endless", false, {}, true});
  double spent = -1;
  HttpsServer::Delivery delivery;
  // While the failure box is up, and after it with the window still open, nothing more is read: the
  // connection is closed, and the processor stays idle.
  const auto watch = [&] {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return server_.Delivered(QStringLiteral("/package0")).closed; }, 20000));
    delivery = server_.Delivered(QStringLiteral("/package0"));
    // The wait keeps the event loop running, so a reader that was still active would use processor
    // time and raise the difference. The watch runs twice, once within the box and once after the
    // task, and the larger figure is kept.
    const double before = ProcessorSeconds();
    QTest::qWait(1000);
    spent = std::max(spent, ProcessorSeconds() - before);
  };
  while_box_ = watch;
  EXPECT_EQ(Run({}, watch), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "incorrect package size or CRC");
  EXPECT_THAT(boxes_, testing::ElementsAre("Download failed"));
  EXPECT_TRUE(delivery.closed);
  // What went out before the close is at most what one second of the server allows.
  EXPECT_LE(delivery.sent, HttpsServer::kEndlessPiece * 1000 / HttpsServer::kEndlessTickMs);
  // At most a fifth of one processor over the measured second: room for ordinary housekeeping, too
  // little for a loop that spins.
  EXPECT_LT(spent, 0.2);
  RecordProperty("sent_bytes", std::to_string(delivery.sent));
  RecordProperty("processor_seconds_in_a_second", std::to_string(spent));
  EXPECT_EQ(Installed(), "");
}

TEST_F(UpdaterRun, ASecondUpdaterInTheSameHomeSaysSoAndEnds) {
  WriteBeacon({{"exit 0"}});
  server_.Serve(QStringLiteral("/package0"), {{}, true});
  // Run cannot serve here, as two windows must be alive at once. Its shortened transfer timeout is
  // not applied either, so the first updater stays in its stalled download while the second one
  // starts.
  TOSTGUI_Updater::Limits limits;
  limits.task_delay_ms = 0;
  limits.probe_interval_ms = 20;
  TOSTGUI_Updater first(limits);
  first.SetBoxSink(
      [this](const QString& caption, const QString&) { boxes_.push_back(caption.toStdString()); });
  first.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.Requests(QStringLiteral("/package0")) == 1; }, 20000));

  TOSTGUI_Updater second(limits);
  int second_closed = 0;
  second.SetBoxSink(
      [this](const QString& caption, const QString&) { boxes_.push_back(caption.toStdString()); });
  second.SetClosedAction([&] { ++second_closed; });
  second.show();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return second.CurrentState() == TOSTGUI_Updater::State::Closed; }, 20000));
  EXPECT_EQ(second_closed, 1);
  // Both windows report into the same list, so a single entry also shows that the first updater
  // put up no box.
  EXPECT_THAT(boxes_, testing::ElementsAre("Already running"));
  EXPECT_EQ(first.CurrentState(), TOSTGUI_Updater::State::Downloading);
  EXPECT_EQ(server_.Requests(QStringLiteral("/package0")), 1);
}

TEST_F(UpdaterRun, AFailingOrHangingPackageStopsTheUpdate) {
  TOSTGUI_Updater::Limits limits;
  // One second for an installer: "exit 3" fails at once with a non-zero code, while "sleep 3"
  // outlasts the limit. Both must end the same way, with the second package never started.
  limits.install_ms = 1000;
  for (const char* script : {"exit 3", "sleep 3"}) {
    SCOPED_TRACE(script);
    boxes_.clear();
    fs::remove(log_);
    WriteBeacon({{script}, {"exit 0"}});
    EXPECT_EQ(Run(limits), TOSTGUI_Updater::State::Finished);
    EXPECT_EQ(status_, "could not install package.");
    EXPECT_THAT(boxes_, testing::ElementsAre("Install failed"));
    EXPECT_EQ(Installed(), "package 0 /S\n");
  }
  // The hanging one was left running, and is let go of once it ends.
  EXPECT_TRUE(QTest::qWaitFor([] { return TOSTGUI_Updater::InstallersLeftRunning() == 0; }, 30000));
}

TEST_F(UpdaterRun, AMalformedBeaconIsAnUnexpectedError) {
  // Valid XML that names no package. A beacon that is present but unusable is an error with a box;
  // the next test shows that an absent one ends quietly at 100%.
  WriteFile(updater_folder_ / "beacon.xml",
            "<Update-information><Release-notes text='x'/></Update-information>");
  EXPECT_EQ(Run(), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "unexpected error.");
  EXPECT_THAT(boxes_, testing::ElementsAre("Unexpected error"));
}

TEST_F(UpdaterRun, NoBeaconMeansNothingToInstall) {
  EXPECT_EQ(Run(), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "nothing to install.");
  EXPECT_EQ(progress_, 100);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(UpdaterRun, KorvandaEndingDuringTheWaitLetsTheUpdateGoOn) {
  WriteBeacon({{"exit 0"}});
  // The test holds the main program's instance lock itself, which makes that program look as if it
  // were running.
  kd::platform::InstanceLock korvanda = kd::platform::InstanceLock::Acquire(kd::platform::InstanceLockPath());
  ASSERT_TRUE(korvanda);
  // Assigning an empty lock releases the held one. The timer fires inside Run's event loop, about
  // 300 ms into a wait that 1000 probes at 20 ms stretch to some 20 seconds.
  QTimer::singleShot(300, [&] { korvanda = kd::platform::InstanceLock(); });
  TOSTGUI_Updater::Limits limits;
  limits.probes = 1000;
  EXPECT_EQ(Run(limits), TOSTGUI_Updater::State::Closed);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(server_.Requests("/package0"), 1);
  // Just the start of the log is compared, because the restarted program may or may not have added
  // its line by now.
  EXPECT_THAT(Installed(), testing::StartsWith("package 0 /S\n"));
}

TEST_F(UpdaterRun, KorvandaThatDoesNotEndTimesOutTheWait) {
  WriteBeacon({{"exit 0"}});
  kd::platform::InstanceLock korvanda = kd::platform::InstanceLock::Acquire(kd::platform::InstanceLockPath());
  ASSERT_TRUE(korvanda);
  TOSTGUI_Updater::Limits limits;
  // Five probes 20 ms apart give up after about a tenth of a second, with the lock held
  // throughout. No request reaches the server, so downloading waits until the program has ended.
  limits.probes = 5;
  EXPECT_EQ(Run(limits), TOSTGUI_Updater::State::Finished);
  EXPECT_EQ(status_, "wait time out.");
  EXPECT_THAT(boxes_, testing::ElementsAre("Wait time out"));
  EXPECT_EQ(server_.Requests("/package0"), 0);
}

}  // namespace

namespace {

// Pictures of the updater's windows, for looking at them; written only when a gallery folder is given.
TEST(Gallery, UpdaterWindows) {
  const char* folder = std::getenv("KORVANDA_GALLERY");
  if (!folder) GTEST_SKIP() << "no gallery folder";
  Application();
  fs::create_directories(folder);
  TOSTGUI_Updater::Limits limits;
  // A delay of 1000 seconds keeps the task from starting while the picture is taken, so the window
  // is shown in its initial state and nothing is downloaded.
  limits.task_delay_ms = 1000000;
  TOSTGUI_Updater window(limits);
  window.show();
  EXPECT_TRUE(window.grab().save(QString::fromStdString((fs::path(folder) / "updater.png").string())));
  TOSTGUI_ReleaseNotesDlg notes(
      QStringLiteral("Version 1.2\r\n- Faster patch loading.\r\n- New fader box.\r\n"));
  notes.show();
  EXPECT_TRUE(
      notes.grab().save(QString::fromStdString((fs::path(folder) / "updater_release_notes.png").string())));
}

}  // namespace
