// The popups of module panels and controls in the main window: the 28 positions of the module popup with
// their states, the MIDI receive items, the program banks and tap points, and every item run to its effect
// on a live file whose audio runs; the control popup's bounds and quick mappings.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cmath>
#include "audio/monitor/preview_engine.h"
#include "audio/recorder.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "base/module_events.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "gui/dialogs/keyboard/kbd_mapper_window.h"
#include "gui/dialogs/monitor/groups_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/module_popups.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/plugin_window_rig.h"
#include "gui/widgets/widget.h"
#include "midi/engine/midi_brain.h"
#include "midi/engine/midi_mapping.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/keyboard/key_map.h"
#include "midi/lazy_request.h"
#include "midi/midi_effect_chain.h"
#include "modules/masters/master.h"
#include "modules/vst/vst_module.h"
#include "support/engines/silent_devices.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"
#include "support/gui/patchbay_rig.h"
#include "support/modules/vst_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

namespace cfg = kd::config;

constexpr uint32_t kInstrumentId = 0x4B440002;

// A menu's items as "caption" lines, "-" for a line; hidden items are left out when asked.
std::vector<std::string> Captions(const QMenu& menu, bool visible_only) {
  std::vector<std::string> lines;
  for (const QAction* action : menu.actions()) {
    if (visible_only && !action->isVisible()) continue;
    lines.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  }
  return lines;
}

// The texts of the modal window now shown.
std::string ModalTexts() {
  std::string texts;
  if (QWidget* modal = ActiveModal()) {
    for (const QPlainTextEdit* text : modal->findChildren<QPlainTextEdit*>())
      texts += text->toPlainText().toStdString() + "|";
  }
  return texts;
}

// Acts on the next plain dialog of type T once it runs modally (the groups editor is no form).
template <typename T>
void OnDialog(std::function<void(T&)> act, int tries = 200) {
  QTimer::singleShot(10, [act, tries] {
    if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget())) {
      act(*dialog);
    } else if (tries > 0) {
      OnDialog<T>(act, tries - 1);
    } else {
      ADD_FAILURE() << "no dialog came";
    }
  });
}

class ModulePopupsTest : public PluginWindowTest {
 protected:
  ModulePopupsTest() : PluginWindowTest("instrument", kInstrumentId, true) {}
  void SetUp() override {
    PluginWindowTest::SetUp();
    // The instrument plays into the master.
    if (plugin) Link(0, 0, plugin->identity.uniqueId, 0);
  }
  QAction& Item(const std::string& name) { return window.Popups().Item(name); }
  void PowerOn() {
    const POWER_RESULT result = window.PowerOn();
    ASSERT_TRUE(Running()) << result;
  }
};

TEST_F(ModulePopupsTest, ModulePopupHasItsPositionsAndStatesWithAudioOff) {
  ASSERT_TRUE(tone && plugin);
  QMenu* menu = window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  ASSERT_NE(menu, nullptr);
  EXPECT_THAT(Captions(*menu, false),
              testing::ElementsAre(plugin->identity.name, "-", "Enable power", "-", "Patterns", "Presets",
                                   "Initial state", "VST programs", "Config", "-", "Mute", "-", "Move",
                                   "Lock", "Hide", "-", "Mappings...", "Quick keyboard map...",
                                   "Lock keyboard focus", "-", "Send MIDI", "Receive MIDI", "MIDI effects",
                                   "Lock MIDI keyboard", "MIDI panic", "-", "Monitor", "Record"));
  // Not the master, no configuration: those items hide; everything that needs power is disabled.
  EXPECT_FALSE(Item("mGUI_rc_popup_ENABLE_POWER").isVisible());
  EXPECT_FALSE(Item("mGUI_rc_popup_CONFIG").isVisible());
  EXPECT_FALSE(Item("mGUI_rc_popup_PATTERNS").isVisible());
  EXPECT_TRUE(Item("mGUI_rc_popup_MAPPINGS").isEnabled());  // the synopsis opens with or without audio
  for (const char* name : {"mGUI_rc_popup_PRESETS", "mGUI_rc_popup_INITIAL_STATE",
                           "mGUI_rc_popup_VST_PROGRAMS", "mGUI_rc_popup_BYPASS", "mGUI_rc_popup_MIDI_PANIC",
                           "mGUI_rc_popup_MONITOR", "mGUI_rc_popup_RECORD"}) {
    EXPECT_TRUE(Item(name).isVisible()) << name;
    EXPECT_FALSE(Item(name).isEnabled()) << name;
  }
  // The submenus were not rebuilt: the programs' submenu is still empty.
  EXPECT_TRUE(window.Popups().Submenu("mGUI_rc_popup_VST_PROGRAMS").actions().isEmpty());
  EXPECT_EQ(window.Popups().Submenu("mGUI_rc_popup_SINGLE_MIDI_RECEIVE").actions().size(), 128);
  EXPECT_EQ(window.Popups().Submenu("mGUI_rc_popup_OMNI_MIDI_RECEIVE").actions().size(), 8);
  EXPECT_EQ(Item("mGUI_rc_popup_SINGLE_MIDI_RECEIVE_17").text(), "Channel #2.2");
  EXPECT_EQ(Item("mGUI_rc_popup_OMNI_MIDI_RECEIVE_2").text(), "Channel #3.1 to #3.16");

  // A module without note ports or plug-in: the MIDI items and the programs hide.
  window.Popups().PrepareModulePopup(&PanelOf(*tone));
  for (const char* name :
       {"mGUI_rc_popup_RECEIVE_MIDI", "mGUI_rc_popup_MIDI_EFFECTS", "mGUI_rc_popup_LOCK_MIDI_KBD",
        "mGUI_rc_popup_MIDI_PANIC", "mGUI_rc_popup_SEND_MIDI", "mGUI_rc_popup_VST_PROGRAMS"})
    EXPECT_FALSE(Item(name).isVisible()) << name;

  // Performance mode hides the editing items and the line after them.
  ASSERT_EQ(window.EnterPerformMode(), 0);
  window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  for (const char* name :
       {"mGUI_rc_popup_MOVE", "mGUI_rc_popup_LOCK", "mGUI_rc_popup_HIDE", "mGUI_rc_popup_SEP5"})
    EXPECT_FALSE(Item(name).isVisible()) << name;
  window.ExitPerformMode(true);

  // While the menu bar is disabled (a modal interaction, or a step such as loading that holds the program
  // still) nothing is shown, neither for a panel nor for a control.
  TGUI_Compo* widget = nullptr;
  for (const auto& candidate : PanelOf(*plugin).Widgets())
    if (candidate->BoundPort()) widget = candidate.get();
  ASSERT_NE(widget, nullptr);
  window.EnableGUI(false);
  EXPECT_EQ(window.Popups().PrepareModulePopup(&PanelOf(*plugin)), nullptr);
  EXPECT_EQ(window.Popups().PrepareControlPopup(widget, nullptr), nullptr);
  window.EnableGUI(true);
  {
    const TZNGUI_MainMenu::BusyScope busy(window);
    EXPECT_EQ(window.Popups().PrepareModulePopup(&PanelOf(*plugin)), nullptr);
    EXPECT_EQ(window.Popups().PrepareControlPopup(widget, nullptr), nullptr);
  }
  EXPECT_NE(window.Popups().PrepareModulePopup(&PanelOf(*plugin)), nullptr);
}

