/*
 * Builds the module popup and the control popup from one table of rows, then adapts the same menus
 * to the panel or port of each showing. A request served in the constructor reaches a Show method,
 * whose Prepare half sets texts, checks, visibility and enabling and refills the lists that depend
 * on the module, or returns null to show nothing. Prepare also stores the panel, plug-in, port,
 * widget, effects and tap points, and the clicks later act on those stored members. The menus must
 * be built before the first showing, and ForgetDocument drops the stored objects.
 */
#include "gui/main/module_popups.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "base/core_requests.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "gui/forms/form.h"
#include "gui/main/main_window.h"
#include "gui/main/patch_menus.h"
#include "gui/panels/panel.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/widgets/widget.h"
#include "midi/engine/midi_brain.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/midi_effect_chain.h"
#include "modules/masters/master.h"
#include "modules/vst/vst_module.h"

namespace {

// BuildItems tests for a separator before a submenu and makes a plain item of the rest. The check,
// disabled and hidden bits apply to whichever action comes out; for a submenu that is the action
// that opens it. They give the starting state, which the Prepare methods adjust at a showing.
enum RowFlags : uint16_t {
  ROW_SEPARATOR = 0x01,
  ROW_SUBMENU = 0x02,
  ROW_CHECK = 0x04,
  ROW_DEFAULT = 0x08,
  ROW_DISABLED = 0x10,
  ROW_HIDDEN = 0x20,
  ROW_PLACEHOLDER = 0x40,    // the submenu starts with one empty item
  ROW_SINGLE_ITEMS = 0x80,   // the submenu holds the 128 device channels
  ROW_OMNI_ITEMS = 0x100,    // the submenu holds the 8 devices
  ROW_CONTROL_POPUP = 0x200  // an item of the control popup
};

// Eight devices of 16 channels make the 128 single items. Both counts follow the receive codes,
// 0..127 for a channel and 128..135 for a device, and have to change together with them.
constexpr uint32_t kSingleItems = 128;
constexpr uint32_t kOmniItems = 8;
constexpr uint32_t kProgramsPerBank = 16;
constexpr size_t kCaptionLength = 40;
// The MIDI-effect items, in the order of a note port's effect chain.
constexpr const char* kEffectItems[] = {"mGUI_rc_popup_MIDIFX_FILTER", "mGUI_rc_popup_MIDIFX_RANGE",
                                        "mGUI_rc_popup_MIDIFX_TRANSPOSE", "mGUI_rc_popup_MIDIFX_VELOCITY"};

QString Caption(std::string_view text) { return MenuCaption(text); }

}  // namespace

// One item: its name, its submenu (none at the top), caption, flags and command. The command receives the
// item's check after the click has toggled it.
struct ModulePopups::ItemRow {
  // Object name of the action and its key in items_, and in menus_ for a submenu. It must be
  // unique in the table, and its prefix decides which popup gets the row.
  const char* name;
  const char* parent;
  const char* caption;
  uint16_t flags;
  void (*command)(ModulePopups& popups, QAction& item, bool checked);
};

// Makes a lambda without captures, which converts to the plain function pointer of ItemRow. The
// call may use the names item and checked: KD_COMMAND(OnLock(checked)) runs p.OnLock(checked). The
// private commands can be named because the table is a static member, whose initializer has the
// class's access.
#define KD_COMMAND(call) \
  [](ModulePopups& p, QAction& item, bool checked) { (void)item, (void)checked, p.call; }

