// An update end to end, with both programs installed into a folder of their own and a local HTTPS server
// that the programs trust through the system's certificate file: Korvanda announces the update, the user
// accepts, the updater downloads, verifies and runs the packages in order, shows the notes and starts the
// installed Korvanda again. A package that does not verify never runs, and nothing restarts.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/system/program_rig.h"
#include "support/updater/https_server.h"
#include "support/updater/publisher.h"

namespace fs = std::filesystem;

namespace {

using kd::test::ReadFile;
using kd::test::WaitPatiently;

const QString kRequest = QStringLiteral("/updates/usd.php?pid=KD1&pvl=1&pvb=1&uid=&iid=");

QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "system_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  return application;
}

// Whether a process that is not our child has ended (an unreaped one counts as ended).
bool ProcessGone(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// The title that the window manager shows for a window.
std::string ShownTitle(const kd::test::XServer& server, const std::string& window) {
  const std::string line = server.Output({"xprop", "-id", window, "_NET_WM_NAME"});
  const size_t open = line.find('"');
  const size_t close = line.rfind('"');
  return open == std::string::npos || close <= open ? line : line.substr(open + 1, close - open - 1);
}

class Update : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("korvanda-update-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    installers_ = folder_ / "installers.log";
    ASSERT_TRUE(server_.Running());
    certificates_ = folder_ / "certificates.pem";
    std::ofstream(certificates_) << server_.CertificatePem().toStdString();
    kd::test::EmptyUserFolder();
    kd::test::WriteConfiguration("<CORE-UpdateHost string=\"127.0.0.1:" + std::to_string(server_.Port()) +
                                 "\"/><CORE-UpdatePublicKey string=\"" + publisher_.PublicKey() + "\"/>");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Versions 1.1 build 1 (the running one), 1.2 build 3 and 1.3 build 5, one package a step.
  void PublishTwoSteps(bool sign_second_wrongly = false) {
    std::string sources[2];
    for (int n = 0; n < 2; ++n) {
      const std::string content =
          "#!/bin/sh\necho \"package " + std::to_string(n) + " $1\" >> '" + installers_.string() + "'\n";
      const QString path = QStringLiteral("/package%1.run").arg(n);
      server_.Serve(path, {QByteArray::fromStdString(content)});
      const std::string signature = publisher_.Sign(sign_second_wrongly && n == 1 ? content + "\n" : content);
      sources[n] = "<Download-source url=\"" + server_.Url(path).toStdString() + "\" size=\"" +
                   std::to_string(content.size()) + "\" crc=\"" + std::to_string(Crc(content)) +
                   "\" signature=\"" + signature + "\"/>";
    }
    server_.Serve(kRequest,
                  {QByteArray::fromStdString(
                      "<usd><Version hi=\"1\" lo=\"1\" build=\"1\"><Release-notes text=\"\"/>"
                      "<Next-update hi=\"1\" lo=\"2\" build=\"3\"/></Version>"
                      "<Version hi=\"1\" lo=\"2\" build=\"3\" tag=\"\"><Release-notes text=\"Second\"/>" +
                      sources[0] +
                      "<Next-update hi=\"1\" lo=\"3\" build=\"5\"/></Version>"
                      "<Version hi=\"1\" lo=\"3\" build=\"5\" tag=\"\"><Release-notes text=\"Third\"/>" +
                      sources[1] + "</Version></usd>")});
  }
  // What the server says once the update is installed: nothing newer.
  void PublishUpToDate() {
    server_.Serve(kRequest,
                  {"<usd><Version hi=\"1\" lo=\"1\" build=\"1\"><Release-notes text=\"\"/></Version></usd>"});
  }

  // Lays out the installation folder from the build, as cmake --install does.
  fs::path Install(const kd::test::XServer& server) const {
    const fs::path installation = folder_ / "installation";
    EXPECT_EQ(
        server.Run({KORVANDA_CMAKE, "--install", KORVANDA_BUILD_FOLDER, "--prefix", installation.string()}),
        0);
    return installation;
  }

  // Starts Korvanda, which checks at start-up, and answers "Yes" to its question whether to install; null
  // when the program did not start or the question never came.
  std::unique_ptr<kd::test::Program> StartAndAccept(const kd::test::XServer& server,
                                                    kd::test::WindowAnswerer& windows,
                                                    const fs::path& program) {
    auto korvanda = std::make_unique<kd::test::Program>(server, std::vector<std::string>{},
                                                        folder_ / "korvanda.txt", program, Environment());
    const bool asked =
        korvanda->Pid() > 0 && windows.Answer("^New version$", "Return", [&] { return korvanda->Ended(); });
    EXPECT_TRUE(asked) << korvanda->Output() << ReadFile(Log());
    return asked ? std::move(korvanda) : nullptr;
  }
  static fs::path Log() { return kd::test::DataFolder() / "error_log.xml"; }
  // A beacon of one package of 92 bytes, as the update check leaves it, served as the route says.
  void AnnounceOnePackage(const QString& path, const HttpsServer::Route& route) {
    server_.Serve(path, route);
    const fs::path updater_folder = kd::test::DataFolder().parent_path() / "updater";
    fs::create_directories(updater_folder);
    std::ofstream(updater_folder / "beacon.xml")
        << "<Update-information product=\"KD\"><Download-source url=\"" << server_.Url(path).toStdString()
        << "\" size=\"92\" crc=\"1\"/><Release-notes text=\"\"/></Update-information>";
  }

  std::vector<std::string> Environment() const { return {"SSL_CERT_FILE=" + certificates_.string()}; }

  QCoreApplication& application_ = Application();  // before the server, whose thread runs an event loop
  HttpsServerThread server_;
  Publisher publisher_;
  fs::path folder_, installers_, certificates_;
};

TEST_F(Update, ATwoStepUpdateInstallsInOrderFromTheInstallationFolderAndKorvandaRestarts) {
  // The installation folder, as cmake --install lays it out.
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path installation = Install(server);
  for (const char* part : {"bin/Korvanda", "bin/OstrelUpdater", "data/updater/version.xml", "content/samples",
                           "modules/VST", "manual"}) {
    EXPECT_TRUE(fs::exists(installation / part)) << part;
  }
  EXPECT_THAT(ReadFile(installation / "share/applications/korvanda.desktop"),
              testing::HasSubstr("Exec=\"" + (installation / "bin").string() + "/Korvanda\""));

  PublishTwoSteps();
  kd::test::WindowAnswerer windows(server);
  // The silent check after start-up asks only whether to install; "Yes" closes Korvanda.
  const std::unique_ptr<kd::test::Program> korvanda =
      StartAndAccept(server, windows, installation / "bin/Korvanda");
  ASSERT_TRUE(korvanda);
  const fs::path log = Log();
  const auto diagnosis = [&] { return korvanda->Output() + ReadFile(log); };
  EXPECT_EQ(server_.Requests(kRequest), 1);
  PublishUpToDate();
  EXPECT_EQ(korvanda->Wait(), 0) << diagnosis();
  EXPECT_THAT(ReadFile(log), testing::HasSubstr("[OK] UPDATER STARTED"));

  // The updater runs from its copy in the per-user folder, beside the version it shipped with.
  const fs::path user_folder = kd::test::DataFolder().parent_path();
  EXPECT_EQ(ReadFile(user_folder / "InstallDir"), installation.string() + "\n");
  EXPECT_EQ(ReadFile(user_folder / "updater/OstrelUpdater"), ReadFile(installation / "bin/OstrelUpdater"));
  EXPECT_EQ(ReadFile(user_folder / "updater/version.xml"),
            ReadFile(installation / "data/updater/version.xml"));
  const std::string updater_window = windows.WaitForWindow("^Ostrel Updater v1.3$");
  ASSERT_FALSE(updater_window.empty());
  const pid_t updater = windows.WindowPid(updater_window);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(updater) + "/exe"),
            user_folder / "updater/OstrelUpdater");

  // Both packages ran, in path order, before the notes show; Korvanda starts once they are read.
  ASSERT_TRUE(windows.Answer("^Release notes$", "Return", [&] { return ProcessGone(updater); }));
  EXPECT_EQ(ReadFile(installers_), "package 0 /S\npackage 1 /S\n");
  EXPECT_EQ(server_.Requests(QStringLiteral("/package0.run")), 1);
  EXPECT_EQ(server_.Requests(QStringLiteral("/package1.run")), 1);
  EXPECT_TRUE(WaitPatiently([&] { return ProcessGone(updater); }));

  // The installed program runs again, and its own start-up check finds nothing newer.
  ASSERT_TRUE(WaitPatiently([&] { return server_.Requests(kRequest) == 2; })) << ReadFile(log);
  const std::string restarted_window = windows.WaitForWindow("^Korvanda");
  ASSERT_FALSE(restarted_window.empty());
  const pid_t restarted = windows.WindowPid(restarted_window);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe"), installation / "bin/Korvanda");
  EXPECT_TRUE(kd::test::WaitReady(restarted)) << ReadFile(log);
  kill(restarted, SIGTERM);
  EXPECT_TRUE(WaitPatiently([&] { return ProcessGone(restarted); }));
  EXPECT_THAT(ReadFile(log), testing::Not(testing::HasSubstr("UPDATER STARTED")));
}

