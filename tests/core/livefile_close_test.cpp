// Closing a document: the failures counted, both stages guarded, the history gone before the modules, and
// the document released in every case.
#include <gmock/gmock.h>

#include <stdexcept>

#include "core/livefile/document_closer.h"
#include "support/core/live_file_rig.h"

namespace kd::test {
namespace {

// Stands in for the program's window: it records what the closer shows and lets a test make a step
// fail or throw.
class CloseWindow : public DocumentCloseHost {
 public:
  void SetProgress(uint32_t position) override { progress.push_back(position); }
  void HideProgress() override { progress_shown = false; }
  void SetStatusText(std::string_view text) override { status = text; }
  void EnableGui(bool enabled) override { gui_enabled = enabled; }
  void ReleaseFocusedModule() override {}
  // Any result but 0 is a failed step.
  int PowerOff() override { return power_off_result; }
  void WithdrawPanels() override {
    if (throw_while_withdrawing) throw std::runtime_error("panel gone");
  }
  void DetachFloatingWindows() override {}
  void ClearPatchBay() override { ++bay_cleared; }
  void ProcessPendingMessages() override {}
  void ResetMenus() override { ++menus_reset; }

  int power_off_result = 0;
  bool throw_while_withdrawing = false;
  bool progress_shown = true;
  bool gui_enabled = true;
  int bay_cleared = 0;
  int menus_reset = 0;
  std::vector<uint32_t> progress;
  std::string status;
};

class DocumentClose : public LiveFileTest {
 protected:
  // Makes a new closer for each call and returns its count of failures, so nothing carries over
  // between closes except through the rig and the window.
  uint32_t Close() { return TZN_DocumentCloser(rig->zarnow, window).Close(); }
  CloseWindow window;
};

// Even the first progress position, 0, is not shown, so the closer turns back before it touches
// the window's progress.
TEST_F(DocumentClose, WithoutADocumentNothingHappens) {
  EXPECT_EQ(Close(), 0u);
  EXPECT_TRUE(window.progress.empty());
  EXPECT_FALSE(Logged("[GUI] CLOSING DOCUMENT..."));
}

TEST_F(DocumentClose, ACleanCloseReleasesEverythingAndSaysReady) {
  ASSERT_TRUE(rig->Load(LiveFileFixture("missing.kdl")).Loaded());
  EXPECT_EQ(Close(), 0u);
  EXPECT_EQ(rig->Document(), nullptr);
  EXPECT_EQ(window.status, "Ready");
  EXPECT_TRUE(window.gui_enabled);
  EXPECT_FALSE(window.progress_shown);
  EXPECT_EQ(window.menus_reset, 1);
  // Progress may repeat a position but must never go backwards.
  EXPECT_TRUE(std::is_sorted(window.progress.begin(), window.progress.end()));
  // Every stage shows its tenth, the unloading of the modules filling the one between 40 and 50.
  EXPECT_THAT(window.progress, testing::IsSupersetOf({0u, 10u, 20u, 30u, 40u, 50u, 60u, 70u, 80u, 90u, 100u}))
      << testing::PrintToString(window.progress);
  EXPECT_EQ(window.progress.back(), 100u);
  EXPECT_TRUE(Logged("[OK] CLOSED DOCUMENT"));
}

TEST_F(DocumentClose, FailedStepsAreCountedAndTheCloseGoesOn) {
  ASSERT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
  // The result is 3 but the close reports 1: failed steps are counted, and their codes are not
  // added up.
  window.power_off_result = 3;
  EXPECT_EQ(Close(), 1u);
  EXPECT_EQ(rig->Document(), nullptr);
  EXPECT_EQ(window.status, "Error(s) while closing document");
  EXPECT_TRUE(Logged("[ERROR] 1 ERROR(S) WHILE CLOSING DOCUMENT"));
}

TEST_F(DocumentClose, AnExceptionEndsOnlyTheFirstStage) {
  ASSERT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
  window.throw_while_withdrawing = true;
  Close();
  EXPECT_TRUE(Logged("[UX-ERROR] CLOSE DOCUMENT CRASH #1"));
  // Clearing the patch bay comes after withdrawing the panels in the same stage, so the exception
  // skips it. The document is still released and the window enabled, because the second stage runs
  // regardless.
  EXPECT_EQ(window.bay_cleared, 0);
  EXPECT_EQ(rig->Document(), nullptr);
  EXPECT_EQ(window.progress.back(), 100u);
  EXPECT_TRUE(window.gui_enabled);
  // The program goes on with the next document.
  EXPECT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
}

TEST_F(DocumentClose, TheWholeHistoryGoesWhileTheModulesStillExist) {
  ASSERT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
  TZN_Document& document = *rig->Document();
  // Starts at 0, so the final check also fails if no action is ever released.
  size_t modules_when_released = 0;
  // The last closure runs when an action is released and counts the modules through the rig, so
  // the document must still be reachable then.
  const USER_ACTION_DESCRIPTOR kept{
      "Delete module",
      [](TZN_UserAction&) { return 0; },
      [](TZN_UserAction&) { return 0; },
      {},
      [&](TZN_UserAction&) { modules_when_released = rig->Document()->modules.Count(); }};
  document.PushUserAction(std::make_unique<TZN_UserAction>(1, kept));
  document.PushUserAction(std::make_unique<TZN_UserAction>(1, kept));
  // Undoing one of the two actions puts it in the redo part, so the close has to release both
  // parts of the history.
  ASSERT_EQ(document.Undo(document.history.UndoAction()), 0);  // one in the redo part, one done
  Close();
  // Each release overwrites the count, so this is the number seen by the last one: all four
  // modules were still there when the history had gone.
  EXPECT_EQ(modules_when_released, 4u);
}

}  // namespace
}  // namespace kd::test
