/*
 * Checks the text, closing behaviour and placement of the credits dialog and of the window that
 * serves as both splash and about box. Text and geometry are read straight from the constructed
 * windows, while closing is tested through RunModal, which is given the user's actions as steps
 * and returns the modal result. A click on the content must yield kModalOk and Escape
 * kModalCancel. Some tests also show a window and save its picture to the gallery.
 */
#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "gui/dialogs/credits.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/form_style.h"
#include "gui/screens/monitors.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

using kd::test::RunModal;

class Credits : public testing::Test {
 protected:
  // Runs before each test body, so the program style is in place before a window is built.
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }
};

TEST_F(Credits, FramesTheTextWithTheProgramsOwnLabels) {
  TZNGUI_CreditsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Korvanda - Credits and legal notice");
  EXPECT_EQ(dialog.VersionLabel()->text(), "Version 1.1");
  EXPECT_EQ(dialog.EditionLabel()->text(), "64 bit");
  EXPECT_EQ(dialog.ProductLabel()->text(), "Korvanda");
  const QString text = dialog.TextMemo()->toPlainText();
  const qsizetype credits = text.indexOf("[ Credits ]");
  const qsizetype legal = text.indexOf("[ Legal information ]");
  const qsizetype thanks = text.indexOf("[ Acknowledgments, please scroll down ]");
  // indexOf gives -1 for a missing heading. With the first fixed at 0, the strict comparisons
  // below also prove the other two exist: a missing second heading would fail as 0 < -1.
  EXPECT_EQ(credits, 0);
  EXPECT_LT(credits, legal);
  EXPECT_LT(legal, thanks);
  EXPECT_TRUE(text.contains("KD uses the light-weight TinyXML library for all its XML operations. "));
  // The program names the drivers of other makers ("MME", "DirectSound", "ASIO"): their notices stand.
  for (const char* notice :
       {"ASIO, the ASIO logo, VST and the VST logo are registered trademarks of Steinberg Soft- und Hardware "
        "GmbH.\n",
        "OpenGL is a registered trademark of Silicon Graphics, Inc.\n",
        "Windows 2000, Windows XP, Windows Vista, Windows 7 and DirectX are registered trademarks of "
        "Microsoft "
        "Corporation.\n",
        "All other trademarks mentioned in this application or its documentation are the property of their "
        "respective owners.\n"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(notice))) << notice;
  EXPECT_TRUE(text.endsWith("                  ...and of course you!\n"));
  EXPECT_TRUE(dialog.TextMemo()->isReadOnly());
  dialog.show();
  kd::test::SaveToGallery(dialog, "credits");
  dialog.hide();
}

TEST_F(Credits, ClickOnTheTextClosesButTheScrollBarDoesNot) {
  TZNGUI_CreditsDialog dialog;
  // Starts false so that the check after the run fails if the first step never gets to set it.
  bool open_after_scroll = false;
  const kd::forms::ModalResult result = RunModal(
      dialog, {[&] {
                 QScrollBar* bar = dialog.TextMemo()->verticalScrollBar();
                 QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 5));
                 // Has to be read inside the step: once RunModal returns, the dialog is closed
                 // whichever click did it.
                 open_after_scroll = dialog.IsRunningModal();
               },
               [&] {
                 // The text area of a QPlainTextEdit is its viewport, a child widget, so the click
                 // must go there to land on the text.
                 QTest::mouseClick(dialog.TextMemo()->viewport(), Qt::LeftButton, {}, {20, 20});
               }});
  EXPECT_TRUE(open_after_scroll);
  EXPECT_EQ(result, kd::forms::kModalOk);

  TZNGUI_CreditsDialog second;
  EXPECT_EQ(RunModal(second, {[] { kd::test::TypeKey(Qt::Key_Escape); }}), kd::forms::kModalCancel);
}

TEST_F(Credits, AboutBoxIsTallerThanThePictureAndClosesOnAClick) {
  TZNGUI_Splash about(0, true);
  EXPECT_TRUE(TZNGUI_Splash::AboutMode());
  EXPECT_EQ(about.height(), TZNGUI_Splash::kPictureSize + 20);
  EXPECT_EQ(RunModal(about, {[&] {
                       QTest::mouseClick(&about, Qt::LeftButton, {}, {100, 100});
                     }}),
            kd::forms::kModalOk);

  // The mode is static and follows the window constructed last: it turns false here although the
  // about box still exists.
  TZNGUI_Splash splash(0, false);
  EXPECT_FALSE(TZNGUI_Splash::AboutMode());
  EXPECT_FALSE(TZNGUI_Splash::TimerElapsed());
  EXPECT_EQ(splash.height(), TZNGUI_Splash::kPictureSize);
  splash.SetStatusText("Scanning VST plugins...");
  EXPECT_EQ(splash.StatusLabel()->text(), "Scanning VST plugins...");
  splash.show();
  kd::test::SaveToGallery(splash, "splash");
  EXPECT_EQ(GetApplicationTitle(), "Korvanda v1.1");
}

TEST_F(Credits, EachSplashIsCentredOnItsOwnDesktopMonitor) {
  // The desktop's monitors count from the primary one, whatever order the display lists them in.
  for (uint32_t index = 0; index < kd::screens::DesktopMonitorCount(); ++index) {
    TZNGUI_Splash splash(static_cast<int>(index), false);
    splash.show();
    const QRect monitor = kd::screens::DesktopMonitorRect(index);
    // Each size is halved on its own in integers, so odd sizes matter: a 401 wide splash on a 1920
    // wide monitor at 0 lands at 960 - 200 = 760, whereas (1920 - 401) / 2 would give 759.
    EXPECT_EQ(splash.pos(), QPoint(monitor.left() + monitor.width() / 2 - splash.width() / 2,
                                   monitor.top() + monitor.height() / 2 - splash.height() / 2))
        << index;
  }
}

}  // namespace