TEST_F(Update, APackageThatDoesNotVerifyStopsTheUpdateBeforeAnythingRuns) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  PublishTwoSteps(true);
  kd::test::WindowAnswerer windows(server);
  const std::unique_ptr<kd::test::Program> korvanda =
      StartAndAccept(server, windows, kd::test::ProgramPath());
  ASSERT_TRUE(korvanda);
  EXPECT_EQ(korvanda->Wait(), 0) << korvanda->Output();

  const std::string updater_window = windows.WaitForWindow("^Ostrel Updater v1.3$");
  ASSERT_FALSE(updater_window.empty());
  const pid_t updater = windows.WindowPid(updater_window);
  // The window manager shows the updater's own captions, with nothing added.
  EXPECT_EQ(ShownTitle(server, updater_window), "Ostrel Updater v1.3");
  // Both packages are fetched before any runs; the second's signature fails, so neither runs.
  const std::string box = windows.WaitForWindow("^Download failed$", [&] { return ProcessGone(updater); });
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(ShownTitle(server, box), "Download failed");
  ASSERT_TRUE(windows.Answer("^Download failed$", "Return", [&] { return ProcessGone(updater); }));
  EXPECT_EQ(server_.Requests(QStringLiteral("/package1.run")), 1);
  EXPECT_FALSE(fs::exists(installers_));
  // The updater waits with its "Done" button; closed, it starts nothing.
  ASSERT_TRUE(windows.Answer("^Ostrel Updater v1.3$", "alt+F4", [&] { return ProcessGone(updater); }));
  EXPECT_TRUE(WaitPatiently([&] { return ProcessGone(updater); }));
  EXPECT_EQ(server_.Requests(kRequest), 1);
  EXPECT_FALSE(fs::exists(installers_));
}

