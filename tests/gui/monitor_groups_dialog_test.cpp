// The groups editor of the monitor and the recorder: new, copy, delete, add with the duplicate refusal,
// remove with its question, add-slot mode, and the hand-over to the target on Ok.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "audio/hook_rig.h"
#include "framework/control_port.h"
#include "gui/dialogs/monitor/groups_dialog.h"
#include "gui/forms/form_style.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using kd::audio::HOOK_GROUP;

// Drives the groups dialog through its buttons and keys, over a HookSources and two tap modules
// whose slots can be picked. The handler for CCB_NOTIFY takes the place of a message box: it
// records the text in boxes and replies with answer, so a test sets answer before the click that
// asks. Edits change the dialog's working copy, and the tests call CommitGroups themselves to move
// it into sources. Members are built in declaration order, so core and selection must stay above
// sources, which is built from both.
class GroupsDialog : public testing::Test {
 protected:
  // The handler reads answer when a box is raised, not when it is registered, so a test can change
  // the reply between two clicks.
  GroupsDialog() {
    core.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) {
      boxes.push_back(box.Text);
      box.Answer = answer;
    });
  }
  std::vector<std::string> RowTexts(const QListWidget& list) const {
    std::vector<std::string> texts;
    for (int i = 0; i < list.count(); ++i) texts.push_back(list.item(i)->text().toStdString());
    return texts;
  }

  // First of the members, so the application is there and styled before the others are built and
  // before a test makes a dialog. The comma expression drops the call's result and stores true.
  bool styled_ = (kd::forms::ApplyProgramStyle(kd::test::TestApplication()), true);
  kd::CoreCallback core;
  std::unique_ptr<TMod_CPORT> selection = TMod_CPORT::ConstructUInt(
      core, CPT_SYSTEM_UNSIGNED, TIMING_BLOCK, "Selection", "", 0, 0, 127, UNIT_NONE, false);
  kd::audio::HookSources sources{core, *selection, kd::audio::kMonitorGroupsXml, nullptr, nullptr, {}};
  kd::test::TapModule synth{core, 1, 2, 32};
  kd::test::TapModule drums{core, 2, 2, 32};
  std::vector<std::string> boxes;
  int answer = MBA_YES;
};

