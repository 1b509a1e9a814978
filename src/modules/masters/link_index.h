// The links of a list by their ends, in list order: kept by the master beside the lists it traces and edits,
// so that building a patch of n modules takes time in proportion to n rather than to its square. GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "framework/patch_list.h"

class LinkIndex {
 public:
  static constexpr size_t npos = TZN_PatchList::npos;

  void Build(const TZN_PatchList& links);
  void Clear();
  // The link at `position` now arrives at its current receiving end instead of (uid, input).
  void Rerouted(const TZN_PatchList& links, size_t position, uint32_t uid, uint32_t input);
  // The list's last link is new.
  void Appended(const TZN_PatchList& links);

  // Positions in the list, in list order.
  const std::vector<size_t>& Into(uint32_t uid, uint32_t input) const { return Find(into_, Key(uid, input)); }
  const std::vector<size_t>& OutOf(uint32_t uid, uint32_t output) const {
    return Find(outOf_, Key(uid, output));
  }
  const std::vector<size_t>& IntoModule(uint32_t uid) const { return Find(intoModule_, uid); }
  size_t FirstInto(uint32_t uid, uint32_t input) const {
    const auto& links = Into(uid, input);
    return links.empty() ? npos : links.front();
  }
  uint32_t CountInto(uint32_t uid, uint32_t input) const {
    return static_cast<uint32_t>(Into(uid, input).size());
  }
  uint32_t CountOutOf(uint32_t uid, uint32_t output) const {
    return static_cast<uint32_t>(OutOf(uid, output).size());
  }

 private:
  using Table = std::unordered_map<uint64_t, std::vector<size_t>>;
  static uint64_t Key(uint32_t uid, uint32_t pin) { return uint64_t{uid} << 32 | pin; }
  static const std::vector<size_t>& Find(const Table& table, uint64_t key);
  static void Insert(std::vector<size_t>& positions, size_t position);
  static void Erase(std::vector<size_t>& positions, size_t position);

  Table into_, outOf_, intoModule_;
};
