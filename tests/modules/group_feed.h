// What the mixer, matrix, router and switch tests share: a module built from its catalogue row, and inputs
// fed a level that tells the group and the channel apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "drive_host.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"

namespace kd::test {

inline std::unique_ptr<TModule> MakeRow(const DriveHost& host, const char* id) {
  const MODULE_CLASS* row = FindModuleClass(id);
  return row ? row->make(host.callback(), row->variant) : nullptr;
}

// Input group g (from 0) carries (g + 1) / 10 on channel c, plus c / 100.
inline float Level(uint32_t g, uint32_t c) {
  return 0.1f * static_cast<float>(g + 1) + 0.01f * static_cast<float>(c);
}
inline void FeedGroups(BlockRig& rig, const TModule& module) {
  for (uint32_t k = 0; k < module.audioInputs.size(); ++k)
    std::fill(rig.Input(k).begin(), rig.Input(k).end(), Level(k / 8, k % 8));
}

}  // namespace kd::test