// Each item of a plug-in's popup, run with audio on, to its effect.
TEST_F(ModulePopupsTest, ModuleItemsActWhileAudioRuns) {
  ASSERT_TRUE(tone && plugin);
  PowerOn();
  TMod_GUI& panel = PanelOf(*plugin);
  const auto prepare = [&] { ASSERT_NE(window.Popups().PrepareModulePopup(&panel), nullptr); };
  prepare();
  for (const char* name :
       {"mGUI_rc_popup_PRESETS", "mGUI_rc_popup_INITIAL_STATE", "mGUI_rc_popup_VST_PROGRAMS",
        "mGUI_rc_popup_BYPASS", "mGUI_rc_popup_MIDI_PANIC", "mGUI_rc_popup_MONITOR", "mGUI_rc_popup_RECORD"})
    EXPECT_TRUE(Item(name).isEnabled()) << name;

  // Mute: the cut port follows the check, through the audio thread.
  Item("mGUI_rc_popup_BYPASS").trigger();
  EXPECT_TRUE(Eventually([&] { return core_callback(CCB_GET_CUT_STATE, *plugin).value_or(false); }));
  prepare();
  EXPECT_TRUE(Item("mGUI_rc_popup_BYPASS").isChecked());
  Item("mGUI_rc_popup_BYPASS").trigger();
  EXPECT_TRUE(Eventually([&] { return !core_callback(CCB_GET_CUT_STATE, *plugin).value_or(true); }));

  // Initial state: the meta sequencer's between-blocks request brings a moved parameter back. The request
  // runs here at once, between the blocks of the GUI thread's view.
  int lazy_requests = 0;
  master.Serve(MCB_ENQUEUE_LAZY_PROCESS, [&](LAZY_REQUEST& request) {
    ++lazy_requests;
    request.result = request.function();
    request.status = LAZY_DONE;
  });
  TMod_CPORT& parameter = *plugin->controlPorts[1];
  const ControlValue initial = parameter.Value();
  const ControlValue moved = ControlValue::FromFloat(initial.AsFloat() > 0.5f ? 0.1f : 0.9f);
  parameter.Post(kPostNow, moved);
  ASSERT_TRUE(Eventually([&] { return parameter.Value() == moved; }));
  Item("mGUI_rc_popup_INITIAL_STATE").trigger();
  EXPECT_EQ(lazy_requests, 1);
  EXPECT_TRUE(Eventually([&] { return parameter.Value() == initial; }));

  // The programs, four of them, straight under the submenu; the current one checked.
  prepare();
  QMenu& programs = window.Popups().Submenu("mGUI_rc_popup_VST_PROGRAMS");
  EXPECT_THAT(Captions(programs, true),
              testing::ElementsAre(testing::StartsWith("1 - "), testing::StartsWith("2 - "),
                                   testing::StartsWith("3 - "), testing::StartsWith("4 - "), "-", "Import...",
                                   "Export program...", "Export bank...", "Refresh"));
  EXPECT_TRUE(programs.actions()[0]->isChecked());
  programs.actions()[2]->trigger();
  EXPECT_TRUE(Eventually([&] { return plugin->CurrentProgram() == 2; }));
  prepare();
  EXPECT_TRUE(programs.actions()[2]->isChecked());

  // Receive MIDI: the second device's omni is code 129; a channel item its number; None removes it.
  TZN_MIDIBrain& midi = core.MidiEngine();
  TMod_NPORT& notes = *plugin->notePorts.front();
  Item("mGUI_rc_popup_OMNI_MIDI_RECEIVE_1").trigger();
  EXPECT_EQ(midi.GetMappingDeviceChannel(notes), 129u);
  prepare();
  EXPECT_TRUE(Item("mGUI_rc_popup_RECEIVE_MIDI").isChecked());
  EXPECT_TRUE(Item("mGUI_rc_popup_OMNI_MIDI_RECEIVE").isChecked());
  EXPECT_TRUE(Item("mGUI_rc_popup_OMNI_MIDI_RECEIVE_1").isChecked());
  EXPECT_FALSE(Item("mGUI_rc_popup_SINGLE_MIDI_RECEIVE").isChecked());
  Item("mGUI_rc_popup_SINGLE_MIDI_RECEIVE_17").trigger();
  EXPECT_EQ(midi.GetMappingDeviceChannel(notes), 17u);
  EXPECT_EQ(midi.Mappings().size(), 1u);
  Item("mGUI_rc_popup_NONE_MIDI_RECEIVE").trigger();
  EXPECT_EQ(midi.FindMappingForPort(notes), nullptr);
  Item("mGUI_rc_popup_NONE_MIDI_RECEIVE").trigger();  // nothing to remove
  EXPECT_TRUE(midi.Mappings().empty());

  // The keyboard focus and the MIDI keyboard lock, on and off again.
  Item("mGUI_rc_popup_LOCK_KBD_FOCUS").trigger();
  EXPECT_EQ(core.KBDMapper().GetFocusLock(), plugin);
  Item("mGUI_rc_popup_LOCK_KBD_FOCUS").trigger();
  EXPECT_EQ(core.KBDMapper().GetFocusLock(), nullptr);
  EXPECT_EQ(core.KBDMapper().FocusModule(), plugin);
  Item("mGUI_rc_popup_LOCK_MIDI_KBD").trigger();
  EXPECT_EQ(midi.GetKeyboardLock(), plugin);
  prepare();
  EXPECT_TRUE(Item("mGUI_rc_popup_LOCK_MIDI_KBD").isChecked());
  Item("mGUI_rc_popup_LOCK_MIDI_KBD").trigger();
  EXPECT_EQ(midi.GetKeyboardLock(), nullptr);

  // MIDI panic: note-offs reach the plug-in.
  TestPlugin calls("instrument");
  calls.Reset();
  Item("mGUI_rc_popup_MIDI_PANIC").trigger();
  EXPECT_TRUE(Eventually([&] {
    for (const PluginCall& call : calls.Calls())
      if (call.kind == CALL_MIDI && (static_cast<int>(call.a) & 0xF0) == 0x80) return true;
    return false;
  }));

  // The panel's lock, and its release from the screen.
  Item("mGUI_rc_popup_LOCK").trigger();
  EXPECT_TRUE(panel.Locked());
  prepare();
  EXPECT_TRUE(Item("mGUI_rc_popup_LOCK").isChecked());
  Item("mGUI_rc_popup_LOCK").trigger();
  EXPECT_FALSE(panel.Locked());

  // Presets and the synopsis go to their owners with the module.
  std::vector<const TModule*> presets, synopses;
  core_callback.Serve(CCB_SHOW_PRESETS,
                      [&](TModule& module, std::optional<SCREEN_POINT>) { presets.push_back(&module); });
  window.Popups().synopsis = [&](TZN_ModuleList& list, TModule& module) {
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.At(0).module, &module);
    EXPECT_EQ(list.At(0).type, uint32_t{MODLIST_PLUGIN});
    synopses.push_back(&module);
  };
  prepare();
  Item("mGUI_rc_popup_PRESETS").trigger();
  Item("mGUI_rc_popup_MAPPINGS").trigger();
  EXPECT_THAT(presets, testing::ElementsAre(plugin));
  EXPECT_THAT(synopses, testing::ElementsAre(plugin));

  // Config is offered by a panel whose module has a configuration (none of the catalogue's has one), and
  // not in performance mode; it asks the core to configure the module.
  std::vector<const TModule*> configured;
  core_callback.Serve(CCB_CONFIGURE_MODULE, [&](TModule& module) { configured.push_back(&module); });
  panel.SetOptions(panel.Options() | PO_CONFIGURE_ITEM);
  prepare();
  EXPECT_TRUE(Item("mGUI_rc_popup_CONFIG").isVisible());
  EXPECT_TRUE(Item("mGUI_rc_popup_CONFIG").isEnabled());
  Item("mGUI_rc_popup_CONFIG").trigger();
  EXPECT_THAT(configured, testing::ElementsAre(plugin));
  ASSERT_EQ(window.EnterPerformMode(), 0);
  prepare();
  EXPECT_FALSE(Item("mGUI_rc_popup_CONFIG").isVisible());
  window.ExitPerformMode(true);
  panel.SetOptions(panel.Options() & ~PO_CONFIGURE_ITEM);

  // A MIDI effect's item opens its dialog.
  QString effect_title;
  prepare();
  RunWhileModal([&] { Item("mGUI_rc_popup_MIDIFX_RANGE").trigger(); }, {[&] {
                  effect_title = ActiveModal()->windowTitle();
                  TypeKey(Qt::Key_Escape);
                }});
  EXPECT_FALSE(effect_title.isEmpty());

  // Hide and Move hand the panel to the screens.
  std::vector<std::string> screen_requests;
  core_callback.Serve(CCB_RELEASE_MODULE_GUI, [&](TMod_GUI& asked) {
    EXPECT_EQ(&asked, &panel);
    screen_requests.push_back("release");
  });
  core_callback.Serve(CCB_MOVE_MODULE_GUI, [&](TMod_GUI& asked) {
    EXPECT_EQ(&asked, &panel);
    screen_requests.push_back("move");
  });
  prepare();
  Item("mGUI_rc_popup_HIDE").trigger();
  Item("mGUI_rc_popup_MOVE").trigger();
  EXPECT_THAT(screen_requests, testing::ElementsAre("release", "move"));

  // The module name: patch mode, the module's box brought into view; while the engine plays it is not
  // selected, out of reach of Delete and Cut.
  window.EnterEditMode();
  ASSERT_TRUE(Running());
  Item("mGUI_rc_popup_MODULE_NAME").trigger();
  EXPECT_EQ(window.Mode(), GM_PATCH);
  EXPECT_TRUE(window.PatchBay().Selection().Boxes().empty());

  // The master's panel offers the power of the whole document, checked while it is on.
  auto* master_panel = dynamic_cast<TMod_GUI*>(core.Document()->master->GetGUI());
  ASSERT_NE(master_panel, nullptr);
  ASSERT_NE(window.Popups().PrepareModulePopup(master_panel), nullptr);
  EXPECT_TRUE(Item("mGUI_rc_popup_ENABLE_POWER").isVisible());
  EXPECT_TRUE(Item("mGUI_rc_popup_ENABLE_POWER").isChecked());
  Item("mGUI_rc_popup_ENABLE_POWER").trigger();
  EXPECT_FALSE(Running());
}

