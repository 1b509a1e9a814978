#include "core/document.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/config.h"
#include "framework/module.h"
#include "modules/masters/master.h"

TZN_Document::TZN_Document(UndoHistory::Listener undo_listener) : history(std::move(undo_listener)) {
  timecode_format = kd::Config().Get(kd::config::CORE_DefaultTimecodeFormat);
  timecode_offset = kd::Config().Get(kd::config::CORE_DefaultTimecodeOffset);
}

TZN_Document::~TZN_Document() {
  // The history first: its actions may hold modules that point into what the document still owns.
  history.Clear();
  modules.Clear();
  links.Clear();
  master = nullptr;
  while (!owned_.empty()) {
    std::unique_ptr<TModule> module = std::move(owned_.back());
    owned_.pop_back();
    module->Release();
  }
}

TModule* TZN_Document::Adopt(std::unique_ptr<TModule> module) {
  if (!module) return nullptr;
  TModule* raw = module.get();
  owned_.push_back(std::move(module));
  return raw;
}

std::unique_ptr<TModule> TZN_Document::Surrender(TModule* module) {
  const auto found =
      std::find_if(owned_.begin(), owned_.end(),
                   [module](const std::unique_ptr<TModule>& owned) { return owned.get() == module; });
  if (found == owned_.end()) return nullptr;
  std::unique_ptr<TModule> out = std::move(*found);
  owned_.erase(found);
  return out;
}

bool TZN_Document::Owns(const TModule* module) const {
  return std::any_of(owned_.begin(), owned_.end(),
                     [module](const std::unique_ptr<TModule>& owned) { return owned.get() == module; });
}

uint32_t TZN_Document::NextModuleUid() {
  highest_uid_ = std::max(highest_uid_, modules.GetMaxUID());
  return ++highest_uid_;
}

void TZN_Document::NoteModuleUid(uint32_t uid) {
  if (uid != ZN_NONE) highest_uid_ = std::max(highest_uid_, uid);
}

void TZN_Document::PushUserAction(std::unique_ptr<TZN_UserAction> action) {
  history.Push(std::move(action), kd::Config().Get(kd::config::CORE_EditorUndoHistorySize));
}

void TZN_Document::BeginActionGroup(std::unique_ptr<TZN_UserAction> group) {
  history.BeginGroup(std::move(group));
}

void TZN_Document::EndActionGroup() {
  history.EndGroup(kd::Config().Get(kd::config::CORE_EditorUndoHistorySize));
}

TModule* TZN_Document::MasterModule() const { return master; }

namespace {

// Whether a link from the feeder to the receiver closes a loop in links that hold none: whether the feeder
// is downstream of the receiver already. Every link enters the patch through the check below (an undo puts
// back links the patch held before), so the patch it is added to has no loop, and a loop there is one the
// new link closes. The search goes only as far as the receiver's own downstream, so that a load in the
// file's order, each link's receiver not yet feeding anything, costs one pass over the links a link and not
// one over the whole graph. The master (uid 0) closes no loop.
bool ClosesLoop(const TZN_PatchList& links, uint32_t feeder, uint32_t receiver) {
  if (feeder == 0 || receiver == 0) return false;
  if (feeder == receiver) return true;
  std::unordered_set<uint32_t> reached{receiver};
  std::vector<uint32_t> pending{receiver};
  while (!pending.empty()) {
    const uint32_t from = pending.back();
    pending.pop_back();
    for (const auto& link : links) {
      if (link->destUid != from || link->srcUid == 0) continue;
      if (link->srcUid == feeder) return true;
      if (reached.insert(link->srcUid).second) pending.push_back(link->srcUid);
    }
  }
  return false;
}

}  // namespace

PATCH_LINK* TZN_Document::AddCheckedLink(std::unique_ptr<PATCH_LINK> link, bool* closes_loop) {
  if (closes_loop) *closes_loop = false;
  if (!link) return nullptr;
  const TModule* receiver = modules.FindModuleByUID(link->srcUid);
  const TModule* feeder = modules.FindModuleByUID(link->destUid);
  if (!receiver || !feeder || link->srcPin >= receiver->audioInputs.size() ||
      link->destPin >= feeder->audioOutputs.size() ||
      links.LinkExists(link->srcUid, link->srcPin, link->destUid, link->destPin)) {
    return nullptr;
  }
  const bool loop = ClosesLoop(links, link->destUid, link->srcUid);
  PATCH_LINK* added = links.AppendLink(std::move(link));
  if (loop) {
    links.RemoveLink(added);
    if (closes_loop) *closes_loop = true;
    return nullptr;
  }
  return added;
}

uint32_t TZN_Document::CountInputChannels() const {
  return static_cast<uint32_t>(std::count(grid.input_flags.begin(), grid.input_flags.end(), kGridUsed));
}
