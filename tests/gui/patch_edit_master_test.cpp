// Masters: the first one, a swap that keeps the links the new one can take as one undo step, a swap whose
// boxes cannot be made, and deletion.
#include <gmock/gmock.h>

#include "base/master_requests.h"
#include "core/document.h"
#include "framework/module.h"
#include "gui/patch_edit_rig.h"
#include "modules/masters/master.h"

namespace kd::test {
namespace {

using testing::ElementsAre;

// With no master to replace, creation is recorded as a single action without children, unlike a
// swap. Undo must take away the master, its clock and its boxes together.
TEST(PatchEditMaster, TheFirstMasterMakesNoGroupAndTakesTheClock) {
  PatchEditRig rig;
  TMaster* master = rig.master(MCB_CREATE_MASTER, "QUADMUSE", false);
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(rig.Document().master, master);
  EXPECT_NE(rig.Document().clock, nullptr);
  EXPECT_TRUE(rig.host.master_boxes);
  EXPECT_EQ(rig.undo_caption, "Undo create master module");
  EXPECT_EQ(rig.Document().history.UndoAction()->Children().size(), 0u);
  EXPECT_FALSE(rig.host.frozen);

  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.Document().master, nullptr);
  EXPECT_EQ(rig.Document().clock, nullptr);
  EXPECT_FALSE(rig.host.master_boxes);
  EXPECT_EQ(rig.Document().modules.Count(), 0u);
  ASSERT_EQ(rig.Redo(), 0);
  // Redo has to give back the very same object, so Undo may only take the master out of the
  // document and must not destroy it.
  EXPECT_EQ(rig.Document().master, master);
}

// Starts from a four-channel master with four links, two of them on master port 3, which a stereo
// master does not have. The picture and the history size are taken last, so they describe the
// finished patch that a failed or undone swap must give back.
class PatchEditSwap : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.master(MCB_CREATE_MASTER, "QUADMUSE", false), nullptr);
    module = rig.Create("AMPINVERT");
    ASSERT_NE(module, nullptr);
    ASSERT_NE(rig.Link(0, 3, *module, 1), nullptr);
    ASSERT_NE(rig.Link(0, 0, *module, 0), nullptr);
    ASSERT_NE(rig.Link(*module, 0, 0, 3), nullptr);
    ASSERT_NE(rig.Link(*module, 1, 0, 1), nullptr);
    before = rig.Picture();
    history = rig.HistorySize();
  }

  PatchEditRig rig;
  TModule* module = nullptr;
  PatchPicture before;
  size_t history = 0;
};

TEST_F(PatchEditSwap, KeepsTheLinksThatFitAsOneUndoStep) {
  TMaster* swapped = rig.master(MCB_CREATE_MASTER, "STCLKFREE", false);
  ASSERT_NE(swapped, nullptr);
  EXPECT_EQ(rig.Document().master, swapped);
  EXPECT_EQ(rig.Document().clock, nullptr) << "a clock-free master leaves the document without a clock";
  const uint32_t uid = module->identity.uniqueId;
  const PatchPicture after = rig.Picture();
  // Each tuple reads receiver, input, feeder, output, with 0 for the master. Module output 1 to
  // master input 1 and master output 0 to module input 0 survive; the two links on port 3 are
  // dropped.
  EXPECT_THAT(after.links, ElementsAre(std::make_tuple(0u, 1u, uid, 1u), std::make_tuple(uid, 0u, 0u, 0u)));
  EXPECT_EQ(after.master, "STCLKFREE");
  // Removing the old master, dropping links and making the new one all count as one entry, so a
  // single Undo brings back all four links.
  EXPECT_EQ(rig.HistorySize(), history + 1);
  EXPECT_EQ(rig.undo_caption, "Undo swap master module");
  EXPECT_FALSE(rig.host.frozen);
  EXPECT_TRUE(rig.host.message_boxes.empty()) << "links that do not fit go without a message";

  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.Picture(), before);
  EXPECT_NE(rig.Document().clock, nullptr);
  ASSERT_EQ(rig.Redo(), 0);
  EXPECT_EQ(rig.Picture(), after);
}

