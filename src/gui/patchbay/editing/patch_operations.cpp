/*
 * Carries out the requests that change the patch. An edit typically changes the document, brings
 * the host's drawing in line, records an undo action and then restarts a running engine or notes
 * that a restart is due. Two flags shared by the operations govern this: one says that restarts
 * are being held back, the other that one was asked for meanwhile; the end of a group settles
 * both. Deletions hand the removed objects to their action, so that undo can put them back. Undo
 * and redo enter through HistoryCommand, which restarts at most once after the whole step.
 */
#include "gui/patchbay/editing/patch_operations.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/livefile/live_file_reader.h"
#include "core/plugin_list.h"
#include "core/zarnow.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "modules/masters/master.h"
#include "modules/vst/vst_module.h"

namespace cfg = kd::config;

namespace {

// The grid's size: a master's channels must fit from its first channel on.
constexpr uint32_t kGridSize = 32;
// The wrapper a new module falls back to when its preferred one does not suit it.
constexpr uint32_t kPluginFallbackWrapper = 7;
// Type 0 is the module's own panel.
constexpr uint32_t kInternalFallbackWrapper = 0;
// "VST-DefPresetMode" that asks the user.
constexpr uint32_t kAskPresetsMode = 3;

// A module that joins a running patch is one that is powered without an audio path ("always active");
// it joins without a restart when it takes no part in the execution chain.
bool MayJoinRunningPatch(const TModule& module) { return module.identity.selfPowered; }
bool JoinsWithoutRestart(const TModule& module) { return module.identity.neverExecuted; }

// Picks text on the monitors over a message box that someone must close: when confirmations are
// switched off, or while performing. Without a core only the setting counts.
bool ToldOnMonitors(const TZarnow* core) {
  return kd::Config().Get(cfg::GUI_DisableLoadConfirmations) || (core && core->InPerformanceMode());
}

}  // namespace

// What differs between a creation from the catalogue and one from a copied module.
struct PatchOperations::Creation {
  uint32_t type = 0;
  std::string class_name;
  uint32_t extra = 0;
  // Logged before the module is made, so the log tells which way a creation came even if it goes
  // no further.
  const char* trace = "";
  bool from_catalogue = true;            // the dialogs may ask, a module may join without restart
  std::optional<std::string> name;       // the copied module's name
  uint32_t wrapper = ZN_NONE;            // the copied module's wrapper
  std::optional<uint32_t> clock_source;  // the copied module's clock source
  uint32_t presets_mode = 0;             // the copied plug-in module's presets mode
};

// The actions get a function instead of a pointer, because the document is reached through the
// core, which can be absent, and is looked up anew at each use.
PatchOperations::PatchOperations(PatchOperationsHost& host)
    : host_(host), actions_([this] { return Document(); }, host) {}

// Null without a core; the operations test for this before they touch anything in the document.
TZN_Document* PatchOperations::Document() const { return core_ ? core_->Document() : nullptr; }

