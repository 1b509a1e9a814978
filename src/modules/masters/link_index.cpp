/*
 * Files each link's list position under its receiving port, its feeding port and its receiving
 * module. Build starts afresh; Appended and Rerouted then follow single edits, after the list
 * itself has changed. Each vector stays in ascending order, which the binary searches rely on.
 */
#include "modules/masters/link_index.h"

#include <algorithm>

void LinkIndex::Build(const TZN_PatchList& links) {
  Clear();
  for (size_t n = 0; n < links.Count(); ++n) {
    const PATCH_LINK& link = links.At(n);
    // The src fields name the receiving end and the dest fields the feeding one.
    into_[Key(link.srcUid, link.srcPin)].push_back(n);
    outOf_[Key(link.destUid, link.destPin)].push_back(n);
    intoModule_[link.srcUid].push_back(n);
  }
}

void LinkIndex::Clear() {
  into_.clear();
  outOf_.clear();
  intoModule_.clear();
}

// A miss answers a shared empty vector and adds no entry to the table.
const std::vector<size_t>& LinkIndex::Find(const Table& table, uint64_t key) {
  static const std::vector<size_t> kNone;
  const auto found = table.find(key);
  return found == table.end() ? kNone : found->second;
}

void LinkIndex::Insert(std::vector<size_t>& positions, size_t position) {
  positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

void LinkIndex::Erase(std::vector<size_t>& positions, size_t position) {
  const auto found = std::lower_bound(positions.begin(), positions.end(), position);
  if (found != positions.end() && *found == position) positions.erase(found);
}

void LinkIndex::Rerouted(const TZN_PatchList& links, size_t position, uint32_t uid, uint32_t input) {
  const PATCH_LINK& link = links.At(position);
  Erase(into_[Key(uid, input)], position);
  // Within one module only the port changes: moving from (7, 0) to (7, 1) leaves intoModule_
  // alone.
  if (uid != link.srcUid) Erase(intoModule_[uid], position);
  Insert(into_[Key(link.srcUid, link.srcPin)], position);
  if (uid != link.srcUid) Insert(intoModule_[link.srcUid], position);
}

void LinkIndex::Appended(const TZN_PatchList& links) {
  // The highest position, so push_back keeps the order; the list must not be empty.
  const size_t position = links.Count() - 1;
  const PATCH_LINK& link = links.At(position);
  into_[Key(link.srcUid, link.srcPin)].push_back(position);
  outOf_[Key(link.destUid, link.destPin)].push_back(position);
  intoModule_[link.srcUid].push_back(position);
}
