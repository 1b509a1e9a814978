#include "gui/main/patch_bay_link.h"

#include <memory>
#include <optional>

#include "base/master_requests.h"
#include "gui/main/main_window.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/editing/patch_operations.h"

void MainPatchBayHost::CreateLinks(std::span<const PATCH_LINK> links, bool quiet) {
  kd::MasterCallback& master = window_.MasterRequests();
  // Several links are one undo step, and a running engine restarts once for all of them.
  const bool group = links.size() > 1;
  if (group) {
    master(kd::MCB_BEGIN_ACTION_GROUP, window_.PatchEdits().Actions().Group(PA_CREATE_LINKS),
           std::optional<bool>(true));
  }
  for (const PATCH_LINK& link : links) master(kd::MCB_CREATE_LINK, std::make_unique<PATCH_LINK>(link), quiet);
  if (group) master(kd::MCB_END_ACTION_GROUP, true);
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

void MainPatchBayHost::ShowPopup(const PATCH_POPUP_REQUEST& request) { window_.Menus().ShowPopup(request); }

void MainPatchBayHost::HoldMessages(bool held) { window_.Messages().SetHeld(held); }