// The handlers capture this, so Withdraw must run before this object goes away while the callback
// lives on.
void PatchOperations::Serve(kd::MasterCallback& master) {
  master.Serve(kd::MCB_CREATE_LINK, [this](std::unique_ptr<PATCH_LINK> link, bool quiet) {
    return CreateLink(std::move(link), quiet);
  });
  master.Serve(kd::MCB_DELETE_LINK, [this](PATCH_LINK& link) { DeleteLink(link); });
  // The channel goes by reference because the answer comes back in it.
  master.Serve(kd::MCB_SET_INPUT_CHANNEL_OFFSET,
               [this](uint32_t& first, bool read_only) { SetChannelOffset(true, first, read_only); });
  master.Serve(kd::MCB_SET_OUTPUT_CHANNEL_OFFSET,
               [this](uint32_t& first, bool read_only) { SetChannelOffset(false, first, read_only); });
  master.Serve(kd::MCB_CREATE_MODULE,
               [this](uint32_t type, const PLUGLIST_ELEM& entry) { return CreateModule(type, entry); });
  master.Serve(kd::MCB_CREATE_MODULE_FROM_DESCRIPTOR,
               [this](const MODULE_DESCRIPTOR& descriptor) { return CreateModule(descriptor); });
  master.Serve(kd::MCB_DELETE_MODULE, [this](TModule& module) { DeleteModule(module); });
  master.Serve(kd::MCB_CHANGE_GUI_WRAPPER,
               [this](TModule& module, uint32_t type) { ChangeWrapper(module, type); });
  master.Serve(kd::MCB_CREATE_MASTER,
               [this](std::string_view class_name, bool show) { return CreateMaster(class_name, show); });
  master.Serve(kd::MCB_DELETE_MASTER, [this] { DeleteMaster(); });
  master.Serve(kd::MCB_PUSH_USER_ACTION,
               [this](std::unique_ptr<TZN_UserAction> action) { PushUserAction(std::move(action)); });
  master.Serve(kd::MCB_BEGIN_ACTION_GROUP,
               [this](std::unique_ptr<TZN_UserAction> group, std::optional<bool> defer) {
                 BeginActionGroup(std::move(group), defer);
               });
  master.Serve(kd::MCB_END_ACTION_GROUP, [this](bool restart) { EndActionGroup(restart); });
  master.Serve(kd::MCB_GET_DOCUMENT, [this] { return Document(); });
  // Membership is tested by the module's address before the lookup by number, so a module outside
  // the list gets null even if its number matches another entry.
  master.Serve(kd::MCB_GET_MODULE_ENTRY, [this](const TModule& module) -> MODLIST_ELEM* {
    TZN_Document* document = Document();
    if (!document || !document->modules.Contains(&module)) return nullptr;
    return document->modules.FindElemByUID(module.identity.uniqueId);
  });
}

// Mirrors Serve: a request added there must be added here too, or its handler would stay behind.
void PatchOperations::Withdraw(kd::MasterCallback& master) {
  master.Withdraw(kd::MCB_CREATE_LINK);
  master.Withdraw(kd::MCB_DELETE_LINK);
  master.Withdraw(kd::MCB_SET_INPUT_CHANNEL_OFFSET);
  master.Withdraw(kd::MCB_SET_OUTPUT_CHANNEL_OFFSET);
  master.Withdraw(kd::MCB_CREATE_MODULE);
  master.Withdraw(kd::MCB_CREATE_MODULE_FROM_DESCRIPTOR);
  master.Withdraw(kd::MCB_DELETE_MODULE);
  master.Withdraw(kd::MCB_CHANGE_GUI_WRAPPER);
  master.Withdraw(kd::MCB_CREATE_MASTER);
  master.Withdraw(kd::MCB_DELETE_MASTER);
  master.Withdraw(kd::MCB_PUSH_USER_ACTION);
  master.Withdraw(kd::MCB_BEGIN_ACTION_GROUP);
  master.Withdraw(kd::MCB_END_ACTION_GROUP);
  master.Withdraw(kd::MCB_GET_DOCUMENT);
  master.Withdraw(kd::MCB_GET_MODULE_ENTRY);
}

// ---- Restarts and groups ----

void PatchOperations::RestartAfterEdit() {
  // A stopped engine needs no restart, as it will read the changed patch when it starts. With
  // deferral on, only the note is made, and the end of the group acts on it; a restart made now
  // settles any earlier note.
  if (!host_.EngineRunning()) return;
  restart_deferred_ = false;
  if (defer_restarts_) {
    restart_deferred_ = true;
  } else {
    host_.RestartEngine();
  }
}

void PatchOperations::PushUserAction(std::unique_ptr<TZN_UserAction> action) {
  // Without a document the action is destroyed here, along with whatever it owns.
  if (TZN_Document* document = Document()) document->PushUserAction(std::move(action));
}

void PatchOperations::BeginActionGroup(std::unique_ptr<TZN_UserAction> group, std::optional<bool> defer) {
  if (TZN_Document* document = Document()) document->BeginActionGroup(std::move(group));
  // An absent value keeps the current deferral, so a nested group need not know whether an outer
  // one holds restarts back.
  if (defer) defer_restarts_ = *defer;
}

