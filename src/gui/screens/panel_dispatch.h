// Dispatching module panels onto the screens: by hand from the dispatch screen, automatically to the first
// free place, hiding all panels or only those of unpowered modules, and locking them. It serves the core's
// panel requests (create, release, move, where a panel is, place it, the garage's window) and the places a
// live file reads and writes. The main window owns it and gives it what it needs of the window through
// `PanelDispatchHost`. GUI thread only.
#pragma once

#include <QPoint>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/request_types.h"
#include "base/requests.h"
#include "core/livefile/live_file_host.h"

class TMod_GUI;
class TModule;
class TZarnow;
class TZNGUI_MetaScrSelect;

class PanelDispatchHost {
 public:
  virtual ~PanelDispatchHost() = default;
  virtual TZarnow* Core() const = 0;
  virtual bool InPatchMode() const = 0;
  virtual void ReleaseFocusedModule() = 0;
  // Focuses the panel's module, the focus frame around that panel.
  virtual void FocusPanel(TMod_GUI& panel) = 0;
  // The modal state around the dispatch screen, and the GUI back in edit mode at rest afterwards.
  virtual void EnterModal() = 0;
  virtual void LeaveModalToEdit() = 0;
  // The hover menu window closes when it is open (a panel's move has begun under it).
  virtual void CloseMenuWindow() = 0;
  virtual void Inform(const std::string& text, const std::string& caption) = 0;
};

class TZNGUI_PanelDispatch {
 public:
  TZNGUI_PanelDispatch(TZNGUI_MetaScrSelect& screens, PanelDispatchHost& host, kd::CoreCallback& core);

  // Serves the panel requests on the core callback.
  void ServeRequests();

  void ManualGUIDispatch();
  TMod_GUI* PlaceDispatchedGUI();
  void AutoDispatchGUIs();
  void ShowMasterGUIs();
  void PlaceGUIAutomatically(TMod_GUI* panel, bool power_on);
  // A module just made from the catalogue shows its panel at once: on the current screen of the first
  // monitor with room, else at the first free place.
  void ShowNewModuleGUI(TModule& module);
  void HideAllGUIs();
  // The number of panels released.
  uint32_t HideInactiveGUIs();
  void LockAllGUIs();
  void UnlockAllGUIs();
  // What a drop on a screen does: the panel placed, then the next one offered or the move ended.
  void OnDrop();
  // The panel back to the garage, off its page (and out of the focus frame).
  void ReleaseGUI(TMod_GUI& panel);
  // The same asked for by a panel's command: the module's focus goes too.
  void ReleaseModuleGUI(TMod_GUI& panel);
  // Places a panel on a monitor's screen at a cell; 0 when placed.
  int PlaceGUI(TMod_GUI& panel, const GUI_PLACE& place);

  // The live file's places.
  std::optional<MONITOR_GRID> MonitorInUse(uint32_t monitor) const;
  void CreateScreen(uint32_t monitor, uint32_t screen);
  void SwitchToScreen(uint32_t monitor, uint32_t screen);
  void PlacePanel(TModule& module, bool input_panel, const GUI_PLACE& place);
  std::vector<MONITOR_LAYOUT> PanelLayout() const;
  // Every panel leaves the screens (a document closes).
  void WithdrawPanels();

 private:
  TMod_GUI* MasterPanel(bool input) const;
  void ForEachPanel(const std::function<void(TMod_GUI&)>& action) const;

  TZNGUI_MetaScrSelect& screens_;
  PanelDispatchHost& host_;
  kd::CoreCallback& core_;
};
