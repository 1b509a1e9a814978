// The main window's side of patch editing: the host through which the patch operations reach the patch bay,
// the panels, the user and the engine; the requests they serve; and the Edit menu's Undo and Redo. GUI
// thread.
#include "gui/main/patch_editing.h"

#include <QAction>
#include <QGuiApplication>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/dialogs/presets_mode_dialog.h"
#include "gui/dialogs/wrapper_selection_dialog.h"
#include "gui/forms/guarded_slot.h"
#include "gui/main/document_files.h"
#include "gui/main/main_window.h"
#include "gui/panels/panel.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/patchbay/editing/bay_editor.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/patchbay/patch_objects.h"
#include "gui/screens/panel_dispatch.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "modules/masters/master.h"

namespace {

// A box the bay let go of, kept while its module is out of the document; it goes with its holder.
class DetachedPatchObject final : public DetachedBox {
 public:
  DetachedPatchObject(TZNGUI_PatchBayGL& bay, std::unique_ptr<TZNGUI_PatchObjectGL> box)
      : bay_(bay), box_(std::move(box)) {}
  // A box that was never taken back goes to the bay for deletion, so the bay must still exist when
  // the last holder dies.
  ~DetachedPatchObject() override {
    if (box_) bay_.DeletePatchObject(std::move(box_));
  }
  // Leaves box_ null, so the destructor has nothing left to delete.
  std::unique_ptr<TZNGUI_PatchObjectGL> Take() { return std::move(box_); }

 private:
  TZNGUI_PatchBayGL& bay_;
  std::unique_ptr<TZNGUI_PatchObjectGL> box_;
};

}  // namespace

// Ownership of the box passes from the bay to the returned holder. Null means the module had no
// box on the bay.
std::unique_ptr<DetachedBox> PatchEditingHost::DetachModuleBox(TModule& module) {
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  TZNGUI_PatchObjectGL* box = bay.FindObjectOfModule(&module);
  if (!box) return nullptr;
  return std::make_unique<DetachedPatchObject>(bay, bay.DetachPatchObject(box));
}
void PatchEditingHost::AttachModuleBox(TModule&, std::unique_ptr<DetachedBox> box) {
  // The cast gives null for an empty pointer or another kind of holder, and then nothing is
  // attached. Otherwise the box moves back to the bay and the emptied holder dies at the end of
  // the call.
  if (auto* detached = dynamic_cast<DetachedPatchObject*>(box.get())) {
    if (std::unique_ptr<TZNGUI_PatchObjectGL> back = detached->Take())
      window_.PatchBay().AttachPatchObject(std::move(back));
  }
}
int PatchEditingHost::CreateMasterBoxes(TMaster& master) {
  return window_.PatchBay().CreateMasterObjects(&master);
}
void PatchEditingHost::DeleteMasterBoxes() { window_.PatchBay().DeleteMasterObjects(); }
int PatchEditingHost::AddLinkWire(PATCH_LINK& link) { return window_.PatchBay().AddPatchLink(&link); }
void PatchEditingHost::RemoveLinkWire(const PATCH_LINK& link) {
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  // A link without a wire on the bay is passed over.
  if (TZNGUI_PatchLinkGL* wire = bay.FindLinkObject(&link)) bay.DeletePatchLink(wire);
}
void PatchEditingHost::RefreshBoxCaption(TModule& module) {
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  if (TZNGUI_PatchObjectGL* box = bay.FindObjectOfModule(&module)) bay.RefreshObjectCaption(box);
}
void PatchEditingHost::SetModuleWrapper(TModule& module, uint32_t wrapper_type) {
  // The name has to be read before the wrapper changes, because the same call afterwards gives the
  // new picture. The box needs both names to swap one for the other. A module without a box still
  // gets its new wrapper.
  const std::string old_picture = GetWrapperBitmapName(&module, false);
  SetModuleGUIWrapper(&module, wrapper_type);
  const std::string new_picture = GetWrapperBitmapName(&module, false);
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  if (TZNGUI_PatchObjectGL* box = bay.FindObjectOfModule(&module))
    bay.ChangeObjectPicture(box, old_picture, new_picture);
}
void PatchEditingHost::RedrawBay() { window_.PatchBay().Redraw(true); }