TEST_F(GroupsDialog, EditsAWorkingCopyAndHandsItOverOnOk) {
  TZNGUI_TapGroups dialog(kMonitorGroupsDialog, sources, core);
  EXPECT_EQ(dialog.windowTitle(), "Korvanda - Monitor Groups");
  // With no group in the list there is nothing to rename, copy, delete, fill or confirm.
  for (const char* name : {"btn_RENAME_GROUP", "btn_COPY_GROUP", "btn_DELETE_GROUP", "btn_ADD_MHS", "btn_OK"})
    EXPECT_FALSE(dialog.Button(name).isEnabled()) << name;

  dialog.Button("btn_NEW_GROUP").click();
  EXPECT_EQ(RowTexts(dialog.GroupList()), std::vector<std::string>{"New monitor group..."});
  EXPECT_TRUE(dialog.Button("btn_OK").isEnabled());
  EXPECT_TRUE(dialog.Button("btn_ADD_MHS").isEnabled());

  // The synth's slot comes twice in a row to provoke the duplicate refusal.
  std::vector<MONITOR_HOOK_SLOT*> picks{&synth.Slot(), &synth.Slot(), &drums.Slot()};
  // Takes the place of the user's pick. Each call uses up one entry, so there must be no more add
  // clicks than picks: front() on an empty vector is undefined.
  dialog.pick_slot = [&] {
    MONITOR_HOOK_SLOT* slot = picks.front();
    picks.erase(picks.begin());
    return slot;
  };
  // The first click adds the synth's slot, the second is refused with a box, the third adds the
  // drums' slot: three clicks, two rows, one message.
  for (int i = 0; i < 3; ++i) dialog.Button("btn_ADD_MHS").click();
  EXPECT_EQ(boxes, std::vector<std::string>{"This slot is already in group!"});
  ASSERT_EQ(dialog.SlotList().topLevelItemCount(), 2);
  EXPECT_EQ(dialog.SlotList().topLevelItem(0)->text(0), "Tap 1");
  EXPECT_EQ(dialog.SlotList().topLevelItem(0)->text(1), "All outputs");
  EXPECT_EQ(dialog.SlotList().topLevelItem(0)->text(2), "APL");

  // Remove asks first; "No" keeps the slot.
  dialog.SlotList().topLevelItem(1)->setSelected(true);
  answer = MBA_NO;
  dialog.Button("btn_REMOVE_MHS").click();
  EXPECT_EQ(dialog.SlotList().topLevelItemCount(), 2);
  answer = MBA_YES;
  // The row is still selected after the "No", so the same click now removes the drums' slot and
  // leaves the synth's.
  dialog.Button("btn_REMOVE_MHS").click();
  EXPECT_EQ(dialog.SlotList().topLevelItemCount(), 1);

  dialog.Button("btn_COPY_GROUP").click();
  EXPECT_EQ(dialog.WorkingCopy().size(), 2u);
  // The copy lists the same slot pointer as its source; the slot itself is not duplicated.
  EXPECT_EQ(dialog.WorkingCopy()[1]->slots, std::vector<MONITOR_HOOK_SLOT*>{&synth.Slot()});
  kd::test::SaveToGallery(dialog, "monitor_groups_dialog");
  dialog.Button("btn_DELETE_GROUP").click();
  EXPECT_EQ(dialog.WorkingCopy().size(), 1u);

  // Nothing reached the target until the hand-over.
  EXPECT_TRUE(sources.Groups().empty());
  dialog.CommitGroups();
  ASSERT_EQ(sources.Groups().size(), 1u);
  EXPECT_EQ(sources.Groups()[0]->name, "New monitor group...");
  EXPECT_EQ(sources.Groups()[0]->slots, std::vector<MONITOR_HOOK_SLOT*>{&synth.Slot()});
  // One group exists, yet none is current while the selection port reads 0, so 0 does not pick the
  // first group here.
  EXPECT_EQ(sources.Current(), nullptr);
  EXPECT_EQ(selection->Value().AsUInt(), 0u);
}

TEST_F(GroupsDialog, AddSlotModeRefusesAGroupThatHoldsTheSlot) {
  kd::audio::HookGroupList groups;
  groups.push_back(std::make_unique<HOOK_GROUP>(HOOK_GROUP{"Synths", {&synth.Slot()}}));
  groups.push_back(std::make_unique<HOOK_GROUP>(HOOK_GROUP{"Beats", {}}));
  sources.ReplaceGroups(std::move(groups), {}, {});

  // The slot given as fourth argument switches the dialog to add-slot mode: Ok puts that slot into
  // the selected group.
  TZNGUI_TapGroups dialog(kRecordGroupsDialog, sources, core, &synth.Slot());
  EXPECT_EQ(dialog.windowTitle(), "...then select a group to add the slot into");
  EXPECT_TRUE(dialog.Button("btn_ADD_MHS").isHidden());
  EXPECT_FALSE(dialog.Button("btn_OK").isEnabled());
  // Rows are sorted by name: "Beats" before "Synths".
  dialog.GroupList().item(1)->setSelected(true);
  dialog.Button("btn_OK").click();
  EXPECT_EQ(boxes, std::vector<std::string>{"This slot is already in group!"});
  // 0 is the result a new QDialog starts with, so the refused Ok has not accepted the dialog.
  EXPECT_EQ(dialog.result(), 0);
  dialog.GroupList().item(0)->setSelected(true);
  dialog.Button("btn_OK").click();
  EXPECT_EQ(dialog.result(), 1);
  dialog.CommitGroups();
  // Sorting affects the rows only: "Beats" was row 0 in the dialog but keeps index 1 in the
  // target, where it was put after "Synths".
  EXPECT_EQ(sources.Groups()[1]->slots, std::vector<MONITOR_HOOK_SLOT*>{&synth.Slot()});
}

