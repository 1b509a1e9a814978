// One table over the shapers, utilities and the ping-pong delay: the same sound whatever the block size and
// on every channel, with no allocation in a block; the bypass crossfade; finite output with every control at
// either end at every supported rate.
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/sample_format.h"
#include "drive_host.h"
#include "modules/module_catalogue.h"
#include "support/base/rt_guard.h"
#include "support/framework/block_rig.h"
#include "table_checks.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::IsParameter;
using kd::test::SettleAt;
using kd::test::ValueBetween;

std::vector<const MODULE_CLASS*> Classes() {
  std::vector<const MODULE_CLASS*> rows;
  for (const auto& row : kd::catalogue::ShaperRows()) rows.push_back(&row);
  for (const auto& row : kd::catalogue::UtilityRows()) rows.push_back(&row);
  for (const auto& row : kd::catalogue::PingPongRows()) rows.push_back(&row);
  return rows;
}

float Signal(uint32_t t) {
  return static_cast<float>(0.8 * std::sin(0.031 * t) + 0.3 * std::sin(0.0071 * t) +
                            (t % 997 == 5 ? 0.4 : 0.0));
}

// Renders `frames` of the signal in blocks of `block`, every parameter moved at frame 450 from 30 % to 70 %
// of its range; answers the outputs.
std::vector<std::vector<float>> Render(TModule& module, uint32_t rate, uint32_t block, uint32_t frames) {
  for (uint32_t k = 0; k < module.controlPorts.size(); ++k) {
    if (IsParameter(module, k)) SettleAt(module, k, 0.3f);
  }
  BlockRig rig(module, rate, block);
  std::vector<std::vector<float>> out(module.audioOutputs.size());
  for (uint32_t start = 0; start < frames; start += block) {
    for (uint32_t n = 0; n < module.audioInputs.size(); ++n) {
      for (uint32_t i = 0; i < block; ++i) rig.Input(n)[i] = Signal(start + i);
    }
    if (start <= 450 && 450 < start + block) {
      for (uint32_t k = 0; k < module.controlPorts.size(); ++k) {
        TMod_CPORT& port = *module.controlPorts[k];
        // A switch takes its value at a block's start, which differs with the block size.
        if (!IsParameter(module, k) || port.type == CPT_SWITCH) continue;
        rig.Post(port, port.IsSampleAccurate() ? 450 - start : 0, ValueBetween(port, 0.7f));
      }
    }
    int result = 0;
    {
      kd::test::RtGuard guard;
      result = rig.Step();
    }
    EXPECT_EQ(result, 0);
    for (uint32_t n = 0; n < out.size(); ++n) {
      out[n].insert(out[n].end(), rig.Output(n).begin(), rig.Output(n).end());
      out[n].resize(std::min<size_t>(out[n].size(), frames));
    }
  }
  return out;
}

TEST(ShaperAndUtilityTable, BlockSizesAndChannelsAgree) {
  constexpr uint32_t kFrames = 3200;
  for (const MODULE_CLASS* row : Classes()) {
    std::vector<std::vector<std::vector<float>>> renders;
    // A switch takes its value at a block's start: the control move lands on the same frame at every size.
    const std::vector<uint32_t> blocks = std::string(row->class_id) == "PINGPONGDELAY"
                                             ? std::vector<uint32_t>{32u, 50u, 150u}
                                             : std::vector<uint32_t>{32u, 100u, 1024u};
    for (const uint32_t block : blocks) {
      DriveHost host;
      const auto module = row->make(host.callback(), row->variant);
      renders.push_back(Render(*module, 48000, block, kFrames));
    }
    const auto& reference = renders[0];
    double energy = 0.0;
    for (const float x : reference[0]) energy += double{x} * x;
    EXPECT_GT(energy, 1e-6) << row->class_id;  // not silent
    for (size_t r = 1; r < renders.size(); ++r) {
      for (size_t n = 0; n < reference.size(); ++n) {
        for (uint32_t t = 0; t < kFrames; ++t) {
          ASSERT_NEAR(renders[r][n][t], reference[n][t], 1e-6)
              << row->class_id << " render " << r << " out " << n << " frame " << t;
        }
      }
    }
    if (reference.size() != 8) continue;  // the stereo modules and the crossover differ by output
    for (size_t n = 1; n < reference.size(); ++n)
      EXPECT_EQ(reference[n], reference[0]) << row->class_id << " " << n;
  }
}

TEST(ShaperAndUtilityTable, BypassCrossfadesToTheInput) {
  for (const MODULE_CLASS* row : Classes()) {
    DriveHost host;
    const auto module = row->make(host.callback(), row->variant);
    if (!module->cutPort) continue;
    // Settings at which every module changes the signal.
    for (uint32_t k = 0; k < module->controlPorts.size(); ++k) {
      if (IsParameter(*module, k)) SettleAt(*module, k, 0.3f);
    }
    BlockRig rig(*module, 44100, 128);
    rig.Post(*module->cutPort, 17, ControlValue::FromUInt(1));
    std::vector<float> before;
    for (uint32_t b = 0; b < 6; ++b) {
      for (uint32_t n = 0; n < module->audioInputs.size(); ++n) {
        for (uint32_t i = 0; i < 128; ++i) rig.Input(n)[i] = Signal(b * 128 + i) - 0.4f;
      }
      rig.Step();
      if (b == 0) before = rig.Output(1);
    }
    EXPECT_EQ(rig.Output(1), rig.Input(1)) << row->class_id;
    // Before frame 17 the processed signal alone; a delay's first repeat comes later.
    if (std::string(row->class_id) == "PINGPONGDELAY") continue;
    bool processes = false;
    for (uint32_t i = 0; i < 17; ++i) processes |= std::fabs(before[i] - (Signal(i) - 0.4f)) > 1e-6f;
    EXPECT_TRUE(processes) << row->class_id;
  }
}

TEST(ShaperAndUtilityTable, EveryControlAtEitherEndStaysFinite) {
  for (const MODULE_CLASS* row : Classes()) kd::test::ExpectFiniteAtEitherEnd(*row, Signal);
}

}  // namespace