// Row order is the order on screen, and a submenu's row has to come before the rows that name it
// as parent. The numbers given to OnMIDIEffect follow the order of kEffectItems.
const ModulePopups::ItemRow ModulePopups::kRows[] = {
    {"mGUI_rc_popup_MODULE_NAME", nullptr, "...", ROW_DEFAULT, KD_COMMAND(OnModuleName())},
    {"mGUI_rc_popup_SEP1", nullptr, "", ROW_SEPARATOR, nullptr},
    {"mGUI_rc_popup_ENABLE_POWER", nullptr, "Enable power", ROW_CHECK, KD_COMMAND(OnEnablePower(checked))},
    {"mGUI_rc_popup_SEP2", nullptr, "", ROW_SEPARATOR, nullptr},
    {"mGUI_rc_popup_PATTERNS", nullptr, "Patterns", ROW_DISABLED, nullptr},
    {"mGUI_rc_popup_PRESETS", nullptr, "Presets", ROW_DISABLED, KD_COMMAND(OnPresets())},
    {"mGUI_rc_popup_INITIAL_STATE", nullptr, "Initial state", ROW_DISABLED, KD_COMMAND(OnInitialState())},
    {"mGUI_rc_popup_VST_PROGRAMS", nullptr, "VST programs", ROW_SUBMENU | ROW_HIDDEN, nullptr},
    {"mGUI_rc_popup_CONFIG", nullptr, "Config", ROW_DISABLED, KD_COMMAND(OnConfig())},
    {"mGUI_rc_popup_SEP3", nullptr, "", ROW_SEPARATOR, nullptr},
    {"mGUI_rc_popup_BYPASS", nullptr, "By-pass", ROW_CHECK | ROW_DISABLED, KD_COMMAND(OnBypass(checked))},
    {"mGUI_rc_popup_SEP4", nullptr, "", ROW_SEPARATOR, nullptr},
    {"mGUI_rc_popup_MOVE", nullptr, "Move", 0, KD_COMMAND(OnMove())},
    {"mGUI_rc_popup_LOCK", nullptr, "Lock", ROW_CHECK, KD_COMMAND(OnLock(checked))},
    {"mGUI_rc_popup_HIDE", nullptr, "Hide", 0, KD_COMMAND(OnHide())},
    {"mGUI_rc_popup_SEP5", nullptr, "", ROW_SEPARATOR, nullptr},
    {"mGUI_rc_popup_MAPPINGS", nullptr, "Mappings...", 0, KD_COMMAND(OnMappings())},
    {"mGUI_rc_popup_QUICK_KBD_MAP", nullptr, "Quick keyboard map...", ROW_CHECK, KD_COMMAND(OnQuickKbdMap())},
    {"mGUI_rc_popup_LOCK_KBD_FOCUS", nullptr, "Lock keyboard focus", ROW_CHECK, KD_COMMAND(OnLockKbdFocus())},
    {"mGUI_rc_popup_SEP6", nullptr, "", ROW_SEPARATOR, nullptr},
    {"mGUI_rc_popup_SEND_MIDI", nullptr, "Send MIDI", ROW_SUBMENU | ROW_CHECK, nullptr},
    {"mGUI_rc_popup_SELECT_MIDI_SEND", "mGUI_rc_popup_SEND_MIDI", "Select module...", 0,
     KD_COMMAND(OnSelectMIDISend())},
    {"mGUI_rc_popup_MIDI_SEND_TARGET", "mGUI_rc_popup_SEND_MIDI", "...", ROW_CHECK, nullptr},
    {"mGUI_rc_popup_UNSELECT_MIDI_SEND", "mGUI_rc_popup_SEND_MIDI", "None", 0,
     KD_COMMAND(OnUnselectMIDISend())},
    {"mGUI_rc_popup_RECEIVE_MIDI", nullptr, "Receive MIDI", ROW_SUBMENU | ROW_CHECK, nullptr},
    {"mGUI_rc_popup_SINGLE_MIDI_RECEIVE", "mGUI_rc_popup_RECEIVE_MIDI", "Single",
     ROW_SUBMENU | ROW_CHECK | ROW_SINGLE_ITEMS, nullptr},
    {"mGUI_rc_popup_OMNI_MIDI_RECEIVE", "mGUI_rc_popup_RECEIVE_MIDI", "Omni",
     ROW_SUBMENU | ROW_CHECK | ROW_OMNI_ITEMS, nullptr},
    {"mGUI_rc_popup_NONE_MIDI_RECEIVE", "mGUI_rc_popup_RECEIVE_MIDI", "None", 0,
     KD_COMMAND(OnNoMIDIReceive())},
    {"mGUI_rc_popup_MIDI_EFFECTS", nullptr, "MIDI effects", ROW_SUBMENU | ROW_CHECK, nullptr},
    {"mGUI_rc_popup_MIDIFX_FILTER", "mGUI_rc_popup_MIDI_EFFECTS", "Message filter", ROW_CHECK,
     KD_COMMAND(OnMIDIEffect(0))},
    {"mGUI_rc_popup_MIDIFX_RANGE", "mGUI_rc_popup_MIDI_EFFECTS", "Notes range", ROW_CHECK,
     KD_COMMAND(OnMIDIEffect(1))},
    {"mGUI_rc_popup_MIDIFX_TRANSPOSE", "mGUI_rc_popup_MIDI_EFFECTS", "Notes transpose", ROW_CHECK,
     KD_COMMAND(OnMIDIEffect(2))},
    {"mGUI_rc_popup_MIDIFX_VELOCITY", "mGUI_rc_popup_MIDI_EFFECTS", "Notes velocity", ROW_CHECK,
     KD_COMMAND(OnMIDIEffect(3))},
    {"mGUI_rc_popup_LOCK_MIDI_KBD", nullptr, "Lock MIDI keyboard", ROW_CHECK, KD_COMMAND(OnLockMIDIKbd())},
    {"mGUI_rc_popup_MIDI_PANIC", nullptr, "MIDI panic", 0, KD_COMMAND(OnMIDIPanic())},
    {"mGUI_rc_popup_SEP7", nullptr, "", ROW_SEPARATOR, nullptr},
    {"mGUI_rc_popup_MONITOR", nullptr, "Monitor", ROW_SUBMENU | ROW_CHECK | ROW_DISABLED | ROW_PLACEHOLDER,
     nullptr},
    {"mGUI_rc_popup_RECORD", nullptr, "Record", ROW_SUBMENU | ROW_CHECK | ROW_DISABLED | ROW_PLACEHOLDER,
     nullptr},

    {"GUIcompo_rc_popup_PARAMINFO", nullptr, "Parameter info...", ROW_CONTROL_POPUP,
     KD_COMMAND(OnParamInfo())},
    {"GUIcompo_rc_popup_SETMAXBOUND", nullptr, "Set as max value", ROW_CONTROL_POPUP | ROW_DISABLED,
     KD_COMMAND(OnSetBound(true))},
    {"GUIcompo_rc_popup_SETMINBOUND", nullptr, "Set as min value", ROW_CONTROL_POPUP | ROW_DISABLED,
     KD_COMMAND(OnSetBound(false))},
    {"GUIcompo_rc_popup_SEP1", nullptr, "", ROW_CONTROL_POPUP | ROW_SEPARATOR, nullptr},
    {"GUIcompo_rc_popup_MIDIMAP", nullptr, "Quick MIDI map...", ROW_CONTROL_POPUP | ROW_CHECK,
     KD_COMMAND(OnQuickMIDIMap())},
    {"GUIcompo_rc_popup_KBDMAP", nullptr, "Quick keyboard map...", ROW_CONTROL_POPUP | ROW_CHECK,
     KD_COMMAND(OnQuickKbdMapPort())},
    {"GUIcompo_rc_popup_SEP2", nullptr, "", ROW_CONTROL_POPUP | ROW_SEPARATOR | ROW_HIDDEN, nullptr},
    {"GUIcompo_rc_popup_CONFIG", nullptr, "Config", ROW_CONTROL_POPUP | ROW_HIDDEN,
     KD_COMMAND(OnControlConfig())},
};

