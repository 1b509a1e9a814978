/*
 * Builds the undoable actions of the patch and carries out their steps on the document and the
 * GUI. Install fills one descriptor per action kind, and the factory methods pair it with the data
 * that its undo and redo steps work on. Ownership moves with the steps: detaching takes a master,
 * module or link from the document into the action's data, attaching gives it back, and a release
 * destroys a master or module if the action holds it at that time. Master steps stop a running
 * engine first, while module and link steps leave it running and note in restart_needed_ when it
 * has to be rebuilt.
 */
#include "core/patch_actions.h"

#include <tinyxml.h>

#include "core/document.h"
#include "core/livefile/live_file_reader.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "modules/masters/master.h"

namespace {

// The data is stored behind a shared_ptr, and DataOf has to ask for exactly that pointer type.
template <typename Data>
std::unique_ptr<TZN_UserAction> MakeAction(PatchActionKind kind, const USER_ACTION_DESCRIPTOR& descriptor,
                                           Data data) {
  return std::make_unique<TZN_UserAction>(kind, descriptor, std::make_shared<Data>(std::move(data)));
}

// Data must be the type the action was made with, as the result is dereferenced unchecked. Group
// actions are made without data and must not come here.
template <typename Data>
Data& DataOf(TZN_UserAction& action) {
  return *action.Data<std::shared_ptr<Data>>();
}

// A module or master that the document owns is handed to the action, and back.
void TakeFromDocument(TZN_Document& document, TModule* module, std::unique_ptr<TModule>& owned) {
  // When the document gives nothing up, `owned` keeps what it held instead of being overwritten
  // with null.
  if (std::unique_ptr<TModule> out = document.Surrender(module)) owned = std::move(out);
}

void GiveToDocument(TZN_Document& document, std::unique_ptr<TModule>& owned) {
  if (owned) document.Adopt(std::move(owned));
}

// Whether the running engine must be rebuilt when the module joins or leaves the patch: a module that is
// powered without an audio path and takes part in the execution chain changes what the master runs.
bool RestartsWhenJoining(const TModule& module) {
  return module.identity.selfPowered && !module.identity.neverExecuted;
}

}  // namespace

PatchActions::PatchActions(DocumentSource document, PatchActionHost& host)
    : document_(std::move(document)), host_(host) {
  // The callbacks installed here capture `this`: the object must stay at its address and outlive
  // the actions that use them.
  Install();
}

ModuleActionData& PatchActions::ModuleData(TZN_UserAction& action) {
  return DataOf<ModuleActionData>(action);
}
MasterActionData& PatchActions::MasterData(TZN_UserAction& action) {
  return DataOf<MasterActionData>(action);
}
LinkActionData& PatchActions::LinkData(TZN_UserAction& action) { return DataOf<LinkActionData>(action); }
WrapperActionData& PatchActions::WrapperData(TZN_UserAction& action) {
  return DataOf<WrapperActionData>(action);
}
RenameActionData& PatchActions::RenameData(TZN_UserAction& action) {
  return DataOf<RenameActionData>(action);
}

