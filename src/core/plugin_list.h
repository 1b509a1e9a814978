// The catalogues of creatable modules: the masters, the built-in sources, remote controls and processors, and
// the plug-in instruments and effects. The menus, the modules tree and the factories read them. GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum CatalogueKind : uint32_t {
  CATALOGUE_MASTER = 0,
  CATALOGUE_INTERNAL = 1,
  CATALOGUE_PLUGIN = 3,
};

struct PLUGLIST_ELEM {
  uint32_t kind = CATALOGUE_INTERNAL;
  std::string
      path;  // internal: "\Folder / Sub\"; plug-in: the library; master: empty; "#HIDDEN#": in no menu
  std::string pname;     // display name; "-" for the masters' spacer
  std::string cname;     // class id
  uint32_t cuid = 0;     // catalogue unique id: a plug-in's own id, 0 for built-in classes
  uint32_t variant = 0;  // the family argument of a built-in class
};

class TZN_PluginList {
 public:
  void Add(PLUGLIST_ELEM entry) { entries_.push_back(std::move(entry)); }
  void Clear() { entries_.clear(); }

  // Class ids match ignoring case: live files of both generations write them in either.
  const PLUGLIST_ELEM* FindByClassName(std::string_view class_name) const;
  const PLUGLIST_ELEM* FindByClassNameAndUID(std::string_view class_name, uint32_t uid) const;

  size_t Count() const { return entries_.size(); }
  const PLUGLIST_ELEM& At(size_t position) const { return entries_[position]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<PLUGLIST_ELEM> entries_;
};