#undef KD_COMMAND

// Steps through the programs 16 at a time and gives the last bank what is left. 40 programs make
// banks from 0, 16 and 32 with 16, 16 and 8 programs; no programs make an empty list.
std::vector<VST_PROGRAM_BANK> VstProgramBanks(uint32_t programs) {
  std::vector<VST_PROGRAM_BANK> banks;
  std::string prefix;
  char letter = 'A';
  for (uint32_t first = 0; first < programs; first += kProgramsPerBank) {
    banks.push_back({"Bank " + prefix + letter, first, std::min(kProgramsPerBank, programs - first)});
    // After 26 banks, or 416 programs, the letters start again behind one more plus sign, so the
    // captions stay distinct.
    if (letter == 'Z') {
      letter = 'A';
      prefix += '+';
    } else {
      ++letter;
    }
  }
  return banks;
}

// Measures the text as a QString, so the limit counts UTF-16 units and not the bytes of the name.
// A name of 40 units comes back as it is; one of 41 loses its first unit and comes back as 43 with
// the dots.
std::string PopupModuleCaption(const std::string& name) {
  const QString text = QString::fromStdString(name);
  if (static_cast<size_t>(text.size()) <= kCaptionLength) return name;
  return "..." + text.right(static_cast<qsizetype>(kCaptionLength)).toStdString();
}

