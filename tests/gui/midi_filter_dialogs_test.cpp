// The MIDI input filters' two dialogs: the single record's boxes and what they store, the matrix reaching
// every record by its Configure buttons and its channel list, Cancel dropping nested edits, the settings
// sheet's button, and the message-filter effect's editor.
#include <gmock/gmock.h>

#include <QApplication>
#include <set>

#include "base/config.h"
#include "base/core_requests.h"
#include "gui/dialogs/midi/midi_effect_dialogs.h"
#include "gui/dialogs/midi_filters/midi_filter_dialogs.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/sheet_midi_devices.h"
#include "gui/forms/form_style.h"
#include "midi/midi_effects.h"
#include "support/gui/application.h"
#include "support/gui/controls.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace kd::test {
namespace {

using Flags = std::array<bool, kMIDIMessageClassCount>;

// The flags are indexed by message class: 0 note off, 1 note on, 2 note aftertouch, 3 control
// change, 4 program change, 5 channel pressure, 6 pitch wheel, 7 system. A set flag means that the
// class is dropped.
MIDI_FILTER Record(bool active, Flags flags) { return MIDI_FILTER{active, flags}; }

class MidiFilterDialogs : public testing::Test {
 protected:
  // The configuration is shared by the whole process, so it is reset before each test as well as
  // after it. A record that one test applies must not show up in the next test's dialogs.
  void SetUp() override {
    forms::ApplyProgramStyle(TestApplication());
    Config().ResetToDefaults();
  }
  void TearDown() override { Config().ResetToDefaults(); }

