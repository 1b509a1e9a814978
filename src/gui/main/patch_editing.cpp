// The main window's requests that change the document's patch: a master put into the document, a link made
// with the checks a patch must pass. GUI thread.
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "gui/main/main_window.h"
#include "gui/patchbay/patch_bay.h"
#include "modules/masters/master.h"

void TZNGUI_MainMenu::ServePatchRequests() {
  // Pending: the patch bay's boxes, the engine restart and the undo record of a new master.
  master_.Serve(kd::MCB_CREATE_MASTER, [this](std::string_view class_name, bool) -> TMaster* {
    TZN_Document* document = core_ ? core_->Document() : nullptr;
    if (!document || document->master) return nullptr;
    std::unique_ptr<TMaster> made = core_->CreateMasterModule(class_name);
    if (!made) return nullptr;
    auto* master = static_cast<TMaster*>(document->Adopt(std::move(made)));
    document->modules.AddModule(master, MODLIST_MASTER, class_name, 0);
    document->master = master;
    PatchBay().CreateMasterObjects(master);
    return master;
  });
  // A link must join two modules of the document within their ports, be new, and close no loop.
  // Pending: the patch bay's link, the feedback message, the engine restart and the undo record.
  master_.Serve(kd::MCB_CREATE_LINK, [this](std::unique_ptr<PATCH_LINK> link, bool) -> PATCH_LINK* {
    TZN_Document* document = core_ ? core_->Document() : nullptr;
    if (!document || !link) return nullptr;
    PATCH_LINK* added = document->AddCheckedLink(std::move(link));
    if (added) PatchBay().AddPatchLink(added);
    return added;
  });
}