// Registers the request handlers alone; the menus come later from the two Build methods. Until
// then the Prepare methods find a null menu pointer and a request shows nothing.
ModulePopups::ModulePopups(TZNGUI_MainMenu& window) : window_(window) {
  kd::CoreCallback& core = window_.CoreCallback();
  // A panel that takes no focus (one shown in its wrapper's popup window) has no popup of its own: its Move
  // and Hide would act on a panel that no screen holds.
  core.Serve(kd::CCB_SHOW_MODULE_POPUP, [this](TMod_GUI& panel, SCREEN_POINT at) {
    if (!(panel.Options() & PO_NO_FOCUS)) ShowModuleGUIPopup(&panel, QPoint(at.x, at.y));
  });
  core.Serve(kd::CCB_SHOW_CONTROL_POPUP, [this](TGUI_Compo& widget, SCREEN_POINT at) {
    ShowControlPopup(&widget, nullptr, QPoint(at.x, at.y));
  });
  core.Serve(kd::CCB_SHOW_PORT_POPUP, [this](TMod_CPORT& port, SCREEN_POINT at) {
    ShowControlPopup(nullptr, &port, QPoint(at.x, at.y));
  });
}

// Both menus are children of the window, so this has to run before the window deletes its
// children. A menu deleted here leaves its parent's list.
ModulePopups::~ModulePopups() {
  delete module_menu_;
  delete control_menu_;
}

TZarnow* ModulePopups::Core() const { return window_.Core(); }

// The menu bar is off during a modal interaction and while a step such as loading holds the program still.
bool ModulePopups::MenuBarEnabled() const { return window_.GUIEnabled() && !window_.Busy(); }

// panel_ is a QPointer and turns null when the panel is deleted, so callers have to expect a null
// module.
TModule* ModulePopups::PanelModule() const { return panel_ ? &panel_->Module() : nullptr; }

// The panel goes with its module: without it, the plug-in and the effects the items hold have gone too.
TModule_VST* ModulePopups::LiveVst() const {
  return vst_ && PanelModule() == static_cast<TModule*>(vst_) ? vst_ : nullptr;
}

void ModulePopups::BuildItems(QMenu& menu, std::string_view prefix) {
  for (const ItemRow& row : kRows) {
    if (!std::string_view(row.name).starts_with(prefix)) continue;
    // at() throws for an unknown name, so a parent that is misspelt or placed too late in the
    // table shows up at building.
    QMenu& parent = row.parent ? *menus_.at(row.parent) : menu;
    QAction* action = nullptr;
    if (row.flags & ROW_SEPARATOR) {
      action = parent.addSeparator();
    } else if (row.flags & ROW_SUBMENU) {
      auto* submenu = new QMenu(QString::fromLatin1(row.caption), &parent);
      submenu->setObjectName(QString::fromLatin1(row.name));
      parent.addMenu(submenu);
      menus_[row.name] = submenu;
      // A submenu is checked, disabled or hidden through the action that opens it, so under the
      // same name items_ holds this action and menus_ holds the menu itself.
      action = submenu->menuAction();
      if (row.flags & ROW_PLACEHOLDER) submenu->addAction(QString());
    } else {
      action = parent.addAction(QString::fromLatin1(row.caption));
    }
    action->setObjectName(QString::fromLatin1(row.name));
    action->setCheckable(row.flags & ROW_CHECK);
    action->setEnabled(!(row.flags & ROW_DISABLED));
    action->setVisible(!(row.flags & ROW_HIDDEN));
    if (row.flags & ROW_DEFAULT) parent.setDefaultAction(action);
    if (row.command) {
      // The row may be captured by reference because the table has static storage. With this
      // object as the connection's context, Qt cuts the connection when the object goes.
      connect(action, &QAction::triggered, this,
              [this, &row, action](bool checked) { row.command(*this, *action, checked); });
    }
    items_[row.name] = action;
    // Fills a receive submenu. Tag 17 of the single items is device 2, channel 2 (17 / 16 + 1 and
    // 17 % 16 + 1) and sends code 17. Tag 2 of the omni items is device 3 and sends code 130. The
    // tag also ends the item's name, which PrepareModulePopup puts together again to set the
    // checks.
    if (row.flags & (ROW_SINGLE_ITEMS | ROW_OMNI_ITEMS)) {
      const bool single = row.flags & ROW_SINGLE_ITEMS;
      QMenu& items = *menus_.at(row.name);
      for (uint32_t tag = 0; tag < (single ? kSingleItems : kOmniItems); ++tag) {
        const uint32_t port = single ? tag / 16 + 1 : tag + 1;
        const QString caption = single ? QStringLiteral("Channel #%1.%2").arg(port).arg(tag % 16 + 1)
                                       : QStringLiteral("Channel #%1.1 to #%1.16").arg(port);
        QAction* item = items.addAction(caption);
        item->setCheckable(true);
        item->setData(tag);
        const std::string name = std::string(row.name) + "_" + std::to_string(tag);
        item->setObjectName(QString::fromStdString(name));
        items_[name] = item;
        connect(item, &QAction::triggered, this, [this, single, tag] {
          if (TModule* module = PanelModule())
            SetModuleMIDIReceive(*module, single ? tag : 128 + tag, !single);
        });
      }
    }
  }
}