// The plug-in's MIDI output, its tap points and its program files.
TEST_F(ModulePopupsTest, InterlinksTapPointsAndProgramFiles) {
  ASSERT_TRUE(tone && plugin);
  auto* other = dynamic_cast<TModule_VST*>(
      master(MCB_CREATE_MODULE, uint32_t{CATALOGUE_PLUGIN}, core.vst_instruments.At(0)));
  auto* third = dynamic_cast<TModule_VST*>(
      master(MCB_CREATE_MODULE, uint32_t{CATALOGUE_PLUGIN}, core.vst_instruments.At(0)));
  ASSERT_TRUE(other && third && plugin->sendsMidi);
  PowerOn();
  TZN_MIDIBrain& midi = core.MidiEngine();
  TModule* destination = nullptr;
  window.Popups().pick = [&](const TZN_ModuleList&, uint32_t selectable, uint32_t) -> PickedEntry {
    EXPECT_EQ(selectable, uint32_t{PICK_NOTE_PORTS});
    if (!destination) return std::monostate{};
    return destination->notePorts.front().get();
  };
  const auto send_to = [&](TModule& source, TModule* target) {
    destination = target;
    ASSERT_NE(window.Popups().PrepareModulePopup(&PanelOf(source)), nullptr);
    Item("mGUI_rc_popup_SELECT_MIDI_SEND").trigger();
  };

  // The module itself is refused with a box; a cancelled pick changes nothing.
  std::string box;
  RunWhileModal([&] { send_to(*plugin, plugin); }, {[&] {
                  box = ModalTexts();
                  TypeKey(Qt::Key_Return);
                }});
  EXPECT_THAT(box, testing::HasSubstr("Direct feedback loops are not allowed."));
  send_to(*plugin, nullptr);
  EXPECT_EQ(midi.InterlinkCount(), 0u);

  send_to(*plugin, other);
  ASSERT_NE(midi.FindInterlinkBySource(*plugin), nullptr);
  EXPECT_EQ(midi.FindInterlinkBySource(*plugin)->destination, other);
  window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  EXPECT_TRUE(Item("mGUI_rc_popup_SEND_MIDI").isChecked());
  EXPECT_TRUE(Item("mGUI_rc_popup_MIDI_SEND_TARGET").isVisible());
  EXPECT_EQ(Item("mGUI_rc_popup_MIDI_SEND_TARGET").text().toStdString(), other->identity.name);
  // The destination taken by another source moves to it: one source per destination.
  send_to(*third, other);
  EXPECT_EQ(midi.FindInterlinkBySource(*plugin), nullptr);
  ASSERT_NE(midi.FindInterlinkByDest(*other), nullptr);
  EXPECT_EQ(midi.FindInterlinkByDest(*other)->source, third);
  window.Popups().PrepareModulePopup(&PanelOf(*third));
  Item("mGUI_rc_popup_UNSELECT_MIDI_SEND").trigger();
  EXPECT_EQ(midi.InterlinkCount(), 0u);

  // Tap points: one item each with its kind, then the group command; a click makes it the single source,
  // a click on the checked one stops monitoring.
  window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  QMenu& taps = window.Popups().Submenu("mGUI_rc_popup_MONITOR");
  std::vector<std::string> expected;
  for (const auto& slot : plugin->hookSlots) expected.push_back(slot->name + " (APL)");
  expected.push_back("-");
  expected.push_back("Add to monitor group...");
  EXPECT_EQ(Captions(taps, true), expected);
  ASSERT_FALSE(plugin->hookSlots.empty());
  MONITOR_HOOK_SLOT* first = plugin->hookSlots.front().get();
  taps.actions()[0]->trigger();
  EXPECT_TRUE(Eventually([&] { return core.Monitor().Sources().IsInCurrentGroup(first); }));
  window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  EXPECT_TRUE(Item("mGUI_rc_popup_MONITOR").isChecked());
  EXPECT_TRUE(window.Popups().Submenu("mGUI_rc_popup_MONITOR").actions()[0]->isChecked());
  window.Popups().Submenu("mGUI_rc_popup_MONITOR").actions()[0]->trigger();
  EXPECT_TRUE(Eventually([&] { return !core.Monitor().Sources().IsInCurrentGroup(first); }));
  window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  window.Popups().Submenu("mGUI_rc_popup_RECORD").actions()[0]->trigger();
  EXPECT_TRUE(Eventually([&] { return core.Recorder().Sources().IsInCurrentGroup(first); }));
  EXPECT_THAT(Captions(window.Popups().Submenu("mGUI_rc_popup_RECORD"), true),
              testing::IsSupersetOf({"-", "Add to record group..."}));

  // Adding a tap point to a monitor group: the picker offers the module's tap points alone, the groups
  // editor in add-slot mode takes it into the group chosen.
  window.Popups().pick = [&](const TZN_ModuleList& list, uint32_t selectable,
                             uint32_t listed) -> PickedEntry {
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.At(0).module, plugin);
    EXPECT_EQ(list.At(0).className, "tmp");
    EXPECT_EQ(selectable, uint32_t{PICK_MONITOR_HOOK_SLOTS});
    EXPECT_EQ(listed, uint32_t{PICK_MONITOR_HOOK_SLOTS});
    return first;
  };
  kd::audio::HookGroupList groups;
  groups.push_back(std::make_unique<kd::audio::HOOK_GROUP>(kd::audio::HOOK_GROUP{"Stage", {}}));
  core.Monitor().Sources().ReplaceGroups(
      std::move(groups), [] { return false; }, [] {});
  window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  QAction* add = window.Popups().Submenu("mGUI_rc_popup_MONITOR").actions().back();
  OnDialog<TZNGUI_TapGroups>([](TZNGUI_TapGroups& editor) {
    editor.GroupList().setCurrentRow(0);
    editor.Button("btn_OK").click();
  });
  add->trigger();
  ASSERT_EQ(core.Monitor().Sources().Groups().size(), 1u);
  EXPECT_THAT(core.Monitor().Sources().Groups()[0]->slots, testing::ElementsAre(first));

  // Program files: an export, and an import of a file that is none, which is said and changes nothing.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kd_popup_programs";
  std::filesystem::create_directories(folder);
  std::vector<FILE_QUESTION> questions;
  std::string answer = (folder / "one.fxp").string();
  window.Popups().ask_file = [&](const FILE_QUESTION& question) {
    questions.push_back(question);
    return answer;
  };
  window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  QMenu& programs = window.Popups().Submenu("mGUI_rc_popup_VST_PROGRAMS");
  const auto action = [&](const char* caption) {
    for (QAction* item : programs.actions())
      if (item->text() == caption) return item;
    return static_cast<QAction*>(nullptr);
  };
  action("Export program...")->trigger();
  EXPECT_TRUE(std::filesystem::exists(folder / "one.fxp"));
  answer = (folder / "bank.fxb").string();
  action("Export bank...")->trigger();
  EXPECT_TRUE(std::filesystem::exists(folder / "bank.fxb"));
  std::ofstream(folder / "broken.FXB") << "not a bank";
  answer = (folder / "broken.FXB").string();
  box.clear();
  RunWhileModal([&] { action("Import...")->trigger(); }, {[&] {
                  box = ModalTexts();
                  TypeKey(Qt::Key_Return);
                }});
  EXPECT_THAT(box, testing::HasSubstr("Import failed."));
  answer = (folder / "one.fxp").string();
  action("Import...")->trigger();  // a good program: no box
  ASSERT_EQ(questions.size(), 4u);
  EXPECT_TRUE(questions[0].save);
  EXPECT_EQ(questions[0].extension, "fxp");
  EXPECT_EQ(questions[1].extension, "fxb");
  EXPECT_FALSE(questions[2].save);
  EXPECT_EQ(questions[2].folder, TestPluginPath("instrument").parent_path().string());
  std::filesystem::remove_all(folder);
  window.PowerOff(true);
}

