// The live-set manager and its mappings dialog: the marks of the list, the buttons a selection allows,
// the current mark following moves and removals, the last entry kept, the mappings' texts and the mode.
#include <gmock/gmock.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/liveset/document_set.h"
#include "gui/dialogs/liveset/liveset_manager.h"
#include "gui/dialogs/liveset/liveset_mappings_dialog.h"
#include "gui/forms/form_style.h"
#include "support/gui/application.h"
#include "support/gui/cut_texts.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

// Builds manager dialogs over a five-entry set, drives them by clicks and keys, and reads back
// list texts, button states and modal results. The fixture makes a fresh set and folder for each
// test, and its static helpers select a row, read a column and collect the five row-dependent
// buttons. Edits land in the dialog's own copy, read through Copy(), so the tests compare that
// copy with the fixture's set. The mappings dialog is tested without the fixture, and there a mode
// change reaches the caller's set directly.
class LiveSetManager : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    // The process id keeps test processes running side by side out of each other's folder, since
    // TearDown deletes the whole of it.
    folder_ = fs::temp_directory_path() / ("liveset_manager_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    for (const char* name : {"intro.kdl", "ballad.kdl", "finale.kdl"}) {
      std::ofstream(folder_ / name) << "x";
      set.Add((folder_ / name).string());
    }
    // This path is added but never created on disk. With the empty path below it gives two
    // entries, rows 3 and 4, that must show as missing beside the three real files.
    set.Add((folder_ / "gone.kdl").string());
    set.Add("");
    set.path = (folder_ / "show.kds").string();
    // Zero-based, so the current entry is ballad.kdl, which the list numbers as 2.
    set.selection = 1;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::vector<std::string> Column(const TZNGUI_LivesetManager& dialog, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < dialog.list_LIVE_FILES->topLevelItemCount(); ++i) {
      texts.push_back(dialog.list_LIVE_FILES->topLevelItem(i)->text(column).toStdString());
    }
    return texts;
  }
  // Clears first so that exactly one row is selected whatever a test did before. The row must
  // exist, because topLevelItem returns null outside the list and the result is used unchecked.
  static void Select(TZNGUI_LivesetManager& dialog, int row) {
    dialog.list_LIVE_FILES->clearSelection();
    dialog.list_LIVE_FILES->topLevelItem(row)->setSelected(true);
  }
  // The order is edit, remove, switch, up, down; the expected vectors in the tests rely on it.
  static std::vector<bool> Buttons(const TZNGUI_LivesetManager& d) {
    return {d.btn_EDIT->isEnabled(), d.btn_REMOVE->isEnabled(), d.btn_SWITCH->isEnabled(),
            d.btn_UP->isEnabled(), d.btn_DOWN->isEnabled()};
  }

  TZN_DocumentSet set;
  fs::path folder_;
};

TEST_F(LiveSetManager, RowsCarryTheMarksAndEveryEntryHasItsRow) {
  // The file has to go before the dialog is built, so that row 1 opens with both marks, the
  // missing one ahead of the current one.
  fs::remove(set.live_files[1]);  // the current song's file is gone too
  TZNGUI_LivesetManager dialog(set);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Live-set Manager - show.kds");
  EXPECT_THAT(Column(dialog, 0), testing::ElementsAre("1", "2", "3", "4", "5"));
  EXPECT_THAT(Column(dialog, 1), testing::ElementsAre("intro.kdl", "(missing) (*) ballad.kdl", "finale.kdl",
                                                      "(missing) gone.kdl", "(missing) "));
  EXPECT_EQ(Column(dialog, 2)[0], "(" + folder_.string() + "/)");
  EXPECT_EQ(Column(dialog, 2)[4], "()");
  // No row is selected on opening, so none of the row buttons may be enabled, even though the set
  // has a current entry.
  EXPECT_THAT(Buttons(dialog), testing::Each(false));
  dialog.resize(dialog.size());
  // Every caption whole; a long folder is shortened in its column on purpose, its hint holding it whole.
  std::vector<std::string> cut_captions;
  // Reports that start with QTreeWidget come from the list, where shortening is accepted; a cut
  // text from another widget fails the test.
  for (const std::string& cut : kd::test::CutTexts(dialog))
    if (cut.rfind("QTreeWidget", 0) != 0) cut_captions.push_back(cut);
  EXPECT_THAT(cut_captions, testing::IsEmpty());
  SaveToGallery(dialog, "liveset_manager");
}