TEST_F(GroupsDialog, RenamesInPlaceKeepsANameForAnEmptyTextAndDeletingTheLastGroupLeavesOkOn) {
  TZNGUI_TapGroups dialog(kMonitorGroupsDialog, sources, core);
  // The dialog must be shown, since the edit helper looks for a visible editor and children of a
  // hidden window are never visible.
  dialog.show();
  // A marker that neither Ok (1) nor Cancel (2) gives, so a Return that leaked from the editor to
  // the dialog would show.
  dialog.setResult(-1);
  const auto edit = [&](const char* text) {
    QLineEdit* editor = nullptr;
    // A closed editor can linger as a hidden child until its deferred deletion, so only a visible
    // one is the open edit.
    for (QLineEdit* open : dialog.GroupList().findChildren<QLineEdit*>())
      if (open->isVisible()) editor = open;
    // On failure this returns from the lambda only; the test goes on after the call.
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromLatin1(text));
    QTest::keyClick(editor, Qt::Key_Return);  // ends the edit, not the dialog
    QApplication::processEvents();            // the view takes the text after the key
  };
  dialog.Button("btn_NEW_GROUP").click();  // a new group starts in editing
  edit("");
  EXPECT_EQ(dialog.WorkingCopy()[0]->name, "New monitor group...");
  EXPECT_EQ(RowTexts(dialog.GroupList()), std::vector<std::string>{"New monitor group..."});
  dialog.Button("btn_RENAME_GROUP").click();
  edit("Pads");
  EXPECT_EQ(dialog.WorkingCopy()[0]->name, "Pads");
  EXPECT_EQ(dialog.result(), -1);

  dialog.Button("btn_DELETE_GROUP").click();
  EXPECT_TRUE(dialog.GroupList().selectedItems().isEmpty());
  for (const char* name : {"btn_RENAME_GROUP", "btn_COPY_GROUP", "btn_DELETE_GROUP", "btn_ADD_MHS"})
    EXPECT_FALSE(dialog.Button(name).isEnabled()) << name;
  // Unlike in a freshly opened empty dialog, Ok stays on, so the emptied list can still be handed
  // over.
  EXPECT_TRUE(dialog.Button("btn_OK").isEnabled());
  dialog.hide();
}

TEST_F(GroupsDialog, TabRunsFromTheGroupsThroughTheButtonsToTheSlots) {
  TZNGUI_TapGroups dialog(kMonitorGroupsDialog, sources, core);
  std::vector<std::string> order;
  QWidget* widget = &dialog.GroupList();
  do {
    // The focus chain also holds widgets that Tab skips, so only those whose policy includes
    // TabFocus are recorded. The chain is circular and the walk ends back at the group list; the
    // limit of 20 names stops it if it does not.
    if (widget->focusPolicy() & Qt::TabFocus)
      order.push_back(widget == &dialog.GroupList()  ? "groups"
                      : widget == &dialog.SlotList() ? "slots"
                                                     : widget->objectName().toStdString());
    widget = widget->nextInFocusChain();
  } while (widget != &dialog.GroupList() && order.size() < 20);
  EXPECT_EQ(order, (std::vector<std::string>{"groups", "btn_NEW_GROUP", "btn_RENAME_GROUP", "btn_COPY_GROUP",
                                             "btn_DELETE_GROUP", "btn_ADD_MHS", "btn_REMOVE_MHS", "btn_OK",
                                             "btn_CANCEL", "slots", "memo_HELP"}));
}

// Enter acts as "Ok" and Escape as "Cancel", each only while that button is enabled.
TEST_F(GroupsDialog, EnterConfirmsAndEscapeCancelsWhileTheirButtonsAreEnabled) {
  kd::audio::HookGroupList groups;
  groups.push_back(std::make_unique<HOOK_GROUP>(HOOK_GROUP{"Beats", {}}));
  sources.ReplaceGroups(std::move(groups), {}, {});
  {
    TZNGUI_TapGroups dialog(kMonitorGroupsDialog, sources, core);
    dialog.setResult(-1);
    QTest::keyClick(&dialog, Qt::Key_Return);  // "Ok" is disabled until a group is selected
    EXPECT_EQ(dialog.result(), -1);
    dialog.GroupList().item(0)->setSelected(true);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), 1);
  }
  TZNGUI_TapGroups dialog(kMonitorGroupsDialog, sources, core);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  // Cancel gives 2, which differs from the 0 of an untouched or plainly rejected QDialog, so the
  // key must have taken the Cancel path.
  EXPECT_EQ(dialog.result(), 2);
}

}  // namespace