void PatchOperations::EndActionGroup(bool restart) {
  if (TZN_Document* document = Document()) document->EndActionGroup();
  // Without a restart the deferral stays on, which is what an inner group needs. With one, the
  // caller's word is enough: the engine restarts whether or not an edit noted the need.
  if (!restart) return;
  if (host_.EngineRunning()) host_.RestartEngine();
  defer_restarts_ = false;
  restart_deferred_ = false;
}

// ---- Links ----

PATCH_LINK* PatchOperations::CreateLink(std::unique_ptr<PATCH_LINK> link, bool quiet) {
  TZN_Document* document = Document();
  if (!document || !link) return nullptr;
  bool loop = false;
  // The document takes the link over even when it refuses it. Only a loop is explained to the
  // user; other refusals just return null. Swaps and bridged links pass quiet, because they expect
  // some refusals.
  PATCH_LINK* added = document->AddCheckedLink(std::move(link), &loop);
  if (!added) {
    if (loop && !quiet) {
      if (ToldOnMonitors(core_)) {
        host_.ShowOnAllMonitors("Feedback loops not allowed");
      } else {
        MESSAGE_BOX_PARAMS box;
        box.Flags = MBF_OK | MBF_ICON_INFORMATION;
        box.Text = "Sorry, feedback loops are not allowed.";
        box.Caption = "Feedback loops not allowed";
        host_.ShowMessageBox(box);
      }
    }
    return nullptr;
  }
  // A link that cannot be drawn is taken out again before any action is recorded, so the undo
  // history never sees it.
  if (host_.AddLinkWire(*added) != 0) {
    document->links.RemoveLink(added);
    return nullptr;
  }
  host_.RedrawBay();
  PushUserAction(actions_.CreateLink(*added));
  RestartAfterEdit();
  return added;
}

void PatchOperations::DeleteLink(PATCH_LINK& link) {
  TZN_Document* document = Document();
  if (!document) return;
  // The wire goes while the link still exists in the document.
  host_.RemoveLinkWire(link);
  // Ownership comes back here; null means the link was not in the list, and then nothing is
  // recorded.
  std::unique_ptr<PATCH_LINK> out = document->links.RemoveLink(&link);
  if (!out) return;
  host_.RedrawBay();
  // The action takes the link over, so undo can put it back.
  PushUserAction(actions_.DeleteLink(std::move(out)));
  RestartAfterEdit();
}

// The master's outputs carry the engine's input channels into the patch, its inputs the patch to the
// engine's outputs. Its `inputPorts` are the engine's inputs, one a master output, and its `outputPorts` the
// engine's outputs, one a master input: each window is checked against its own side's ports.
void PatchOperations::SetChannelOffset(bool engine_inputs, uint32_t& first_channel, bool read_only) {
  TZN_Document* document = Document();
  if (!document) return;
  uint32_t& offset = engine_inputs ? document->grid.input_offset : document->grid.output_offset;
  if (!read_only) {
    // Without a master there are no ports to fit, so any first channel up to 32 passes.
    const uint64_t ports = !document->master ? 0
                           : engine_inputs   ? document->master->inputPorts.size()
                                             : document->master->outputPorts.size();
    // With 8 ports, channel 24 fits since 24 + 8 is 32, and 25 is refused. The sum is made in 64
    // bits so that a huge first channel cannot wrap round and pass.
    if (uint64_t{first_channel} + ports <= kGridSize) {
      offset = first_channel;
      if (host_.EngineRunning()) {
        // The restart takes a while and may end in a message: the bay shows where the window went first.
        host_.ShowChannelWindow(engine_inputs, offset);
        host_.RestartEngine();
      }
    }
  }
  // The caller gets the offset in force in every case: after a read, after a change, and after a
  // refusal, when it is the old one.
  first_channel = offset;
}

// ---- Modules ----

TModule* PatchOperations::CreateModule(uint32_t type, const PLUGLIST_ELEM& entry) {
  // Name, wrapper and clock source stay unset, so Create takes them from the settings, the dialogs
  // and the document.
  Creation creation;
  creation.type = type;
  creation.class_name = entry.cname;
  creation.extra = entry.cuid;
  creation.trace = "-TRACE01-";
  return Create(creation);
}

