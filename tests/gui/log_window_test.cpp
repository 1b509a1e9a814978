/*
 * Writes real log entries and checks which of them the log window keeps, how it colours them and
 * which it scrolls into view. The fixture starts the logs before a test makes its window and stops
 * them after that window is gone. Lines arrive through the event loop, so a test writes, calls
 * Settle with the end of its last line, and only then reads the document. Tests that measure
 * positions run the event loop once more first.
 */
#include <gmock/gmock.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextLayout>
#include <string>

#include "base/log.h"
#include "gui/dialogs/log_window.h"
#include "gui/forms/form_style.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

class LogWindow : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(TDELWIN::StartLogs());
  }
  void TearDown() override { TDELWIN::StopLogs(); }

  // Waits until the window has taken every entry written so far.
  static void Settle(const TZNGUI_LogWindow& window, const QString& last) {
    TDELWIN::Flush();
    // The match is on the end of the line because the window may put a prefix such as "[WARNING] "
    // before the text. After 1000 turns the loop gives up without failing, which leaves a missing
    // line to the caller's expectations.
    for (int i = 0; i < 1000 && !window.Lines()->document()->lastBlock().text().endsWith(last); ++i) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
  }

  static QColor InkOf(const QTextBlock& block) {
    // Only the first fragment is read, so the block must hold text.
    return block.begin().fragment().charFormat().foreground().color();
  }
};

TEST_F(LogWindow, KeepsTheLatestLinesOfTheGeneralLog) {
  TZNGUI_LogWindow window;
  for (int i = 0; i < 250; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "ENTRY %d", i);
  TDELWIN::LogInfo("ONLY ON DISK", LOG_DSP);
  TDELWIN::LogWarning("LAST");
  Settle(window, "LAST");
  const QTextDocument& lines = *window.Lines()->document();
  // ENTRY 51 to ENTRY 249 are 199 lines and the warning is the 200th; the DSP line takes no place
  // among them.
  EXPECT_EQ(lines.blockCount(), TZNGUI_LogWindow::kMaximumLines);
  EXPECT_EQ(lines.lastBlock().text(), "[WARNING] LAST");
  EXPECT_EQ(lines.firstBlock().text(), "ENTRY 51");  // 251 lines written, the first 51 gone
  EXPECT_FALSE(lines.toPlainText().contains("ONLY ON DISK"));
  EXPECT_FALSE(window.isVisible());  // information and warnings leave it where it is
}

TEST_F(LogWindow, UserVisibleErrorComesUpInRed) {
  TZNGUI_LogWindow window;
  std::vector<std::pair<uint32_t, bool>> told;
  TDELWIN::SetWindowCallback(0, [&](uint32_t id, bool visible) { told.emplace_back(id, visible); });
  // Gives the ordinary error colour that the red line below it is compared with.
  TDELWIN::LogError("PLAIN ERROR");
  TDELWIN::LogUXError("COULD NOT OPEN AUDIO DEVICES");
  Settle(window, "COULD NOT OPEN AUDIO DEVICES");
  const QTextDocument& lines = *window.Lines()->document();
  EXPECT_EQ(lines.lastBlock().text(), "[UX-ERROR] COULD NOT OPEN AUDIO DEVICES");
  const QColor red = InkOf(lines.lastBlock());
  const QColor plain = InkOf(lines.lastBlock().previous());
  EXPECT_GT(red.red(), 200);
  EXPECT_LT(red.green(), 120);
  EXPECT_NE(red, plain);
  EXPECT_TRUE(window.isVisible());
  kd::test::SaveToGallery(window, "log_window");
  window.close();
  // Exactly one notice for coming up and one for closing: the plain error sends none.
  EXPECT_THAT(told,
              testing::ElementsAre(std::pair<uint32_t, bool>{0, true}, std::pair<uint32_t, bool>{0, false}));
  // The callback refers to the local vector, which is destroyed before the window, so it has to be
  // removed here.
  TDELWIN::SetWindowCallback(0, {});
}