// The processor time a process has used so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long user = 0, system = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) user = std::stol(field);
    if (n == 15) system = std::stol(field);
  }
  return user + system;
}

// A server that announces 92 bytes and never ends the body: the updater closes the connection as soon as
// the size is passed, and uses no processor afterwards, while its failure box is up and after it.
TEST_F(Update, AnEndlessPackageIsCutAtItsSizeAndTheUpdaterThenRests) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const QString path = QStringLiteral("/endless.run");
  AnnounceOnePackage(path, {"#!/bin/sh\n", false, {}, true});
  kd::test::Program updater(server, {}, folder_ / "updater.txt", kd::test::UpdaterPath(), Environment());
  ASSERT_GT(updater.Pid(), 0);
  kd::test::WindowAnswerer windows(server, updater.Pid());
  const auto ended = [&] { return updater.Ended(); };

  const std::string box = windows.WaitForWindow("^Download failed$", ended);
  ASSERT_FALSE(box.empty()) << updater.Output();
  ASSERT_TRUE(WaitPatiently([&] { return server_.Delivered(path).closed; }));
  // What went out is at most what the server sends in a second.
  const HttpsServer::Delivery delivery = server_.Delivered(path);
  EXPECT_LE(delivery.sent, HttpsServer::kEndlessPiece * 1000 / HttpsServer::kEndlessTickMs);
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  const auto rests = [&] {
    const long before = ProcessorTicks(updater.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long spent = ProcessorTicks(updater.Pid()) - before;
    RecordProperty("processor_ticks_in_a_second", std::to_string(spent));
    return spent < ticks_per_second / 5;
  };
  EXPECT_TRUE(rests());
  ASSERT_TRUE(windows.Answer("^Download failed$", "Return", ended));
  EXPECT_EQ(server_.Requests(path), 1);
  EXPECT_TRUE(rests());
  ASSERT_TRUE(windows.Answer("^Ostrel Updater v1.3$", "alt+F4", ended));
  EXPECT_EQ(updater.Wait(), 0) << updater.Output();
}