// A module leaving the patch gives its panel up; the place it had on the screens is kept for its return.
std::optional<GUI_PLACE> PatchEditingHost::ReleasePanels(TModule& module) {
  // Stays empty without a desk, or when the module's own panel is not a TMod_GUI. The caller then
  // has no place to hand to RestorePanel.
  std::optional<GUI_PLACE> place;
  TZNGUI_ScreenDesk* desk = window_.ScreenDesk();
  auto* master = dynamic_cast<TMaster*>(&module);
  // A master can have a second panel for its inputs; for other modules that entry is null and the
  // cast below skips it.
  for (ModulePanel* held : {module.panel.get(), master ? master->inputPanel.get() : nullptr}) {
    auto* panel = dynamic_cast<TMod_GUI*>(held);
    if (!panel || !desk) continue;
    // The place is asked for while the desk still holds the panel, so before ReleaseGUI. Only the
    // main panel's place is kept, not that of the input panel.
    if (!place && held == module.panel.get()) place = desk->Screens().GetGUIPlace(*panel);
    desk->Dispatch().ReleaseGUI(*panel);
  }
  // The panels are destroyed only after the desk has let go of them, and this happens even when
  // there is no desk.
  module.DestroyGUI();
  if (master) master->inputPanel.reset();
  return place;
}
void PatchEditingHost::RestorePanel(TModule& module, const GUI_PLACE& place) {
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) {
    // The screen is requested first, as the panel is then placed on it by the same monitor and
    // screen numbers.
    desk->Dispatch().CreateScreen(place.monitor, place.screen);
    desk->Dispatch().PlacePanel(module, false, place);
  }
}
void PatchEditingHost::ShowNewPanel(TModule& module) {
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Dispatch().ShowNewModuleGUI(module);
}
void PatchEditingHost::ShowMasterPanels(TMaster& master) {
  // This call does not depend on the desk; the master itself only serves to choose the screen
  // below.
  window_.document_host_->ShowMasterPanels();
  // The monitor that holds the new master's panel shows its screen, also while the bay is in front.
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Screens().SwitchToGUIScreen(master);
}

void PatchEditingHost::ReleaseFocusedModule() { window_.document_host_->ReleaseFocusedModule(); }
void PatchEditingHost::BroadcastModuleEvent(kd::ModuleEvent event, TModule& module) {
  if (window_.core_) window_.core_->NotifyModuleEvent(event, module);
}

bool PatchEditingHost::EngineRunning() { return window_.master_(kd::CCB_IS_ENGINE_RUNNING); }
int PatchEditingHost::PowerOff() {
  const POWER_RESULT result = window_.PowerOff(false);
  // Zero means the engine may be treated as off: errors that were ignored count as success, and
  // any other result gives 1.
  return result == PR_OK || result == PR_ERRORS_IGNORED ? 0 : 1;
}

bool PatchEditingHost::AddModuleBox(TModule& module, PATCH_POINT at) {
  return window_.PatchBay().AddPatchObject(&module, at.x, at.y) != nullptr;
}
PATCH_POINT PatchEditingHost::NextInsertPoint() {
  const QPoint at = window_.PatchBay().NextInsertPoint();
  return {at.x(), at.y()};
}
void PatchEditingHost::FreezeBay(bool frozen) { window_.PatchBay().SetFrozen(frozen); }