// A bank imported through the popup while the patch plays: the plug-in stays on the bank's program (a
// version-2 bank names it), with that program's values, and the program port, the panel's text and the saved
// state say the same, however many blocks the audio thread runs afterwards. A program file keeps the
// plug-in's program and brings its values into it.
TEST_F(ModulePopupsTest, AnImportedBankStaysOnItsProgramWhileThePatchPlays) {
  ASSERT_TRUE(plugin);
  PowerOn();
  TMod_CPORT& program = plugin->ProgramPort();
  const auto blocks = [&](int count) {
    const StreamPosition from = plugin->blockPosition;
    return Eventually([&] { return plugin->blockPosition > from + 64 * count; });
  };
  const auto choose = [&](uint32_t index) {
    program.Post(kPostNow, kd::ControlValue::FromUInt(index + 1));  // the curve counts from 1
    return Eventually([&] { return plugin->Dispatch(vst::effGetProgram) == static_cast<intptr_t>(index); });
  };
  const auto set_first = [&](float value) {
    plugin->controlPorts[1]->Post(kPostNow, kd::ControlValue::FromFloat(value));
    return Eventually([&] { return plugin->GetParameter(0) == value; });
  };
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kd_popup_bank";
  std::filesystem::create_directories(folder);
  const std::filesystem::path bank = folder / "bank.fxb", patch = folder / "patch.fxp";
  std::string answer;
  window.Popups().ask_file = [&](const FILE_QUESTION&) { return answer; };
  const auto transfer = [&](const char* caption) {
    window.Popups().PrepareModulePopup(&PanelOf(*plugin));
    for (QAction* item : window.Popups().Submenu("mGUI_rc_popup_VST_PROGRAMS").actions())
      if (item->text() == caption) item->trigger();
  };
  // The bank saved on program 3 ("Dark", index 2), with values of its own there; a program file of them.
  ASSERT_TRUE(choose(2));
  ASSERT_TRUE(set_first(0.25f));
  answer = bank.string();
  transfer("Export bank...");
  answer = patch.string();
  transfer("Export program...");
  ASSERT_TRUE(std::filesystem::exists(bank) && std::filesystem::exists(patch));
  std::vector<char> bytes;
  {
    std::ifstream in(bank, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(bytes.size(), 32u);
  bytes[15] = 2;  // format version 2: its current program (bytes 28 to 31, big-endian) counts
  bytes[31] = 2;
  std::ofstream(bank, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const auto agree = [&](uint32_t index, float first) {
    ASSERT_TRUE(blocks(20));
    EXPECT_EQ(plugin->Dispatch(vst::effGetProgram), static_cast<intptr_t>(index));
    EXPECT_EQ(program.Value().AsUInt(), index);
    EXPECT_EQ(program.Text(program.Value()), std::to_string(index + 1) + " " + plugin->ProgramNameAt(index));
    EXPECT_FLOAT_EQ(plugin->GetParameter(0), first);
    EXPECT_FLOAT_EQ(plugin->controlPorts[1]->Value().AsFloat(), first);
    const std::string saved = (folder / "saved.kdl").string();
    ASSERT_TRUE(window.SaveDocumentTo(saved));
    std::ifstream file(saved);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string config = "<module-config uid=\"" + std::to_string(plugin->identity.uniqueId) + "\">";
    const size_t at = text.find("<pdata", text.find("<full-state", text.find(config)));
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at, text.find("/>", at) - at),
              "<pdata value=\"" + std::to_string(index + 1) + "\" ")
        << "the program, shown from 1";
  };
  // On program 2 ("Bright", index 1) with other values, the bank comes in.
  ASSERT_TRUE(choose(1));
  ASSERT_TRUE(set_first(0.75f));
  answer = bank.string();
  transfer("Import...");
  agree(2, 0.25f);
  // On program 2 again, the program file brings its values into it.
  ASSERT_TRUE(choose(1));
  ASSERT_TRUE(blocks(5));
  answer = patch.string();
  transfer("Import...");
  agree(1, 0.25f);
  std::filesystem::remove_all(folder);
  window.PowerOff(true);
}

// The popup's items outlive the module it was opened on (a live-set switch may close the document while
// the menu is open): clicked then, they do nothing.
TEST_F(ModulePopupsTest, ItemsOfAModuleThatHasGoneDoNothing) {
  ASSERT_TRUE(plugin);
  PowerOn();
  ASSERT_NE(window.Popups().PrepareModulePopup(&PanelOf(*plugin)), nullptr);
  std::vector<QAction*> items = {&Item("mGUI_rc_popup_NONE_MIDI_RECEIVE"),
                                 &Item("mGUI_rc_popup_SINGLE_MIDI_RECEIVE_3"),
                                 &Item("mGUI_rc_popup_MIDIFX_FILTER")};
  for (QAction* item : window.Popups().Submenu("mGUI_rc_popup_VST_PROGRAMS").actions()) {
    if (!item->isSeparator() && !item->menu()) items.push_back(item);
  }
  ASSERT_GE(items.size(), 3u + 1u + 4u);  // a program at least, and the four transfers
  for (QAction* item : window.Popups().Submenu("mGUI_rc_popup_MONITOR").actions()) {
    if (!item->isSeparator()) items.push_back(item);
  }
  // The control popup too, on one of the instrument's controls.
  TGUI_Compo* widget = nullptr;
  for (const auto& candidate : PanelOf(*plugin).Widgets())
    if (candidate->BoundPort()) widget = candidate.get();
  ASSERT_NE(widget, nullptr);
  ASSERT_NE(window.Popups().PrepareControlPopup(widget, nullptr), nullptr);
  for (const char* name : {"GUIcompo_rc_popup_PARAMINFO", "GUIcompo_rc_popup_SETMAXBOUND",
                           "GUIcompo_rc_popup_MIDIMAP", "GUIcompo_rc_popup_KBDMAP"})
    items.push_back(&Item(name));
  int asked = 0;
  window.Popups().ask_file = [&](const FILE_QUESTION&) {
    ++asked;
    return std::string();
  };
  window.CloseDocument();
  ASSERT_EQ(core.Document(), nullptr);
  // Nothing may ask anything either: a window that comes is counted and closed.
  int windows = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++windows;
      modal->close();
    }
  });
  watch.start(20);
  for (QAction* item : items) item->trigger();
  EXPECT_EQ(windows, 0);
  EXPECT_EQ(asked, 0);
}

