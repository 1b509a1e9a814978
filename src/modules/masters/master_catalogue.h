// The master classes a document can have, in the order of the master catalogue: the five clock-carrying
// masters, the spacer, the five clock-free masters. GUI thread.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "modules/masters/master.h"

struct MASTER_CLASS {
  std::string_view class_id;  // "MASTMUSE"
  std::string_view name;      // "Stereo Master Module"; "-" for the spacer
  // Builds the master; null for the spacer, which has no class.
  std::unique_ptr<TMaster> (*make)(const MASTER_CONSTRUCTION& record) = nullptr;
};

std::span<const MASTER_CLASS> MasterCatalogue();
const MASTER_CLASS* FindMasterClass(std::string_view class_id);
