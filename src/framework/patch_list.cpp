/*
 * Keeps audio links in the order they were added and answers searches by scanning them from front
 * to back. The list owns each link through its own allocation, so a link's address holds while the
 * list grows, but positions shift when an earlier link is removed. The Find functions all go
 * through one template; to visit every match, start the next search one past the last hit.
 */
#include "framework/patch_list.h"

#include <algorithm>

// The arguments pair each module with its pin, while PATCH_LINK holds both uids first.
// CreateLink(5, 0, 7, 1) therefore stores srcUid 5, destUid 7, srcPin 0 and destPin 1.
PATCH_LINK* TZN_PatchList::CreateLink(uint32_t receivingUid, uint32_t input, uint32_t feedingUid,
                                      uint32_t output) {
  return AppendLink(std::make_unique<PATCH_LINK>(PATCH_LINK{receivingUid, feedingUid, input, output, 0}));
}

// Duplicates are not checked; callers who care ask LinkExists first. The link must not be null,
// since searches dereference every entry.
PATCH_LINK* TZN_PatchList::AppendLink(std::unique_ptr<PATCH_LINK> link) {
  links_.push_back(std::move(link));
  return links_.back().get();
}

// Matches by address, not by content, so a clone with equal ends is not found. The pointer is
// moved out before erase, which would otherwise destroy the link.
std::unique_ptr<PATCH_LINK> TZN_PatchList::RemoveLink(const PATCH_LINK* link) {
  auto found =
      std::find_if(links_.begin(), links_.end(), [link](const auto& own) { return own.get() == link; });
  if (found == links_.end()) return nullptr;
  std::unique_ptr<PATCH_LINK> removed = std::move(*found);
  links_.erase(found);
  return removed;
}

std::unique_ptr<PATCH_LINK> TZN_PatchList::CloneLink(const PATCH_LINK& link) {
  auto copy = std::make_unique<PATCH_LINK>(link);
  copy->mark = 0;
  return copy;
}

// A start at or past the end answers npos, so continuing from the last hit plus one needs no
// bounds check.
template <typename Match>
size_t TZN_PatchList::Find(size_t from, Match match) const {
  for (size_t i = from; i < links_.size(); ++i) {
    if (match(*links_[i])) return i;
  }
  return npos;
}

bool TZN_PatchList::LinkExists(uint32_t receivingUid, uint32_t input, uint32_t feedingUid,
                               uint32_t output) const {
  return Find(0, [&](const PATCH_LINK& l) {
           return l.srcUid == receivingUid && l.srcPin == input && l.destUid == feedingUid &&
                  l.destPin == output;
         }) != npos;
}

size_t TZN_PatchList::FindLinkIntoModule(uint32_t uid, size_t from) const {
  return Find(from, [uid](const PATCH_LINK& l) { return l.srcUid == uid; });
}

size_t TZN_PatchList::FindLinkIntoInput(uint32_t uid, uint32_t input, size_t from) const {
  return Find(from, [uid, input](const PATCH_LINK& l) { return l.srcUid == uid && l.srcPin == input; });
}

size_t TZN_PatchList::FindLinkOutOfModule(uint32_t uid, size_t from) const {
  return Find(from, [uid](const PATCH_LINK& l) { return l.destUid == uid; });
}

size_t TZN_PatchList::FindLinkOutOfOutput(uint32_t uid, uint32_t output, size_t from) const {
  return Find(from, [uid, output](const PATCH_LINK& l) { return l.destUid == uid && l.destPin == output; });
}

uint32_t TZN_PatchList::CountLinksIntoInput(uint32_t uid, uint32_t input) const {
  return static_cast<uint32_t>(std::count_if(links_.begin(), links_.end(), [uid, input](const auto& l) {
    return l->srcUid == uid && l->srcPin == input;
  }));
}

uint32_t TZN_PatchList::CountLinksOutOfOutput(uint32_t uid, uint32_t output) const {
  return static_cast<uint32_t>(std::count_if(links_.begin(), links_.end(), [uid, output](const auto& l) {
    return l->destUid == uid && l->destPin == output;
  }));
}