// The control popup: the bound port's bounds from its value, and its quick mappings.
TEST_F(ModulePopupsTest, ControlPopupSetsBoundsAndStartsQuickMappings) {
  ASSERT_TRUE(tone);
  // A widget of a panel: with audio off the bounds cannot be set.
  TGUI_Compo* widget = nullptr;
  for (const auto& candidate : PanelOf(*tone).Widgets())
    if (candidate->BoundPort()) widget = candidate.get();
  ASSERT_NE(widget, nullptr);
  QMenu* menu = window.Popups().PrepareControlPopup(widget, nullptr);
  ASSERT_NE(menu, nullptr);
  EXPECT_THAT(Captions(*menu, false),
              testing::ElementsAre("Parameter info...", "Set as max value", "Set as min value", "-",
                                   "Quick MIDI map...", "Quick keyboard map...", "-", "Config"));
  // "Config" is for a widget with settings of its own; this one has none.
  EXPECT_FALSE(Item("GUIcompo_rc_popup_SEP2").isVisible());
  EXPECT_FALSE(Item("GUIcompo_rc_popup_CONFIG").isVisible());
  EXPECT_FALSE(Item("GUIcompo_rc_popup_SETMAXBOUND").isEnabled());
  // A port whose bounds are fixed offers neither item.
  window.Popups().PrepareControlPopup(nullptr, plugin->notePorts.front().get());
  EXPECT_FALSE(Item("GUIcompo_rc_popup_SETMAXBOUND").isVisible());
  EXPECT_FALSE(Item("GUIcompo_rc_popup_SETMINBOUND").isVisible());
  // No port bound: no menu.
  TGUI_Compo* unbound = nullptr;
  for (const auto& candidate : PanelOf(*tone).Widgets())
    if (!candidate->BoundPort()) unbound = candidate.get();
  if (unbound) {
    EXPECT_EQ(window.Popups().PrepareControlPopup(unbound, nullptr), nullptr);
  }

  PowerOn();
  // The value as it stands becomes a bound, in the port's curve: log10(9 x + 1) of the value's fraction.
  struct Case {
    TMod_CPORT::Conversion curve;
    float expected;
  } cases[] = {{DefaultValueToCurve, 0.25f}, {ValueToLogCurve, std::log10(9.0f * 0.25f + 1.0f)}};
  for (const Case& c : cases) {
    auto port = TMod_CPORT::ConstructReal(core_callback, CPT_REAL, TIMING_BLOCK, "Level", "", 0.25f, 0.0f,
                                          1.0f, UNIT_NONE, false);
    port->valueToCurve = c.curve;
    ASSERT_NE(window.Popups().PrepareControlPopup(nullptr, port.get()), nullptr);
    EXPECT_TRUE(Item("GUIcompo_rc_popup_SETMAXBOUND").isEnabled());
    Item("GUIcompo_rc_popup_SETMAXBOUND").trigger();
    EXPECT_FLOAT_EQ(port->UserUpper().AsFloat(), c.expected);
    EXPECT_FLOAT_EQ(port->UserLower().AsFloat(), 0.0f);
    Item("GUIcompo_rc_popup_SETMINBOUND").trigger();
    EXPECT_FLOAT_EQ(port->UserLower().AsFloat(), c.expected);
  }

  // The quick mappings go to their cinematics with the port; the keyboard's selects the port (type 2),
  // and the item is checked once such a key mapping exists.
  TMod_CPORT* port = widget->BoundPort();
  std::vector<std::pair<const TMod_CPORT*, uint32_t>> key_maps;
  std::vector<const TMod_CPORT*> midi_maps;
  core_callback.Serve(CCB_QUICK_KBD_MAP_PORT,
                      [&](TMod_CPORT& mapped, uint32_t type) { key_maps.emplace_back(&mapped, type); });
  core_callback.Serve(CCB_QUICK_MIDI_MAP, [&](TMod_CPORT& mapped) { midi_maps.push_back(&mapped); });
  window.Popups().PrepareControlPopup(widget, nullptr);
  Item("GUIcompo_rc_popup_KBDMAP").trigger();
  Item("GUIcompo_rc_popup_MIDIMAP").trigger();
  EXPECT_THAT(key_maps, testing::ElementsAre(std::pair<const TMod_CPORT*, uint32_t>{port, KMT_SELECT_PORT}));
  EXPECT_THAT(midi_maps, testing::ElementsAre(port));
  auto mapping = std::make_unique<KEY_MAPPING>();
  mapping->type = KMT_SELECT_PORT;
  mapping->target = port;
  mapping->module = tone;
  ASSERT_EQ(core.KBDMapper().AssignMappingToKey(1, 3, mapping), 0);
  ASSERT_EQ(core.MidiEngine().CreateMapping(tone, port, 0, MCM_LINEAR, MMK_CONTROL_CHANGE, 7), 0);
  window.Popups().PrepareControlPopup(widget, nullptr);
  EXPECT_TRUE(Item("GUIcompo_rc_popup_KBDMAP").isChecked());
  EXPECT_TRUE(Item("GUIcompo_rc_popup_MIDIMAP").isChecked());

  // "Parameter info...": the port's dialog, modal, and the module's listeners told afterwards.
  std::vector<std::pair<ModuleEvent, uintptr_t>> events;
  kd::ModuleEventSubscription listener(core_callback,
                                       [&](ModuleEvent event, TModule& module, uintptr_t extra) {
                                         if (&module == tone) events.emplace_back(event, extra);
                                       });
  QString title;
  RunWhileModal([&] { Item("GUIcompo_rc_popup_PARAMINFO").trigger(); }, {[&] {
                  title = ActiveModal()->windowTitle();
                  TypeKey(Qt::Key_Escape);
                }});
  EXPECT_EQ(title.toStdString(), tone->identity.name);
  size_t index = 0;
  while (tone->controlPorts[index].get() != port) ++index;
  EXPECT_THAT(events, testing::ElementsAre(std::pair<ModuleEvent, uintptr_t>{MODULE_CHANGED, index}));
  window.PowerOff(true);
}

