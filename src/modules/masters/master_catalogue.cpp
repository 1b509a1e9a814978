#include "modules/masters/master_catalogue.h"

namespace {

// Pending: the concrete masters' makers, in the make column.
const MASTER_CLASS kMasters[] = {
    {"MASTMUSE", "Stereo Multipurpose Master Module"},
    {"QUADMUSE", "Dual-Stereo Clear-Path Master Module"},
    {"OCTOMUSE", "Octo-Channel Clear-Path Master Module"},
    {"16MUSE", "16-Channel Clear-Path Master Module"},
    {"32MUSE", "32-Channel Clear-Path Master Module"},
    {"_SPACER_", "-"},
    {"STCLKFREE", "Dual-Channel Clock-Free Master Module"},
    {"QUADCLKFREE", "Quad-Channel Clock-Free Master Module"},
    {"OCTOCLKFREE", "Octo-Channel Clock-Free Master Module"},
    {"16CLKFREE", "16-Channel Clock-Free Master Module"},
    {"32CLKFREE", "32-Channel Clock-Free Master Module"},
};

}  // namespace

std::span<const MASTER_CLASS> MasterCatalogue() { return kMasters; }

const MASTER_CLASS* FindMasterClass(std::string_view class_id) {
  for (const MASTER_CLASS& master : kMasters) {
    if (master.class_id == class_id) return &master;
  }
  return nullptr;
}
