// The undoable changes of a patch: the thirteen kinds of user action that master, module, rename, link and
// wrapper edits record, what each keeps, and how each undoes, redoes, merges and is released. The history
// knows nothing of modules; these steps take a master, module or link out of the document and put it back,
// keeping the patch bay, the panels and the module listeners in step through the host.
//
// Ownership follows the document: what is part of the document belongs to it, what an action has taken out
// belongs to the action, which destroys it when it is released in that state. GUI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/audio_token.h"
#include "base/module_events.h"
#include "base/request_types.h"
#include "base/types.h"
#include "core/user_action.h"
#include "framework/patch_list.h"

class TiXmlElement;
class TModule;
class TMaster;
class TZN_Document;

// The kind of an action is the index of its descriptor.
enum PatchActionKind : int {
  PA_CREATE_MASTER = 0,
  PA_DELETE_MASTER = 1,
  PA_SWAP_MASTER = 2,  // a group: the deletion, the creation and the links made again
  PA_CREATE_MODULE = 3,
  PA_DELETE_MODULE = 4,
  PA_DELETE_MODULES = 5,  // a group
  PA_RENAME_MODULE = 6,
  PA_RENAME_MODULES = 7,  // a group of renames
  PA_CREATE_LINK = 8,
  PA_CREATE_LINKS = 9,  // a group
  PA_DELETE_LINK = 10,
  PA_DELETE_LINKS = 11,  // a group
  PA_CHANGE_WRAPPER = 12,
};
inline constexpr size_t kPatchActionKinds = 13;

// A module's patch-bay box taken out of the bay; whoever holds it keeps it alive, and destroying it deletes
// the box.
class DetachedBox {
 public:
  virtual ~DetachedBox() = default;
};

// What the steps ask of the window: the patch bay, the panels, the focus, the listeners and the engine.
class PatchActionHost {
 public:
  virtual ~PatchActionHost() = default;

  // The bay. A module without a box gives null.
  virtual std::unique_ptr<DetachedBox> DetachModuleBox(TModule& module) = 0;
  virtual void AttachModuleBox(TModule& module, std::unique_ptr<DetachedBox> box) = 0;
  virtual int CreateMasterBoxes(TMaster& master) = 0;  // non-zero when they cannot be made
  virtual void DeleteMasterBoxes() = 0;
  virtual int AddLinkWire(const PATCH_LINK& link) = 0;  // non-zero when the link cannot be drawn
  virtual void RemoveLinkWire(const PATCH_LINK& link) = 0;
  virtual void RefreshBoxCaption(TModule& module) = 0;
  // Gives the module another wrapper type and its box the wrapper's picture.
  virtual void SetModuleWrapper(TModule& module, uint32_t wrapper_type) = 0;
  virtual void RedrawBay() = 0;

  // Panels: where the module's panel sat, none when it has none on a screen; the panel (and a master's
  // input panel) is gone afterwards. Restoring makes the panel again and puts it there.
  virtual std::optional<GUI_PLACE> ReleasePanels(TModule& module) = 0;
  virtual void RestorePanel(TModule& module, const GUI_PLACE& place) = 0;
  virtual void ShowMasterPanels(TMaster& master) = 0;

  virtual void ReleaseFocusedModule() = 0;
  virtual void BroadcastModuleEvent(kd::ModuleEvent event, TModule& module) = 0;

  virtual bool EngineRunning() = 0;
  virtual int PowerOff() = 0;  // non-zero when the engine could not be stopped
};

// Slot contents of each kind, kept by value where the catalogue or the document may change meanwhile.
struct MasterActionData {
  TMaster* master = nullptr;
  std::unique_ptr<TModule> owned;       // the master while it is out of the document
  std::string class_name;               // its class in the masters' catalogue
  std::optional<CONNECTION_GRID> grid;  // deletion: the document's grid as it was
};

struct ModuleActionData {
  TModule* module = nullptr;
  std::unique_ptr<TModule> owned;  // the module while it is out of the document
  uint32_t type = 0;               // catalogue kind: 1 internal, 3 plug-in
  std::string class_name;
  uint32_t class_id = 0;
  std::unique_ptr<DetachedBox> box;  // the box while it is out of the bay
  std::optional<GUI_PLACE> place;    // where the panel sat when it was taken off
};