void ModulePopups::BuildModulePopupMenu() {
  if (module_menu_) return;
  module_menu_ = new QMenu(&window_);
  module_menu_->setObjectName(QStringLiteral("popup_MODULE_GUI"));
  BuildItems(*module_menu_, "mGUI_");
}

void ModulePopups::BuildControlPopupMenu() {
  if (control_menu_) return;
  control_menu_ = new QMenu(&window_);
  control_menu_->setObjectName(QStringLiteral("popup_GUI_CONTROL"));
  BuildItems(*control_menu_, "GUIcompo_");
}

// The name must be that of a row already built, as the result of the search is used without a
// test. The maps compare with std::less<>, so a string_view needs no temporary string.
QAction& ModulePopups::Item(std::string_view name) const { return *items_.find(name)->second; }
QMenu& ModulePopups::Submenu(std::string_view name) const { return *menus_.find(name)->second; }

// ---- Showing ----

QMenu* ModulePopups::PrepareModulePopup(TMod_GUI* panel) {
  TZarnow* core = Core();
  // Returns before anything is changed, so a refused showing leaves the items and the stored panel
  // of the last one.
  if (!panel || !module_menu_ || !core || !MenuBarEnabled()) return nullptr;
  kd::CoreCallback& host = window_.CoreCallback();
  TModule& module = panel->Module();
  TModule_VST* vst = dynamic_cast<TModule_VST*>(&module);
  const bool performing = core->InPerformanceMode();
  const bool running = host(kd::CCB_IS_ENGINE_RUNNING);
  const bool cut = host(kd::CCB_GET_CUT_STATE, module).value_or(false);
  const TZN_Document* document = core->Document();
  const bool is_master = document && document->master && static_cast<TModule*>(document->master) == &module;
  // Worked out once, so that the items that need a live module agree within a showing. It takes a
  // running engine as well as the module's own connected and powered flags.
  const bool powered = running && module.connected.load() && module.powered.load();
  const bool configurable = panel->Options() & PO_CONFIGURE_ITEM;
  const bool notes = !module.notePorts.empty();
  const bool taps = !module.hookSlots.empty();
  TMod_NPORT* first_notes = notes ? module.notePorts.front().get() : nullptr;
  TZN_MIDIBrain& midi = core->MidiEngine();
  TZN_KBDMapper& keys = core->KBDMapper();

  // An empty optional leaves that property alone: the lock item sets its visibility and its check
  // here and keeps the enabling it has.
  const auto set = [this](const char* name, std::optional<bool> visible, std::optional<bool> enabled,
                          std::optional<bool> checked) {
    QAction& item = Item(name);
    if (visible) item.setVisible(*visible);
    if (enabled) item.setEnabled(*enabled);
    if (checked) item.setChecked(*checked);
  };
  constexpr std::optional<bool> keep;
  Item("mGUI_rc_popup_MODULE_NAME").setText(Caption(PopupModuleCaption(module.identity.name)));
  set("mGUI_rc_popup_MODULE_NAME", true, true, keep);
  set("mGUI_rc_popup_ENABLE_POWER", is_master, keep, powered);
  set("mGUI_rc_popup_SEP2", is_master, keep, keep);
  set("mGUI_rc_popup_PATTERNS", false, powered, keep);
  set("mGUI_rc_popup_PRESETS", module.presets != nullptr, powered, keep);
  set("mGUI_rc_popup_INITIAL_STATE", module.snapshot != nullptr, powered, keep);
  set("mGUI_rc_popup_VST_PROGRAMS", vst != nullptr, powered, keep);
  set("mGUI_rc_popup_CONFIG", configurable && !performing, powered, keep);
  set("mGUI_rc_popup_SEP3", configurable || module.presets || module.snapshot, keep, keep);
  if (module.cutPort) {
    Item("mGUI_rc_popup_BYPASS")
        .setText(module.cutPort->type == CPT_MUTE ? QStringLiteral("Mute") : QStringLiteral("Bypass"));
  }
  set("mGUI_rc_popup_BYPASS", module.cutPort != nullptr, powered, cut);
  set("mGUI_rc_popup_SEP4", module.cutPort != nullptr, keep, keep);
  set("mGUI_rc_popup_MOVE", !performing, GUIDispatchState == 0, keep);
  set("mGUI_rc_popup_LOCK", !performing, keep, panel->Locked());
  set("mGUI_rc_popup_HIDE", !performing, keep, keep);
  set("mGUI_rc_popup_SEP5", !performing, keep, keep);
  set("mGUI_rc_popup_MAPPINGS", keep, static_cast<bool>(synopsis), keep);
  set("mGUI_rc_popup_QUICK_KBD_MAP", keep, keep,
      keys.FindModuleMapping(module, KMT_SELECT_MODULE) != nullptr);
  set("mGUI_rc_popup_LOCK_KBD_FOCUS", keep, keep, keys.GetFocusLock() == &module);
  const MIDI_INTERLINK* interlink = midi.FindInterlinkBySource(module);
  set("mGUI_rc_popup_SEND_MIDI", vst && vst->sendsMidi, keep, interlink != nullptr);
  set("mGUI_rc_popup_RECEIVE_MIDI", notes, keep,
      first_notes && midi.GetMappingDeviceChannel(*first_notes) != kMidiNoDeviceChannel);
  bool effect_on = false;
  // Emptied first so that no effect of an earlier module stays, then filled with up to four
  // effects of the first note port's chain. The position in the chain ties an effect to its item:
  // the third link is the transpose item. One enabled effect is enough to check the heading.
  effects_.fill(nullptr);
  if (first_notes) {
    size_t k = 0;
    for (TMod_MIDIFX* effect = first_notes->midiEffects; effect && k < effects_.size(); effect = effect->next)
      effects_[k++] = effect;
    for (size_t i = 0; i < effects_.size(); ++i) {
      const bool on = effects_[i] && effects_[i]->IsEnabled();
      if (i < k) Item(kEffectItems[i]).setChecked(on);
      effect_on = effect_on || on;
    }
  }
  set("mGUI_rc_popup_MIDI_EFFECTS", notes, keep, notes ? std::optional<bool>(effect_on) : keep);
  set("mGUI_rc_popup_LOCK_MIDI_KBD", notes, keep, midi.GetKeyboardLock() == &module);
  set("mGUI_rc_popup_MIDI_PANIC", notes, powered, keep);
  set("mGUI_rc_popup_MONITOR", taps, powered, keep);
  set("mGUI_rc_popup_RECORD", taps, powered, keep);

  // Set for an ordinary module too, where it is null, so that the plug-in of an earlier showing is
  // forgotten.
  vst_ = vst;
  // An unpowered plug-in skips the rebuild; its programs item is disabled, so the old list cannot
  // be opened.
  if (vst && powered) RebuildPrograms(*vst);

  if (notes) {
    // The first note port's routing: 0..127 one device channel, 128 + device omni, 136 none.
    const uint32_t code = midi.GetMappingDeviceChannel(*first_notes);
    // Sets each item, since the last showing may have checked another one. Code 17 checks single
    // item 17 and the Single heading, code 130 checks omni item 2 and the Omni heading, and 136
    // lies past 128 + 7 and checks nothing.
    for (uint32_t tag = 0; tag < kSingleItems; ++tag)
      Item("mGUI_rc_popup_SINGLE_MIDI_RECEIVE_" + std::to_string(tag)).setChecked(code == tag);
    for (uint32_t tag = 0; tag < kOmniItems; ++tag)
      Item("mGUI_rc_popup_OMNI_MIDI_RECEIVE_" + std::to_string(tag)).setChecked(code == 128 + tag);
    Item("mGUI_rc_popup_SINGLE_MIDI_RECEIVE").setChecked(code < 128);
    Item("mGUI_rc_popup_OMNI_MIDI_RECEIVE").setChecked(code >= 128 && code != kMidiNoDeviceChannel);
  }
  if (vst && vst->sendsMidi) {
    QAction& target = Item("mGUI_rc_popup_MIDI_SEND_TARGET");
    target.setVisible(interlink != nullptr);
    if (interlink && interlink->destination) {
      target.setText(Caption(interlink->destination->identity.name));
      target.setChecked(true);
    }
  }
  if (taps && powered) {
    RebuildTaps(module, false);
    RebuildTaps(module, true);
  }
  panel_ = panel;
  return module_menu_;
}

