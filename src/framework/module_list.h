// A document's modules with what the catalogue and the master's patch building note about each: the list that
// a document owns (it does not own the modules) and that the master copies into its working lists. GUI
// thread; the master reads and marks its own lists while it builds the patch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

class TModule;
class TMod_CPORT;

// Which catalogue a module comes from.
enum ModuleListType : uint32_t {
  MODLIST_MASTER = 0,
  MODLIST_INTERNAL = 1,
  MODLIST_PLUGIN = 3,
};
inline constexpr size_t kModuleListTypes = 4;

struct MODLIST_ELEM {
  uint32_t type = MODLIST_INTERNAL;
  std::string className;  // what a save writes back as the module's type
  uint32_t classId = 0;
  TModule* module = nullptr;
  uint32_t mark = 0;  // free for the master's traces
  uint32_t ringLevel = ZN_NONE;
  uint32_t execIndex = ZN_NONE;
  uint32_t pathDelay = 0;  // samples, kept by the master
};

class TZN_ModuleList {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // Appends an element for the module and counts it by type; 0 on success.
  int AddModule(TModule* module, uint32_t type, std::string_view className, uint32_t classId);
  // Takes out the element of the module with that unique id (the module stays); 1 when there is none.
  int RemoveModule(uint32_t uid);
  void Clear();

  bool Contains(const TModule* module) const;
  MODLIST_ELEM* FindElemByUID(uint32_t uid) const;
  TModule* FindModuleByUID(uint32_t uid) const;
  // The module that owns the port: one of its control, note, presets or cut ports.
  TModule* FindModuleByPort(const TMod_CPORT* port) const;
  // Searches from element `from` on and answers its position, or npos.
  size_t FindElemByExecIndex(uint32_t index, size_t from = 0) const;
  size_t FindModuleInRing(uint32_t ring, uint32_t weight, size_t from = 0) const;
  // The highest execution weight in the ring; ZN_NONE when the ring is empty.
  uint32_t GetMaxOrderInRing(uint32_t ring) const;
  // The highest unique id in the list, at least 9, so that the next module gets 10 or more.
  uint32_t GetMaxUID() const;
  // The name, or the name followed by " (n)" with the smallest n from 2 that no other module bears.
  std::string MakeUniqueName(const TModule* module, std::string_view name) const;
  // The name with every character outside 0x20..0x7F made '_'.
  static std::string SanitizeName(std::string_view name);

  size_t Count() const { return elements_.size(); }
  uint32_t CountOfType(uint32_t type) const { return type < kModuleListTypes ? counts_[type] : 0; }
  MODLIST_ELEM& At(size_t position) const { return *elements_[position]; }
  auto begin() const { return elements_.begin(); }
  auto end() const { return elements_.end(); }

 private:
  std::vector<std::unique_ptr<MODLIST_ELEM>> elements_;
  std::array<uint32_t, kModuleListTypes> counts_{};
};