TEST_F(LiveSetManager, ASelectionAllowsWhatItsRowMayHave) {
  TZNGUI_LivesetManager dialog(set);
  struct Case {
    int row;
    std::vector<bool> buttons;  // edit, remove, switch, up, down
  };
  // Row 1 is the current entry: it can be moved but not edited, removed or switched to. Rows 0 and
  // 4 are the ends of the list, so each loses one direction. Row 4 is also the empty, missing
  // entry, which does not stop edit, remove or switch.
  for (const Case& c : {Case{1, {false, false, false, true, true}}, Case{0, {true, true, true, false, true}},
                        Case{4, {true, true, true, true, false}}}) {
    SCOPED_TRACE(c.row);
    Select(dialog, c.row);
    EXPECT_EQ(Buttons(dialog), c.buttons);
  }
  // Without a current entry, Switch to is never offered.
  set.selection = ZN_NONE;
  // A second dialog is built because the set was changed after the first one opened. Row 2 would
  // offer all three actions if there were a current entry; here only the switch is withheld.
  TZNGUI_LivesetManager none(set);
  Select(none, 2);
  EXPECT_FALSE(none.btn_SWITCH->isEnabled());
  EXPECT_TRUE(none.btn_EDIT->isEnabled());
}

TEST_F(LiveSetManager, TheCurrentMarkFollowsItsFileAndTheLastEntryStays) {
  TZNGUI_LivesetManager dialog(set);
  Select(dialog, 1);
  // Moving down swaps rows 1 and 2, and both the mark and the selected row must go along to index
  // 2.
  dialog.btn_DOWN->click();
  EXPECT_EQ(Column(dialog, 1)[2], "(*) ballad.kdl");
  EXPECT_EQ(dialog.SelectedRow(), 2u);
  Select(dialog, 0);
  // Removing intro.kdl above the mark shifts ballad.kdl from index 2 to 1, and the first column is
  // renumbered without a gap. The selection stays at row 0, which now holds finale.kdl.
  dialog.btn_REMOVE->click();
  EXPECT_EQ(Column(dialog, 1)[1], "(*) ballad.kdl");
  EXPECT_THAT(Column(dialog, 0), testing::ElementsAre("1", "2", "3", "4"));
  EXPECT_EQ(dialog.Copy().selection, 1u);
  EXPECT_EQ(dialog.SelectedRow(), 0u);
  // The unedited set is untouched.
  EXPECT_EQ(set.Count(), 5u);
  EXPECT_EQ(set.selection, 1u);

  TZN_DocumentSet single;
  single.Add(set.live_files[0]);
  TZNGUI_LivesetManager lone(single);
  Select(lone, 0);
  EXPECT_FALSE(lone.btn_REMOVE->isEnabled());
  // Calls the handler directly, past the disabled button, to show that the handler itself also
  // refuses to empty the set.
  lone.btn_REMOVEClick();
  EXPECT_EQ(lone.Copy().Count(), 1u);
}

TEST_F(LiveSetManager, ButtonsAndKeysEndWithTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(TZNGUI_LivesetManager&)> act;
    kd::forms::ModalResult result;
  };
  // Add returns a code just below the edit range, which starts at 0xDEADFACE and adds the row.
  // Editing row 3 gives 0xDEADFAD1, and even row 0 cannot be confused with add.
  const Case cases[] = {
      {"save", [](TZNGUI_LivesetManager& d) { d.btn_SAVE->click(); }, 1},
      {"return", [](TZNGUI_LivesetManager&) { TypeKey(Qt::Key_Return); }, 1},
      {"escape", [](TZNGUI_LivesetManager&) { TypeKey(Qt::Key_Escape); }, 2},
      {"save as", [](TZNGUI_LivesetManager& d) { d.btn_SAVE_AS->click(); }, 4},
      {"mappings", [](TZNGUI_LivesetManager& d) { d.btn_MAPPINGS->click(); }, 8},
      {"add", [](TZNGUI_LivesetManager& d) { d.btn_ADD->click(); }, 0xDEADFACDu},
      {"edit row 3",
       [](TZNGUI_LivesetManager& d) {
         // Row 3 is the entry whose file does not exist, so this also shows that a missing file
         // can still be chosen for editing.
         Select(d, 3);
         d.btn_EDIT->click();
       },
       0xDEADFACEu + 3},
      {"switch to row 2",
       [](TZNGUI_LivesetManager& d) {
         Select(d, 2);
         d.btn_SWITCH->click();
       },
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new dialog for each case keeps a selection or result from one case out of the next.
    TZNGUI_LivesetManager dialog(set);
    EXPECT_EQ(RunModal(dialog, {[&] { c.act(dialog); }}), c.result);
  }
}