void ModulePopups::ShowModuleGUIPopup(TMod_GUI* panel, QPoint at) {
  if (QMenu* menu = PrepareModulePopup(panel)) kd::forms::RunPopupMenu(*menu, at);
}

// Makes the list afresh from the plug-in's present count, names and current program. Up to 16
// programs stand directly in the submenu; 17 give Bank A with 16 and Bank B with 1.
void ModulePopups::RebuildPrograms(TModule_VST& vst) {
  QMenu& menu = Submenu("mGUI_rc_popup_VST_PROGRAMS");
  menu.clear();
  const uint32_t programs = vst.ProgramCount();
  const uint32_t current = vst.CurrentProgram();
  const std::vector<VST_PROGRAM_BANK> banks = VstProgramBanks(programs);
  for (const VST_PROGRAM_BANK& bank : banks) {
    QMenu* into = &menu;
    if (programs > kProgramsPerBank) into = menu.addMenu(QString::fromStdString(bank.caption));
    // Programs count from 0 towards the plug-in and from 1 in the caption, the item's data and
    // OnVstProgram: index 4 is shown as 5 and sends 5.
    for (uint32_t i = bank.first; i < bank.first + bank.count; ++i) {
      QAction* item = into->addAction(Caption(std::to_string(i + 1) + " - " + vst.ProgramNameAt(i)));
      item->setCheckable(true);
      item->setChecked(i == current);
      item->setData(i + 1);
      connect(item, &QAction::triggered, this, [this, i] { OnVstProgram(i + 1); });
    }
  }
  menu.addSeparator();
  // The transfers differ in the method they call, so one lambda serves them. It copies the member
  // pointer, because this local table is gone when the click comes.
  const struct {
    const char* caption;
    void (ModulePopups::*transfer)(TModule_VST&);
  } transfers[] = {{"Import...", &ModulePopups::ImportVSTProgramsCinematic},
                   {"Export program...", &ModulePopups::ExportVSTProgramCinematic},
                   {"Export bank...", &ModulePopups::ExportVSTBankCinematic}};
  for (const auto& transfer : transfers) {
    connect(menu.addAction(QString::fromLatin1(transfer.caption)), &QAction::triggered, this,
            [this, run = transfer.transfer] {
              // The plug-in is looked up at the click and not captured at building, since it may
              // have gone while the menu stood open.
              if (TModule_VST* vst = LiveVst()) (this->*run)(*vst);
            });
  }
  connect(menu.addAction(QStringLiteral("Refresh")), &QAction::triggered, this, [this] {
    if (TModule_VST* vst = LiveVst()) vst->GetProgramName();
  });
}