TModule* PatchOperations::CreateModule(const MODULE_DESCRIPTOR& descriptor) {
  Creation creation;
  creation.type = descriptor.type;
  creation.class_name = descriptor.class_name;
  creation.extra = descriptor.extra;
  creation.trace = "-TRACE02-";
  // Switches off the dialogs, the joining without a restart and the showing of the new panel.
  creation.from_catalogue = false;
  creation.name = descriptor.module_name;
  creation.wrapper = descriptor.wrapper_type;
  creation.clock_source = descriptor.clock_source;
  creation.presets_mode = descriptor.presets_mode;
  return Create(creation);
}

TModule* PatchOperations::Create(const Creation& creation) {
  TZN_Document* document = Document();
  host_.SetStatusText("Creating module...");
  // The GUI stays disabled through the creation; both ways out, success and failure, enable it
  // again.
  host_.EnableGui(false);
  TDELWIN::LogInfo(creation.trace);
  TModule* module = nullptr;
  // A creation that fails midway takes the module out again: nothing half-made stays in the patch.
  const auto unload = [&] {
    if (!module || !document) return;
    document->modules.RemoveModule(module->identity.uniqueId);
    if (std::unique_ptr<TModule> out = document->Surrender(module)) out->Release();
    module = nullptr;
  };
  try {
    // Thrown rather than returned, so that this case too passes through the common failure path,
    // which tells the user and enables the GUI.
    if (!document) throw std::runtime_error("no document");
    // Read before the module is made, so the keys count as they were at the request. A copy never
    // asks for them.
    const bool modifier = creation.from_catalogue && host_.CreationModifierHeld();
    std::unique_ptr<TModule> made = core_->CreateModule(creation.type, creation.class_name, creation.extra);
    if (!made) throw std::runtime_error("Module creation failed");
    // From here the document owns the module and the pointer is only borrowed. A failure before
    // this line leaves it null, and unload has nothing to do.
    module = document->Adopt(std::move(made));

    // A plug-in's presets mode: a copy keeps its own; from the catalogue the configured one, or the dialog
    // that the setting or Ctrl or Shift asks for, when the plug-in has chunks to choose from. The presets
    // type is the one a live file gives the same plug-in, so that presets pass between the two.
    const bool plugin = creation.type == CATALOGUE_PLUGIN;
    if (auto* vst = plugin ? dynamic_cast<TModule_VST*>(module) : nullptr) {
      const std::string presets_type = VstPresetsSuffix(*vst);
      if (!creation.from_catalogue) {
        vst->SetupPresets(creation.presets_mode, presets_type);
      } else if (vst->HasProgramChunks(VST_PRESETS_PARTIAL_CHUNKS) ||
                 vst->HasProgramChunks(VST_PRESETS_FULL_CHUNKS)) {
        // A held modifier overrides the setting and brings up the dialog. A plug-in with neither
        // kind of chunk never gets here and uses its parameters.
        uint32_t mode = modifier ? kAskPresetsMode : kd::Config().Get(cfg::VST_DefPresetMode);
        if (mode == kAskPresetsMode) mode = host_.AskPresetsMode(*vst);
        if (vst->SetupPresets(mode, presets_type) != 0) throw std::runtime_error("Module creation failed");
      } else {
        vst->SetupPresets(VST_PRESETS_PARAMETERS, presets_type);
      }
    }
    if (creation.from_catalogue) {
      uint32_t preferred =
          kd::Config().Get(plugin ? cfg::GUI_DefaultWrapperVST : cfg::GUI_DefaultWrapperInternal);
      // A setting of ZN_NONE means that the user is asked each time.
      if (preferred == ZN_NONE) preferred = host_.AskWrapper(*module, creation.type);
      ChooseGUIWrapper(*module, preferred, plugin ? kPluginFallbackWrapper : kInternalFallbackWrapper);
    } else {
      // The copied wrapper is given as its own alternative: if this module may not take it, the
      // choice falls to the blank mini wrapper.
      ChooseGUIWrapper(*module, creation.wrapper, creation.wrapper);
    }

    // The module is listed first, then named and numbered. All three come before the box and the
    // undo action are made from it.
    document->modules.AddModule(module, creation.type, creation.class_name, creation.extra);
    module->identity.name =
        document->modules.MakeUniqueName(module, creation.name ? *creation.name : module->identity.name);
    const uint32_t uid = document->NextModuleUid();
    module->identity.uniqueId = uid;
    TDELWIN::LogInfoF(LOG_GENERAL, "[OK] %s HAS UID %u", module->identity.name.c_str(), uid);

    // A copy keeps the clock source it was copied with. A new module that follows a clock gets the
    // document's, or ZN_NONE when there is none.
    if (creation.clock_source) {
      module->followedClockId = *creation.clock_source;
    } else if (module->identity.followsClock) {
      module->followedClockId = document->clock ? document->clock->clockId : ZN_NONE;
    }
    // A module with its own clock follows that clock, which in turn follows the source chosen
    // above. For uid 7 and source 0, the clock gets id 7 and leader 0, and the module follows 7.
    // The leader must be copied before the last line overwrites it.
    if (TMod_CLOCK* clock = OwnClock(*module)) {
      clock->clockId = uid;
      clock->leaderClockId = module->followedClockId;
      module->followedClockId = uid;
    }

    if (!host_.AddModuleBox(*module, host_.NextInsertPoint()))
      throw std::runtime_error("Patch Object creation failed");
    host_.RedrawBay();
    // Recorded only once the box exists, so a creation that fails on the box leaves no undo step.
    PushUserAction(actions_.CreateModule(*module, creation.type, creation.class_name, creation.extra));

    // A module that needs an audio path can wait: it has no links yet, and the first one created
    // restarts the engine.
    if (host_.EngineRunning() && MayJoinRunningPatch(*module)) {
      if (creation.from_catalogue && JoinsWithoutRestart(*module)) {
        module->Connect(document->token);
        module->PowerOn();
      } else {
        host_.RestartEngine();
      }
    }
    if (creation.from_catalogue) host_.ShowNewPanel(*module);
    host_.SetStatusText("Ready");
    host_.EnableGui(true);
    return module;
  } catch (const std::exception& error) {
    TDELWIN::LogUXError(std::string("MODULE CREATION FAILED (") + error.what() + ")");
  } catch (...) {
    TDELWIN::LogUXError("MODULE CREATION FAILED");
  }
  // Both handlers end up here. Whatever was adopted is taken out before the user is told, so the
  // patch is already whole again while a message box waits.
  unload();
  TellCreationFailure(MBF_OK | MBF_ICON_ERROR, "Module creation error", "Module creation failed.",
                      "Module creation error");
  host_.SetStatusText("Module creation failed");
  host_.EnableGui(true);
  return nullptr;
}

