#include "gui/main/patch_bay_link.h"

#include <memory>

#include "base/master_requests.h"
#include "gui/main/main_window.h"

void MainPatchBayHost::CreateLinks(std::span<const PATCH_LINK> links, bool quiet) {
  // Pending: one undo group around several links, with one engine restart, from the patch editor.
  for (const PATCH_LINK& link : links) {
    window_.MasterRequests()(kd::MCB_CREATE_LINK, std::make_unique<PATCH_LINK>(link), quiet);
  }
}

// Pending: the patch editor's move record, which merges the steps of one drag into one undo step.
void MainPatchBayHost::BoxesMoved(std::span<const PATCH_BOX_MOVE>) {}

// Pending: the patch editor's disconnection of a pin slot (links deleted, undoable).
void MainPatchBayHost::DisconnectPinSlot(TZNGUI_PatchPinGL&, uint32_t) {}

// Pending: the patch editor's record of a changed channel window.
void MainPatchBayHost::ChannelRangeChanged(uint32_t, uint32_t, uint32_t) {}

// Pending: the patch editor's clipboard and its edit commands.
void MainPatchBayHost::CopySelection() {}
void MainPatchBayHost::CutSelection() {}
void MainPatchBayHost::PasteClipboard() {}
void MainPatchBayHost::DeleteSelection() {}
bool MainPatchBayHost::ClipboardEmpty() const { return true; }

// Pending: the patch bay's four popup menus of the main window.
void MainPatchBayHost::ShowPopup(const PATCH_POPUP_REQUEST&) {}

void MainPatchBayHost::HoldMessages(bool held) { window_.Messages().SetHeld(held); }
