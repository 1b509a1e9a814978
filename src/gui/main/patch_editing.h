// The host through which the patch operations reach the main window's patch bay, panels, user and engine.
// GUI thread.
#pragma once

#include "gui/patchbay/editing/patch_operations.h"

// A declaration is enough here because the host only keeps a reference, so includers of this
// header don't pull in the main window's own header.
class TZNGUI_MainMenu;

// Adds no state of its own beyond the window reference. Being final, it is the last override of
// the operations interface.
class PatchEditingHost final : public PatchOperationsHost {
 public:
  // Stores the reference without taking ownership, so the window must outlive the host. A
  // reference member also rules out assigning one host to another.
  explicit PatchEditingHost(TZNGUI_MainMenu& window) : window_(window) {}

  // Ownership of the box passes to the caller, who can hand it back through AttachModuleBox; if
  // the returned pointer is dropped instead, the detached box is destroyed with it.
  std::unique_ptr<DetachedBox> DetachModuleBox(TModule& module) override;
  void AttachModuleBox(TModule& module, std::unique_ptr<DetachedBox> box) override;
  int CreateMasterBoxes(TMaster& master) override;
  void DeleteMasterBoxes() override;
  int AddLinkWire(PATCH_LINK& link) override;
  void RemoveLinkWire(const PATCH_LINK& link) override;
  void RefreshBoxCaption(TModule& module) override;
  void SetModuleWrapper(TModule& module, uint32_t wrapper_type) override;
  void RedrawBay() override;
  std::optional<GUI_PLACE> ReleasePanels(TModule& module) override;
  // Takes a plain place, so a caller holding the optional from ReleasePanels must test it for a
  // value first.
  void RestorePanel(TModule& module, const GUI_PLACE& place) override;
  void ShowMasterPanels(TMaster& master) override;
  void ReleaseFocusedModule() override;
  void BroadcastModuleEvent(kd::ModuleEvent event, TModule& module) override;
  bool EngineRunning() override;
  int PowerOff() override;

  bool AddModuleBox(TModule& module, PATCH_POINT at) override;
  PATCH_POINT NextInsertPoint() override;
  void FreezeBay(bool frozen) override;
  void SetStatusText(std::string_view text) override;
  void EnableGui(bool enabled) override;
  void ShowMessageBox(MESSAGE_BOX_PARAMS& box) override;
  void ShowOnAllMonitors(std::string_view text) override;
  bool CreationModifierHeld() override;
  uint32_t AskWrapper(TModule& module, uint32_t type) override;
  uint32_t AskPresetsMode(TModule_VST& module) override;
  void RestartEngine() override;
  void ShowChannelWindow(bool engine_inputs, uint32_t first_channel) override;
  void ShowNewPanel(TModule& module) override;

 private:
  TZNGUI_MainMenu& window_;
};
