// The main window's presets windows: the presets and snapshots popups among the floating windows, the
// presets popup following the focused module, and the presets links editor of the Live menu. GUI thread.
#include <optional>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/dialogs/presets/presets_links_dialog.h"
#include "gui/dialogs/presets/presets_popup.h"
#include "gui/dialogs/presets/snapshots_popup.h"
#include "gui/main/main_window.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/event_sequencer.h"

// Without a core neither popup is created and `CCB_SHOW_PRESETS` isn't served, so both pointers
// stay null and the other methods have to test them. Each popup is created before its visibility
// callback and its `StoreFloatingWindow` call, which use it. The config gets a raw pointer only;
// the `unique_ptr` members keep ownership.
void TZNGUI_MainMenu::CreatePresetPopups() {
  if (!core_) return;
  presets_popup_ = std::make_unique<TZNGUI_PresetsPopup>(core_callback_, master_);
  presets_popup_->SetVisibilityCallback(
      FW_PRESETS, [this](uint32_t id, bool visible) { OnFloatingWindowVisibilityChange(id, visible); });
  kd::Config().StoreFloatingWindow(FW_PRESETS, presets_popup_.get(), &(*items_)["mit_VIEW_PRESETS"],
                                   [this](bool visible) { presets_popup_->SetWindowVisible(visible); });
  snapshots_popup_ = std::make_unique<TZNGUI_SnapshotPopup>(core_->MetaSequencer(), core_callback_, master_);
  snapshots_popup_->SetVisibilityCallback(
      FW_SNAPSHOTS, [this](uint32_t id, bool visible) { OnFloatingWindowVisibilityChange(id, visible); });
  kd::Config().StoreFloatingWindow(FW_SNAPSHOTS, snapshots_popup_.get(), &(*items_)["mit_VIEW_SNAPSHOTS"],
                                   [this](bool visible) {
                                     // Shown for the first time since the document opened: its snapshots.
                                     if (visible) snapshots_popup_->RefreshBankState();
                                     snapshots_popup_->SetWindowVisible(visible);
                                   });
  core_callback_.Serve(kd::CCB_SHOW_PRESETS, [this](TModule& module, std::optional<SCREEN_POINT> at) {
    // An explicit request selects the module even while the popup is pinned; only focus changes
    // respect the pin.
    if (presets_popup_) presets_popup_->SelectModule(module.presets.get(), at);
  });
}

// A pinned popup keeps its module whatever gets the focus, and also when the focus goes to nothing
// (`module` null), which would otherwise release it.
void TZNGUI_MainMenu::OnModuleFocused(TModule* module) {
  if (!presets_popup_ || presets_popup_->Pinned()) return;
  if (module) {
    presets_popup_->SelectModule(module->presets.get());
  } else {
    presets_popup_->ReleaseModule();
  }
}

void TZNGUI_MainMenu::PresetsLinksCinematic() {
  if (!core_ || !core_->Document()) return;
  // Declared before the dialog, so it is destroyed after it and also spans the commit or discard.
  const kd::forms::ModalModeScope scope(this);
  TDELWIN::LogInfo("[GUI] PRESETS LINKS CINEMATIC");
  TZN_PresetsLinks& links = core_->EventSequencer().PresetsLinks();
  TZNGUI_PresetsLinks dialog(core_->EventSequencer(), master_);
  kd::forms::CenterOnPointerScreen(dialog);
  // Only OK commits the edited links. Every other way out, closing the window included, discards
  // the copy, so no pending edit is left behind.
  if (dialog.ShowModal() == kd::forms::kModalOk) {
    links.CommitPresetsLinks();
  } else {
    links.DiscardPresetsLinksCopy();
  }
}
