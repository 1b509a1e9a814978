// A document's audio links. A link joins the output of a feeding module to the input of a receiving module;
// the stored names follow the live file, where "src" is the receiving end (the module and audio input that
// take the signal) and "dest" the feeding end (the module and audio output that send it). The master's unique
// id is 0. GUI thread; the master marks its own copies while it builds the patch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct PATCH_LINK {
  uint32_t srcUid = 0;   // the receiving module
  uint32_t destUid = 0;  // the feeding module
  uint32_t srcPin = 0;   // the receiving module's audio input
  uint32_t destPin = 0;  // the feeding module's audio output
  uint32_t mark = 0;     // free for the master's traces
};

class TZN_PatchList {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // Appends a new link and answers it.
  PATCH_LINK* CreateLink(uint32_t receivingUid, uint32_t input, uint32_t feedingUid, uint32_t output);
  PATCH_LINK* AppendLink(std::unique_ptr<PATCH_LINK> link);
  // Takes the link out of the list and gives it to the caller; null when it is not in the list.
  std::unique_ptr<PATCH_LINK> RemoveLink(const PATCH_LINK* link);
  void Clear() { links_.clear(); }
  static std::unique_ptr<PATCH_LINK> CloneLink(const PATCH_LINK& link);

  bool LinkExists(uint32_t receivingUid, uint32_t input, uint32_t feedingUid, uint32_t output) const;

  // Searches from link `from` on and answers its position, or npos.
  size_t FindLinkIntoModule(uint32_t uid, size_t from = 0) const;  // links that feed the module's inputs
  size_t FindLinkIntoInput(uint32_t uid, uint32_t input, size_t from = 0) const;
  size_t FindLinkOutOfModule(uint32_t uid, size_t from = 0) const;  // links that the module's outputs feed
  size_t FindLinkOutOfOutput(uint32_t uid, uint32_t output, size_t from = 0) const;
  uint32_t CountLinksIntoInput(uint32_t uid, uint32_t input) const;
  uint32_t CountLinksOutOfOutput(uint32_t uid, uint32_t output) const;

  // The same searches named after the stored ends: "from" the receiving (src) end, "to" the feeding one.
  size_t FindLinkFromModule(uint32_t uid, size_t from = 0) const { return FindLinkIntoModule(uid, from); }
  size_t FindLinkFromOutput(uint32_t uid, uint32_t input, size_t from = 0) const {
    return FindLinkIntoInput(uid, input, from);
  }
  size_t FindLinkToModule(uint32_t uid, size_t from = 0) const { return FindLinkOutOfModule(uid, from); }
  size_t FindLinkToInput(uint32_t uid, uint32_t output, size_t from = 0) const {
    return FindLinkOutOfOutput(uid, output, from);
  }

  size_t Count() const { return links_.size(); }
  PATCH_LINK& At(size_t position) const { return *links_[position]; }
  auto begin() const { return links_.begin(); }
  auto end() const { return links_.end(); }

 private:
  template <typename Match>
  size_t Find(size_t from, Match match) const;

  std::vector<std::unique_ptr<PATCH_LINK>> links_;
};