// Each row holds the name, then undo, redo, merge and release. Creating and deleting share the
// same two steps with their places swapped, so a change to an attach step has to be matched in its
// detach step. Rows of groups have no undo or redo of their own.
void PatchActions::Install() {
  // These three helpers turn a member step into an action callback, which fetches the typed data
  // when it is called.
  const auto master = [this](int (PatchActions::*step)(MasterActionData&)) {
    return [this, step](TZN_UserAction& action) { return (this->*step)(MasterData(action)); };
  };
  const auto module = [this](int (PatchActions::*step)(ModuleActionData&)) {
    return [this, step](TZN_UserAction& action) { return (this->*step)(ModuleData(action)); };
  };
  const auto link = [this](int (PatchActions::*step)(LinkActionData&)) {
    return [this, step](TZN_UserAction& action) { return (this->*step)(LinkData(action)); };
  };
  // What the document holds is not the action's to destroy: a create action released while its
  // master is in the patch leaves it alone, but one that was undone destroys it. The test is also
  // what the Destroy methods rely on, as they dereference `owned`.
  const auto release_master = [this](TZN_UserAction& action) {
    if (MasterData(action).owned) DestroyMaster(MasterData(action));
  };
  const auto release_module = [this](TZN_UserAction& action) {
    if (ModuleData(action).owned) DestroyModule(ModuleData(action));
  };

  descriptors_[PA_CREATE_MASTER] = {"create master module",
                                    master(&PatchActions::DetachMaster),
                                    master(&PatchActions::AttachMaster),
                                    {},
                                    release_master};
  descriptors_[PA_DELETE_MASTER] = {"delete master module",
                                    [this](TZN_UserAction& action) {
                                      MasterActionData& data = MasterData(action);
                                      TZN_Document* document = document_();
                                      if (!document) return 1;
                                      // DetachMaster emptied the grid, so the saved one goes in
                                      // before AttachMaster, and the boxes, panels and listeners
                                      // it brings up find it in place. When attaching is refused,
                                      // say because a master is already there, the grid of before
                                      // returns.
                                      const CONNECTION_GRID kept = document->grid;
                                      if (data.grid) document->grid = *data.grid;
                                      const int attached = AttachMaster(data);
                                      if (attached != 0) document->grid = kept;
                                      return attached;
                                    },
                                    master(&PatchActions::DetachMaster),
                                    {},
                                    release_master};
  descriptors_[PA_SWAP_MASTER] = {"swap master module", {}, {}, {}, {}};
  descriptors_[PA_CREATE_MODULE] = {"create module",
                                    module(&PatchActions::DetachModule),
                                    module(&PatchActions::AttachModule),
                                    {},
                                    release_module};
  descriptors_[PA_DELETE_MODULE] = {"delete module",
                                    module(&PatchActions::AttachModule),
                                    module(&PatchActions::DetachModule),
                                    {},
                                    release_module};
  descriptors_[PA_DELETE_MODULES] = {"delete modules", {}, {}, {}, {}};
  descriptors_[PA_RENAME_MODULE] = {"rename module",
                                    [this](TZN_UserAction& action) {
                                      Rename(RenameData(action), true);
                                      return 0;
                                    },
                                    [this](TZN_UserAction& action) {
                                      Rename(RenameData(action), false);
                                      return 0;
                                    },
                                    [](TZN_UserAction& newer, TZN_UserAction& older) -> int {
                                      RenameActionData& young = RenameData(newer);
                                      RenameActionData& old = RenameData(older);
                                      if (young.module != old.module) return MERGE_BOTH_STAY;
                                      // A to B followed by B to A leaves nothing to undo. A to B
                                      // followed by B to C turns the older action into A to C, and
                                      // the newer one is absorbed.
                                      if (old.old_name == young.new_name) return MERGE_CANCELLED;
                                      old.new_name = young.new_name;
                                      return MERGE_ABSORBED;
                                    },
                                    {}};
  // A group rename cancels out only when every module got its first name back; otherwise the older group
  // takes the newer names, those that went back included.
  descriptors_[PA_RENAME_MODULES] = {"rename modules",
                                     {},
                                     {},
                                     [](TZN_UserAction& newer, TZN_UserAction& older) -> int {
                                       const auto& young = newer.Children();
                                       const auto& old = older.Children();
                                       if (young.size() != old.size()) return MERGE_BOTH_STAY;
                                       // All pairs are checked before a name is changed, so a
                                       // mismatch leaves the older group as it was. The modules
                                       // are compared by position: the same ones in another order
                                       // do not merge.
                                       for (size_t i = 0; i < young.size(); ++i) {
                                         if (young[i]->Kind() != PA_RENAME_MODULE ||
                                             old[i]->Kind() != PA_RENAME_MODULE ||
                                             RenameData(*young[i]).module != RenameData(*old[i]).module) {
                                           return MERGE_BOTH_STAY;
                                         }
                                       }
                                       // With A to B and C to D in the older group, and B to A and
                                       // D to E in the newer, the older becomes A to A and C to E.
                                       // The second pair keeps the group alive, so the result is
                                       // absorbed.
                                       bool all_back = true;
                                       for (size_t i = 0; i < young.size(); ++i) {
                                         RenameActionData& older_child = RenameData(*old[i]);
                                         const RenameActionData& newer_child = RenameData(*young[i]);
                                         if (older_child.old_name != newer_child.new_name) all_back = false;
                                         older_child.new_name = newer_child.new_name;
                                       }
                                       return all_back ? MERGE_CANCELLED : MERGE_ABSORBED;
                                     },
                                     {}};
  descriptors_[PA_CREATE_LINK] = {
      "create audio link", link(&PatchActions::DetachLink), link(&PatchActions::AttachLink), {}, {}};
  descriptors_[PA_CREATE_LINKS] = {"create audio links", {}, {}, {}, {}};
  descriptors_[PA_DELETE_LINK] = {
      "delete audio link", link(&PatchActions::AttachLink), link(&PatchActions::DetachLink), {}, {}};
  descriptors_[PA_DELETE_LINKS] = {"delete audio links", {}, {}, {}, {}};
  descriptors_[PA_CHANGE_WRAPPER] = {
      "change GUI wrapper",
      [this](TZN_UserAction& action) { return ApplyWrapper(WrapperData(action), true); },
      [this](TZN_UserAction& action) { return ApplyWrapper(WrapperData(action), false); },
      [](TZN_UserAction& newer, TZN_UserAction& older) -> int {
        const WrapperActionData& young = WrapperData(newer);
        WrapperActionData& old = WrapperData(older);
        if (young.module != old.module) return MERGE_BOTH_STAY;
        // Type 1 to 2 followed by 2 to 1 cancels out; followed by 2 to 3 it becomes 1 to 3. The
        // older action keeps its saved place and panel state, which belong to the type that undo
        // returns to.
        if (young.new_type == old.old_type) return MERGE_CANCELLED;
        old.new_type = young.new_type;
        return MERGE_ABSORBED;
      },
      {}};
}