// Refills one tap submenu and its list of slots side by side, so that item n stands for taps[n]
// and a click can pass the index. The heading is checked when at least one tap belongs to the
// current group.
void ModulePopups::RebuildTaps(TModule& module, bool record) {
  TZarnow* core = Core();
  QMenu& menu = Submenu(record ? "mGUI_rc_popup_RECORD" : "mGUI_rc_popup_MONITOR");
  std::vector<MONITOR_HOOK_SLOT*>& taps = record ? record_taps_ : monitor_taps_;
  menu.clear();
  taps.clear();
  const kd::audio::HookSources& sources = record ? core->Recorder().Sources() : core->Monitor().Sources();
  bool any = false;
  for (const auto& slot : module.hookSlots) {
    static constexpr const char* kKinds[] = {" (PPL)", " (APL)", " (INT)"};
    // Kinds 0, 1 and 2 pick a suffix and a larger kind gets none: a slot named Out of kind 1 reads
    // Out (APL).
    const std::string caption = slot->name + (slot->kind < std::size(kKinds) ? kKinds[slot->kind] : "");
    QAction* item = menu.addAction(Caption(caption));
    const bool current = sources.IsInCurrentGroup(slot.get());
    item->setCheckable(true);
    item->setChecked(current);
    any = any || current;
    const size_t index = taps.size();
    taps.push_back(slot.get());
    // Qt has toggled the action by the time it reports, so the negation gives the state before the
    // click: choosing an unchecked tap passes false.
    connect(item, &QAction::triggered, this,
            [this, index, record](bool checked) { OnTapSource(index, !checked, record); });
  }
  menu.addSeparator();
  connect(menu.addAction(record ? QStringLiteral("Add to record group...")
                                : QStringLiteral("Add to monitor group...")),
          &QAction::triggered, this, [this, record] { OnAddToGroup(record); });
  if (record) {
    QAction* loop = menu.addAction(QStringLiteral("Export loop..."));
    loop->setVisible(false);
    loop->setEnabled(false);
  }
  Item(record ? "mGUI_rc_popup_RECORD" : "mGUI_rc_popup_MONITOR").setChecked(any);
}

