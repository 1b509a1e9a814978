/*
 * Checks the crash dialog and the two free functions around it, one naming the crash copy and one
 * building the mail command. The dialog reaches the document and the mail only through the
 * callbacks in its Services, so the tests pass in lambdas that record the calls. Where the dialog
 * runs modally, its choices are read back after it has closed.
 */
#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>

#include "gui/dialogs/recovery_console.h"
#include "gui/forms/form_style.h"
#include "gui/main/error_report.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

class RecoveryConsole : public testing::Test {
 protected:
  // Qt needs its application object before the first widget, so it is obtained here, ahead of each
  // test's console.
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }
};

TEST_F(RecoveryConsole, CrashCopyIsNamedAfterTheLiveFile) {
  // The folder is dropped and the prefix goes before the bare file name.
  EXPECT_EQ(CrashFileName("/shows/tour/show1.kdl"), "_crash_show1.kdl");
  EXPECT_EQ(CrashFileName(""), "_crash_Untitled.kdl");
}

TEST_F(RecoveryConsole, SavesTheCopyBesideTheFileThenContinues) {
  std::string saved_to;
  TDELWARN::Services services;
  services.has_document = true;
  services.document_path = "/shows/show1.kdl";
  services.save = [&](const std::string& path) {
    saved_to = path;
    return true;
  };
  TDELWARN console("bad_alloc", services);
  EXPECT_FALSE(console.MailButton()->isEnabled());  // no mail service given
  // The steps run in order while the dialog is open: save, untick the box, then Return, which ends
  // it with kContinue.
  const kd::forms::ModalResult result = kd::test::RunModal(
      console, {[&] { console.SaveButton()->click(); }, [&] { console.KeepConfigBox()->setChecked(false); },
                [&] { kd::test::TypeKey(Qt::Key_Return); }});
  EXPECT_EQ(saved_to, "/shows/_crash_show1.kdl");
  EXPECT_EQ(result, TDELWARN::kContinue);
  EXPECT_TRUE(console.Continue());
  EXPECT_FALSE(console.KeepConfiguration());
}

TEST_F(RecoveryConsole, WithoutALiveFileOnlyTerminateAndContinueMatter) {
  TDELWARN console("std::out_of_range: vector", {});
  EXPECT_FALSE(console.SaveButton()->isEnabled());
  EXPECT_EQ(console.StatusLabel()->text(), "No live file is open.");
  console.show();
  kd::test::SaveToGallery(console, "recovery_console");
  console.hide();
  bool terminate = false;
  // The button is found by its caption, ampersand included; with another caption nothing would be
  // clicked.
  kd::test::RunModal(console, {[&] {
                       for (QPushButton* button : console.findChildren<QPushButton*>()) {
                         if (button->text() == "&Terminate") button->click();
                       }
                       terminate = true;
                     }});
  EXPECT_TRUE(terminate);
  EXPECT_FALSE(console.Continue());
  // Nobody touched the box here, so this pins its initial state as checked.
  EXPECT_TRUE(console.KeepConfiguration());
}

// The report's outcome is told beside its button: a mail that did not go says why, and the button stays
// for another try.
TEST_F(RecoveryConsole, TellsWhetherTheReportWasMailed) {
  for (const std::string failure : {"", "No support mail address is set."}) {
    SCOPED_TRACE(failure);
    TDELWARN::Services services;
    int mailed = 0;
    services.mail = [&] {
      ++mailed;
      return failure;
    };
    TDELWARN console("bad_alloc", services);
    // Qt ignores click() on a disabled button, so the call count below would stay 0.
    ASSERT_TRUE(console.MailButton()->isEnabled());
    console.MailButton()->click();
    EXPECT_EQ(mailed, 1);
    EXPECT_EQ(console.ReportLabel()->text().toStdString(), failure);
    EXPECT_EQ(console.MailButton()->text(),
              failure.empty() ? "Error report sent" : "&Mail an error report...");
  }
}

TEST_F(RecoveryConsole, MailCommandKeepsEachPathOneArgument) {
  // The result is an argument list, so spaces and shell characters in a path stay unquoted and
  // unchanged; each path follows its own --attach, and the recipient comes last.
  const std::vector<std::string> command =
      MailCommand("support@example.org", {"/home/a b/error_log.xml", "/tmp/$(rm -rf x)/dsp_log.xml"});
  EXPECT_THAT(command, testing::ElementsAre("xdg-email", "--utf8", "--subject", "Korvanda error logs",
                                            "--body", "The error logs of Korvanda are attached.", "--attach",
                                            "/home/a b/error_log.xml", "--attach",
                                            "/tmp/$(rm -rf x)/dsp_log.xml", "support@example.org"));
}

}  // namespace
