// The live synopsis: the details of each kind of node, the mapping marks that follow the mappings, the MIDI
// routing sources, the one-module form, and the results of its buttons and keys.
#include <gmock/gmock.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <memory>

#include "framework/module.h"
#include "framework/module_list.h"
#include "gui/dialogs/synopsis/live_synopsis.h"
#include "gui/forms/form_style.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

using namespace kd::picker;

// A module with a control port, presets, a by-pass port and a note port.
class Mapped : public TModule {
 public:
  Mapped(const kd::CoreCallback& host, std::string name) : TModule(host) {
    identity.name = std::move(name);
    identity.description = "A room of stone.";
    CreatePresetsPort(3, 3, "ZN_TEST");
    AllocControlPorts(2);
    // Gain takes the first of the two control port slots.
    controlPorts[0] =
        TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Gain", "Output level", 0, 0, 1, 0, true);
    CreateCutPort(CPT_BYPASS, 1);
    AllocNotePorts(1);
    notePorts[0] = TMod_NPORT::Construct(host, "Notes");
  }
};

// Two identical modules in one list, with lookups that answer from plain maps. The lookups read
// the maps at each call, so a test can edit a map while the synopsis exists and see the change at
// the next refresh. They capture this, so the Patch must outlive the synopsis that uses them.
struct Patch {
  Patch() {
    kd::forms::ApplyProgramStyle(application);
    reverb = std::make_unique<Mapped>(host.callback, "Reverb");
    echo = std::make_unique<Mapped>(host.callback, "Echo");
    list.AddModule(reverb.get(), MODLIST_INTERNAL, "REVERB", 0);
    list.AddModule(echo.get(), MODLIST_INTERNAL, "ECHO", 0);
    tempo = TMod_CPORT::ConstructReal(host.callback, CPT_REAL, TIMING_SAMPLE, "Tempo", "", 0, 0, 1, 0, true);
    // Only index 0 has a global port; null tells the caller there are no more.
    lookups.globalPort = [this](uint32_t index) { return index == 0 ? tempo.get() : nullptr; };
    lookups.moduleKey = [this](const TModule& module, uint32_t type) -> std::optional<std::string> {
      // Module keys are answered for type 1 only, port keys further down for type 2 only. The
      // count() check comes first because at() throws for a missing entry.
      if (type != 1 || !module_keys.count(&module)) return std::nullopt;
      return module_keys.at(&module);
    };
    lookups.portKey = [this](const TMod_CPORT& port, uint32_t type) -> std::optional<std::string> {
      if (type != 2 || !port_keys.count(&port)) return std::nullopt;
      return port_keys.at(&port);
    };
    lookups.moduleMIDIMappings = [this](const TModule& module) {
      // A module without an entry has 0 mappings, which the synopsis words as "not the target of
      // any mapping".
      return module_mappings.count(&module) ? module_mappings.at(&module) : 0u;
    };
    lookups.portMIDI = [this](const TMod_CPORT& port) -> std::optional<SYNOPSIS_LOOKUPS::MIDI> {
      if (!port_midi.count(&port)) return std::nullopt;
      return port_midi.at(&port);
    };
    lookups.routing = [this](const TMod_CPORT& port) {
      // A port without an entry must answer kRoutingNone and not 0, because 0 is a real routing:
      // the first channel of the first input.
      return routing.count(&port) ? routing.at(&port) : kRoutingNone;
    };
    lookups.moduleOfPort = [this](const TMod_CPORT& port) { return list.FindModuleByPort(&port); };
  }
  // The body runs before the members are destroyed, so both modules are released while still
  // whole. Members then go in reverse order of declaration: the lookups and the list before the
  // modules, and the modules before the host whose callback they were built with.
  ~Patch() {
    reverb->Release();
    echo->Release();
  }

