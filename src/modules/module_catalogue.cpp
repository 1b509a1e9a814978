#include "modules/module_catalogue.h"

#include <algorithm>
#include <cctype>

namespace {

using Rows = std::span<const MODULE_CLASS> (*)();

// The folders' rows, in the order the menus list them. A new folder of modules adds its function here.
const std::vector<Rows> kFolders = {kd::catalogue::DelayRows, kd::catalogue::ModulationRows,
                                    kd::catalogue::FilterRows};

std::vector<MODULE_CLASS> Gather() {
  std::vector<MODULE_CLASS> rows;
  for (const Rows folder : kFolders) {
    const std::span<const MODULE_CLASS> part = folder();
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

const std::vector<MODULE_CLASS>& ModuleCatalogue() {
  static const std::vector<MODULE_CLASS> rows = Gather();
  return rows;
}

const MODULE_CLASS* FindModuleClass(std::string_view class_id) {
  for (const MODULE_CLASS& row : ModuleCatalogue()) {
    if (SameIgnoringCase(row.class_id, class_id)) return &row;
  }
  return nullptr;
}
