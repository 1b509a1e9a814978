// The main window's screens: the screen manager, the panel dispatch, the two garages' use and the window's
// part in them (the menu commands, the refresh and block-done requests, the display changes, the screen
// messages). The main window makes one in PreCreateDialogs and keeps it to ReleaseDialogs. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "gui/screens/panel_dispatch.h"

class TZNGUI_GarageScreen;
class TZNGUI_MainMenu;
class TZNGUI_MetaScrSelect;

class TZNGUI_ScreenDesk : public PanelDispatchHost {
 public:
  TZNGUI_ScreenDesk(TZNGUI_MainMenu& window, kd::MasterCallback& master, kd::CoreCallback& core);
  ~TZNGUI_ScreenDesk() override;

  TZNGUI_MetaScrSelect& Screens() { return *screens_; }
  TZNGUI_PanelDispatch& Dispatch() { return *dispatch_; }
  TZNGUI_GarageScreen& MasterPlace() { return *master_place_; }

  // The modes: the screens cover the monitors in edit mode and hide in patch mode.
  void ShowScreens();
  void HideScreens();
  // The audio thread's screen requests, delivered.
  void HandleScreenSelectMessage();
  // The desktop's monitors changed (or the multi-monitor setting did).
  void HandleRezChange();
  // The selectors and displays made again for new grid or selector settings; the panels of an open
  // document leave the screens and the master's come back.
  void RebuildMonitorObjects();
  // While audio runs, the refresh again in the mode the engine's block rate asks for.
  void RestartRefresh();
  // Keeps the master place centred with its bottom on the window's middle.
  void PlaceMasterPlace();
  // The start-up is complete: the master place shrinks to its one-pixel line and takes its shape again.
  void FinishStartUp();

  // Focuses a module, the focus frame around its own panel.
  void FocusModule(TModule& module);

  // PanelDispatchHost.
  TZarnow* Core() const override;
  bool InPatchMode() const override;
  void ReleaseFocusedModule() override;
  void FocusPanel(TMod_GUI& panel) override;
  void EnterModal() override;
  void LeaveModalToEdit() override;
  void CloseMenuWindow() override;
  void Inform(const std::string& text, const std::string& caption) override;
  // "Hide all GUIs", once the user has agreed.
  void HideAllAfterConfirmation();

 private:
  // One display change: false when the desktop is unusable and the program ends.
  bool RebuildForDisplayChange();
  void BindCommands();
  void RegisterSelectorWindow();
  void OnScreenActivity(uint32_t code, QPoint global);

  TZNGUI_MainMenu& window_;
  kd::MasterCallback& master_;
  kd::CoreCallback& core_;
  std::unique_ptr<TZNGUI_MetaScrSelect> screens_;
  std::unique_ptr<TZNGUI_PanelDispatch> dispatch_;
  TZNGUI_GarageScreen* master_place_ = nullptr;  // a child of the window
  bool rez_change_running_ = false;
  bool rez_change_again_ = false;  // the desktop changed again while a change was being handled
};