  // Declared first, so the application exists before the constructor's body sets the style and
  // before a test builds a widget; Qt needs it for both.
  QApplication& application = kd::test::TestApplication();
  kd::test::HostRig host;
  std::unique_ptr<Mapped> reverb, echo;
  std::unique_ptr<TMod_CPORT> tempo;
  TZN_ModuleList list;
  std::map<const TModule*, std::string> module_keys;
  std::map<const TMod_CPORT*, std::string> port_keys;
  std::map<const TModule*, uint32_t> module_mappings;
  std::map<const TMod_CPORT*, SYNOPSIS_LOOKUPS::MIDI> port_midi;
  std::map<const TMod_CPORT*, uint32_t> routing;
  SYNOPSIS_LOOKUPS lookups;
};

// Searches by the text in the first column. Without a child name it gives the module's own node;
// with one, it looks through the children of each module of that name. It returns null when
// nothing matches, which Select turns into a test failure.
QTreeWidgetItem* Node(const QTreeWidget& tree, const QString& module, const QString& child = {}) {
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = tree.topLevelItem(i);
    if (top->text(0) != module) continue;
    if (child.isEmpty()) return top;
    for (int c = 0; c < top->childCount(); ++c) {
      if (top->child(c)->text(0) == child) return top->child(c);
    }
  }
  return nullptr;
}

// Making a node current is enough to refresh the details: the tests read the labels right after
// this, with no call to ShowItemDetails.
void Select(TZNGUI_LiveSynopsis& synopsis, QTreeWidgetItem* node) {
  ASSERT_NE(node, nullptr);
  synopsis.Picker().Tree().setCurrentItem(node);
}

struct Shown {
  bool keyboard, midi, routing, param_info;
};
// isVisibleTo asks whether a widget would be visible if group_DISPLAY were. Most of these tests
// never show the dialog, so isVisible would be false for every group and prove nothing.
void ExpectGroups(const TZNGUI_LiveSynopsis& synopsis, Shown shown) {
  EXPECT_EQ(synopsis.group_KBD_MAPPING->isVisibleTo(synopsis.group_DISPLAY), shown.keyboard);
  EXPECT_EQ(synopsis.group_MIDI_MAPPING->isVisibleTo(synopsis.group_DISPLAY), shown.midi);
  EXPECT_EQ(synopsis.group_MIDI_ROUTING->isVisibleTo(synopsis.group_DISPLAY), shown.routing);
  EXPECT_EQ(synopsis.btn_MAIN_ACTION->isVisibleTo(synopsis.group_DISPLAY), shown.param_info);
}

TEST(LiveSynopsis, TheApplicationRootAndAModuleShowTheirOwnDetails) {
  Patch patch;
  patch.module_keys[patch.reverb.get()] = "F5";
  patch.module_mappings[patch.reverb.get()] = 2;
  TZNGUI_LiveSynopsis synopsis(patch.list, nullptr, patch.lookups);
  EXPECT_EQ(synopsis.windowTitle(), "Korvanda - Live Synopsis");
  QTreeWidget& tree = synopsis.Picker().Tree();
  // With no single module given, the tree starts with a node for the application itself, ahead of
  // the modules.
  ASSERT_EQ(tree.topLevelItem(0)->text(0), "Korvanda");

  // Nothing is selected yet, so this covers the refresh without a current item: a prompt in place
  // of a name, and every group hidden.
  synopsis.ShowItemDetails();
  EXPECT_EQ(synopsis.lbl_ITEM_NAME->text(), "Please select an item.");
  ExpectGroups(synopsis, {false, false, false, false});

  Select(synopsis, tree.topLevelItem(0));
  EXPECT_EQ(synopsis.lbl_ITEM_NAME->text(), "Korvanda");
  EXPECT_THAT(synopsis.memo_ITEM_DESC->toPlainText().toStdString(),
              testing::StartsWith("While not a module in itself"));
  ExpectGroups(synopsis, {false, false, false, false});
  EXPECT_EQ(synopsis.CurrentModule(), nullptr);

  Select(synopsis, Node(tree, "Reverb"));
  EXPECT_EQ(synopsis.CurrentModule(), patch.reverb.get());
  EXPECT_EQ(synopsis.CurrentPort(), nullptr);
  EXPECT_EQ(synopsis.lbl_ITEM_NAME->text(), "Reverb");
  EXPECT_EQ(synopsis.memo_ITEM_DESC->toPlainText(), "A room of stone.");
  ExpectGroups(synopsis, {true, true, false, false});
  // A module can be the target of several mappings, so its MIDI group only states their number;
  // the button in it is shown for ports.
  EXPECT_FALSE(synopsis.btn_MIDI_MAPPING->isVisibleTo(synopsis.group_MIDI_MAPPING));
  EXPECT_EQ(synopsis.lbl_KBD_MAPPING->text(), "This module is mapped to the \"F5\" key.");
  EXPECT_EQ(synopsis.lbl_MIDI_MAPPING->text(), "This module is the target of 2 mapping(s)");

  Select(synopsis, Node(tree, "Echo"));
  EXPECT_EQ(synopsis.lbl_KBD_MAPPING->text(), "This module is currently not mapped to any key.");
  EXPECT_EQ(synopsis.lbl_MIDI_MAPPING->text(), "This module is currently not the target of any mapping.");
}