// The group comes back without children and without data.
std::unique_ptr<TZN_UserAction> PatchActions::Group(PatchActionKind kind) const {
  return std::make_unique<TZN_UserAction>(kind, descriptors_[kind]);
}

// `owned` starts null: the document keeps the master until DetachMaster takes it over. No grid is
// stored, so redoing the creation leaves the document's grid as it is.
std::unique_ptr<TZN_UserAction> PatchActions::CreateMaster(TMaster& master, std::string class_name) const {
  return MakeAction(PA_CREATE_MASTER, descriptors_[PA_CREATE_MASTER],
                    MasterActionData{&master, nullptr, std::move(class_name), std::nullopt});
}

// Pass the grid as it was before DetachMaster, which clears the document's own; the copy stored
// here is what undo restores.
std::unique_ptr<TZN_UserAction> PatchActions::DeleteMaster(TMaster& master, std::string class_name,
                                                           const CONNECTION_GRID& grid) const {
  return MakeAction(PA_DELETE_MASTER, descriptors_[PA_DELETE_MASTER],
                    MasterActionData{&master, nullptr, std::move(class_name), grid});
}

std::unique_ptr<TZN_UserAction> PatchActions::CreateModule(TModule& module, uint32_t type,
                                                           std::string class_name, uint32_t class_id) const {
  return MakeAction(PA_CREATE_MODULE, descriptors_[PA_CREATE_MODULE],
                    ModuleActionData{&module, nullptr, type, std::move(class_name), class_id, nullptr, {}});
}

// The box and the panel's place start empty and are filled by DetachModule, so undo can bring both
// back.
std::unique_ptr<TZN_UserAction> PatchActions::DeleteModule(TModule& module, uint32_t type,
                                                           std::string class_name, uint32_t class_id) const {
  return MakeAction(PA_DELETE_MODULE, descriptors_[PA_DELETE_MODULE],
                    ModuleActionData{&module, nullptr, type, std::move(class_name), class_id, nullptr, {}});
}

std::unique_ptr<TZN_UserAction> PatchActions::RenameModule(TModule& module, std::string old_name,
                                                           std::string new_name) const {
  return MakeAction(PA_RENAME_MODULE, descriptors_[PA_RENAME_MODULE],
                    RenameActionData{&module, std::move(old_name), std::move(new_name)});
}

std::unique_ptr<TZN_UserAction> PatchActions::CreateLink(PATCH_LINK& link) const {
  return MakeAction(PA_CREATE_LINK, descriptors_[PA_CREATE_LINK], LinkActionData{&link, nullptr});
}

