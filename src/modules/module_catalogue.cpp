/*
 * Joins the folders' rows into one vector on first use and finds classes in it by id. Lookups go
 * through ModuleCatalogue, so either function may be the first one called.
 */
#include "modules/module_catalogue.h"

#include "base/text.h"

namespace {

using Rows = std::span<const MODULE_CLASS> (*)();

// The folders' rows, in the order the menus list them. A new folder of modules adds its function here.
constexpr Rows kFolders[] = {
    kd::catalogue::MissingRows,  kd::catalogue::ConnectorRows, kd::catalogue::StereoRows,
    kd::catalogue::DriveRows,    kd::catalogue::DelayRows,     kd::catalogue::ModulationRows,
    kd::catalogue::FilterRows,   kd::catalogue::ShaperRows,    kd::catalogue::UtilityRows,
    kd::catalogue::PingPongRows, kd::catalogue::ConsoleRows,   kd::catalogue::MixerRows,
    kd::catalogue::RouterRows,   kd::catalogue::MeterRows,     kd::catalogue::GeneratorRows,
    kd::catalogue::ToolRows,     kd::catalogue::LabelRows,
};

std::vector<MODULE_CLASS> Gather() {
  std::vector<MODULE_CLASS> rows;
  for (const Rows folder : kFolders) {
    const std::span<const MODULE_CLASS> part = folder();
    // The rows are copied, but their string_views still point at the folders' own text, which must
    // outlive the catalogue.
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

}  // namespace

const std::vector<MODULE_CLASS>& ModuleCatalogue() {
  // Initialised once, even with several threads calling, and constant afterwards, so row pointers
  // from FindModuleClass stay valid.
  static const std::vector<MODULE_CLASS> rows = Gather();
  return rows;
}

const MODULE_CLASS* FindModuleClass(std::string_view class_id) {
  for (const MODULE_CLASS& row : ModuleCatalogue()) {
    // With duplicate ids the earlier folder's row wins.
    if (kd::EqualIgnoringCase(row.class_id, class_id)) return &row;
  }
  return nullptr;
}