TEST_F(PatchEditSwap, WhenTheNewBoxesCannotBeMadeTheGroupClosesAndUndoBringsTheOldMasterBack) {
  rig.host.refuse_boxes = true;
  // By the time the boxes fail the old master is already out, so the document is left without one.
  // The group must still be closed, because it is the step that Undo uses to get back.
  EXPECT_EQ(rig.master(MCB_CREATE_MASTER, "STCLKFREE", false), nullptr);
  EXPECT_FALSE(rig.host.frozen);
  EXPECT_FALSE(rig.Document().history.GroupOpen());
  ASSERT_EQ(rig.host.message_boxes.size(), 1u);
  EXPECT_EQ(rig.host.message_boxes[0].Caption, "Master creation error");
  EXPECT_EQ(rig.Document().master, nullptr);
  // The refusal is lifted first, since otherwise bringing the old master back would run under it
  // too.
  rig.host.refuse_boxes = false;
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.Picture(), before);
}

TEST_F(PatchEditSwap, AnUnknownClassChangesNothing) {
  // The class is rejected before the old master is touched, so here, unlike with refused boxes,
  // there is no step to undo.
  EXPECT_EQ(rig.master(MCB_CREATE_MASTER, "NO-SUCH-MASTER", false), nullptr);
  EXPECT_EQ(rig.Picture(), before);
  EXPECT_EQ(rig.HistorySize(), history);
  ASSERT_EQ(rig.host.message_boxes.size(), 1u);
  EXPECT_EQ(rig.host.message_boxes[0].Text, "An unexpected error occured while creating the Master module.");
}

TEST_F(PatchEditSwap, ARunningEngineThatCannotStopKeepsTheMaster) {
  rig.host.running = true;
  // Any result other than 0 stands for an engine that would not stop. The swap and the deletion
  // each try once, which gives the 2 power-offs, and both give up before changing the patch.
  rig.host.power_off_result = 1;
  EXPECT_EQ(rig.master(MCB_CREATE_MASTER, "STCLKFREE", false), nullptr);
  rig.master(MCB_DELETE_MASTER);
  EXPECT_EQ(rig.host.power_offs, 2);
  rig.host.running = false;
  EXPECT_EQ(rig.Picture(), before);
  EXPECT_EQ(rig.HistorySize(), history);
}

TEST(PatchEditMaster, UndoingACreationWhileAudioRunsPowersOffFirstAndAFailureChangesNothing) {
  PatchEditRig rig;
  TMaster* master = rig.master(MCB_CREATE_MASTER, "MASTMUSE", false);
  ASSERT_NE(master, nullptr);
  // Kept to show that a failed Undo leaves the same action on top of the history, so that it can
  // be tried again.
  TZN_UserAction* creation = rig.Document().history.UndoAction();
  rig.host.running = true;
  rig.host.power_off_result = 1;
  EXPECT_EQ(rig.Undo(), 1);
  EXPECT_EQ(rig.Document().master, master);
  EXPECT_EQ(rig.Document().history.UndoAction(), creation);
  ASSERT_EQ(rig.host.message_boxes.size(), 1u);
  EXPECT_EQ(rig.host.message_boxes[0].Text, "Action cannot be undone!");
  EXPECT_EQ(rig.host.message_boxes[0].Caption, "Unexpected error");

  rig.host.power_off_result = 0;
  // The same action succeeds once the engine can stop. The count of 2 is one failed power-off and
  // one that worked.
  EXPECT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.Document().master, nullptr);
  EXPECT_EQ(rig.host.power_offs, 2);
}

TEST_F(PatchEditSwap, DeletingTheFocusedMasterReleasesTheFocusAndUndoRestoresTheGrid) {
  // An offset other than the default is needed: deletion sets it to 0, so only a real restore can
  // bring 20 back. The picture is taken again because the one from SetUp predates the move.
  uint32_t first = 20;
  rig.master(MCB_SET_INPUT_CHANNEL_OFFSET, first, false);
  before = rig.Picture();
  rig.host.document->focused = rig.Document().master;
  rig.master(MCB_DELETE_MASTER);
  EXPECT_EQ(rig.host.focus_releases, 1);
  EXPECT_EQ(rig.Document().master, nullptr);
  EXPECT_EQ(rig.Document().links.Count(), 0u);
  EXPECT_EQ(rig.Document().grid.input_offset, 0u);
  EXPECT_EQ(rig.undo_caption, "Undo delete master module");
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.Picture(), before);
}

}  // namespace
}  // namespace kd::test