void PatchOperations::TellCreationFailure(uint32_t flags, std::string_view short_text, std::string_view text,
                                          std::string_view caption) {
  // The short text is for the monitors; flags, text and caption matter only for the box.
  if (ToldOnMonitors(core_)) {
    host_.ShowOnAllMonitors(short_text);
    return;
  }
  MESSAGE_BOX_PARAMS box;
  box.Flags = flags;
  box.Text = std::string(text);
  box.Caption = std::string(caption);
  host_.ShowMessageBox(box);
}

void PatchOperations::DeleteModule(TModule& module) {
  TZN_Document* document = Document();
  if (!document) return;
  // The entry found by number must be this very module, otherwise nothing is deleted.
  const MODLIST_ELEM* entry = document->modules.FindElemByUID(module.identity.uniqueId);
  if (!entry || entry->module != &module) return;
  // Kind, class name and id by value: a placeholder of a missing module has no catalogue entry.
  std::unique_ptr<TZN_UserAction> action =
      actions_.DeleteModule(module, entry->type, entry->className, entry->classId);
  // This reference stays good after the action is moved into the document, since only the pointer
  // to it moves. The steps below fill it in as they take the module apart.
  ModuleActionData& data = PatchActions::ModuleData(*action);
  // Focus is released and the removal announced while the module is still complete, so that
  // listeners can still read it.
  if (document->focused == &module) host_.ReleaseFocusedModule();
  host_.BroadcastModuleEvent(kd::MODULE_REMOVED, module);

  // Opened before the parts are taken off, so that actions pushed meanwhile become part of this
  // one step.
  document->BeginActionGroup(std::move(action));
  // An outer group's deferral is left alone, and its end does the restart. Otherwise restarts are
  // held back for this deletion only, starting from a clear note.
  const bool outer_deferral = defer_restarts_;
  if (!outer_deferral) restart_deferred_ = false;
  defer_restarts_ = true;

  // Box, panel placement and module all go to the action, which keeps what undo needs to restore
  // them.
  data.box = host_.DetachModuleBox(module);
  host_.RedrawBay();
  data.place = host_.ReleasePanels(module);
  core_->DetachModule(module);
  if (std::unique_ptr<TModule> out = document->Surrender(&module)) data.owned = std::move(out);

  if (!outer_deferral) {
    // A restart is due if an edit during the removal asked for one, or if the module ran without
    // an audio path and so was part of the running engine even with no links. The module can still
    // be read, because the action now owns it.
    if (host_.EngineRunning() && (restart_deferred_ || MayJoinRunningPatch(module))) host_.RestartEngine();
    restart_deferred_ = false;
    defer_restarts_ = false;
  }
  document->EndActionGroup();
}