void PatchEditingHost::SetStatusText(std::string_view text) { window_.document_host_->SetStatusText(text); }
void PatchEditingHost::EnableGui(bool enabled) { window_.EnableGUI(enabled); }
void PatchEditingHost::ShowMessageBox(MESSAGE_BOX_PARAMS& box) { window_.ShowMessageBox(box); }
void PatchEditingHost::ShowOnAllMonitors(std::string_view text) {
  window_.document_host_->ShowMessageOnAllMonitors(text);
}
bool PatchEditingHost::CreationModifierHeld() {
  // Asks the system for the keys held at this moment rather than the state left by the last event
  // Qt handled. Either Ctrl or Shift is enough.
  return (QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
}
// The dialog cannot be cancelled: a new module needs a wrapper.
uint32_t PatchEditingHost::AskWrapper(TModule& module, uint32_t type) {
  TZNGUI_GUIwrapperSelectionDlg dialog(module, type);
  dialog.btn_CANCEL->setEnabled(false);
  window_.RunModalForm("[GUI] GUI WRAPPER SELECTION CINEMATIC", dialog, true);
  // Runs however the dialog ended, and has to come before the selection is read.
  dialog.CommitDefault();
  return dialog.GetSelectedWrapper();
}
uint32_t PatchEditingHost::AskPresetsMode(TModule_VST& module) {
  TZNGUI_PresetsModeSelectionDlg dialog(&module);
  window_.RunModalForm("[GUI] PRESETS MODE SELECTION CINEMATIC", dialog, true);
  // The mode is read without looking at how the dialog ended, so leaving it by any route yields
  // the mode it then holds.
  return dialog.GetSelectedMode();
}
void PatchEditingHost::RestartEngine() { window_.master_(kd::MCB_RESTART_WAVE_ENGINE, true); }
void PatchEditingHost::ShowChannelWindow(bool engine_inputs, uint32_t first_channel) {
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  // The two sides have separate boxes, and a side without a box is left alone. The redraw follows
  // the renumbering so that the new channels show.
  TZNGUI_MasterPatchObjectGL* box = engine_inputs ? bay.MasterInputsObject() : bay.MasterOutputsObject();
  if (!box) return;
  box->Renumber(first_channel);
  bay.Redraw(true);
}

// Needs ServePatchRequests to have run, since patch_operations_ is used unchecked, whereas the
// screen desk may not exist yet.
void TZNGUI_MainMenu::SetCore(TZarnow* core) {
  core_ = core;
  patch_operations_->SetCore(core);
  if (screen_desk_) screen_desk_->Screens().SetCore(core);
}

// Builds the chain in order of dependence: the operations work through the host, and the bay
// editor uses the operations' actions. Call it once per window, because a second call would
// connect the menu items again and run each command twice.
void TZNGUI_MainMenu::ServePatchRequests() {
  patch_host_ = std::make_unique<PatchEditingHost>(*this);
  patch_operations_ = std::make_unique<PatchOperations>(*patch_host_);
  patch_operations_->Serve(master_);
  bay_editor_ = std::make_unique<PatchBayEditor>(PatchBay(), master_, patch_operations_->Actions());
  master_.Serve(kd::MCB_UPDATE_UNDO_REDO,
                [this](TZN_UserAction* undo, TZN_UserAction* redo) { UpdateUndoRedoItems(undo, redo); });
  master_.Serve(kd::MCB_UPDATE_EDIT_MENU,
                [this](const ZN_SELECTION* selection) { UpdateEditMenuForSelection(selection); });
  // Each command runs what the current selection offers, if anything.
  const auto command = [this](const char* item, std::function<void()> ZN_SELECTION::*action) {
    // The member pointer is captured by value and selection_ is looked up at the moment of the
    // click. One connection therefore serves every later selection, and an action the selection
    // leaves empty does nothing.
    connect(&(*items_)[item], &QAction::triggered, this, kd::forms::Guarded([this, action] {
      if (selection_ && selection_->*action) (selection_->*action)();
    }));
  };
  command("mit_EDIT_COPY", &ZN_SELECTION::CopyAction);
  command("mit_EDIT_CUT", &ZN_SELECTION::CutAction);
  command("mit_EDIT_PASTE", &ZN_SELECTION::PasteAction);
  command("mit_EDIT_DELETE", &ZN_SELECTION::DeleteAction);
  command("mit_EDIT_SELECT_ALL", &ZN_SELECTION::SelectAllAction);
  // The action is also looked up at the click, so it is the one set by the last update.
  connect(&(*items_)["mit_EDIT_UNDO"], &QAction::triggered, this, kd::forms::Guarded([this] {
    if (undo_action_) patch_operations_->UndoCommand(undo_action_);
  }));
  connect(&(*items_)["mit_EDIT_REDO"], &QAction::triggered, this, kd::forms::Guarded([this] {
    if (redo_action_) patch_operations_->RedoCommand(redo_action_);
  }));
}

// The requests the window served go with it. A document's history holds actions made from the window's
// descriptors and boxes of its bay, so the core closes its document before the window goes.
void TZNGUI_MainMenu::ReleasePatchEditing() {
  // The served handlers capture this window, so they must be gone before it is.
  master_.Withdraw(kd::MCB_UPDATE_UNDO_REDO);
  master_.Withdraw(kd::MCB_UPDATE_EDIT_MENU);
  patch_operations_->Withdraw(master_);
  // The menu items stay connected, and with no selection their commands do nothing.
  selection_ = nullptr;
}

// The actions are borrowed, not owned: the pointers must stay valid until the next update or
// reset. A null pointer means there is nothing to undo or redo. For an action captioned "Move box"
// the item reads "Undo Move box", and for null just "Undo".
void TZNGUI_MainMenu::UpdateUndoRedoItems(TZN_UserAction* undo, TZN_UserAction* redo) {
  undo_action_ = undo;
  redo_action_ = redo;
  const auto caption = [](const char* verb, const TZN_UserAction* action) {
    QString text = QString::fromLatin1(verb);
    if (action) text += QLatin1Char(' ') + QString::fromStdString(action->Caption());
    return text;
  };
  (*items_)["mit_EDIT_UNDO"].setText(caption("Undo", undo));
  (*items_)["mit_EDIT_REDO"].setText(caption("Redo", redo));
  // Applies the last permission to the new actions, so an update that arrives while undo is barred
  // does not enable the items.
  EnableUndoRedoItems(undo_redo_allowed_);
}

// Drops both pointers so that no click can reach an action that is gone, while the permission in
// undo_redo_allowed_ is kept.
void TZNGUI_MainMenu::ResetUndoRedoItems() {
  undo_action_ = nullptr;
  redo_action_ = nullptr;
  (*items_)["mit_EDIT_UNDO"].setText(QStringLiteral("Undo"));
  (*items_)["mit_EDIT_REDO"].setText(QStringLiteral("Redo"));
  EnableUndoRedoItems(undo_redo_allowed_);
}

// The permission is remembered for later updates. An item needs both it and an action: when
// allowed with only a redo action, Undo stays grey and Redo is enabled.
void TZNGUI_MainMenu::EnableUndoRedoItems(bool allowed) {
  undo_redo_allowed_ = allowed;
  items_->SetEnabled("mit_EDIT_UNDO", allowed && undo_action_);
  items_->SetEnabled("mit_EDIT_REDO", allowed && redo_action_);
}

// The state without a selection: the pointer is cleared along with the items, so the commands have
// nothing to run.
void TZNGUI_MainMenu::UpdateEditMenu() {
  selection_ = nullptr;
  (*items_)["mit_EDIT_SELECT_ALL"].setText(QStringLiteral("Select all"));
  for (const char* item :
       {"mit_EDIT_COPY", "mit_EDIT_CUT", "mit_EDIT_PASTE", "mit_EDIT_DELETE", "mit_EDIT_SELECT_ALL"})
    items_->SetEnabled(item, false);
  SetStatusText(QStringLiteral("Ready"));
}

void TZNGUI_MainMenu::UpdateEditMenuForSelection(const ZN_SELECTION* selection) {
  if (!selection || selection->Kind == SELECTION_NOTHING) {
    UpdateEditMenu();
    return;
  }
  // Kept by pointer, not copied, so the selection must live until another update replaces it or
  // the window releases patch editing.
  selection_ = selection;
  // Copy, Cut and Delete need at least one selected object as well as their action. Paste and
  // Select all need only the action, so they can be enabled with a count of 0.
  const size_t count = selection->Objects.size();
  items_->SetEnabled("mit_EDIT_COPY", count > 0 && selection->CopyAction);
  items_->SetEnabled("mit_EDIT_CUT", count > 0 && selection->CutAction);
  items_->SetEnabled("mit_EDIT_PASTE", static_cast<bool>(selection->PasteAction));
  items_->SetEnabled("mit_EDIT_DELETE", count > 0 && selection->DeleteAction);
  // The plural is made by adding an "s", so the caption must be a singular that allows it:
  // "module" gives "Select all modules".
  const QString kind = QString::fromStdString(selection->Caption);
  (*items_)["mit_EDIT_SELECT_ALL"].setText(QStringLiteral("Select all ") + kind + QLatin1Char('s'));
  items_->SetEnabled("mit_EDIT_SELECT_ALL", static_cast<bool>(selection->SelectAllAction));
  if (count == 0) {
    SetStatusText(QStringLiteral("Ready"));
  } else {
    // With the caption "module", a count of 1 reads "1 module selected" and a count of 3 reads "3
    // modules selected".
    SetStatusText(QString::number(count) + QLatin1Char(' ') + kind +
                  (count > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(" selected"));
  }
}
