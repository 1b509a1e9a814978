#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdlib>
#include <string>

#include "gui/forms/desktop_open.h"
#include "support/gui/application.h"

namespace {

// A stand-in desktop opener on the PATH: it writes its arguments to a file and exits with a given code.
class DesktopOpen : public testing::Test {
 protected:
  void SetUp() override {
    kd::test::TestApplication();
    ASSERT_TRUE(folder_.isValid());
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", folder_.path().toStdString().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  void InstallOpener(int exit_code) {
    QFile script(folder_.filePath("xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$*\" > '%1'\nexit %2\n")
                     .arg(ArgumentsFile())
                     .arg(exit_code)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString ArgumentsFile() const { return folder_.filePath("arguments"); }
  QString Arguments() const {
    QFile file(ArgumentsFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // Opens the address and waits until the opener is done (its process object is gone).
  int FailuresOpening(const QUrl& address) {
    int failures = 0;
    QPointer<QProcess> opener = kd::forms::OpenWithDesktop(address, &context_, [&failures] { ++failures; });
    QElapsedTimer timer;
    timer.start();
    while (opener && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(opener.isNull()) << "the opener did not end";
    QCoreApplication::processEvents();
    return failures;
  }

  QTemporaryDir folder_;
  std::string saved_path_;
  QObject context_;
};

TEST_F(DesktopOpen, AnOpenerThatSucceedsReportsNothingAndGetsTheAddress) {
  InstallOpener(0);
  EXPECT_EQ(FailuresOpening(QUrl(QStringLiteral("https://example.org/manual/index.html"))), 0);
  EXPECT_EQ(Arguments(), "https://example.org/manual/index.html");
  // A local file goes to the opener as its path.
  EXPECT_EQ(FailuresOpening(QUrl::fromLocalFile(QStringLiteral("/tmp/a folder/index.html"))), 0);
  EXPECT_EQ(Arguments(), "/tmp/a folder/index.html");
}

TEST_F(DesktopOpen, AnOpenerThatFindsNoProgramOrFailsIsReportedOnce) {
  // 3: no program for the address (no browser installed); 4: the program failed.
  for (int code : {3, 4}) {
    InstallOpener(code);
    EXPECT_EQ(FailuresOpening(QUrl(QStringLiteral("https://example.org/"))), 1) << "exit code " << code;
  }
}

TEST_F(DesktopOpen, NoOpenerAtAllIsReportedOnce) {
  EXPECT_EQ(FailuresOpening(QUrl(QStringLiteral("https://example.org/"))), 1);
}

}  // namespace
