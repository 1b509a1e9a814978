// Links: the checks a new link passes, the loop message, the undo records, one restart per deferred group,
// and the master's channel windows.
#include <gmock/gmock.h>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "framework/module.h"
#include "gui/patch_edit_rig.h"
#include "modules/masters/master.h"

namespace kd::test {
namespace {

// Drives link and channel-offset requests through a PatchEditRig and compares the document, the
// recorded host calls and the undo captions with what each request should leave. SetUp gives every
// test a master and two unlinked AMPINVERT modules. A test sets host switches such as running or
// refuse_boxes before the request and reads counters such as restarts and message_boxes after it.
// The counters add up within a test, so the expected numbers depend on the order of the steps.
class PatchEditLinks : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can dereference a
    // and b without checking them.
    ASSERT_NE(rig.CreateMaster(), nullptr);
    a = rig.Create("AMPINVERT");
    b = rig.Create("AMPINVERT");
    ASSERT_TRUE(a && b);
  }
  // Runs even when an ASSERT ends a test early. The setting is reached through Config(), not the
  // rig, so it has to be put back by hand.
  void TearDown() override { Config().Set(config::GUI_DisableLoadConfirmations, false); }

  PatchEditRig rig;
  TModule* a = nullptr;
  TModule* b = nullptr;
};

TEST_F(PatchEditLinks, RefusedLinksLeaveThePatchAsItWas) {
  // This accepted link makes the first case a duplicate. The history size is read after it, so its
  // own undo record belongs to the baseline.
  ASSERT_NE(rig.Link(*a, 0, *b, 0), nullptr);
  const size_t history = rig.HistorySize();
  // Ports count from 0, so the number of ports is itself the first index that is out of range.
  const uint32_t inputs = static_cast<uint32_t>(b->audioInputs.size());
  const uint32_t outputs = static_cast<uint32_t>(a->audioOutputs.size());
  struct Case {
    const char* what;
    uint32_t feeder, output, receiver, input;
  } cases[] = {
      {"the same link again", a->identity.uniqueId, 0, b->identity.uniqueId, 0},
      {"an input one past the last", a->identity.uniqueId, 0, b->identity.uniqueId, inputs},
      {"an output one past the last", a->identity.uniqueId, outputs, b->identity.uniqueId, 0},
      {"an unknown receiver", a->identity.uniqueId, 0, 999, 0},
      {"an unknown feeder", 999, 0, b->identity.uniqueId, 0},
  };
  for (const Case& c : cases) {
    // The last argument asks for a link that is not quiet, so the empty message list checked below
    // comes from the kind of refusal and not from a silenced call.
    EXPECT_EQ(rig.Link(c.feeder, c.output, c.receiver, c.input, false), nullptr) << c.what;
  }
  EXPECT_EQ(rig.Document().links.Count(), 1u);
  EXPECT_EQ(rig.HistorySize(), history);
  EXPECT_TRUE(rig.host.message_boxes.empty()) << "refusals other than a loop are silent";
}

TEST_F(PatchEditLinks, ALoopIsRefusedWithItsMessageUnlessQuiet) {
  ASSERT_NE(rig.Link(*a, 0, *b, 0), nullptr);
  // The quiet call comes first, while no message has been recorded; the same link is then tried
  // aloud.
  EXPECT_EQ(rig.Link(*b, 0, *a, 0, true), nullptr);
  EXPECT_TRUE(rig.host.message_boxes.empty());

  EXPECT_EQ(rig.Link(*b, 0, *a, 0, false), nullptr);
  ASSERT_EQ(rig.host.message_boxes.size(), 1u);
  EXPECT_EQ(rig.host.message_boxes[0].Text, "Sorry, feedback loops are not allowed.");
  EXPECT_EQ(rig.host.message_boxes[0].Caption, "Feedback loops not allowed");
  EXPECT_EQ(rig.host.message_boxes[0].Flags, MBF_OK | MBF_ICON_INFORMATION);

  // With confirmations disabled the caption goes to the monitor instead of a box, so the box count
  // stays at the 1 from the call before.
  Config().Set(config::GUI_DisableLoadConfirmations, true);
  EXPECT_EQ(rig.Link(*b, 0, *a, 0, false), nullptr);
  EXPECT_EQ(rig.host.message_boxes.size(), 1u);
  EXPECT_THAT(rig.host.monitor_texts, testing::ElementsAre("Feedback loops not allowed"));
  EXPECT_EQ(rig.Document().links.Count(), 1u);
  EXPECT_EQ(rig.host.wires.size(), 1u);
}