void PatchOperations::ChangeWrapper(TModule& module, uint32_t wrapper_type) {
  // The action is built first because it needs the current wrapper type, which SetModuleWrapper
  // replaces. The old panel is taken off before the new type is set.
  std::unique_ptr<TZN_UserAction> action =
      actions_.ChangeWrapper(module, wrapper_type, module.guiWrapperType);
  actions_.TakeOffPanel(PatchActions::WrapperData(*action));
  host_.SetModuleWrapper(module, wrapper_type);
  host_.RedrawBay();
  PushUserAction(std::move(action));
}

// ---- Masters ----

TMaster* PatchOperations::CreateMaster(std::string_view class_name, bool show_panels) {
  TZN_Document* document = Document();
  if (!document) return nullptr;
  // A master can only change with the engine off. If it will not power off, nothing has been
  // touched yet.
  if (host_.EngineRunning() && host_.PowerOff() != 0) return nullptr;
  // Made before the current master is deleted, so a class that cannot be created leaves the old
  // master in place.
  std::unique_ptr<TMaster> made = core_->CreateMasterModule(class_name);
  if (!made) {
    TellCreationFailure(MBF_OK | MBF_ICON_WARNING, "Master creation error",
                        "An unexpected error occured while creating the Master module.",
                        "Master creation error");
    return nullptr;
  }

  std::vector<std::unique_ptr<PATCH_LINK>> saved;
  const bool swap = document->master != nullptr;
  bool group_open = false;
  TMaster* master = nullptr;
  // Every way out closes the swap's group and lets the bay paint again.
  const auto finish = [&] {
    if (group_open) EndActionGroup(false);
    if (swap) host_.FreezeBay(false);
    host_.RedrawBay();
  };
  try {
    // The master's number is 0. Its links, inputs first, are cloned because the deletion takes the
    // originals, and they are put back on the new master below.
    if (swap) {
      for (const auto& link : document->links)
        if (link->srcUid == 0) saved.push_back(TZN_PatchList::CloneLink(*link));
      for (const auto& link : document->links)
        if (link->destUid == 0) saved.push_back(TZN_PatchList::CloneLink(*link));
      host_.FreezeBay(true);
      document->BeginActionGroup(actions_.Group(PA_SWAP_MASTER));
      group_open = true;
      DeleteMaster();
      // DeleteMaster returns nothing, so a master still in place is the sign that it gave up.
      if (document->master) throw std::runtime_error("the current master stays");
    }
    // Ownership passes to the document and made becomes empty. The failure path relies on this: it
    // releases made only when the exception came earlier.
    master = static_cast<TMaster*>(document->Adopt(std::move(made)));
    document->modules.AddModule(master, MODLIST_MASTER, class_name, 0);
    document->master = master;
    // The master's own clock becomes the document's and gets id 0, the master's number; it may be
    // null.
    document->clock = OwnClock(*master);
    if (document->clock) document->clock->clockId = 0;
    if (show_panels) host_.ShowMasterPanels(*master);
    if (host_.CreateMasterBoxes(*master) != 0) throw std::runtime_error("no master boxes");
    PushUserAction(actions_.CreateMaster(*master, std::string(class_name)));
    if (swap) {
      // Quiet, because a link to a port that the new master lacks is simply dropped.
      for (std::unique_ptr<PATCH_LINK>& copy : saved) CreateLink(std::move(copy), true);
    }
    finish();
    return document->master;
  } catch (const std::exception& error) {
    TDELWIN::LogUXError(std::string("MASTER CREATION FAILED (") + error.what() + ")");
  }
  if (made) made->Release();
  // The new master leaves the document again; a swap's group keeps the old master's deletion, so that
  // Undo brings it back.
  if (master) {
    // The document's pointers to the master and its clock are cleared before the module is
    // released, so nothing can reach it afterwards.
    host_.ReleasePanels(*master);
    document->modules.RemoveModule(0);
    document->master = nullptr;
    document->clock = nullptr;
    if (std::unique_ptr<TModule> out = document->Surrender(master)) out->Release();
  }
  // Closes the group and thaws the bay before the message, so the bay is painted while a box waits
  // for its answer.
  finish();
  TellCreationFailure(MBF_OK | MBF_ICON_ERROR, "Master creation error",
                      "An unexpected error occured while creating the Master module.",
                      "Master creation error");
  return nullptr;
}