// Uses plain TEST because no files are needed, so it has to apply the program style itself before
// creating a widget.
TEST(LiveSetMappingsDialog, TextsFollowTheInstalledMappings) {
  kd::forms::ApplyProgramStyle(TestApplication());
  TZN_DocumentSet set;
  // An empty view means nothing is mapped. The set's default mode is direct select, which leaves
  // both validate buttons disabled.
  TZNGUI_LivesetMappingsDlg blank(set, {});
  EXPECT_EQ(blank.lbl_KBD_NEXT->text().toStdString(),
            "Select next live-set is currently not mapped to any key.");
  EXPECT_EQ(blank.lbl_MIDI_VALIDATE->text().toStdString(),
            "Live-Set Validate is currently not the target of any mapping.");
  EXPECT_TRUE(blank.rb_DIRECT_SELECT->isChecked());
  EXPECT_FALSE(blank.btn_KBD_VALIDATE->isEnabled());
  EXPECT_FALSE(blank.btn_MIDI_VALIDATE->isEnabled());
  // Every text shows whole beside its button.
  for (const QLabel* label : {blank.lbl_KBD_NEXT, blank.lbl_KBD_PREV, blank.lbl_KBD_VALIDATE,
                              blank.lbl_MIDI_SELECT, blank.lbl_MIDI_VALIDATE}) {
    // Measures the text at the label's real width with 1000 pixels of height to spare, so a
    // wrapped text reports the height it needs and can be compared with what the label has.
    const QRect needed = label->fontMetrics().boundingRect(
        QRect(0, 0, label->width(), 1000), label->wordWrap() ? Qt::TextWordWrap : 0, label->text());
    EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
    EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
    EXPECT_LE(label->geometry().right(), blank.btn_KBD_NEXT->geometry().left());
  }
  SaveToGallery(blank, "liveset_mappings_blank");

  UNIFIED_MAPPINGS_VIEW view;
  view.key_previous = "F2";
  view.key_validate = "Enter";
  // One number holds input and channel, sixteen channels to an input, and both are shown from one.
  // 9 is 0 * 16 + 9, shown as #1.10; 32 is 2 * 16 + 0, shown as #3.1.
  view.midi_select = UNIFIED_MAPPINGS_VIEW::MIDI{"CC#7", 9};        // first input, MIDI channel 10
  view.midi_validate = UNIFIED_MAPPINGS_VIEW::MIDI{"Note#60", 32};  // third input, channel 1
  set.mode = LSM_FREE_SELECT;
  TZNGUI_LivesetMappingsDlg dialog(set, view);
  EXPECT_EQ(dialog.lbl_KBD_PREV->text().toStdString(),
            "Select previous live-set is mapped to the \"F2\" key.");
  EXPECT_EQ(dialog.lbl_KBD_VALIDATE->text().toStdString(),
            "Validate pre-selection is mapped to the \"Enter\" key.");
  EXPECT_EQ(dialog.lbl_MIDI_SELECT->text().toStdString(),
            "Live-set Select is mapped to CC#7 on channel #1.10");
  EXPECT_EQ(dialog.lbl_MIDI_VALIDATE->text().toStdString(),
            "Live-set Validate is mapped to Note#60 on channel #3.1");
  EXPECT_TRUE(dialog.rb_FREE_SELECT->isChecked());
  EXPECT_TRUE(dialog.btn_KBD_VALIDATE->isEnabled());
  SaveToGallery(dialog, "liveset_mappings");

  // Direct select disables the validate controls and writes the mode; Escape closes like Ok.
  EXPECT_EQ(RunModal(dialog, {[&] { dialog.rb_DIRECT_SELECT->click(); }, [] { TypeKey(Qt::Key_Escape); }}),
            1u);
  // The mode is written to the caller's set although the dialog was closed with Escape, so Escape
  // does not undo the choice.
  EXPECT_EQ(set.mode, LSM_DIRECT_SELECT);
  EXPECT_FALSE(dialog.btn_MIDI_VALIDATE->isEnabled());

  // A mapping button closes the dialog with its own code, which tells the caller which mapping was
  // asked for.
  TZNGUI_LivesetMappingsDlg again(set, view);
  EXPECT_EQ(RunModal(again, {[&] { again.btn_KBD_PREV->click(); }}), kQuickMapKeyPrevious);
}

}  // namespace
}  // namespace kd::test
