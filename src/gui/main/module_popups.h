// The two shared popups of the screens: the module popup of a right click on a module panel and the control
// popup of a right click on a control bound to a port. Both are built once from one item table; each showing
// sets their items' states for the panel or port in question and rebuilds the "VST programs", "Monitor"
// and "Record" submenus. The items' commands, the module's MIDI input routing, the three MIDI panics and
// the cinematics that the items start (control-port information, adding a tap point to a group, the plug-in
// program transfers, the MIDI interlink) live here too. GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/request_types.h"

class QAction;
class QMenu;
class TGUI_Compo;
class TMod_CPORT;
class TMod_GUI;
class TMod_MIDIFX;
class TModule;
class TModule_VST;
class TZN_ModuleList;
class TZNGUI_MainMenu;
class TZarnow;
struct MONITOR_HOOK_SLOT;

// A bank of the "VST programs" submenu: its caption, and the programs it holds (from 0).
struct VST_PROGRAM_BANK {
  std::string caption;  // "Bank A", ..., "Bank Z", "Bank +A", ...
  uint32_t first = 0;
  uint32_t count = 0;
};
// The banks of 16 programs for `programs` programs.
std::vector<VST_PROGRAM_BANK> VstProgramBanks(uint32_t programs);
// The module-name item's caption: the name, or "..." and its last 40 characters when it is longer.
std::string PopupModuleCaption(const std::string& name);

// A file question of the program transfers.
struct FILE_QUESTION {
  bool save = false;
  std::string title;
  std::string filter;     // Qt's filter text
  std::string extension;  // default suffix of a save
  std::string folder;
};

class ModulePopups : public QObject {
 public:
  explicit ModulePopups(TZNGUI_MainMenu& window);
  ~ModulePopups() override;

  // Once, at dialog pre-creation.
  void BuildModulePopupMenu();
  void BuildControlPopupMenu();

  // Shows the popup at a screen point; nothing while the menu bar is disabled (or, for a control, while a
  // panel dispatch runs, or when no port is bound).
  void ShowModuleGUIPopup(TMod_GUI* panel, QPoint at);
  void ShowControlPopup(TGUI_Compo* widget, TMod_CPORT* port, QPoint at);
  // What the showing sets up, without opening the menu; null when nothing would be shown.
  QMenu* PrepareModulePopup(TMod_GUI* panel);
  QMenu* PrepareControlPopup(TGUI_Compo* widget, TMod_CPORT* port);
  // The document has gone, and with it what the items were opened on: a popup still open acts on nothing.
  void ForgetDocument();

  QMenu& ModuleMenu() const { return *module_menu_; }
  // An item of either popup by name ("mGUI_rc_popup_BYPASS", "GUIcompo_rc_popup_MIDIMAP").
  QAction& Item(std::string_view name) const;
  QMenu& Submenu(std::string_view name) const;

  // Routes the module's MIDI input: 0..127 one device channel, 128 + device omni, 136 none. The MIDI
  // engine's answer.
  int SetModuleMIDIReceive(TModule& module, uint32_t code, bool omni);
  // The "Parameter info..." window of a port.
  void ControlPortInfoCinematic(TMod_CPORT& port);
  // One of the module's tap points, picked, joins a monitor or record group.
  void AddToMonitorGroupCinematic(TModule& module, uint32_t kind);
  void AddToRecordGroupCinematic(TModule& module, uint32_t kind);
  // The plug-in's program and bank files.
  void ImportVSTProgramsCinematic(TModule_VST& module);
  void ExportVSTProgramCinematic(TModule_VST& module);
  void ExportVSTBankCinematic(TModule_VST& module);
  // All notes off: to every note port of the live file, or to every open MIDI output.
  void InternalMIDIPanic();
  void ExternalMIDIPanic();

  // The live synopsis for a module list and one module; set by the synopsis' owner ("Mappings...").
  std::function<void(TZN_ModuleList& list, TModule& module)> synopsis;
  // The questions the commands ask; replaceable (tests). An empty path is a cancel.
  std::function<std::string(const FILE_QUESTION& question)> ask_file;
  std::function<PickedEntry(const TZN_ModuleList& list, uint32_t selectable, uint32_t listed)> pick;

 private:
  struct ItemRow;
  static const ItemRow kRows[];

  void BuildItems(QMenu& menu, std::string_view prefix);
  TZarnow* Core() const;
  bool MenuBarEnabled() const;
  TModule* PanelModule() const;
  TModule_VST* LiveVst() const;
  void RebuildPrograms(TModule_VST& vst);
  void RebuildTaps(TModule& module, bool record);
  void ExportVSTCinematic(TModule_VST& module, bool bank);
  void AddToGroupCinematic(TModule& module, uint32_t kind, bool record);
  // The module-list picker as a cinematic.
  PickedEntry ModuleListPopupCinematic(const TZN_ModuleList& list, uint32_t selectable, uint32_t listed);

  // Module popup commands.
  void OnModuleName();
  void OnEnablePower(bool checked);
  void OnPresets();
  void OnInitialState();
  void OnVstProgram(uint32_t number);
  void OnConfig();
  void OnBypass(bool checked);
  void OnMove();
  void OnLock(bool checked);
  void OnHide();
  void OnMappings();
  void OnQuickKbdMap();
  void OnLockKbdFocus();
  void OnSelectMIDISend();
  void OnUnselectMIDISend();
  void OnMIDIEffect(size_t index);
  void OnNoMIDIReceive();
  void OnLockMIDIKbd();
  void OnMIDIPanic();
  void OnTapSource(size_t index, bool was_checked, bool record);
  void OnAddToGroup(bool record);
  // Control popup commands.
  void OnParamInfo();
  void OnSetBound(bool upper);
  void OnQuickMIDIMap();
  void OnQuickKbdMapPort();
  void OnControlConfig();

  TZNGUI_MainMenu& window_;
  QMenu* module_menu_ = nullptr;
  QMenu* control_menu_ = nullptr;
  std::map<std::string, QAction*, std::less<>> items_;
  std::map<std::string, QMenu*, std::less<>> menus_;
  // What the last showing handed to the commands.
  QPointer<TMod_GUI> panel_;
  TModule_VST* vst_ = nullptr;
  TMod_CPORT* port_ = nullptr;
  QPointer<TGUI_Compo> widget_;  // the control the popup was opened on, when it was a widget
  std::array<TMod_MIDIFX*, 4> effects_{};
  std::vector<MONITOR_HOOK_SLOT*> monitor_taps_, record_taps_;
};