// Takes a link that has already left the document, so the action owns it from the start. The raw
// pointer stays valid after the move, since only the ownership changes hands and the link stays at
// its address.
std::unique_ptr<TZN_UserAction> PatchActions::DeleteLink(std::unique_ptr<PATCH_LINK> link) const {
  PATCH_LINK* raw = link.get();
  return MakeAction(PA_DELETE_LINK, descriptors_[PA_DELETE_LINK], LinkActionData{raw, std::move(link)});
}

// Both types are plain numbers that the compiler can't tell apart: the new one comes before the
// old one, here and in the data.
std::unique_ptr<TZN_UserAction> PatchActions::ChangeWrapper(TModule& module, uint32_t new_type,
                                                            uint32_t old_type) const {
  return MakeAction(PA_CHANGE_WRAPPER, descriptors_[PA_CHANGE_WRAPPER],
                    WrapperActionData{new_type, old_type, &module, std::nullopt, nullptr});
}

// ---- The steps ----

int PatchActions::DetachMaster(MasterActionData& data) {
  TZN_Document* document = document_();
  if (!document || !data.master) return 1;
  // The engine has to stand still before its master is taken away. When it can't be stopped, the
  // step fails with nothing changed yet.
  if (host_.EngineRunning() && host_.PowerOff() != 0) return 1;
  TMaster& master = *data.master;
  if (document->focused == &master) host_.ReleaseFocusedModule();
  host_.BroadcastModuleEvent(kd::MODULE_REMOVED, master);
  host_.DeleteMasterBoxes();
  host_.RedrawBay();
  host_.ReleasePanels(master);
  // Another module's clock stays the document's clock; only the master's own is withdrawn, and it
  // loses its id with that.
  if (TMod_CLOCK* clock = OwnClock(master); clock && document->clock == clock) {
    document->clock = nullptr;
    clock->clockId = ZN_NONE;
  }
  // The master is listed under id 0, the one AttachMaster gives it.
  document->modules.RemoveModule(0);
  if (document->master == &master) document->master = nullptr;
  document->grid = CONNECTION_GRID{};
  // Comes last, when the document's list, clock and master pointer no longer refer to it.
  TakeFromDocument(*document, &master, data.owned);
  return 0;
}

int PatchActions::AttachMaster(MasterActionData& data) {
  TZN_Document* document = document_();
  // A document holds one master: the old one must be detached before another is attached.
  if (!document || !data.master || document->master) return 1;
  if (host_.EngineRunning() && host_.PowerOff() != 0) return 1;
  TMaster& master = *data.master;
  // The last step that can fail, placed before the document is touched: after a failure the action
  // still owns the master and the document doesn't list it.
  if (host_.CreateMasterBoxes(master) != 0) return 1;
  host_.RedrawBay();
  GiveToDocument(*document, data.owned);
  document->modules.AddModule(&master, MODLIST_MASTER, data.class_name, 0);
  document->master = &master;
  // A master without a clock leaves the document with none.
  document->clock = OwnClock(master);
  if (document->clock) document->clock->clockId = 0;
  host_.ShowMasterPanels(master);
  host_.BroadcastModuleEvent(kd::MODULE_ADDED, master);
  return 0;
}

int PatchActions::DetachModule(ModuleActionData& data) {
  TZN_Document* document = document_();
  if (!document || !data.module) return 1;
  TModule& module = *data.module;
  if (document->focused == &module) host_.ReleaseFocusedModule();
  host_.BroadcastModuleEvent(kd::MODULE_REMOVED, module);
  // The box is kept rather than destroyed, so that AttachModule can put the same one back.
  data.box = host_.DetachModuleBox(module);
  host_.RedrawBay();
  // Without a place from ReleasePanels, the one saved by an earlier run stays.
  if (std::optional<GUI_PLACE> place = host_.ReleasePanels(module)) data.place = place;
  document->modules.RemoveModule(module.identity.uniqueId);
  TakeFromDocument(*document, &module, data.owned);
  // The flag is only set here, not acted on. The module can still be read, as the action's data
  // now owns it.
  if (RestartsWhenJoining(module) && host_.EngineRunning()) restart_needed_ = true;
  return 0;
}

