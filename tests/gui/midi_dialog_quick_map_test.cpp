// The quick MIDI mapping dialog on a real MIDI engine: its lists and texts, the controls each controller
// type enables, writing, changing and deleting the port's mapping, and learning a controller.
#include <gmock/gmock.h>

#include <QTest>

#include "framework/module.h"
#include "gui/dialogs/midi/quick_midi_map_dialog.h"
#include "gui/forms/form_style.h"
#include "midi/engine/midi_brain.h"
#include "midi/musical_scale.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/midi/midi_engine_rig.h"

namespace kd::test {
namespace {

// Runs the mapping dialog against a real MIDI engine and checks both what it shows and the mapping
// it leaves behind. The fixture answers the two host queries the dialog depends on, which module
// owns the port and which scale names the notes, so a test changes those answers before it opens a
// dialog. Each dialog reads the port's current mapping when built and writes on OK, which is why
// tests close one and open another to see a change persist. Learning takes the other way in: a fed
// message fills in the controller and finishes the dialog by itself.
class MapModule : public TModule {
 public:
  explicit MapModule(const CoreCallback& host) : TModule(host) { identity.name = "Lead Synth"; }
};

class QuickMidiMap : public testing::Test {
 protected:
  // The style and both host answers must be in place before a test builds a dialog. The handlers
  // read the fixture's members on each call, so clearing owned or editing the scale later still
  // takes effect.
  void SetUp() override {
    forms::ApplyProgramStyle(TestApplication());
    port = rig.RealPort(0.0f, 1.0f);
    port->name = "Cutoff";
    rig.core.Serve(CCB_FIND_MODULE_BY_PORT, [this](const TMod_CPORT& p) -> TModule* {
      // With owned cleared the port belongs to no module, and the dialog then shows the program's
      // own name as the target.
      return &p == port.get() && owned ? &module : nullptr;
    });
    rig.core.Serve(CCB_GET_DOCUMENT_SCALE, [this]() -> MUSICAL_SCALE* { return scale.get(); });
  }
  // Looks the mapping up anew each time and gives null when the port has none, so no test holds a
  // pointer to a mapping that has since been deleted.
  MIDI_MAPPING* Mapping() { return rig.engine->FindMappingForPort(*port); }
  static QString Item(const QComboBox& box, int index) { return box.itemText(index); }

