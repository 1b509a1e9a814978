// What the mixer, matrix, router and switch tests share: inputs fed a level that tells the group and the
// channel apart.
#pragma once

#include <algorithm>
#include <cstdint>

#include "support/framework/block_rig.h"

namespace kd::test {

// Input group g (from 0) carries (g + 1) / 10 on channel c, plus c / 100.
inline float Level(uint32_t g, uint32_t c) {
  return 0.1f * static_cast<float>(g + 1) + 0.01f * static_cast<float>(c);
}
inline void FeedGroups(BlockRig& rig, const TModule& module) {
  for (uint32_t k = 0; k < module.audioInputs.size(); ++k)
    std::fill(rig.Input(k).begin(), rig.Input(k).end(), Level(k / 8, k % 8));
}

}  // namespace kd::test