// A second updater started in the same home while one installs says so and ends; the first goes on.
TEST_F(Update, ASecondUpdaterInOneHomeSaysSoAndEnds) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const QString path = QStringLiteral("/stalled.run");
  AnnounceOnePackage(path, {{}, true});
  kd::test::Program first(server, {}, folder_ / "first.txt", kd::test::UpdaterPath(), Environment());
  ASSERT_GT(first.Pid(), 0);
  ASSERT_TRUE(WaitPatiently([&] { return server_.Requests(path) == 1 || first.Ended(); }));
  kd::test::Program second(server, {}, folder_ / "second.txt", kd::test::UpdaterPath(), Environment());
  ASSERT_GT(second.Pid(), 0);
  kd::test::WindowAnswerer second_windows(server, second.Pid());
  // Its box comes over its window; answered, the program ends.
  ASSERT_TRUE(second_windows.Answer("^Already running$", "Return", [&] { return second.Ended(); }))
      << second.Output();
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  EXPECT_FALSE(first.Ended());
  EXPECT_EQ(server_.Requests(path), 1);
  kd::test::WindowAnswerer first_windows(server, first.Pid());
  ASSERT_TRUE(first_windows.Answer("^Ostrel Updater v1.3$", "alt+F4", [&] { return first.Ended(); }));
  EXPECT_EQ(first.Wait(), 0) << first.Output();
}

TEST_F(Update, AnInstallationWithoutTheUpdaterVersionSaysSoAndStartsNothing) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path installation = Install(server);
  ASSERT_TRUE(fs::remove(installation / "data/updater/version.xml"));
  PublishTwoSteps();
  kd::test::WindowAnswerer windows(server);
  const std::unique_ptr<kd::test::Program> korvanda =
      StartAndAccept(server, windows, installation / "bin/Korvanda");
  ASSERT_TRUE(korvanda);
  const fs::path log = Log();
  // On its way out Korvanda tells the user that the update has to be installed by hand.
  ASSERT_TRUE(windows.Answer("^Updater problem$", "Return", [&] { return korvanda->Ended(); }))
      << korvanda->Output();
  EXPECT_EQ(korvanda->Wait(), 0) << korvanda->Output();
  EXPECT_THAT(ReadFile(log), testing::HasSubstr("BAD INSTALLATION - NO UPDATER SOURCE"));
  EXPECT_THAT(ReadFile(log), testing::HasSubstr("COULD NOT LAUNCH UPDATER"));
  EXPECT_FALSE(fs::exists(kd::test::DataFolder().parent_path() / "updater/OstrelUpdater"));
  EXPECT_EQ(server_.Requests(QStringLiteral("/package0.run")), 0);
}

TEST_F(Update, TheInstalledUpdaterRunsFromTheInstallationFolderAndEndsWithItsWindow) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path installation = Install(server);
  // Started by hand, with no update announced, it shows its window; closed, the program ends.
  kd::test::Program updater(server, {}, folder_ / "updater.txt", installation / "bin/OstrelUpdater");
  ASSERT_GT(updater.Pid(), 0);
  kd::test::WindowAnswerer windows(server);
  ASSERT_TRUE(windows.Answer("^Ostrel Updater v1.3$", "alt+F4", [&] { return updater.Ended(); }))
      << updater.Output();
  EXPECT_EQ(updater.Wait(), 0) << updater.Output();
  EXPECT_FALSE(fs::exists(installers_));
}

}  // namespace