// In a chain a > b > c > d a link back from downstream closes a loop however far it reaches; links that run
// alongside the chain, into the master or between chains close none.
TEST_F(PatchEditLinks, ALoopIsFoundHoweverFarTheLinkReachesBack) {
  TModule* c = rig.Create("AMPINVERT");
  TModule* d = rig.Create("AMPINVERT");
  TModule* e = rig.Create("AMPINVERT");
  ASSERT_TRUE(c && d && e);
  ASSERT_NE(rig.Link(*a, 0, *b, 0), nullptr);
  ASSERT_NE(rig.Link(*b, 0, *c, 0), nullptr);
  ASSERT_NE(rig.Link(*c, 0, *d, 0), nullptr);
  TModule* master = rig.Document().MasterModule();
  struct Case {
    const char* what;
    TModule* feeder;
    TModule* receiver;
    bool loop;
  } cases[] = {
      {"the last back to the first", d, a, true},
      {"the last back to the second", d, b, true},
      {"the third back to the first", c, a, true},
      {"a module into itself", b, b, true},
      {"the first past the second to the third", a, c, false},
      {"a module outside the chain into it", e, b, false},
      {"the chain into a module outside it", d, e, false},
      {"the last into the master", d, master, false},
  };
  for (const Case& k : cases) {
    // Read anew for each case: a refused link must leave this count alone and an accepted one must
    // raise it by exactly one.
    const size_t links = rig.Document().links.Count();
    PATCH_LINK* made = rig.Link(*k.feeder, 0, *k.receiver, 0, true);
    EXPECT_EQ(made == nullptr, k.loop) << k.what;
    EXPECT_EQ(rig.Document().links.Count(), links + (k.loop ? 0 : 1)) << k.what;
    // Each accepted link is taken out again so that the next case meets the bare chain. If e to b
    // stayed, the later d to e would close the loop b, c, d, e, b and its expected result would be
    // wrong. The wire goes first, while the link it belongs to still exists.
    if (made) {
      rig.host.RemoveLinkWire(*made);
      rig.Document().links.RemoveLink(made);
    }
  }
  // Once e feeds b and d feeds e, e is inside the chain: b back to e closes a loop.
  ASSERT_NE(rig.Link(*e, 0, *b, 0), nullptr);
  // The d to e link of the table has been taken out by now, so the loop refused here is the short
  // one, b to e and straight back to b.
  EXPECT_EQ(rig.Link(*b, 0, *e, 0, true), nullptr);
  EXPECT_TRUE(rig.host.message_boxes.empty());
}

TEST_F(PatchEditLinks, ALinkTheBayCannotDrawLeavesThePatch) {
  rig.host.refuse_boxes = true;
  // The switch that refuses boxes makes the link fail as well; the count of 0 shows that no
  // half-made link stays in the document.
  EXPECT_EQ(rig.Link(*a, 0, *b, 0), nullptr);
  EXPECT_EQ(rig.Document().links.Count(), 0u);
}

TEST_F(PatchEditLinks, CreateAndDeleteAreUndoneAndRedone) {
  PATCH_LINK* link = rig.Link(*a, 0, *b, 1);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(rig.undo_caption, "Undo create audio link");
  rig.master(MCB_DELETE_LINK, *link);
  EXPECT_EQ(rig.undo_caption, "Undo delete audio link");
  EXPECT_EQ(rig.Document().links.Count(), 0u);
  EXPECT_TRUE(rig.host.wires.empty());

  ASSERT_EQ(rig.Undo(), 0);
  // The link is looked up by its ends, because the pointer from before the deletion need not name
  // the restored link.
  EXPECT_NE(rig.FindLink(*a, 0, *b, 1), nullptr);
  EXPECT_EQ(rig.redo_caption, "Redo delete audio link");
  // The second Undo takes back the creation. The two Redo calls then create and delete again, so
  // the count ends at 0 with nothing left to redo and a bare caption.
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.Document().links.Count(), 0u);
  ASSERT_EQ(rig.Redo(), 0);
  ASSERT_EQ(rig.Redo(), 0);
  EXPECT_EQ(rig.Document().links.Count(), 0u);
  EXPECT_EQ(rig.redo_caption, "Redo");
  EXPECT_EQ(rig.host.restarts, 0) << "a stopped engine is not restarted";
}