  // The single dialog now shown.
  static TZNGUI_MIDIFilterConfigDlg& Single() {
    // The active modal window is looked up afresh at each call. Inside a nested RunWhileModal this
    // is therefore the single dialog and not the matrix that opened it, and a reference must not
    // be kept once that dialog has closed.
    auto* dialog = dynamic_cast<TZNGUI_MIDIFilterConfigDlg*>(ActiveModal());
    EXPECT_NE(dialog, nullptr);
    return *dialog;
  }
};

TEST_F(MidiFilterDialogs, EachBoxShowsAndStoresItsClasses) {
  struct Case {
    // A pointer to member lets one row of the table name the same box in two dialog objects, the
    // one that stores and the one that shows the result again.
    QCheckBox* TZNGUI_MIDIFilterConfigDlg::*box;
    const char* caption;
    Flags stored;
  };
  const Case cases[] = {
      {&TZNGUI_MIDIFilterConfigDlg::cb_NOTES, "Note velocity (note on + note off)", {1, 1, 0, 0, 0, 0, 0, 0}},
      {&TZNGUI_MIDIFilterConfigDlg::cb_AFTERTOUCH, "Note aftertouch", {0, 0, 1, 0, 0, 0, 0, 0}},
      {&TZNGUI_MIDIFilterConfigDlg::cb_CC, "Control change (CC)", {0, 0, 0, 1, 0, 0, 0, 0}},
      {&TZNGUI_MIDIFilterConfigDlg::cb_PROGRAM_CHANGE, "Program change", {0, 0, 0, 0, 1, 0, 0, 0}},
      {&TZNGUI_MIDIFilterConfigDlg::cb_CHAN_PRESSURE, "Channel pressure", {0, 0, 0, 0, 0, 1, 0, 0}},
      {&TZNGUI_MIDIFilterConfigDlg::cb_PITCH_WHEEL, "Pitch wheel", {0, 0, 0, 0, 0, 0, 1, 0}},
      {&TZNGUI_MIDIFilterConfigDlg::cb_SYSTEM, "System messages (incl. synchro)", {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty record in a dialog of its own, so the comparison of all eight
    // flags also proves that the unchecked boxes contribute nothing.
    TZNGUI_MIDIFilterConfigDlg dialog(MIDI_FILTER{});
    // The dialog is never run here, so the test itself makes the two calls that move data between
    // the record and the boxes: LoadChecks before touching a box, StoreChecks after.
    dialog.LoadChecks();
    EXPECT_EQ((dialog.*c.box)->text(), QString::fromUtf8(c.caption));
    (dialog.*c.box)->setChecked(true);
    dialog.StoreChecks();
    // The record began inactive. Storing with at least one box checked also makes it active, which
    // is why true is expected although no code here sets it.
    EXPECT_EQ(dialog.filter, Record(true, c.stored)) << c.caption;
    // Shown again from what it stored.
    TZNGUI_MIDIFilterConfigDlg again(dialog.filter);
    again.LoadChecks();
    EXPECT_TRUE((again.*c.box)->isChecked()) << c.caption;
    (again.*c.box)->setChecked(false);
    again.StoreChecks();
    // With its last box cleared the record goes back to the default one, so StoreChecks derives
    // the active state from the boxes in both directions.
    EXPECT_EQ(again.filter, MIDI_FILTER{}) << c.caption;
  }
}

TEST_F(MidiFilterDialogs, NotesBoxShowsTheNoteOffFlagAndStoresBoth) {
  // A hand-edited record: note off dropped, note on kept, and inactive.
  TZNGUI_MIDIFilterConfigDlg dialog(Record(false, {1, 0, 0, 0, 0, 0, 0, 0}));
  // No name was passed to the constructor, so the title ends right after the dash and its space.
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("MIDI Filter - "));
  EXPECT_EQ(dialog.group_FILTERED->title(), QStringLiteral("Filtered MIDI Messages "));
  dialog.LoadChecks();
  EXPECT_TRUE(dialog.cb_NOTES->isChecked());
  dialog.StoreChecks();
  // One box stands for two flags, so storing writes both from it. Opening and storing {1, 0, ...}
  // without touching a box thus changes the record: note on is dropped too, and the inactive
  // record becomes active.
  EXPECT_EQ(dialog.filter, Record(true, {1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MidiFilterDialogs, TagsReachEveryRecordOnceWithItsName) {
  // Block order: global, default per module, 8 devices, then 8 x 16 channels device-major.
  struct Case {
    uint32_t tag;
    size_t record;
    const char* name;
  };
  // Channel tags 0 to 127 map to record 10 + tag: tag 17 gives record 27, and its name comes from
  // 17 / 16 + 1 = 2 and 17 % 16 + 1 = 2. Device tags 128 to 135 map to record tag - 126, so 135
  // gives 9. The last two tags are the global and the module default records, 0 and 1.
  const Case cases[] = {
      {0, 10, "Channel #1.1"}, {17, 27, "Channel #2.2"}, {127, 137, "Channel #8.16"}, {128, 2, "Device #1"},
      {135, 9, "Device #8"},   {136, 0, "All Devices"},  {137, 1, "Modules Default"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TZNGUI_MIDIFiltersConfigDlg::RecordOfTag(c.tag), c.record) << c.tag;
    EXPECT_EQ(TZNGUI_MIDIFiltersConfigDlg::NameOfTag(c.tag), QString::fromUtf8(c.name)) << c.tag;
  }
  std::set<size_t> reached;
  for (uint32_t tag = 0; tag <= TZNGUI_MIDIFiltersConfigDlg::kTagModule; ++tag)
    reached.insert(TZNGUI_MIDIFiltersConfigDlg::RecordOfTag(tag));
  // The set swallows duplicates, so a full count of 1 + 1 + 8 + 128 = 138 records means that no
  // two tags share one. Together with the highest index checked next, it rules out gaps and
  // indices beyond the array.
  EXPECT_EQ(reached.size(), kMIDIFilterCount);
  EXPECT_EQ(*reached.rbegin(), kMIDIFilterCount - 1);

  TZNGUI_MIDIFiltersConfigDlg dialog;
  ASSERT_EQ(dialog.combo_SELECT_CHANNEL->count(), 128);
  EXPECT_EQ(dialog.combo_SELECT_CHANNEL->itemText(17), QStringLiteral("Channel #2.2"));
  EXPECT_EQ(dialog.combo_SELECT_CHANNEL->itemText(127), QStringLiteral("Channel #8.16"));
  EXPECT_EQ(dialog.cb_ENABLE_DEVICE[2]->text(), QStringLiteral("Enabled      -      MIDI input device #3"));
  EXPECT_EQ(dialog.btn_CONFIG_DEVICE[0]->property("tag").toUInt(), 128u);
  EXPECT_EQ(dialog.btn_CONFIG_GLOBAL->property("tag").toUInt(), 136u);
  EXPECT_EQ(dialog.btn_CONFIG_MODULE->property("tag").toUInt(), 137u);
  // One button serves all 128 channels, so unlike the other Configure buttons its tag is not
  // fixed: it has to follow the list's selection.
  Choose(dialog.combo_SELECT_CHANNEL, 17);
  EXPECT_EQ(dialog.btn_CONFIG_CHANNEL->property("tag").toUInt(), 17u);
}

TEST_F(MidiFilterDialogs, ConfiguringAChannelLeavesItsBoxUntilTheChannelIsShownAgain) {
  std::array<MIDI_FILTER, kMIDIFilterCount> records{};
  // RunMIDIFiltersDialog returns only when the matrix closes, so its result is carried out through
  // a captured variable while the steps in the list act on the open dialog.
  const bool accepted = [&] {
    bool result = false;
    RunWhileModal(
        [&] { result = RunMIDIFiltersDialog(records); }, {[&] {
          auto& matrix = *dynamic_cast<TZNGUI_MIDIFiltersConfigDlg*>(ActiveModal());
          SaveToGallery(matrix, "midi_filters_matrix");
          Choose(matrix.combo_SELECT_CHANNEL, 17);
          RunWhileModal([&] { matrix.btn_CONFIG_CHANNEL->click(); }, {[&] {
                          // The matrix hides while the single dialog is up and has to come back
                          // once that closes, which is checked below.
                          EXPECT_FALSE(matrix.isVisible());
                          EXPECT_EQ(Single().windowTitle(), QStringLiteral("MIDI Filter - Channel #2.2"));
                          Single().cb_CC->setChecked(true);
                          SaveToGallery(Single(), "midi_filter_single");
                          Single().btn_OK->click();
                        }});
          EXPECT_TRUE(matrix.isVisible());
          // The record is already active at this point, but the box still shows the state read
          // when the channel was selected. Code that needs the truth must read the record, not
          // this box.
          EXPECT_FALSE(matrix.cb_ENABLE_CHANNEL->isChecked());
          EXPECT_EQ(matrix.filters[27], Record(true, {0, 0, 0, 1, 0, 0, 0, 0}));
          // Choosing another channel and then 17 again makes the matrix read record 27 anew. The
          // detour by channel 0 must not write to that channel's record, number 10, which the loop
          // at the end of the test verifies.
          Choose(matrix.combo_SELECT_CHANNEL, 0);
          Choose(matrix.combo_SELECT_CHANNEL, 17);
          EXPECT_TRUE(matrix.cb_ENABLE_CHANNEL->isChecked());
          // Device 3 configured, then switched off: its classes stay, its record goes inactive.
          RunWhileModal([&] { matrix.btn_CONFIG_DEVICE[2]->click(); }, {[&] {
                          EXPECT_EQ(Single().windowTitle(), QStringLiteral("MIDI Filter - Device #3"));
                          Single().cb_SYSTEM->setChecked(true);
                          // Return has to accept the single dialog just as its OK button does; the
                          // system flag expected in the device's record depends on it.
                          TypeKey(Qt::Key_Return);
                        }});
          matrix.cb_ENABLE_DEVICE[2]->setChecked(false);
          matrix.btn_OK->click();
        }});
    return result;
  }();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(records[27], Record(true, {0, 0, 0, 1, 0, 0, 0, 0}));
  // The device index counts from 0, so 2 is the device shown as #3. Switching off by the matrix's
  // box clears only the active state, whereas clearing the boxes of the single dialog would lose
  // the classes as well.
  EXPECT_EQ(records[MIDIDeviceFilterIndex(2)], Record(false, {0, 0, 0, 0, 0, 0, 0, 1}));
  for (size_t i = 0; i < kMIDIFilterCount; ++i) {
    if (i == 27 || i == MIDIDeviceFilterIndex(2)) continue;
    EXPECT_EQ(records[i], MIDI_FILTER{}) << i;
  }
}

TEST_F(MidiFilterDialogs, CancelDropsEveryEditIncludingAcceptedRecords) {
  std::array<MIDI_FILTER, kMIDIFilterCount> records{};
  records[kMIDIFilterGlobal] = Record(true, {0, 0, 0, 0, 0, 0, 0, 1});
  const auto before = records;
  // Starts as true so that the check below passes only if the dialog really returned false.
  bool accepted = true;
  RunWhileModal([&] { accepted = RunMIDIFiltersDialog(records); }, {[&] {
                  auto& matrix = *dynamic_cast<TZNGUI_MIDIFiltersConfigDlg*>(ActiveModal());
                  EXPECT_TRUE(matrix.cb_ENABLE_GLOBAL->isChecked());
                  RunWhileModal([&] { matrix.btn_CONFIG_MODULE->click(); }, {[&] {
                                  EXPECT_EQ(Single().windowTitle(),
                                            QStringLiteral("MIDI Filter - Modules Default"));
                                  Single().cb_NOTES->setChecked(true);
                                  Single().btn_OK->click();
                                }});
                  // Escape in the single dialog changes nothing.
                  RunWhileModal([&] { matrix.btn_CONFIG_GLOBAL->click(); }, {[&] {
                                  Single().cb_SYSTEM->setChecked(false);
                                  TypeKey(Qt::Key_Escape);
                                }});
                  EXPECT_EQ(matrix.filters[kMIDIFilterGlobal], before[kMIDIFilterGlobal]);
                  // OK in the nested dialog writes into the matrix's own copy of the records. The
                  // caller's array is still untouched, so leaving the matrix can drop this edit as
                  // well.
                  EXPECT_EQ(matrix.filters[kMIDIFilterDefaultModule], Record(true, {1, 1, 0, 0, 0, 0, 0, 0}));
                  // A direct edit in the matrix joins the nested one, so the final comparison
                  // covers both ways of changing a record.
                  matrix.cb_ENABLE_GLOBAL->setChecked(false);
                  TypeKey(Qt::Key_Escape);
                }});
  EXPECT_FALSE(accepted);
  EXPECT_EQ(records, before);
}

TEST_F(MidiFilterDialogs, SettingsButtonEditsTheWorkingCopyAndMarksTheSheet) {
  CoreCallback core;
  MIDI_FILTER stored = Record(true, {0, 0, 0, 0, 1, 0, 0, 0});
  // Stored before the settings dialog is built, because the sheet works on a copy of the
  // configuration; the matrix shows this record as the first device's checked box.
  Config().SetMIDIFilter(MIDIDeviceFilterIndex(0), stored);
  TZNGUI_ConfigMenu dialog(core);
  auto& sheet = dialog.SheetAs<settings::MIDIDevicesSheet>(settings::SHEET_MIDI_DEVICES);
  ASSERT_TRUE(sheet.btn_MIDI_FILTERS->isEnabled());
  EXPECT_FALSE(dialog.flags.modified_MIDI_DEVICES);
  RunWhileModal([&] { sheet.btn_MIDI_FILTERS->click(); }, {[&] {
                  auto& matrix = *dynamic_cast<TZNGUI_MIDIFiltersConfigDlg*>(ActiveModal());
                  EXPECT_EQ(matrix.windowTitle(), QStringLiteral("MIDI Filters Configuration"));
                  EXPECT_TRUE(matrix.cb_ENABLE_DEVICE[0]->isChecked());
                  matrix.cb_ENABLE_MODULE->setChecked(true);
                  matrix.btn_OK->click();
                }});
  EXPECT_TRUE(dialog.flags.modified_MIDI_DEVICES);
  EXPECT_TRUE(dialog.btn_APPLY->isEnabled());
  // Edits pass through three places: the matrix's records, the sheet's pending ones on OK, and the
  // configuration on apply. Here they have reached the second.
  EXPECT_TRUE(sheet.PendingMIDIFilters[kMIDIFilterDefaultModule].active);
  // The configuration changes only when the settings are applied.
  EXPECT_FALSE(Config().MIDIFilter(kMIDIFilterDefaultModule).active);
  dialog.ApplyMIDISettings();
  EXPECT_TRUE(Config().MIDIFilter(kMIDIFilterDefaultModule).active);
  // Applying must leave the record that was not edited as it was, its program change flag
  // included.
  EXPECT_EQ(Config().MIDIFilter(MIDIDeviceFilterIndex(0)), stored);

  // Cancelled: nothing marked.
  TZNGUI_ConfigMenu again(core);
  auto& again_sheet = again.SheetAs<settings::MIDIDevicesSheet>(settings::SHEET_MIDI_DEVICES);
  RunWhileModal([&] { again_sheet.btn_MIDI_FILTERS->click(); },
                {[&] { dynamic_cast<TZNGUI_MIDIFiltersConfigDlg*>(ActiveModal())->btn_CANCEL->click(); }});
  EXPECT_FALSE(again.flags.modified_MIDI_DEVICES);
}

TEST_F(MidiFilterDialogs, MessageFilterEffectOpensTheSingleDialogWithTheModulesName) {
  CoreCallback core;
  // Configure reaches the dialog through an editor installed outside the effect. It is set up with
  // this test's local core, so it is removed at the end, before that core goes out of scope.
  InstallMidiEffectEditor(core, nullptr);
  TMod_MIDIFX_MSGFILTER effect;
  EXPECT_FALSE(effect.IsEnabled());
  RunWhileModal([&] { effect.Configure(); }, {[&] {
                  EXPECT_TRUE(Single().windowTitle().startsWith(QStringLiteral("MIDI Filter - ")));
                  Single().cb_PITCH_WHEEL->setChecked(true);
                  Single().btn_OK->click();
                }});
  // The effect was disabled until now. Storing a checked box activates its record, and that
  // enables the effect.
  EXPECT_TRUE(effect.IsEnabled());
  EXPECT_EQ(effect.Filter(), Record(true, {0, 0, 0, 0, 0, 0, 1, 0}));
  RunWhileModal([&] { effect.Configure(); }, {[&] {
                  Single().cb_PITCH_WHEEL->setChecked(false);
                  Single().btn_CANCEL->click();
                }});
  // Had the cleared box been stored, the record would have no class left and would be inactive.
  // The effect still being enabled shows that Cancel discarded the change.
  EXPECT_TRUE(effect.IsEnabled());
  SetMidiEffectEditor(nullptr);
}

}  // namespace
}  // namespace kd::test