struct RenameActionData {
  TModule* module = nullptr;
  std::string old_name;
  std::string new_name;
};

struct LinkActionData {
  PATCH_LINK* link = nullptr;
  std::unique_ptr<PATCH_LINK> owned;  // the link while it is out of the patch
};

struct WrapperActionData {
  uint32_t new_type = ZN_NONE;
  uint32_t old_type = ZN_NONE;
  TModule* module = nullptr;
  std::optional<GUI_PLACE> place;
  // What only the old panel held (label text, delays, mappings), loaded into the panel Undo makes again.
  std::unique_ptr<TiXmlElement> old_panel_state;
};

// The descriptors of the thirteen kinds, bound to a host that outlives every action made here, and the
// makers of the actions that the patch edits record. The steps act on the document that `document` answers.
class PatchActions {
 public:
  using DocumentSource = std::function<TZN_Document*()>;
  PatchActions(DocumentSource document, PatchActionHost& host);
  PatchActions(const PatchActions&) = delete;
  PatchActions& operator=(const PatchActions&) = delete;

  const USER_ACTION_DESCRIPTOR& Descriptor(PatchActionKind kind) const { return descriptors_[kind]; }
  // Set by a step that changed what the running engine must build; the Undo and Redo commands take it and
  // restart the engine once.
  bool RestartNeeded() const { return restart_needed_; }
  bool TakeRestartNeeded() { return std::exchange(restart_needed_, false); }

  // A compound action of a group kind (2, 5, 7, 9, 11).
  std::unique_ptr<TZN_UserAction> Group(PatchActionKind kind) const;

  std::unique_ptr<TZN_UserAction> CreateMaster(TMaster& master, std::string class_name) const;
  // Copies the document's grid.
  std::unique_ptr<TZN_UserAction> DeleteMaster(TMaster& master, std::string class_name,
                                               const CONNECTION_GRID& grid) const;
  std::unique_ptr<TZN_UserAction> CreateModule(TModule& module, uint32_t type, std::string class_name,
                                               uint32_t class_id) const;
  std::unique_ptr<TZN_UserAction> DeleteModule(TModule& module, uint32_t type, std::string class_name,
                                               uint32_t class_id) const;
  std::unique_ptr<TZN_UserAction> RenameModule(TModule& module, std::string old_name,
                                               std::string new_name) const;
  std::unique_ptr<TZN_UserAction> CreateLink(PATCH_LINK& link) const;
  // The link is already out of the patch: the action takes it.
  std::unique_ptr<TZN_UserAction> DeleteLink(std::unique_ptr<PATCH_LINK> link) const;
  std::unique_ptr<TZN_UserAction> ChangeWrapper(TModule& module, uint32_t new_type, uint32_t old_type) const;

  // The kinds' data.
  static ModuleActionData& ModuleData(TZN_UserAction& action);
  static MasterActionData& MasterData(TZN_UserAction& action);
  static LinkActionData& LinkData(TZN_UserAction& action);
  static WrapperActionData& WrapperData(TZN_UserAction& action);
  static RenameActionData& RenameData(TZN_UserAction& action);

  int DetachMaster(MasterActionData& data);
  int AttachMaster(MasterActionData& data);
  int DetachModule(ModuleActionData& data);
  int AttachModule(ModuleActionData& data);
  int DetachLink(LinkActionData& data);
  int AttachLink(LinkActionData& data);
  // Takes the module's panel off its screen before its wrapper changes: its place and what it holds are
  // kept in the action. Nothing without a panel.
  void TakeOffPanel(WrapperActionData& data);

 private:
  void Install();
  void DestroyMaster(MasterActionData& data);
  void DestroyModule(ModuleActionData& data);
  int ApplyWrapper(WrapperActionData& data, bool undo);
  void Rename(RenameActionData& data, bool undo);

  DocumentSource document_;
  PatchActionHost& host_;
  std::array<USER_ACTION_DESCRIPTOR, kPatchActionKinds> descriptors_;
  bool restart_needed_ = false;
};
