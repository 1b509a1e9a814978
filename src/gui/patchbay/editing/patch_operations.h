// The edits of the current document's patch that the patch bay, the menus and the loader ask for through the
// master callback: masters created, swapped and deleted; modules created, deleted and given another wrapper;
// links made and removed; the master's channel windows; action groups; and the Undo and Redo commands. Each
// keeps the document, the patch bay and the undo history in step and decides whether the running engine
// must be restarted now, at the end of the group, or not at all. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/requests.h"
#include "core/livefile/live_file_host.h"
#include "core/patch_actions.h"

class TModule;
class TModule_VST;
class TMaster;
class TZarnow;
struct PLUGLIST_ELEM;

// What a copied module is made again from: the clipboard's record.
struct MODULE_DESCRIPTOR {
  std::string class_name;
  std::string module_name;
  uint32_t type = 1;   // 0 master, 1 internal, 3 plug-in
  uint32_t extra = 0;  // the catalogue's unique id
  uint32_t presets_mode = 0;
  uint32_t wrapper_type = ZN_NONE;
  uint32_t clock_source = ZN_NONE;  // the unique id of the module whose clock it follows
};

// What the operations ask of the window beyond what the undo steps ask.
class PatchOperationsHost : public PatchActionHost {
 public:
  // The bay.
  virtual bool AddModuleBox(TModule& module, PATCH_POINT at) = 0;  // false when the box cannot be made
  virtual PATCH_POINT NextInsertPoint() = 0;
  virtual void FreezeBay(bool frozen) = 0;

  // The user.
  virtual void SetStatusText(std::string_view text) = 0;
  virtual void EnableGui(bool enabled) = 0;
  virtual void ShowMessageBox(MESSAGE_BOX_PARAMS& box) = 0;
  virtual void ShowOnAllMonitors(std::string_view text) = 0;
  // Ctrl or Shift held while a module is asked for.
  virtual bool CreationModifierHeld() = 0;
  // The wrapper dialog for a new module of that catalogue kind; its check box stores the default.
  virtual uint32_t AskWrapper(TModule& module, uint32_t type) = 0;
  // The presets-mode dialog for a new plug-in module that has program chunks.
  virtual uint32_t AskPresetsMode(TModule_VST& module) = 0;

  // Stops, rebuilds and starts the running engine again, without a text on the displays.
  virtual void RestartEngine() = 0;
  // Shows a channel window of the master's at its new first channel in the bay now, before a restart.
  virtual void ShowChannelWindow(bool /*engine_inputs*/, uint32_t /*first_channel*/) {}

  // Puts the panel of a module just made from the catalogue on the screens.
  virtual void ShowNewPanel(TModule&) {}
};

class PatchOperations {
 public:
  // The operations act on the core's current document; without a core they do nothing.
  explicit PatchOperations(PatchOperationsHost& host);
  void SetCore(TZarnow* core) { core_ = core; }

  // Serves the patch requests on the callback (create and delete links, channel windows, modules, masters,
  // wrappers, action groups, module entries and the document).
  void Serve(kd::MasterCallback& master);
  void Withdraw(kd::MasterCallback& master);

  PatchActions& Actions() { return actions_; }

  // Links. A refused link is dropped; a loop is told unless `quiet`.
  PATCH_LINK* CreateLink(std::unique_ptr<PATCH_LINK> link, bool quiet);
  void DeleteLink(PATCH_LINK& link);
  // The first engine channel of the master's inputs (`engine_inputs`) or outputs.
  void SetChannelOffset(bool engine_inputs, uint32_t& first_channel, bool read_only);

  // Undo groups.
  void PushUserAction(std::unique_ptr<TZN_UserAction> action);
  void BeginActionGroup(std::unique_ptr<TZN_UserAction> group, std::optional<bool> defer_restarts);
  void EndActionGroup(bool restart);

  // Modules. The creations answer the new module, or null when it could not be made (told to the user).
  TModule* CreateModule(uint32_t type, const PLUGLIST_ELEM& entry);
  TModule* CreateModule(const MODULE_DESCRIPTOR& descriptor);
  void DeleteModule(TModule& module);
  void ChangeWrapper(TModule& module, uint32_t wrapper_type);

  // Masters. Creating over an existing master swaps them, keeping the links that fit, as one undo step.
  TMaster* CreateMaster(std::string_view class_name, bool show_panels);
  void DeleteMaster();

  // The Edit menu's Undo and Redo: the step, its failure told, and one engine restart when a step asked.
  int UndoCommand(TZN_UserAction* action);
  int RedoCommand(TZN_UserAction* action);

  bool DeferringRestarts() const { return defer_restarts_; }

 private:
  struct Creation;
  TModule* Create(const Creation& creation);
  void RestartAfterEdit();
  void TellCreationFailure(uint32_t flags, std::string_view short_text, std::string_view text,
                           std::string_view caption);
  int HistoryCommand(TZN_UserAction* action, bool undo);

  TZN_Document* Document() const;

  TZarnow* core_ = nullptr;
  PatchOperationsHost& host_;
  PatchActions actions_;
  bool defer_restarts_ = false;
  bool restart_deferred_ = false;
};