// A port given by the caller wins; otherwise the widget's bound port is used. The refusals come
// before the first change, so port_ and widget_ then keep the values of the last accepted showing.
QMenu* ModulePopups::PrepareControlPopup(TGUI_Compo* widget, TMod_CPORT* port) {
  TZarnow* core = Core();
  if (!control_menu_ || !core || !MenuBarEnabled() || GUIDispatchState != 0) return nullptr;
  bool active = window_.CoreCallback()(kd::CCB_IS_ENGINE_RUNNING);
  if (!port && widget) port = widget->BoundPort();
  if (!port) return nullptr;
  // An unpowered widget disables the two bound items even with the engine running; a popup opened
  // on a port alone goes by the engine.
  if (widget && !widget->Powered()) active = false;
  QAction& upper = Item("GUIcompo_rc_popup_SETMAXBOUND");
  upper.setEnabled(active);
  // A bound marked as fixed is hidden, whereas one that cannot be set for the moment stays visible
  // and disabled.
  upper.setVisible(!(port->flags & CPF_UPPER_FIXED));
  QAction& lower = Item("GUIcompo_rc_popup_SETMINBOUND");
  lower.setEnabled(active);
  lower.setVisible(!(port->flags & CPF_LOWER_FIXED));
  Item("GUIcompo_rc_popup_KBDMAP")
      .setChecked(core->KBDMapper().FindMapping(*port, KMT_SELECT_PORT) != nullptr);
  Item("GUIcompo_rc_popup_MIDIMAP").setChecked(core->MidiEngine().FindMappingForPort(*port) != nullptr);
  // A widget's own settings (a drag-digit display's sensitivities) come last, for that widget alone.
  const bool configurable = widget && widget->HasConfigDialog();
  Item("GUIcompo_rc_popup_SEP2").setVisible(configurable);
  Item("GUIcompo_rc_popup_CONFIG").setVisible(configurable);
  port_ = port;
  widget_ = widget;
  return control_menu_;
}

// The menus stay, as they belong to the window. panel_ and widget_ turn null by themselves when
// their widgets are deleted; the plain pointers and the lists do not, so they have to be cleared
// here.
void ModulePopups::ForgetDocument() {
  panel_ = nullptr;
  vst_ = nullptr;
  port_ = nullptr;
  widget_ = nullptr;
  effects_.fill(nullptr);
  monitor_taps_.clear();
  record_taps_.clear();
}

void ModulePopups::ShowControlPopup(TGUI_Compo* widget, TMod_CPORT* port, QPoint at) {
  if (QMenu* menu = PrepareControlPopup(widget, port)) kd::forms::RunPopupMenu(*menu, at);
}
