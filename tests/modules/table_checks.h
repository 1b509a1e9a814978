// Checks that the tables of modules share: each runs every class of a table through the same trial.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/sample_format.h"
#include "drive_host.h"
#include "modules/module_catalogue.h"

namespace kd::test {

// At every supported rate, the outputs stay finite for an input of twice `signal(t)` with every parameter at
// its bottom, every one at its top, then each alone at either end with the rest at their middles.
template <typename Signal>
void ExpectFiniteAtEitherEnd(const MODULE_CLASS& row, Signal&& signal) {
  for (const uint32_t rate : kSupportedSampleRates) {
    DriveHost host;
    const size_t ports = row.make(host.callback(), row.variant)->controlPorts.size();
    std::vector<std::vector<float>> settings = {std::vector<float>(ports, 0.0f),
                                                std::vector<float>(ports, 1.0f)};
    for (uint32_t k = 0; k < ports; ++k) {
      for (const float end : {0.0f, 1.0f}) {
        settings.emplace_back(ports, 0.5f);
        settings.back()[k] = end;
      }
    }
    for (const auto& setting : settings) {
      const auto module = row.make(host.callback(), row.variant);
      for (uint32_t k = 0; k < ports; ++k) {
        if (IsParameter(*module, k)) SettleAt(*module, k, setting[k]);
      }
      BlockRig rig(*module, rate, 256);
      for (uint32_t block = 0; block < 3; ++block) {
        for (uint32_t n = 0; n < module->audioInputs.size(); ++n) {
          for (uint32_t i = 0; i < 256; ++i) rig.Input(n)[i] = 2.0f * signal(block * 256 + i);
        }
        rig.Step();
        for (uint32_t n = 0; n < module->audioOutputs.size(); ++n) {
          for (const float y : rig.Output(n)) ASSERT_TRUE(std::isfinite(y)) << row.class_id << " at " << rate;
        }
      }
    }
  }
}

}  // namespace kd::test
