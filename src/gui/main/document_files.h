// What the live-file reader, writer and closer ask of the main window, served by the window: its message
// box, status line and progress bar, the patch bay's boxes, the wrappers, the screens and the control
// focus. GUI thread only.
#pragma once

#include "core/livefile/document_closer.h"
#include "core/livefile/live_file_host.h"

class TZNGUI_MainMenu;

class DocumentHost : public LiveFileHost, public DocumentCloseHost {
 public:
  explicit DocumentHost(TZNGUI_MainMenu& window) : window_(window) {}

  // Both hosts.
  void SetProgress(uint32_t position) override;
  void SetStatusText(std::string_view text) override;

  // The live file.
  void ShowMessageBox(MESSAGE_BOX_PARAMS& box) override;
  void ShowMessageOnAllMonitors(std::string_view text) override;
  void FreezePatchBay(bool frozen) override;
  PATCH_POINT NextCascadePosition() override;
  bool AddPatchObject(TModule& module, PATCH_POINT at) override;
  std::optional<PATCH_POINT> PatchObjectPosition(const TModule& module) const override;
  void ChooseWrapper(TModule& module, std::string_view stored_id) override;
  std::string WrapperId(const TModule& module) const override;
  std::optional<MONITOR_GRID> MonitorInUse(uint32_t monitor) const override;
  void CreateScreen(uint32_t monitor, uint32_t screen) override;
  void SwitchToScreen(uint32_t monitor, uint32_t screen) override;
  void PlacePanel(TModule& module, bool input_panel, const GUI_PLACE& place) override;
  void ShowMasterPanels() override;
  std::optional<std::vector<MONITOR_LAYOUT>> PanelLayout() const override;
  void FocusModule(TModule* module) override;
  int PreConnectDocument() override;
  void DisconnectDocument() override;
  void CloseDocument() override;

  // Closing.
  void HideProgress() override;
  void EnableGui(bool enabled) override;
  void ReleaseFocusedModule() override;
  int PowerOff() override;
  void WithdrawPanels() override;
  void DetachFloatingWindows() override;
  void ClearPatchBay() override;
  void ProcessPendingMessages() override;
  void ResetMenus() override;

 private:
  TZNGUI_MainMenu& window_;
};