// The Live menu's panics: every note port of the live file, every open output.
TEST_F(ModulePopupsTest, LiveMenuPanicsReachNotePortsAndOpenOutputsOnly) {
  ASSERT_TRUE(plugin);
  PowerOn();
  TestPlugin calls("instrument");
  calls.Reset();
  EXPECT_TRUE(window.Items()["mit_LIVE_NOTES_OFF_INT"].isEnabled());
  window.Items()["mit_LIVE_NOTES_OFF_INT"].trigger();
  EXPECT_TRUE(Eventually([&] {
    for (const PluginCall& call : calls.Calls())
      if (call.kind == CALL_MIDI && (static_cast<int>(call.a) & 0xF0) == 0x80) return true;
    return false;
  }));
  // With the outputs closed the external panic sends nothing anywhere.
  ASSERT_FALSE(core.MidiEngine().OutOpened());
  window.Items()["mit_LIVE_NOTES_OFF_EXT"].trigger();
  for (uint32_t sink = 0; sink < 8; ++sink) EXPECT_EQ(core.MidiEngine().Sink(sink)->events, nullptr) << sink;
  window.PowerOff(true);
}

// The keyboard's quick mapping from a control: refused while the mapper's window edits a mapping; the
// keyboard hook is back as it was afterwards.
TEST_F(ModulePopupsTest, QuickKeyboardMapWaitsForTheMapperAndPutsTheHookBack) {
  ASSERT_TRUE(tone);
  const std::filesystem::path map = std::filesystem::temp_directory_path() / "kd_popups_translation.map";
  {
    std::ofstream out(map);
    for (int i = 0; i < 512; ++i) out << (i % 16) << ' ';
  }
  TZN_KBDMapper& keys = core.KBDMapper();
  ASSERT_EQ(keys.LoadTranslationMap(map), 0);
  std::filesystem::remove(map);
  ASSERT_NE(keys.State(), uint32_t{KBDM_NOT_CALIBRATED});
  TMod_CPORT* port = nullptr;
  for (const auto& candidate : PanelOf(*tone).Widgets())
    if (candidate->BoundPort()) port = candidate->BoundPort();
  ASSERT_NE(port, nullptr);

  auto* mapper_window = dynamic_cast<TZNGUI_KBDMapper*>(keys.View());
  ASSERT_NE(mapper_window, nullptr);
  // A key selected in the mapper's window, and a mapping being made on it there.
  mapper_window->SelectKey(TZNGUI_KBDMapper::KeyOrigin({3, 1}) + QPoint(4, 4));
  ASSERT_EQ(mapper_window->SelectedKey(), (kd::keys::KeyPosition{3, 1}));
  mapper_window->btn_NEWClick();
  std::string box;
  window.Popups().PrepareControlPopup(nullptr, port);
  RunWhileModal([&] { Item("GUIcompo_rc_popup_KBDMAP").trigger(); }, {[&] {
                  box = ModalTexts();
                  TypeKey(Qt::Key_Return);
                }});
  EXPECT_THAT(box, testing::HasSubstr("You are already editing a keyboard mapping."));
  mapper_window->btn_CANCELClick();
  EXPECT_TRUE(mapper_window->Ready());

  // Typing a sub-map's name takes the keys from the mapper but edits no mapping: the quick mapping runs,
  // and the window's selected key stays selected.
  mapper_window->SelectKey(TZNGUI_KBDMapper::KeyOrigin({3, 1}) + QPoint(4, 4));
  keys.keysActive = false;
  bool opened = false;
  window.Popups().PrepareControlPopup(nullptr, port);
  RunWhileModal([&] { Item("GUIcompo_rc_popup_KBDMAP").trigger(); }, {[&] {
                  opened = ModalTexts().find("already editing") == std::string::npos;
                  TypeKey(Qt::Key_Escape);
                }});
  EXPECT_TRUE(opened);
  EXPECT_EQ(mapper_window->SelectedKey(), (kd::keys::KeyPosition{3, 1}));
  keys.keysActive = true;

  for (const bool edit_mode : {false, true}) {
    if (edit_mode) window.EnterEditMode();
    const bool hooked = window.KeyboardHookInstalled();
    EXPECT_EQ(hooked, edit_mode);
    bool hooked_during = false;
    window.Popups().PrepareControlPopup(nullptr, port);
    RunWhileModal([&] { Item("GUIcompo_rc_popup_KBDMAP").trigger(); }, {[&] {
                    hooked_during = window.KeyboardHookInstalled();
                    TypeKey(Qt::Key_Escape);
                  }});
    EXPECT_TRUE(hooked_during) << edit_mode;
    EXPECT_EQ(window.KeyboardHookInstalled(), hooked) << edit_mode;
  }
  window.EnterPatchMode();
}

