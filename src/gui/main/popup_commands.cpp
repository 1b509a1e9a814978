// The commands of the module and control popups, the module's MIDI input routing, the MIDI panics, and the
// cinematics the items start.
#include <QAction>
#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <exception>
#include <filesystem>
#include <variant>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/module_events.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "framework/note_port.h"
#include "gui/dialogs/control_port/control_port_dialog.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/forms/form.h"
#include "gui/main/main_window.h"
#include "gui/main/module_popups.h"
#include "gui/panels/panel.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/screen_desk.h"
#include "gui/widgets/widget.h"
#include "midi/engine/midi_brain.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/meta_sequencer.h"
#include "midi/midi_effect_chain.h"
#include "modules/masters/master.h"
#include "modules/vst/vst_module.h"

namespace {

// The catalogue kind of a module: its element of the live file's module list, internal when it has none.
uint32_t ListedKind(const TZN_Document* document, const TModule& module) {
  const MODLIST_ELEM* element =
      document ? document->modules.FindElemByUID(module.identity.uniqueId) : nullptr;
  return element ? element->type : MODLIST_INTERNAL;
}

// A list that holds only the module, for the pickers and the synopsis of one module.
TZN_ModuleList ListOfOne(TModule& module, uint32_t kind) {
  TZN_ModuleList list;
  list.AddModule(&module, kind, "tmp", ZN_NONE);
  return list;
}

template <typename T>
T* Picked(const PickedEntry& entry) {
  const auto* held = std::get_if<T*>(&entry);
  return held ? *held : nullptr;
}

// The port of a picked entry, whatever kind of port it is.
const TMod_CPORT* PickedPort(const PickedEntry& entry) {
  if (const TMod_NPORT* notes = Picked<TMod_NPORT>(entry)) return notes;
  return Picked<TMod_CPORT>(entry);
}

// Posts a value word (value domain) through the port's conversion to its control position.
void PostValue(TMod_CPORT& port, ControlValue value) {
  if (port.valueToCurve) port.valueToCurve(port, value);
  port.Post(kPostNow, value);
}

std::string ChooseFile(QWidget* parent, const FILE_QUESTION& question) {
  QFileDialog dialog(parent, QString::fromStdString(question.title), QString::fromStdString(question.folder),
                     QString::fromStdString(question.filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ReadOnly, !question.save);
  dialog.setAcceptMode(question.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(question.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!question.extension.empty()) dialog.setDefaultSuffix(QString::fromStdString(question.extension));
  if (kd::forms::ExecOnTop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

}  // namespace

// ---- The module popup ----

void ModulePopups::OnModuleName() {
  TZarnow* core = Core();
  TModule* module = PanelModule();
  if (!core || !module || core->InPerformanceMode()) return;
  const bool running = window_.CoreCallback()(kd::CCB_IS_ENGINE_RUNNING);
  window_.EnterPatchMode();
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  bay.SetEngineRunning(running);
  const TZN_Document* document = core->Document();
  // While the engine plays, the box is only shown: a selection there would put the module within reach of
  // Delete and Cut in the middle of a show.
  if (document && static_cast<const TModule*>(document->master) == module) {
    bay.FocusMaster(false, !running);
  } else {
    bay.FocusModule(module, !running);
  }
  // The keys that follow are the bay's (Delete, Space): the main window may have kept its focus
  // in the modules tree's search field from an earlier visit.
  window_.activateWindow();
  bay.setFocus(Qt::OtherFocusReason);
}

void ModulePopups::OnEnablePower(bool checked) {
  // The whole document's power, as the Enable menu's item.
  if (checked) {
    window_.Master()(kd::MCB_POWER_ON);
  } else {
    window_.Master()(kd::MCB_POWER_OFF, false);
  }
}

void ModulePopups::OnPresets() {
  if (TModule* module = PanelModule()) {
    const QPoint at = QCursor::pos();
    window_.CoreCallback()(kd::CCB_SHOW_PRESETS, *module, SCREEN_POINT{at.x(), at.y()});
  }
}

void ModulePopups::OnInitialState() {
  TModule* module = PanelModule();
  if (module && module->snapshot && Core()) Core()->MetaSequencer().ResetToInitialState(*module);
}

void ModulePopups::OnVstProgram(uint32_t number) {
  // The items count programs from 1; the program port's value counts from 0.
  if (TModule_VST* vst = LiveVst(); vst && number > 0)
    PostValue(vst->ProgramPort(), ControlValue::FromUInt(number - 1));
}

void ModulePopups::OnConfig() {
  if (TModule* module = PanelModule()) window_.CoreCallback()(kd::CCB_CONFIGURE_MODULE, *module);
}

void ModulePopups::OnBypass(bool checked) {
  if (TModule* module = PanelModule()) window_.CoreCallback()(kd::CCB_SET_CUT_STATE, *module, checked);
}

void ModulePopups::OnMove() {
  if (panel_) window_.CoreCallback()(kd::CCB_MOVE_MODULE_GUI, *panel_);
}

void ModulePopups::OnLock(bool checked) {
  if (!panel_) return;
  if (checked) {
    panel_->Lock();
  } else {
    panel_->Unlock();
  }
}

void ModulePopups::OnHide() {
  if (panel_) window_.CoreCallback()(kd::CCB_RELEASE_MODULE_GUI, *panel_);
}

void ModulePopups::OnMappings() {
  TModule* module = PanelModule();
  if (!module || !Core() || !synopsis) return;
  TZN_ModuleList list = ListOfOne(*module, ListedKind(Core()->Document(), *module));
  synopsis(list, *module);
}

void ModulePopups::OnQuickKbdMap() {
  if (TModule* module = PanelModule()) window_.CoreCallback()(kd::CCB_QUICK_KBD_MAP, *module);
}

void ModulePopups::OnLockKbdFocus() {
  TModule* module = PanelModule();
  if (!module || !Core()) return;
  TZN_KBDMapper& keys = Core()->KBDMapper();
  if (keys.GetFocusLock() == module) {
    keys.SetFocusLock(nullptr);
    keys.SetFocusModule(module);
  } else {
    keys.SetFocusLock(module);
  }
}

void ModulePopups::OnSelectMIDISend() {
  TModule* source = PanelModule();
  TZarnow* core = Core();
  if (!source || !core || !core->Document()) return;
  const PickedEntry picked =
      ModuleListPopupCinematic(core->Document()->modules, PICK_NOTE_PORTS, PICK_NOTE_PORTS);
  const TMod_CPORT* port = PickedPort(picked);
  TModule* destination = port ? window_.CoreCallback()(kd::CCB_FIND_MODULE_BY_PORT, *port) : nullptr;
  if (!destination) return;
  if (destination == source) {
    window_.Ask(MBF_ICON_INFORMATION | MBF_OK, "Direct feedback loops are not allowed.", "Feedback loop");
    return;
  }
  // One destination per source and one source per destination.
  TZN_MIDIBrain& midi = core->MidiEngine();
  if (midi.FindInterlinkBySource(*source)) midi.DeleteInterlinksFrom(*source);
  if (const MIDI_INTERLINK* other = midi.FindInterlinkByDest(*destination); other && other->source)
    midi.DeleteInterlinksFrom(*other->source);
  if (midi.CreateInterlink(*source, *destination) != 0)
    window_.Ask(MBF_ICON_ERROR | MBF_OK, "Could not create MIDI interlink.", "MIDI interlink error");
}

void ModulePopups::OnUnselectMIDISend() {
  TModule* module = PanelModule();
  if (module && Core()) Core()->MidiEngine().DeleteInterlinksFrom(*module);
}

void ModulePopups::OnMIDIEffect(size_t index) {
  // The effect's own dialog runs as a cinematic of its own.
  if (PanelModule() && index < effects_.size() && effects_[index]) effects_[index]->Configure();
}

void ModulePopups::OnNoMIDIReceive() {
  if (TModule* module = PanelModule()) SetModuleMIDIReceive(*module, kMidiNoDeviceChannel, false);
}

void ModulePopups::OnLockMIDIKbd() {
  TModule* module = PanelModule();
  if (!module || !Core()) return;
  TZN_MIDIBrain& midi = Core()->MidiEngine();
  if (midi.GetKeyboardLock() == module) {
    midi.SetKeyboardLock(nullptr);
    return;
  }
  // The keyboard is bound to the module it is locked on, though it was locked on another until now; moving
  // the binding clears the old lock, so the new one is set after it.
  midi.SetKeyboardFocus(module, module->notePorts.empty() ? nullptr : module->notePorts.front().get());
  midi.SetKeyboardLock(module);
}

void ModulePopups::OnMIDIPanic() {
  if (TModule* module = PanelModule()) {
    for (const auto& port : module->notePorts) TZN_MIDIBrain::SendAllNotesOff(port.get());
  }
}

void ModulePopups::OnTapSource(size_t index, bool was_checked, bool record) {
  TZarnow* core = Core();
  const std::vector<MONITOR_HOOK_SLOT*>& taps = record ? record_taps_ : monitor_taps_;
  if (!core || index >= taps.size()) return;
  if (was_checked) {
    // The current source clicked again: nothing is monitored or recorded.
    PostValue(record ? core->Recorder().SelectionPort() : core->Monitor().SelectionPort(),
              ControlValue::FromUInt(0));
  } else if (record) {
    window_.CoreCallback()(kd::CCB_SOLO_RECORD_SOURCE, taps[index]);
  } else {
    window_.CoreCallback()(kd::CCB_SOLO_MONITOR_SOURCE, taps[index]);
  }
}

void ModulePopups::OnAddToGroup(bool record) {
  TModule* module = PanelModule();
  const TZN_Document* document = Core() ? Core()->Document() : nullptr;
  const MODLIST_ELEM* element =
      module && document ? document->modules.FindElemByUID(module->identity.uniqueId) : nullptr;
  if (!element) return;
  if (record) {
    AddToRecordGroupCinematic(*module, element->type);
  } else {
    AddToMonitorGroupCinematic(*module, element->type);
  }
}

int ModulePopups::SetModuleMIDIReceive(TModule& module, uint32_t code, bool omni) {
  TZarnow* core = Core();
  if (!core || module.notePorts.empty()) return 1;
  TZN_Document* document = core->Document();
  // The focus is taken from the module and given back afterwards, so that the MIDI keyboard reaches it by
  // the new input or by the focus, never by both.
  const bool focused = document && document->focused == &module;
  if (focused) {
    if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk())
      desk->ReleaseFocusedModule();
    else
      document->focused = nullptr;
  }
  TMod_NPORT& port = *module.notePorts.front();
  const bool midi_port = port.type == CPT_MIDI;
  uint32_t mode = MCM_NOTE_PORT_CHANNEL_INERT;
  if (omni) {
    mode = midi_port ? MCM_MIDI_PORT_DEVICE : MCM_NOTE_PORT_DEVICE_INERT;
  } else if (midi_port) {
    mode = MCM_MIDI_PORT_CHANNEL;
  }
  const uint32_t kind = omni ? MMK_DEVICE_WIDE : MMK_CHANNEL_WIDE;
  TZN_MIDIBrain& midi = core->MidiEngine();
  int result = 0;
  if (MIDI_MAPPING* mapping = midi.FindMappingForPort(port)) {
    result = code == kMidiNoDeviceChannel ? midi.ChangeMapping(mapping, 0, MCM_MIDI_PORT_CHANNEL, MMK_NONE, 0)
                                          : midi.ChangeMapping(mapping, code, mode, kind, midi_port ? 1 : 0);
  } else if (code != kMidiNoDeviceChannel) {
    result = midi.CreateMapping(&module, &port, code, mode, kind, midi_port ? 1 : 0);
  }
  if (focused) {
    TMod_GUI* panel = dynamic_cast<TMod_GUI*>(module.panel.get());
    window_.CoreCallback()(kd::CCB_FOCUS_MODULE, module, panel);
  }
  return result;
}

void ModulePopups::InternalMIDIPanic() {
  const TZN_Document* document = Core() ? Core()->Document() : nullptr;
  if (!document) return;
  for (const auto& element : document->modules) {
    if (!element->module) continue;
    for (const auto& port : element->module->notePorts) TZN_MIDIBrain::SendAllNotesOff(port.get());
  }
}

void ModulePopups::ExternalMIDIPanic() {
  if (Core()) Core()->MidiEngine().SendOutputNotesOff();
}

// ---- The control popup ----

void ModulePopups::OnParamInfo() {
  if (port_) ControlPortInfoCinematic(*port_);
}

void ModulePopups::OnSetBound(bool upper) {
  if (!port_) return;
  ControlValue position = port_->Value();
  if (port_->valueToCurve) port_->valueToCurve(*port_, position);
  (upper ? port_->userUpper : port_->userLower).store(position, std::memory_order_relaxed);
}

void ModulePopups::OnControlConfig() {
  if (widget_) widget_->On_popup_CONFIG_Click();
}

void ModulePopups::OnQuickMIDIMap() {
  if (port_) window_.CoreCallback()(kd::CCB_QUICK_MIDI_MAP, *port_);
}

void ModulePopups::OnQuickKbdMapPort() {
  // A control's own quick mapping selects the port, the type whose check mark the popup shows.
  if (port_) window_.CoreCallback()(kd::CCB_QUICK_KBD_MAP_PORT, *port_, uint32_t{KMT_SELECT_PORT});
}

// ---- Cinematics ----

void ModulePopups::ControlPortInfoCinematic(TMod_CPORT& port) {
  kd::GuardedAction("CPORT INFO CINEMATIC", [&] {
    const kd::forms::ModalModeScope scope(&window_);
    TDELWIN::LogInfo("[GUI] CPORT INFO CINEMATIC");
    TZNGUI_CPORTDialog dialog(port);
    kd::forms::CenterOnPointerScreen(dialog);
    dialog.ShowModal();
    // "OK" applied before the dialog closed, so that the listeners see what it stored.
    TModule* module = window_.CoreCallback()(kd::CCB_FIND_MODULE_BY_PORT, port);
    if (module && Core()) {
      uintptr_t index = 0;
      while (index < module->controlPorts.size() && module->controlPorts[index].get() != &port) ++index;
      Core()->NotifyModuleEvent(kd::MODULE_CHANGED, *module, index);
    }
  });
}

PickedEntry ModulePopups::ModuleListPopupCinematic(const TZN_ModuleList& list, uint32_t selectable,
                                                   uint32_t listed) {
  if (pick) return pick(list, selectable, listed);
  const kd::forms::ModalModeScope scope(&window_);
  TDELWIN::LogInfo("[GUI] MODULE LIST POPUP CINEMATIC");
  kd::picker::PICKER_SOURCE source;
  source.modules = &list;
  if (TZarnow* core = Core()) {
    source.keyboardMapped = [core](const TMod_CPORT& port) { return core->KBDMapper().IsPortMapped(port); };
    source.midiMapped = [core](const TMod_CPORT& port) { return core->MidiEngine().IsPortMapped(port); };
  }
  return kd::picker::PickModally(source, selectable, listed, &window_);
}

void ModulePopups::AddToMonitorGroupCinematic(TModule& module, uint32_t kind) {
  AddToGroupCinematic(module, kind, false);
}

void ModulePopups::AddToRecordGroupCinematic(TModule& module, uint32_t kind) {
  AddToGroupCinematic(module, kind, true);
}

void ModulePopups::AddToGroupCinematic(TModule& module, uint32_t kind, bool record) {
  const kd::forms::ModalModeScope scope(&window_);
  TDELWIN::LogInfo(record ? "[GUI] ADD TO RECORD GROUP CINEMATIC" : "[GUI] ADD TO MONITOR GROUP CINEMATIC");
  // The picker lists the module's tap points alone; a cancelled pick opens no editor.
  const TZN_ModuleList list = ListOfOne(module, kind);
  const uint32_t selectable = record ? PICK_HOOK_LIST : PICK_MONITOR_HOOK_SLOTS;
  if (MONITOR_HOOK_SLOT* slot =
          Picked<MONITOR_HOOK_SLOT>(ModuleListPopupCinematic(list, selectable, PICK_MONITOR_HOOK_SLOTS)))
    window_.EditTapGroups(record, slot);
}

void ModulePopups::ImportVSTProgramsCinematic(TModule_VST& module) {
  const kd::forms::ModalModeScope scope(&window_);
  TDELWIN::LogInfo("[GUI] IMPORT VST PROGRAMS CINEMATIC");
  FILE_QUESTION question;
  question.title = "Select a patch or bank to import...";
  question.filter = "VST patchs and programs files (.fxp/.fxb) (*.fxp *.fxb *.FXP *.FXB)";
  if (const std::optional<std::string> library = window_.CoreCallback()(kd::CCB_GET_PLUGIN_PATH, module))
    question.folder = std::filesystem::path(*library).parent_path().string();
  const std::string path = ask_file ? ask_file(question) : ChooseFile(&window_, question);
  if (path.empty()) return;
  // Only the extension's last letter decides, whatever its case; the path keeps its own.
  const char last =
      path.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(path.back())));
  const int result = last == 'b' ? module.ImportFXB(path) : module.ImportFXP(path);
  if (result != 0) window_.Ask(MBF_ICON_WARNING | MBF_OK, "Import failed.", "Program import error");
  module.GetProgramName();
}

void ModulePopups::ExportVSTProgramCinematic(TModule_VST& module) { ExportVSTCinematic(module, false); }

void ModulePopups::ExportVSTBankCinematic(TModule_VST& module) { ExportVSTCinematic(module, true); }

void ModulePopups::ExportVSTCinematic(TModule_VST& module, bool bank) {
  const kd::forms::ModalModeScope scope(&window_);
  TDELWIN::LogInfo(bank ? "[GUI] EXPORT VST PROGRAMS CINEMATIC" : "[GUI] EXPORT VST PROGRAM CINEMATIC");
  FILE_QUESTION question;
  question.save = true;
  question.title =
      bank ? "Select or name bank file to export to..." : "Select or name patch file to export to...";
  question.filter = bank ? "VST bank files (.fxb) (*.fxb)" : "VST patchs files (.fxp) (*.fxp)";
  question.extension = bank ? "fxb" : "fxp";
  question.folder = kd::Config().Get(kd::config::CORE_UserDataDirPath);
  const std::string path = ask_file ? ask_file(question) : ChooseFile(&window_, question);
  if (path.empty()) return;
  if ((bank ? module.ExportFXB(path) : module.ExportFXP(path)) != 0)
    window_.Ask(MBF_ICON_WARNING | MBF_OK, "Export failed.", "Program export error");
}