int PatchActions::AttachModule(ModuleActionData& data) {
  TZN_Document* document = document_();
  if (!document || !data.module) return 1;
  TModule& module = *data.module;
  // Ownership and the list entry come first and the event last, so that listeners find the module
  // in the document with its box and panel back. The stored type, class name and class id bring it
  // back under the same entry data.
  GiveToDocument(*document, data.owned);
  document->modules.AddModule(&module, data.type, data.class_name, data.class_id);
  if (data.place) host_.RestorePanel(module, *data.place);
  if (data.box) host_.AttachModuleBox(module, std::move(data.box));
  host_.RedrawBay();
  host_.BroadcastModuleEvent(kd::MODULE_ADDED, module);
  if (RestartsWhenJoining(module) && host_.EngineRunning()) restart_needed_ = true;
  return 0;
}

int PatchActions::DetachLink(LinkActionData& data) {
  TZN_Document* document = document_();
  if (!document || !data.link) return 1;
  // The wire goes while the link is still in the document, as the host is handed the link itself.
  host_.RemoveLinkWire(*data.link);
  if (std::unique_ptr<PATCH_LINK> out = document->links.RemoveLink(data.link)) data.owned = std::move(out);
  host_.RedrawBay();
  // Any link change asks for a rebuild of a running engine, whereas a module does so only when
  // RestartsWhenJoining says so.
  if (host_.EngineRunning()) restart_needed_ = true;
  return 0;
}

int PatchActions::AttachLink(LinkActionData& data) {
  TZN_Document* document = document_();
  if (!document || !data.link) return 1;
  // After the move data.link still points to the link, now owned by the document. With nothing
  // owned, just the wire is added.
  if (data.owned) document->links.AppendLink(std::move(data.owned));
  host_.AddLinkWire(*data.link);
  host_.RedrawBay();
  if (host_.EngineRunning()) restart_needed_ = true;
  return 0;
}

void PatchActions::TakeOffPanel(WrapperActionData& data) {
  if (!data.module) return;
  // The state has to be saved before the next two calls take the panel away. Without a panel, a
  // state saved earlier stays.
  if (data.module->panel) data.old_panel_state = data.module->panel->SaveXMLState();
  if (std::optional<GUI_PLACE> place = host_.ReleasePanels(*data.module)) data.place = place;
  data.module->DestroyGUI();
}

int PatchActions::ApplyWrapper(WrapperActionData& data, bool undo) {
  if (!data.module) return 1;
  TModule& module = *data.module;
  // Undo saves nothing: the panel it removes belongs to the new wrapper, and saving it would
  // overwrite the place and state of the old one, which are needed below. Redo saves them afresh
  // through TakeOffPanel.
  if (undo) {
    host_.ReleasePanels(module);
    module.DestroyGUI();
  } else {
    TakeOffPanel(data);
  }
  host_.SetModuleWrapper(module, undo ? data.old_type : data.new_type);
  host_.RedrawBay();
  // Only undo reopens the panel, and only when a place was saved. The state is loaded after that,
  // since it needs a panel to go into.
  if (undo && data.place) {
    host_.RestorePanel(module, *data.place);
    if (module.panel && data.old_panel_state) module.panel->LoadXMLState(*data.old_panel_state);
  }
  return 0;
}

void PatchActions::Rename(RenameActionData& data, bool undo) {
  if (!data.module) return;
  // The name is set before the event and the caption refresh, so that both find the new one.
  data.module->identity.name = undo ? data.old_name : data.new_name;
  host_.BroadcastModuleEvent(kd::MODULE_RENAMED, *data.module);
  host_.RefreshBoxCaption(*data.module);
}

void PatchActions::DestroyMaster(MasterActionData& data) {
  // Listeners are told while the master still exists, so that they can drop their pointers to it.
  // `owned` must not be null here.
  host_.BroadcastModuleEvent(kd::MODULE_DESTROYING, *data.master);
  data.owned->Release();
  data.owned.reset();
  // With the pointer cleared, a later DetachMaster or AttachMaster on this data returns 1 instead
  // of touching freed memory.
  data.master = nullptr;
}

void PatchActions::DestroyModule(ModuleActionData& data) {
  host_.BroadcastModuleEvent(kd::MODULE_DESTROYING, *data.module);
  // The box is destroyed before the module it was made for.
  data.box.reset();
  data.owned->Release();
  data.owned.reset();
  data.module = nullptr;
}