void PatchOperations::DeleteMaster() {
  TZN_Document* document = Document();
  if (!document || !document->master) return;
  // Gives up silently if the engine stays on; CreateMaster then finds the master still there.
  if (host_.EngineRunning() && host_.PowerOff() != 0) return;
  TMaster& master = *document->master;
  if (document->focused == &master) host_.ReleaseFocusedModule();
  host_.BroadcastModuleEvent(kd::MODULE_REMOVED, master);
  // The clock belongs to the master and must not be reachable once the master is gone.
  document->clock = nullptr;
  host_.ReleasePanels(master);
  // Looked up before the unloading, since the action needs the class name; with no entry the name
  // is empty.
  const MODLIST_ELEM* entry = document->modules.FindElemByUID(0);
  std::unique_ptr<TZN_UserAction> action =
      actions_.DeleteMaster(master, entry ? entry->className : std::string(), document->grid);
  MasterActionData& data = PatchActions::MasterData(*action);
  document->BeginActionGroup(std::move(action));
  // Runs inside the group, so actions pushed during the unloading are undone with it. The module
  // itself then passes to the action.
  core_->UnloadMasterModule();
  if (std::unique_ptr<TModule> out = document->Surrender(&master)) data.owned = std::move(out);
  host_.DeleteMasterBoxes();
  host_.RedrawBay();
  document->EndActionGroup();
}

// ---- Undo and Redo ----

int PatchOperations::HistoryCommand(TZN_UserAction* action, bool undo) {
  TZN_Document* document = Document();
  host_.FreezeBay(true);
  // Stays 1 when there is no action or no document, so the caller can tell that nothing was done;
  // 0 is success.
  int result = 1;
  if (action && document) {
    result = undo ? document->Undo(action) : document->Redo(action);
    if (result != 0) {
      MESSAGE_BOX_PARAMS box;
      box.Flags = MBF_OK | MBF_ICON_ERROR;
      box.Text = undo ? "Action cannot be undone!" : "Action cannot be redone!";
      box.Caption = "Unexpected error";
      host_.ShowMessageBox(box);
      TDELWIN::LogUXError(undo ? "CANNOT UNDO USER ACTION" : "CANNOT REDO USER ACTION");
    }
  }
  // Asked once after the whole step, so a group of many edits costs one restart. This runs after a
  // failure too, as part of the step may have been carried out.
  if (actions_.TakeRestartNeeded()) host_.RestartEngine();
  // Deferral is ended here so that it cannot carry over into the next edit.
  defer_restarts_ = false;
  host_.FreezeBay(false);
  host_.RedrawBay();
  return result;
}

int PatchOperations::UndoCommand(TZN_UserAction* action) { return HistoryCommand(action, true); }
int PatchOperations::RedoCommand(TZN_UserAction* action) { return HistoryCommand(action, false); }
