/*
 * Keeps the fixed table of master classes, each with its id, display name and a function that
 * builds it, and serves it whole for listing or by id for a lookup.
 */
#include "modules/masters/master_catalogue.h"

#include "modules/masters/multichannel_masters.h"

namespace {

// Turns each class into a plain function of one signature, which is what the table's make pointer
// can hold.
template <typename Master>
std::unique_ptr<TMaster> Make(const MASTER_CONSTRUCTION& record) {
  return std::make_unique<Master>(record);
}

// The order here is the order a listing shows. The spacer leaves make at its null default.
const MASTER_CLASS kMasters[] = {
    {"MASTMUSE", "Stereo Multipurpose Master Module", Make<TMaster_STMUSE>},
    {"QUADMUSE", "Dual-Stereo Clear-Path Master Module", Make<TMaster_QUADMUSE>},
    {"OCTOMUSE", "Octo-Channel Clear-Path Master Module", Make<TMaster_OCTOMUSE>},
    {"16MUSE", "16-Channel Clear-Path Master Module", Make<TMaster_16MUSE>},
    {"32MUSE", "32-Channel Clear-Path Master Module", Make<TMaster_32MUSE>},
    {"_SPACER_", "-"},
    {"STCLKFREE", "Dual-Channel Clock-Free Master Module", Make<TMaster_STCLKFREE>},
    {"QUADCLKFREE", "Quad-Channel Clock-Free Master Module", Make<TMaster_QUADCLKFREE>},
    {"OCTOCLKFREE", "Octo-Channel Clock-Free Master Module", Make<TMaster_OCTOCLKFREE>},
    {"16CLKFREE", "16-Channel Clock-Free Master Module", Make<TMaster_16CLKFREE>},
    {"32CLKFREE", "32-Channel Clock-Free Master Module", Make<TMaster_32CLKFREE>},
};

}  // namespace

std::span<const MASTER_CLASS> MasterCatalogue() { return kMasters; }

// Compares ids exactly and returns null for an unknown one. The spacer's id is found like the
// others, so make has to be tested before it is called.
const MASTER_CLASS* FindMasterClass(std::string_view class_id) {
  for (const MASTER_CLASS& master : kMasters) {
    if (master.class_id == class_id) return &master;
  }
  return nullptr;
}