  // The rig comes first because the module below is built from its core callback; members are
  // destroyed in reverse, so the rig also outlives the port and the module.
  MidiEngineRig rig;
  std::unique_ptr<TMod_CPORT> port;
  MapModule module{rig.core};
  bool owned = true;
  std::unique_ptr<MUSICAL_SCALE> scale = CreateDefaultScale(440.0);
};

TEST_F(QuickMidiMap, ListsAndTextsForAPortWithoutAMapping) {
  owned = false;
  TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Korvanda - Quick MIDI Control Mapping"));
  EXPECT_EQ(dialog.lbl_TARGET_MODULE->text(), QStringLiteral("Target module : Korvanda"));
  EXPECT_EQ(dialog.lbl_CONTROL_PORT->text(), QStringLiteral("Control port : Cutoff"));
  EXPECT_EQ(dialog.combo_MAPPING_TYPE->count(), 9);
  EXPECT_EQ(Item(*dialog.combo_MAPPING_TYPE, 8), QStringLiteral("Jog wheel"));
  EXPECT_EQ(dialog.combo_CTRL_TYPE->count(), 9);
  EXPECT_EQ(dialog.combo_CTRL_TYPE->currentText(), QStringLiteral("7 bit control change (default)"));
  // Eight devices of 16 channels share one list. Index 18 is 1 * 16 + 2, so device 2, channel 3
  // once both count from 1.
  ASSERT_EQ(dialog.combo_MIDI_CHANNEL->count(), 128);
  EXPECT_EQ(Item(*dialog.combo_MIDI_CHANNEL, 0), QStringLiteral("Channel #1.1"));
  EXPECT_EQ(Item(*dialog.combo_MIDI_CHANNEL, 18), QStringLiteral("Channel #2.3"));
  EXPECT_EQ(Item(*dialog.combo_MIDI_CHANNEL, 127), QStringLiteral("Channel #8.16"));
  // Input is closed here: learning is off and cannot be chosen.
  EXPECT_FALSE(dialog.cb_AUTO_LEARN->isEnabled());
  EXPECT_FALSE(rig.engine->Learning());

  ASSERT_EQ(dialog.combo_CTRL_NUMBER->count(), 128);
  // A sample of the list: a controller without a name of its own, such as 3, shows its number
  // instead. The comparison is exact, so the space that ends entry 84 counts.
  const std::pair<int, const char*> names[] = {
      {0, "#000 - Bank select"},
      {3, "#003 - CC #3"},
      {7, "#007 - Volume"},
      {18, "#018 - General purpose 3"},
      {64, "#064 - Hold 1 / sustain"},
      {77, "#077 - Sound control 8"},
      {82, "#082 - General purpose 7"},
      {84, "#084 - Portamento control "},
      {99, "#099 - NRPN coarse adjust"},
      {127, "#127 - Poly mode on"},
  };
  for (const auto& [n, text] : names) EXPECT_EQ(Item(*dialog.combo_CTRL_NUMBER, n), QString::fromUtf8(text));
  dialog.show();
  SaveToGallery(dialog, "quick_midi_map_dialog");
}

TEST_F(QuickMidiMap, EachControllerTypeShowsItsNumberControls) {
  TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
  // A child widget reports itself visible only while its window is shown, so the visibility checks
  // below need this.
  dialog.show();
  EXPECT_EQ(dialog.lbl_TARGET_MODULE->text(), QStringLiteral("Target module : Lead Synth"));
  struct Case {
    int type;
    int items;  // -1: the list is left as it was
    const char* label;
    bool channel, number, list_shown;
  };
  // The order matters. Type 6 must keep the 128 notes type 3 has just filled in, and type 0
  // follows type 8 to show that the list comes back in place of the number field.
  const Case cases[] = {
      {2, 32, "Controller number", true, true, true},
      {3, 128, "Note number", true, true, true},
      {6, -1, "Unused", true, false, true},
      {8, -1, "Controller number", true, true, false},
      {0, -1, "Controller number", false, false, true},
      {1, 128, "Controller number", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const int before = dialog.combo_CTRL_NUMBER->count();
    dialog.combo_CTRL_TYPE->setCurrentIndex(c.type);
    dialog.combo_CTRL_TYPEChange();
    EXPECT_EQ(dialog.combo_CTRL_NUMBER->count(), c.items < 0 ? before : c.items);
    EXPECT_EQ(dialog.lbl_CTRL_NUMBER->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(dialog.combo_MIDI_CHANNEL->isEnabled(), c.channel);
    EXPECT_EQ(dialog.combo_CTRL_NUMBER->isEnabled(), c.number);
    EXPECT_EQ(dialog.combo_CTRL_NUMBER->isVisible(), c.list_shown);
    EXPECT_EQ(dialog.ed_NUMBER->isVisible(), !c.list_shown);
  }
}

TEST_F(QuickMidiMap, NoteNamesFollowTheScaleAndTheDefaultNamesWhatItLacks) {
  {
    TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
    dialog.combo_CTRL_TYPE->setCurrentIndex(MMK_NOTE);
    dialog.combo_CTRL_TYPEChange();
    EXPECT_EQ(Item(*dialog.combo_CTRL_NUMBER, 60), QStringLiteral("C4"));
  }
  // A scale whose range starts at 12 and that lists only 40 notes.
  scale->midiRange.lower = 12;
  // The list position is the note number plus the range's lower end, so note 0 reads entry 12 and
  // note 27 reads entry 39, the last one left. Note 28 would need entry 40 and takes the default
  // name for 28 instead.
  scale->notes.resize(40);
  scale->notes[12].name = "Sa";
  TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
  dialog.combo_CTRL_TYPE->setCurrentIndex(MMK_NOTE_AFTERTOUCH);
  dialog.combo_CTRL_TYPEChange();
  ASSERT_EQ(dialog.combo_CTRL_NUMBER->count(), 128);
  EXPECT_EQ(Item(*dialog.combo_CTRL_NUMBER, 0), QStringLiteral("Sa"));
  EXPECT_EQ(Item(*dialog.combo_CTRL_NUMBER, 27), QStringLiteral("D#2"));  // entry 39
  EXPECT_EQ(Item(*dialog.combo_CTRL_NUMBER, 28), QStringLiteral("E1"));   // entry 40 is missing: note 28
}

// Each dialog lives in its own block, so it is gone before the next one reads the engine. The
// steps build on each other: create, change to NRPN, reopen unchanged, delete, cancel.
TEST_F(QuickMidiMap, OkWritesChangesAndDeletesThePortsMapping) {
  {
    TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
    dialog.combo_MAPPING_TYPE->setCurrentIndex(MCM_EXPONENTIAL);
    dialog.combo_MIDI_CHANNEL->setCurrentIndex(18);
    dialog.combo_CTRL_NUMBER->setCurrentIndex(7);
    dialog.btn_OK->click();
    EXPECT_EQ(dialog.Result(), forms::kModalOk);
  }
  ASSERT_NE(Mapping(), nullptr);
  EXPECT_EQ(std::tuple(Mapping()->code, Mapping()->mode, Mapping()->kind, Mapping()->index),
            std::tuple(18u, uint32_t{MCM_EXPONENTIAL}, uint32_t{MMK_CONTROL_CHANGE}, 7u));
  {
    TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
    EXPECT_EQ(dialog.combo_MAPPING_TYPE->currentIndex(), MCM_EXPONENTIAL);
    EXPECT_EQ(dialog.combo_MIDI_CHANNEL->currentIndex(), 18);
    EXPECT_EQ(dialog.combo_CTRL_NUMBER->currentIndex(), 7);
    dialog.combo_CTRL_TYPE->setCurrentIndex(MMK_NRPN);
    dialog.combo_CTRL_TYPEChange();
    // NRPN numbers go past the 128 entries of the list, so this type takes its number from the
    // edit field.
    dialog.ed_NUMBER->SetValue(1234);
    dialog.btn_OKClick();
  }
  ASSERT_NE(Mapping(), nullptr);
  EXPECT_EQ(std::tuple(Mapping()->kind, Mapping()->index), std::tuple(uint32_t{MMK_NRPN}, 1234u));
  {
    // Reopened unchanged, an NRPN mapping keeps its number.
    TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
    EXPECT_EQ(dialog.ed_NUMBER->Value(), 1234);
    dialog.btn_OKClick();
    EXPECT_EQ(Mapping()->index, 1234u);
  }
  {
    TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
    // Choosing no controller type and pressing OK is how a mapping is deleted.
    dialog.combo_CTRL_TYPE->setCurrentIndex(MMK_NONE);
    dialog.combo_CTRL_TYPEChange();
    dialog.btn_OKClick();
  }
  EXPECT_EQ(Mapping(), nullptr);
  {
    TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
    dialog.btn_CANCEL->click();
    EXPECT_EQ(dialog.Result(), forms::kModalCancel);
  }
  // Cancel must not bring back the mapping deleted in the step before.
  EXPECT_EQ(Mapping(), nullptr);
}

TEST_F(QuickMidiMap, LearningTakesTheControllerMovedAndCloses) {
  struct Case {
    const char* name;
    int chosen;
    uint32_t controller;
    uint32_t kind, index;
  };
  const Case cases[] = {
      {"a plain controller", MMK_CONTROL_CHANGE, 7, MMK_CONTROL_CHANGE, 7},
      {"a 14-bit low byte", MMK_CONTROL_CHANGE_14, 39, MMK_CONTROL_CHANGE_14, 7},
      {"above the 14-bit pairs", MMK_CONTROL_CHANGE_14, 70, MMK_CONTROL_CHANGE, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZNGUI_QuickMIDImapDlg dialog(*rig.engine, rig.core, port.get());
    dialog.combo_CTRL_TYPE->setCurrentIndex(c.chosen);
    dialog.combo_CTRL_TYPEChange();
    // As with input open and started.
    dialog.cb_AUTO_LEARN->setEnabled(true);
    dialog.cb_AUTO_LEARN->setChecked(true);
    ASSERT_TRUE(rig.engine->Learning());
    dialog.show();
    // Status 0xB2 is a control change on the third channel, and device index 1 is the second
    // device, so the learned code is 1 * 16 + 2 = 18. In 14-bit mode controllers 32 to 63 carry
    // the low bytes of 0 to 31, so 39 is learned as 39 - 32 = 7; 70 has no partner and becomes a
    // plain controller.
    rig.Feed(0xB2, c.controller, 100, 1);
    // The result is awaited with events running, since the dialog need not have finished when the
    // feed returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Result() == forms::kModalOk; }));
    ASSERT_NE(Mapping(), nullptr);
    EXPECT_EQ(std::tuple(Mapping()->code, Mapping()->kind, Mapping()->index),
              std::tuple(18u, c.kind, c.index));
    EXPECT_FALSE(rig.engine->Learning());
    // The next case must start from a port without a mapping, or its dialog would open on this
    // one.
    rig.engine->DeleteMapping(Mapping());
  }
}

}  // namespace
}  // namespace kd::test
