#include "gui/main/patch_bay_link.h"

#include <memory>

#include "base/master_requests.h"
#include "gui/main/main_window.h"
#include "gui/patchbay/editing/bay_editor.h"

void MainPatchBayHost::CreateLinks(std::span<const PATCH_LINK> links, bool quiet) {
  window_.BayEdits().CreateLinks(links, quiet);
}
void MainPatchBayHost::BoxesMoved(std::span<const PATCH_BOX_MOVE> moves) {
  window_.BayEdits().BoxesMoved(moves);
}
void MainPatchBayHost::DisconnectPinSlot(TZNGUI_PatchPinGL& pin, uint32_t slot) {
  window_.BayEdits().DisconnectPinSlot(pin, slot);
}
void MainPatchBayHost::ChannelRangeChanged(uint32_t side, uint32_t new_first, uint32_t old_first) {
  window_.BayEdits().ChannelRangeChanged(side, new_first, old_first);
}
void MainPatchBayHost::CopySelection() { window_.BayEdits().CopySelection(); }
void MainPatchBayHost::CutSelection() { window_.BayEdits().CutSelection(); }
void MainPatchBayHost::PasteClipboard() { window_.BayEdits().PasteClipboard(); }
void MainPatchBayHost::DeleteSelection() { window_.BayEdits().DeleteSelection(); }
bool MainPatchBayHost::ClipboardEmpty() const { return window_.BayEdits().ClipboardEmpty(); }

// Pending: the patch bay's four popup menus of the main window.
void MainPatchBayHost::ShowPopup(const PATCH_POPUP_REQUEST&) {}

void MainPatchBayHost::HoldMessages(bool held) { window_.Messages().SetHeld(held); }