TEST(LiveSynopsis, PortPicturesFollowTheirMappings) {
  Patch patch;
  TMod_CPORT* gain = patch.reverb->controlPorts[0].get();
  patch.port_keys[gain] = "Q";
  // A channel is packed as input * 16 + channel, both counted from 0. Here 1 * 16 + 9 = 25, which
  // the label shows counted from 1 as "#2.10".
  patch.port_midi[gain] = {"CC#7", 1 * 16 + 9};
  TZNGUI_LiveSynopsis synopsis(patch.list, nullptr, patch.lookups);
  QTreeWidget& tree = synopsis.Picker().Tree();
  QTreeWidgetItem* node = Node(tree, "Reverb", "Gain");
  // A picture is the base of the port's kind plus marks: 1 for a key, 2 for MIDI. Gain has both,
  // hence + 3, and the mark is there from construction, before the node is selected.
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*node), PICTURE_CONTROL + 3);

  Select(synopsis, node);
  EXPECT_EQ(synopsis.CurrentPort(), gain);
  // A control port leaves CurrentModule null. A note port, tested further down, gives both its
  // port and its module.
  EXPECT_EQ(synopsis.CurrentModule(), nullptr);
  ExpectGroups(synopsis, {true, true, false, true});
  EXPECT_TRUE(synopsis.btn_MIDI_MAPPING->isVisibleTo(synopsis.group_MIDI_MAPPING));
  EXPECT_EQ(synopsis.lbl_ITEM_NAME->text(), "Gain");
  EXPECT_EQ(synopsis.memo_ITEM_DESC->toPlainText(), "Output level");
  EXPECT_EQ(synopsis.lbl_KBD_MAPPING->text(), "This port is mapped to the \"Q\" key.");
  EXPECT_EQ(synopsis.lbl_MIDI_MAPPING->text(), "This port is mapped to CC#7 on channel #2.10");

  // The MIDI mapping goes; the next showing puts the picture back to the key mark alone.
  patch.port_midi.clear();
  synopsis.ShowItemDetails();
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*node), PICTURE_CONTROL + 1);
  EXPECT_EQ(synopsis.lbl_MIDI_MAPPING->text(), "This port is currently not the target of any mapping.");
  patch.port_keys.clear();
  synopsis.ShowItemDetails();
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*node), PICTURE_CONTROL);
  EXPECT_EQ(synopsis.lbl_KBD_MAPPING->text(), "This port is currently not mapped to any key.");

  // A by-pass port and the presets keep their own base pictures.
  patch.port_midi[patch.reverb->cutPort] = {"note#60", 0};
  QTreeWidgetItem* bypass = Node(tree, "Reverb", QString::fromStdString(patch.reverb->cutPort->name));
  Select(synopsis, bypass);
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*bypass), PICTURE_CUT + 2);
  // This entry is added after the synopsis was built; selecting the node is what brings its
  // picture up to date.
  patch.port_keys[patch.reverb->presets.get()] = "W";
  QTreeWidgetItem* presets = Node(tree, "Reverb", QString::fromStdString(patch.reverb->presets->name));
  Select(synopsis, presets);
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*presets), PICTURE_PRESETS + 1);
  EXPECT_EQ(synopsis.CurrentPort(), patch.reverb->presets.get());
}