TEST_F(LogWindow, ComesUpShowingTheErrorLineThoughMoreLinesFollow) {
  TZNGUI_LogWindow window;
  for (int i = 0; i < 120; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "BEFORE %d", i);
  TDELWIN::LogUXError("SAVING DOCUMENT {$GUI055}");
  for (int i = 0; i < 60; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "AFTER %d", i);
  Settle(window, "AFTER 59");
  ASSERT_TRUE(window.isVisible());
  // Settle returns as soon as the text is there; events still pending may yet change the layout or
  // the scroll position.
  QCoreApplication::processEvents();
  QPlainTextEdit& lines = *window.Lines();
  const QTextBlock error = lines.document()->findBlockByNumber(120);
  ASSERT_EQ(error.text(), "[UX-ERROR] SAVING DOCUMENT {$GUI055}");
  // The rectangle is in viewport coordinates, so lying inside the viewport's own rectangle means
  // being visible.
  const QRect where = lines.cursorRect(QTextCursor(error));
  EXPECT_TRUE(lines.viewport()->rect().contains(where)) << where.y() << " in " << lines.viewport()->height();

  // A long line wraps: its end is inside the window.
  const std::string cause(300, 'x');
  TDELWIN::LogInfo("[GUI] " + cause + " END");
  Settle(window, "END");
  const QTextBlock last = lines.document()->lastBlock();
  EXPECT_GT(last.layout()->lineCount(), 1);
  // The run of 300 letters has no space to break at, so it fits the width only if lines may also
  // break inside a word.
  EXPECT_LE(last.layout()->boundingRect().width(), lines.viewport()->width());
  kd::test::SaveToGallery(window, "log_window_error");
  window.close();
}

// A second error that follows the one the window came up for, a few lines further on (the output's after
// the input's at power-on), is shown with it; one too far on for both takes the view.
TEST_F(LogWindow, ShowsTheErrorsThatFollowTheOneItCameUpFor) {
  TZNGUI_LogWindow window;
  QPlainTextEdit& lines = *window.Lines();
  const auto shown = [&](const QTextBlock& block) {
    // Tests the start of the block only; the rest of a wrapped line could still be out of view.
    return lines.viewport()->rect().contains(lines.cursorRect(QTextCursor(block)));
  };
  for (int i = 0; i < 40; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "BEFORE %d", i);
  TDELWIN::LogUXError("COULD NOT OPEN MIDI-IN DEVICE");
  for (int i = 0; i < 4; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "BETWEEN %d", i);
  TDELWIN::LogUXError("COULD NOT OPEN MIDI-OUT DEVICE");
  for (int i = 0; i < 3; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "AFTER %d", i);
  Settle(window, "AFTER 2");
  ASSERT_TRUE(window.isVisible());
  QCoreApplication::processEvents();
  // 40 lines come before the first error and 4 between the two, hence blocks 40 and 45.
  const QTextBlock first = lines.document()->findBlockByNumber(40);
  const QTextBlock second = lines.document()->findBlockByNumber(45);
  ASSERT_EQ(first.text(), "[UX-ERROR] COULD NOT OPEN MIDI-IN DEVICE");
  ASSERT_EQ(second.text(), "[UX-ERROR] COULD NOT OPEN MIDI-OUT DEVICE");
  EXPECT_TRUE(shown(first));
  EXPECT_TRUE(shown(second));
  kd::test::SaveToGallery(window, "log_window_two_errors");

  // Far below, a third error is shown in place of the first.
  for (int i = 0; i < 60; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "LATER %d", i);
  TDELWIN::LogUXError("COULD NOT ENABLE SYNCHRO INPUT");
  for (int i = 0; i < 60; ++i) TDELWIN::LogInfoF(LOG_GENERAL, "LAST %d", i);
  Settle(window, "LAST 59");
  QCoreApplication::processEvents();
  // The second error at 45, 3 lines after it and 60 later ones fill the blocks up to 108. The
  // whole log ends at 170 lines, so none has been dropped and the first error is still block 40,
  // 69 lines above this one.
  const QTextBlock third = lines.document()->findBlockByNumber(109);
  ASSERT_EQ(third.text(), "[UX-ERROR] COULD NOT ENABLE SYNCHRO INPUT");
  EXPECT_TRUE(shown(third));
  EXPECT_FALSE(shown(first));
  window.close();
}

}  // namespace