// A panel shown inside its wrapper's popup window takes no focus: presses on its widgets and labels, which
// ask the window as any panel's do, neither focus its module nor open a module popup whose Move and Hide
// would act on a panel that no screen holds.
TEST_F(ModulePopupsTest, APanelThatTakesNoFocusAsksForNothing) {
  ASSERT_TRUE(tone);
  TMod_GUI& panel = PanelOf(*tone);
  for (const bool focusable : {true, false}) {
    panel.SetOptions(focusable ? panel.Options() & ~PO_NO_FOCUS : panel.Options() | PO_NO_FOCUS);
    core.Document()->focused = nullptr;
    core_callback(CCB_FOCUS_MODULE, *tone, &panel);
    EXPECT_EQ(core.Document()->focused, focusable ? tone : nullptr);
    const bool popped = PopsUpAMenu([&] {
      core_callback(CCB_SHOW_MODULE_POPUP, panel, SCREEN_POINT{40, 40});
    });
    EXPECT_EQ(popped, focusable);
  }
}

// The MIDI keyboard plays into the focused module's first note port, and stays on the module it is locked
// on whatever else takes the focus; a focus released goes with the keyboard mapper's and, unlocked, the
// MIDI keyboard's, so that nothing plays into a module taken out of the patch.
TEST_F(ModulePopupsTest, TheMidiKeyboardFollowsTheFocusUnlessLockedOnAnotherModule) {
  ASSERT_TRUE(plugin && tone);
  ASSERT_FALSE(plugin->notePorts.empty());
  TZN_MIDIBrain& midi = core.MidiEngine();
  TMod_NPORT* keys = plugin->notePorts.front().get();
  core_callback(CCB_FOCUS_MODULE, *plugin, nullptr);
  EXPECT_EQ(midi.FocusPort(), keys);
  EXPECT_EQ(core.KBDMapper().FocusModule(), plugin);

  midi.SetKeyboardLock(plugin);
  core_callback(CCB_FOCUS_MODULE, *tone, nullptr);
  EXPECT_EQ(core.Document()->focused, tone);
  EXPECT_EQ(core.KBDMapper().FocusModule(), tone);
  EXPECT_EQ(midi.FocusPort(), keys);
  master(MCB_DELETE_MODULE, *tone);  // the focused module: its focus is released
  EXPECT_EQ(core.Document()->focused, nullptr);
  EXPECT_EQ(core.KBDMapper().FocusModule(), nullptr);
  EXPECT_EQ(midi.FocusPort(), keys) << "locked, it stays";

  midi.SetKeyboardLock(nullptr);
  core_callback(CCB_FOCUS_MODULE, *plugin, nullptr);
  master(MCB_DELETE_MODULE, *plugin);
  EXPECT_EQ(midi.FocusPort(), nullptr);
}