TEST(LiveSynopsis, ANotePortShowsItsRoutingAndItsSources) {
  Patch patch;
  TMod_NPORT* notes = patch.reverb->notePorts[0].get();
  patch.routing[notes] = 0x80 + 2;  // omni, third input
  TZNGUI_LiveSynopsis synopsis(patch.list, nullptr, patch.lookups);
  QTreeWidgetItem* node = Node(synopsis.Picker().Tree(), "Reverb", "Notes");
  Select(synopsis, node);
  EXPECT_EQ(synopsis.CurrentPort(), notes);
  // Routing needs the module as well as the port, so a note port's node answers for both.
  EXPECT_EQ(synopsis.CurrentModule(), patch.reverb.get());
  ExpectGroups(synopsis, {true, false, true, false});
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_MODE->currentText(), "Omni");
  // "Omni" has one source per input, each standing for all 16 channels of that input, so source 2
  // reads "#3.1 to #3.16".
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->count(), 8);
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->currentText(), "Channel #3.1 to #3.16");
  EXPECT_EQ(synopsis.lbl_MIDI_ROUTING->text(), "This module receives MIDI from the following device.");
  // A routing counts as the MIDI mark, so a routed note port without a key gets + 2.
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*node), PICTURE_NOTES + 2);
  // "Route" stays disabled while the lists still show the routing in force, since there is nothing
  // to apply.
  EXPECT_FALSE(synopsis.btn_MIDI_ROUTING->isEnabled());

  // Changing only the source enables "Route".
  synopsis.combo_MIDI_RECEIVE_SOURCE->setCurrentIndex(4);
  synopsis.combo_MIDI_RECEIVE_SOURCEChange();
  EXPECT_TRUE(synopsis.btn_MIDI_ROUTING->isEnabled());
  // The code is built from the two list indexes: mode 2 sets 0x80 and the source is added, so
  // source 4 gives 0x84.
  EXPECT_EQ(SynopsisRoutingCode(2, 4), 0x84u);

  // "Single": 128 sources, one per input and channel, indexed by the routing code.
  synopsis.combo_MIDI_RECEIVE_MODE->setCurrentIndex(1);
  synopsis.combo_MIDI_RECEIVE_MODEChange();
  // 8 inputs of 16 channels make 128 sources. The list index is the routing code itself: 25 is 1 *
  // 16 + 9, "#2.10", and the last, 127, is 7 * 16 + 15, "#8.16".
  ASSERT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->count(), 128);
  // The source chosen under "Omni" is dropped with the old list; each mode starts at its first
  // source.
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->currentIndex(), 0);
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->itemText(0), "Channel #1.1");
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->itemText(1 * 16 + 9), "Channel #2.10");
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->itemText(127), "Channel #8.16");
  EXPECT_EQ(SynopsisRoutingCode(1, 1 * 16 + 9), 25u);

  // "(None)": one "(none)" source, and the code for no routing.
  synopsis.combo_MIDI_RECEIVE_MODE->setCurrentIndex(0);
  synopsis.combo_MIDI_RECEIVE_MODEChange();
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->count(), 1);
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->itemText(0), "(none)");
  EXPECT_EQ(SynopsisRoutingCode(0, 0), kRoutingNone);

  // Routed to one channel, shown as "Single" at that channel; not routed, as "(None)".
  patch.routing[notes] = 2 * 16 + 4;
  // The mode is read back from the code: 2 * 16 + 4 = 36 has no 0x80, so it is a single channel,
  // third input and fifth channel.
  synopsis.ShowItemDetails();
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_MODE->currentText(), "Single");
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_SOURCE->currentText(), "Channel #3.5");
  EXPECT_EQ(synopsis.lbl_MIDI_ROUTING->text(), "This module receives MIDI from the following channel.");
  EXPECT_FALSE(synopsis.btn_MIDI_ROUTING->isEnabled());
  // With the map empty, the lookup answers kRoutingNone. The MIDI mark goes, and the key added
  // below leaves the picture at + 1.
  patch.routing.clear();
  patch.port_keys[notes] = "Z";
  synopsis.ShowItemDetails();
  EXPECT_EQ(synopsis.combo_MIDI_RECEIVE_MODE->currentText(), "(None)");
  EXPECT_EQ(synopsis.lbl_MIDI_ROUTING->text(), "This module is currently not routed to any MIDI source.");
  EXPECT_EQ(synopsis.lbl_KBD_MAPPING->text(), "This port is mapped to the \"Z\" key.");
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*node), PICTURE_NOTES + 1);
}

