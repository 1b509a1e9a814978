/*
 * Checks UndoHistory by pushing actions whose callbacks write into a Journal, then comparing the
 * written lines, the size and the actions at the edge. The action's data is a string that both
 * labels it in the journal and steers the callbacks: some names make a step fail or make two
 * actions merge. Each test builds its Journal before its history, because actions still held by
 * the history call back into it.
 */
#include "core/user_action.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

// Actions that write what they do into a journal; their data is a name.
struct Journal {
  std::vector<std::string> lines;
  // The callbacks capture this, so a Journal must stay at its address and outlive the actions made
  // from it.
  USER_ACTION_DESCRIPTOR plain{
      "plain",
      [this](TZN_UserAction& a) { return Log("undo ", a); },
      [this](TZN_UserAction& a) { return Log("redo ", a); },
      {},
      [this](TZN_UserAction& a) { Log(a.IsUndone() ? "release undone " : "release ", a); }};
  // Without callbacks a group writes no line of its own, so the journal shows only what happens to
  // its members.
  USER_ACTION_DESCRIPTOR group{"group", {}, {}, {}, {}};
  // Merges by the newer action's name: "absorb", "cancel", anything else stays.
  USER_ACTION_DESCRIPTOR merging{
      "merging",
      {},
      {},
      [](TZN_UserAction& newer, TZN_UserAction&) {
        const auto& name = newer.Data<std::string>();
        return name == "absorb" ? MERGE_ABSORBED : name == "cancel" ? MERGE_CANCELLED : MERGE_BOTH_STAY;
      },
      [this](TZN_UserAction& a) { Log("release ", a); }};

  // The result is the step's: nonzero for "stubborn" reports a failed undo or redo. The line is
  // written even then, and release ignores the result.
  int Log(const char* what, TZN_UserAction& action) {
    lines.push_back(what + action.Data<std::string>());
    return action.Data<std::string>() == "stubborn" ? 1 : 0;
  }
  std::unique_ptr<TZN_UserAction> Plain(std::string name) {
    return std::make_unique<TZN_UserAction>(0, plain, std::move(name));
  }
};

TEST(UndoHistory, UndoAndRedoWalkTheLineAndANewActionDropsTheRedoPart) {
  Journal journal;
  std::vector<std::string> reports;
  // Called once per push, undo or redo with the actions next in each direction, null where there
  // is none: after "a" and "b", undoing "b" reports "a/b".
  UndoHistory history([&](TZN_UserAction* undo, TZN_UserAction* redo) {
    reports.push_back((undo ? undo->Data<std::string>() : "-") + "/" +
                      (redo ? redo->Data<std::string>() : "-"));
  });
  history.Push(journal.Plain("a"), 100);
  history.Push(journal.Plain("b"), 100);
  EXPECT_EQ(history.Undo(history.UndoAction()), 0);
  EXPECT_EQ(history.Undo(history.UndoAction()), 0);
  EXPECT_EQ(history.Redo(history.RedoAction()), 0);
  EXPECT_THAT(journal.lines, ElementsAre("undo b", "undo a", "redo a"));
  EXPECT_THAT(reports, ElementsAre("a/-", "b/-", "a/b", "-/a", "a/b"));

  history.Push(journal.Plain("c"), 100);  // b was undone: it is dropped and released
  EXPECT_EQ(journal.lines.back(), "release undone b");
  EXPECT_EQ(history.Size(), 2u);
  EXPECT_EQ(history.RedoAction(), nullptr);
  // Only the action at the edge of the line can be undone.
  EXPECT_NE(history.Undo(history.RedoAction()), 0);
}

TEST(UndoHistory, AGroupIsOneStepUndoneBackwardsAndRedoneForwards) {
  Journal journal;
  UndoHistory history;
  history.BeginGroup(std::make_unique<TZN_UserAction>(5, journal.group, std::string("g")));
  history.Push(journal.Plain("1"), 100);
  history.Push(journal.Plain("2"), 100);
  EXPECT_TRUE(history.GroupOpen());
  // While the group is open its members can't be undone singly; EndGroup makes them one entry.
  EXPECT_EQ(history.UndoAction(), nullptr);
  history.EndGroup(100);
  ASSERT_EQ(history.Size(), 1u);
  history.Undo(history.UndoAction());
  history.Redo(history.RedoAction());
  EXPECT_THAT(journal.lines, ElementsAre("undo 2", "undo 1", "redo 1", "redo 2"));
}

TEST(UndoHistory, AFailedStepKeepsTheActionWhereItWas) {
  Journal journal;
  UndoHistory history;
  history.Push(journal.Plain("stubborn"), 100);
  // The history still owns the action; the pointer serves to show that the same one stays at the
  // edge.
  TZN_UserAction* action = history.UndoAction();
  EXPECT_NE(history.Undo(action), 0);
  EXPECT_EQ(history.UndoAction(), action);
  EXPECT_FALSE(action->IsUndone());
}

TEST(UndoHistory, ActionsOfOneKindMayMerge) {
  Journal journal;
  UndoHistory history;
  auto merging = [&](std::string name) { return std::make_unique<TZN_UserAction>(6, journal.merging, name); };
  history.Push(merging("first"), 100);
  history.Push(merging("absorb"), 100);
  EXPECT_EQ(history.Size(), 1u);
  EXPECT_EQ(history.UndoAction()->Data<std::string>(), "first");
  // The newer action cancels "first" as well: both leave the history, the newer released before
  // the older.
  history.Push(merging("cancel"), 100);
  EXPECT_EQ(history.Size(), 0u);
  history.Push(merging("x"), 100);
  history.Push(merging("y"), 100);
  EXPECT_EQ(history.Size(), 2u);
  // Another kind never merges.
  history.Push(journal.Plain("cancel"), 100);
  // Plain's "cancel" reaches no merge callback, so "x" and "y" stay beside it.
  EXPECT_EQ(history.Size(), 3u);
  EXPECT_THAT(journal.lines, ElementsAre("release absorb", "release cancel", "release first"));
}

TEST(UndoHistory, TheLimitDropsTheOldestAndIsNeverBelowOne) {
  Journal journal;
  UndoHistory history;
  for (const char* name : {"a", "b", "c"}) history.Push(journal.Plain(name), 2);
  EXPECT_EQ(history.Size(), 2u);
  EXPECT_THAT(journal.lines, ElementsAre("release a"));
  // A limit of 0 counts as 1: "b" and "c" go and the action just pushed stays.
  history.Push(journal.Plain("d"), 0);
  EXPECT_EQ(history.Size(), 1u);
  EXPECT_EQ(history.UndoAction()->Data<std::string>(), "d");
}

TEST(UndoHistory, ClearingReleasesEverythingNewestFirst) {
  Journal journal;
  UndoHistory history;
  history.Push(journal.Plain("a"), 100);
  history.Push(journal.Plain("b"), 100);
  history.Undo(history.UndoAction());
  // Opening a group does not yet drop the undone "b": it is still there for Clear, which releases
  // the open group's member before it.
  history.BeginGroup(std::make_unique<TZN_UserAction>(5, journal.group, std::string("g")));
  history.Push(journal.Plain("in group"), 100);
  history.Clear();
  EXPECT_THAT(journal.lines, ElementsAre("undo b", "release in group", "release undone b", "release a"));
  EXPECT_EQ(history.Size(), 0u);
  EXPECT_FALSE(history.GroupOpen());
}

}  // namespace