// Pictures of both popups, with audio on so that the submenus are filled.
TEST_F(ModulePopupsTest, Gallery) {
  ASSERT_TRUE(plugin && tone);
  PowerOn();
  const auto picture = [](QMenu& menu, const char* name) {
    menu.popup(QPoint(10, 10));
    SaveToGallery(menu, name);
    menu.hide();
  };
  QMenu* module_menu = window.Popups().PrepareModulePopup(&PanelOf(*plugin));
  ASSERT_NE(module_menu, nullptr);
  picture(*module_menu, "module_popup");
  picture(window.Popups().Submenu("mGUI_rc_popup_VST_PROGRAMS"), "module_popup_programs");
  picture(window.Popups().Submenu("mGUI_rc_popup_RECEIVE_MIDI"), "module_popup_receive_midi");
  picture(window.Popups().Submenu("mGUI_rc_popup_OMNI_MIDI_RECEIVE"), "module_popup_omni");
  picture(window.Popups().Submenu("mGUI_rc_popup_MONITOR"), "module_popup_monitor");
  QMenu* control_menu = window.Popups().PrepareControlPopup(nullptr, plugin->controlPorts[1].get());
  ASSERT_NE(control_menu, nullptr);
  picture(*control_menu, "control_popup");
  window.PowerOff(true);
}

TEST(ModulePopupTexts, LongNamesKeepTheirEndAndBanksRunPastZ) {
  EXPECT_EQ(PopupModuleCaption(std::string(40, 'a')), std::string(40, 'a'));
  EXPECT_EQ(PopupModuleCaption("x" + std::string(40, 'b')), "..." + std::string(40, 'b'));
  struct Case {
    uint32_t programs;
    size_t banks;
    std::string last_caption;
    uint32_t last_first, last_count;
  } cases[] = {{16, 1, "Bank A", 0, 16},
               {17, 2, "Bank B", 16, 1},
               {27 * 16, 27, "Bank +A", 26 * 16, 16},
               {53 * 16 + 3, 54, "Bank ++B", 53 * 16, 3}};
  for (const Case& c : cases) {
    const std::vector<VST_PROGRAM_BANK> banks = VstProgramBanks(c.programs);
    ASSERT_EQ(banks.size(), c.banks) << c.programs;
    EXPECT_EQ(banks.back().caption, c.last_caption) << c.programs;
    EXPECT_EQ(banks.back().first, c.last_first) << c.programs;
    EXPECT_EQ(banks.back().count, c.last_count) << c.programs;
  }
}

}  // namespace
}  // namespace kd::test