TEST_F(PatchEditLinks, AGroupWithDeferralRestartsARunningEngineOnceAtItsEnd) {
  rig.host.running = true;
  // The final true asks for deferral; the matching end request passes true as well.
  rig.master(MCB_BEGIN_ACTION_GROUP, rig.operations.Actions().Group(PA_CREATE_LINKS), true);
  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_NE(rig.Link(*a, i, *b, i), nullptr);
    // An id of 0 stands for the master. The loop makes four links and the one after it a fifth,
    // yet only one restart may follow.
    ASSERT_NE(rig.Link(0, i, *a, i), nullptr);
  }
  ASSERT_NE(rig.Link(*b, 0, 0, 0), nullptr);
  EXPECT_EQ(rig.host.restarts, 0);
  rig.master(MCB_END_ACTION_GROUP, true);
  EXPECT_EQ(rig.host.restarts, 1);
  EXPECT_FALSE(rig.operations.DeferringRestarts());
  EXPECT_EQ(rig.undo_caption, "Undo create audio links");

  // Outside a group each link restarts at once; undoing the group restarts once.
  ASSERT_NE(rig.Link(*b, 1, 0, 1), nullptr);
  EXPECT_EQ(rig.host.restarts, 2);
  // The single link goes first and brings the count to 3. The second Undo removes all five links
  // of the group for one more restart, which makes 4.
  ASSERT_EQ(rig.Undo(), 0);
  ASSERT_EQ(rig.Undo(), 0);
  EXPECT_EQ(rig.host.restarts, 4);
  EXPECT_EQ(rig.Document().links.Count(), 0u);
}

TEST_F(PatchEditLinks, ChannelWindowsFitTheGrid) {
  // The stereo master: two channels each way.
  const uint32_t ports = static_cast<uint32_t>(rig.Document().master->inputPorts.size());
  ASSERT_EQ(ports, 2u);
  struct Case {
    uint32_t asked;
    uint32_t in_force;
  } cases[] = {{30, 30}, {31, 30}, {0, 0}, {32, 0}, {12, 12}};
  // The order of the cases matters, since a window that does not fit leaves the former offset in
  // force. With two channels, 30 covers 30 and 31 and passes; 31 would reach past that, so 30
  // stays. After 0 is set, 32 is refused and 0 stays.
  for (const Case& c : cases) {
    // The request reads the wanted offset from this variable and writes the one in force back into
    // it.
    uint32_t value = c.asked;
    rig.master(MCB_SET_INPUT_CHANNEL_OFFSET, value, false);
    EXPECT_EQ(value, c.in_force) << c.asked;
    EXPECT_EQ(rig.Document().grid.input_offset, c.in_force);
  }
  uint32_t read = 20;
  // With the last argument true the 20 is ignored and overwritten by the current output offset,
  // still 0 because only the input side has moved so far.
  rig.master(MCB_SET_OUTPUT_CHANNEL_OFFSET, read, true);
  EXPECT_EQ(read, 0u) << "read only";
  read = 20;
  rig.master(MCB_SET_OUTPUT_CHANNEL_OFFSET, read, false);
  EXPECT_EQ(rig.Document().grid.output_offset, 20u);
  EXPECT_EQ(rig.Document().grid.input_offset, 12u);

  rig.host.running = true;
  uint32_t moved = 4;
  rig.master(MCB_SET_OUTPUT_CHANNEL_OFFSET, moved, false);
  EXPECT_EQ(rig.host.restarts, 1) << "a running engine takes the new window at once";
}

// A master of four outputs and two inputs: the engine's inputs are its outputs, so their window is four
// channels wide, and the engine's outputs' two.
TEST_F(PatchEditLinks, EachChannelWindowIsAsWideAsItsSideOfTheMaster) {
  TMaster& master = *rig.Document().master;
  master.inputPorts.resize(4);
  ASSERT_EQ(master.outputPorts.size(), 2u);
  struct Case {
    bool engine_inputs;
    uint32_t asked, in_force;
  } cases[] = {{true, 30, 0}, {true, 28, 28}, {false, 30, 30}, {false, 31, 30}};
  // Four channels from 30 would end at 34, so the input offset stays 0, while 28 ends at 32 and
  // passes. The two-channel output side still takes 30 and keeps it when 31 is asked.
  for (const Case& c : cases) {
    uint32_t value = c.asked;
    if (c.engine_inputs) {
      rig.master(MCB_SET_INPUT_CHANNEL_OFFSET, value, false);
    } else {
      rig.master(MCB_SET_OUTPUT_CHANNEL_OFFSET, value, false);
    }
    EXPECT_EQ(value, c.in_force) << (c.engine_inputs ? "inputs " : "outputs ") << c.asked;
  }
  // The master gets its two ports back before the rig is torn down.
  master.inputPorts.resize(2);
}

}  // namespace
}  // namespace kd::test