TEST(LiveSynopsis, TheOneModuleFormListsOnlyThatModule) {
  Patch patch;
  TZN_ModuleList one;
  one.AddModule(patch.echo.get(), MODLIST_INTERNAL, "tmp", ZN_NONE);
  // Giving a module as the second argument selects the one-module form: the title names the
  // module, the node of the application is left out, and the module's node starts expanded.
  TZNGUI_LiveSynopsis synopsis(one, patch.echo.get(), patch.lookups);
  EXPECT_EQ(synopsis.windowTitle(), "Korvanda - Echo mappings");
  QTreeWidget& tree = synopsis.Picker().Tree();
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), "Echo");
  EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
}

TEST(LiveSynopsis, ButtonsAndKeysEndWithTheirResults) {
  Patch patch;
  TZNGUI_LiveSynopsis synopsis(patch.list, nullptr, patch.lookups);
  // Each run shows the same dialog again, first selects the note port, then does the act that
  // should end it, and returns the dialog's result.
  const auto run = [&](std::function<void()> act) {
    return kd::test::RunModal(synopsis, {[&] { Select(synopsis, Node(synopsis.Picker().Tree(), "Reverb", "Notes")); },
                                         std::move(act)});
  };
  EXPECT_EQ(run([&] { synopsis.btn_DONE->click(); }), kSynopsisDone);
  EXPECT_EQ(run([] { kd::test::TypeKey(Qt::Key_Escape); }), kSynopsisDone);
  EXPECT_EQ(run([] { kd::test::TypeKey(Qt::Key_Return); }), kSynopsisDone);
  EXPECT_EQ(run([&] { synopsis.btn_KBD_MAPPING->click(); }), kSynopsisKeyQuickMap);
  // For a note port the MIDI group and the button below are hidden, but click() still works on a
  // hidden button; it is only ignored on a disabled one.
  EXPECT_EQ(run([&] { synopsis.btn_MIDI_MAPPING->click(); }), kSynopsisMIDIQuickMap);
  EXPECT_EQ(run([&] { synopsis.btn_MAIN_ACTION->click(); }), kSynopsisParamInfo);
  EXPECT_EQ(run([&] {
              // The port is not routed, so "Route" starts disabled and a click would do nothing,
              // leaving the dialog open. Choosing "Omni" first enables it.
              synopsis.combo_MIDI_RECEIVE_MODE->setCurrentIndex(2);
              synopsis.combo_MIDI_RECEIVE_MODEChange();
              synopsis.btn_MIDI_ROUTING->click();
            }),
            kSynopsisRoute);
}

// Saves a picture of each kind of details, for looking at. Apart from finding the nodes, nothing
// is checked here.
TEST(LiveSynopsis, Gallery) {
  Patch patch;
  TMod_CPORT* gain = patch.reverb->controlPorts[0].get();
  patch.port_keys[gain] = "Q";
  patch.port_midi[gain] = {"CC#7", 9};
  // 0x81 is "Omni" on the second input, so the picture shows a routed note port.
  patch.routing[patch.echo->notePorts[0].get()] = 0x81;
  TZNGUI_LiveSynopsis synopsis(patch.list, nullptr, patch.lookups);
  synopsis.Picker().Tree().expandAll();
  synopsis.show();
  Select(synopsis, Node(synopsis.Picker().Tree(), "Reverb", "Gain"));
  kd::test::SaveToGallery(synopsis, "synopsis_port");
  Select(synopsis, Node(synopsis.Picker().Tree(), "Echo", "Notes"));
  kd::test::SaveToGallery(synopsis, "synopsis_note_port");
  Select(synopsis, Node(synopsis.Picker().Tree(), "Reverb"));
  kd::test::SaveToGallery(synopsis, "synopsis_module");
}

}  // namespace
