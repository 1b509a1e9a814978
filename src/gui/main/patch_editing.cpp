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
#include "gui/dialogs/wrapper_selection_dialog.h"
#include "gui/main/document_files.h"
#include "gui/main/main_window.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/patchbay/patch_objects.h"
#include "modules/masters/master.h"

namespace {

// A module's box while it is out of the bay.
class BayBox final : public DetachedBox {
 public:
  explicit BayBox(std::unique_ptr<TZNGUI_PatchObjectGL> box) : box(std::move(box)) {}
  std::unique_ptr<TZNGUI_PatchObjectGL> box;
};

}  // namespace

std::unique_ptr<DetachedBox> PatchEditingHost::DetachModuleBox(TModule& module) {
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  TZNGUI_PatchObjectGL* box = bay.FindObjectOfModule(&module);
  if (!box) return nullptr;
  return std::make_unique<BayBox>(bay.DetachPatchObject(box));
}
void PatchEditingHost::AttachModuleBox(TModule&, std::unique_ptr<DetachedBox> box) {
  if (auto* kept = dynamic_cast<BayBox*>(box.get()); kept && kept->box)
    window_.PatchBay().AttachPatchObject(std::move(kept->box));
}
int PatchEditingHost::CreateMasterBoxes(TMaster& master) {
  return window_.PatchBay().CreateMasterObjects(&master);
}
void PatchEditingHost::DeleteMasterBoxes() { window_.PatchBay().DeleteMasterObjects(); }
int PatchEditingHost::AddLinkWire(const PATCH_LINK& link) {
  // The bay draws the document's own record, which it does not change.
  return window_.PatchBay().AddPatchLink(const_cast<PATCH_LINK*>(&link));
}
void PatchEditingHost::RemoveLinkWire(const PATCH_LINK& link) {
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  if (TZNGUI_PatchLinkGL* wire = bay.FindLinkObject(&link)) bay.DeletePatchLink(wire);
}
void PatchEditingHost::RefreshBoxCaption(TModule& module) {
  TZNGUI_PatchBayGL& bay = window_.PatchBay();
  if (TZNGUI_PatchObjectGL* box = bay.FindObjectOfModule(&module)) bay.RefreshObjectCaption(box);
}
void PatchEditingHost::SetModuleWrapper(TModule& module, uint32_t wrapper_type) {
  SetModuleGUIWrapper(&module, wrapper_type);
  window_.PatchBay().Redraw(true);
}
void PatchEditingHost::RedrawBay() { window_.PatchBay().Redraw(true); }

// Pending: the screens' places of the panels; until they exist a panel is destroyed and made again on
// demand, on no screen.
std::optional<GUI_PLACE> PatchEditingHost::ReleasePanels(TModule& module) {
  module.DestroyGUI();
  if (auto* master = dynamic_cast<TMaster*>(&module)) master->inputPanel.reset();
  return std::nullopt;
}
void PatchEditingHost::RestorePanel(TModule&, const GUI_PLACE&) {}
void PatchEditingHost::ShowMasterPanels(TMaster&) { window_.document_host_->ShowMasterPanels(); }

void PatchEditingHost::ReleaseFocusedModule() { window_.document_host_->ReleaseFocusedModule(); }
void PatchEditingHost::BroadcastModuleEvent(kd::ModuleEvent event, TModule& module) {
  if (window_.core_) window_.core_->NotifyModuleEvent(event, module);
}

bool PatchEditingHost::EngineRunning() { return window_.master_(kd::CCB_IS_ENGINE_RUNNING); }
int PatchEditingHost::PowerOff() {
  const POWER_RESULT result = window_.PowerOff(false);
  return result == PR_OK || result == PR_ERRORS_IGNORED ? 0 : 1;
}

bool PatchEditingHost::AddModuleBox(TModule& module, PATCH_POINT at) {
  return window_.document_host_->AddPatchObject(module, at);
}
PATCH_POINT PatchEditingHost::NextInsertPoint() { return window_.document_host_->NextCascadePosition(); }
void PatchEditingHost::FreezeBay(bool frozen) { window_.document_host_->FreezePatchBay(frozen); }

void PatchEditingHost::SetStatusText(std::string_view text) { window_.document_host_->SetStatusText(text); }
void PatchEditingHost::EnableGui(bool enabled) { window_.EnableGUI(enabled); }
void PatchEditingHost::ShowMessageBox(MESSAGE_BOX_PARAMS& box) { window_.ShowMessageBox(box); }
void PatchEditingHost::ShowOnAllMonitors(std::string_view text) {
  window_.document_host_->ShowMessageOnAllMonitors(text);
}
bool PatchEditingHost::CreationModifierHeld() {
  return (QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
}
// The dialog cannot be cancelled: a new module needs a wrapper.
uint32_t PatchEditingHost::AskWrapper(TModule& module, uint32_t type) {
  TZNGUI_GUIwrapperSelectionDlg dialog(module, type);
  dialog.btn_CANCEL->setEnabled(false);
  window_.RunModalForm("[GUI] GUI WRAPPER SELECTION CINEMATIC", dialog, true);
  dialog.CommitDefault();
  return dialog.GetSelectedWrapper();
}
void PatchEditingHost::RestartEngine() { window_.master_(kd::MCB_RESTART_WAVE_ENGINE, true); }

void TZNGUI_MainMenu::SetCore(TZarnow* core) {
  core_ = core;
  patch_operations_->SetCore(core);
}

void TZNGUI_MainMenu::ServePatchRequests() {
  patch_host_ = std::make_unique<PatchEditingHost>(*this);
  patch_operations_ = std::make_unique<PatchOperations>(*patch_host_);
  patch_operations_->Serve(master_);
  master_.Serve(kd::MCB_UPDATE_UNDO_REDO,
                [this](TZN_UserAction* undo, TZN_UserAction* redo) { UpdateUndoRedoItems(undo, redo); });
  connect(&(*items_)["mit_EDIT_UNDO"], &QAction::triggered, this, [this] {
    if (undo_action_) patch_operations_->UndoCommand(undo_action_);
  });
  connect(&(*items_)["mit_EDIT_REDO"], &QAction::triggered, this, [this] {
    if (redo_action_) patch_operations_->RedoCommand(redo_action_);
  });
}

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
  EnableUndoRedoItems(undo_redo_allowed_);
}

void TZNGUI_MainMenu::ResetUndoRedoItems() {
  undo_action_ = nullptr;
  redo_action_ = nullptr;
  (*items_)["mit_EDIT_UNDO"].setText(QStringLiteral("Undo"));
  (*items_)["mit_EDIT_REDO"].setText(QStringLiteral("Redo"));
  EnableUndoRedoItems(undo_redo_allowed_);
}

void TZNGUI_MainMenu::EnableUndoRedoItems(bool allowed) {
  undo_redo_allowed_ = allowed;
  items_->SetEnabled("mit_EDIT_UNDO", allowed && undo_action_);
  items_->SetEnabled("mit_EDIT_REDO", allowed && redo_action_);
}
