// What every delay, modulator, filter, gain, matrix, router and switch module must do whatever its
// arithmetic: the same samples however the stream is cut into blocks and on whichever channel, a bypass that
// ends on the input, a saved state that sounds the same once reloaded, finite output with every control at
// either end at every rate, and no allocation while processing. Modules that sum groups are in their own
// tests.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/sample_format.h"
#include "drive_host.h"
#include "framework/module.h"
#include "modules/module_catalogue.h"
#include "support/base/rt_guard.h"
#include "support/framework/block_rig.h"
#include "support/modules/test_modules.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

constexpr const char* kClasses[] = {"DELAY",         "LONGDELAY",   "DUBDELAY",    "RINGMODULATOR",
                                    "AMPMODULATOR",  "INFLIMITER",  "EQUALIZER3",  "CROSSOVER3LR3",
                                    "CROSSOVER4LR3", "RC-HIPASS12", "BITQUANTIZE", "CAMOGAIN1",
                                    "FADERCROSS",    "1X8MATRIX",   "1X4ROUTER",   "4WAYSWITCH",
                                    "16TO1SWITCH",   "8WAYSWITCH",  "KONSOLE16"};

// Modules whose outputs differ by design from the same input: the console pans each channel between its two.
bool Panned(const std::string& id) { return id == "KONSOLE16"; }

bool IsParameter(const TModule& module, uint32_t port) {
  return module.controlPorts[port].get() != module.cutPort;
}

float Lower(const TMod_CPORT& port) { return port.curveLower.AsFloat(); }
float Upper(const TMod_CPORT& port) { return port.curveUpper.AsFloat(); }

float Noise(uint64_t t) { return kd::test::SourceSample(7, t); }

// Runs a module over `length` frames in blocks of `frames`, every input fed the same noise (a quiet carrier
// on a ninth input), with each parameter's port moved by an event to three quarters of its range at frame
// 700; ports that take one value a block move at the stream's start, where every cut has a block boundary.
// Answers every output, frame after frame.
std::vector<std::vector<float>> RunStream(TModule& module, uint32_t frames, uint32_t length,
                                          uint32_t rate = 48000) {
  BlockRig rig(module, rate, frames);
  std::vector<std::vector<float>> result(module.audioOutputs.size());
  for (uint32_t start = 0; start < length; start += frames) {
    for (uint32_t n = 0; n < module.audioInputs.size(); ++n) {
      for (uint32_t i = 0; i < frames; ++i) rig.Input(n)[i] = (n == 8 ? 0.25f : 0.5f) * Noise(start + i);
    }
    for (uint32_t p = 0; p < module.controlPorts.size(); ++p) {
      if (!IsParameter(module, p)) continue;
      const TMod_CPORT& port = *module.controlPorts[p];
      const uint32_t at = port.IsSampleAccurate() ? 700 : 0;
      if (start <= at && at < start + frames) {
        rig.Post(*module.controlPorts[p], at - start,
                 ControlValue::FromFloat(Lower(port) + 0.75f * (Upper(port) - Lower(port))));
      }
    }
    EXPECT_EQ(rig.Step(), 0);
    for (uint32_t n = 0; n < result.size(); ++n) {
      result[n].insert(result[n].end(), rig.Output(n).begin(), rig.Output(n).end());
    }
  }
  for (auto& output : result) output.resize(length);
  return result;
}

// The largest difference between two runs, over every output and frame.
float MaxDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  float most = 0.0f;
  for (size_t n = 0; n < a.size(); ++n) {
    for (size_t i = 0; i < a[n].size(); ++i) most = std::max(most, std::fabs(a[n][i] - b[n][i]));
  }
  return most;
}

class EffectTable : public testing::TestWithParam<const char*> {
 protected:
  std::unique_ptr<TModule> Fresh() {
    auto module = host.Make(GetParam());
    EXPECT_NE(module, nullptr) << GetParam();
    return module;
  }
  DriveHost host;
};

TEST_P(EffectTable, BlockSizesAndChannelsGiveTheSameSamples) {
  constexpr uint32_t kLength = 4096;
  auto reference = RunStream(*Fresh(), 1024, kLength);
  for (const uint32_t frames : {32u, 100u}) {
    auto cut = RunStream(*Fresh(), frames, kLength);
    EXPECT_EQ(MaxDifference(cut, reference), 0.0f) << GetParam() << ", blocks of " << frames;
  }
  // Every channel of a group gives the same samples from the same input.
  bool moved = false;
  for (uint32_t n = 0; n < reference.size(); ++n) {
    if (!Panned(GetParam())) {
      EXPECT_TRUE(reference[n] == reference[n - n % 8]) << GetParam() << ", output " << n;
    }
    for (uint32_t i = 0; i < kLength; ++i) moved = moved || reference[n][i] != 0.0f;
  }
  EXPECT_TRUE(moved) << GetParam() << " gave silence";
}

TEST_P(EffectTable, ABypassEndsOnTheInput) {
  auto module = Fresh();
  if (!module->cutPort) GTEST_SKIP() << "no bypass";
  BlockRig rig(*module, 48000, 256);
  std::vector<float> last_in(256);
  for (uint32_t block = 0; block < 40; ++block) {
    for (uint32_t n = 0; n < module->audioInputs.size(); ++n) {
      for (uint32_t i = 0; i < 256; ++i) rig.Input(n)[i] = 0.5f * Noise(block * 256 + i + n);
    }
    if (block == 4) rig.Post(*module->cutPort, 10, ControlValue::FromUInt(1));
    rig.Step();
  }
  // 40 ms and more after the switch, the outputs are their inputs.
  for (uint32_t n = 0; n < module->audioOutputs.size(); ++n) {
    EXPECT_TRUE(rig.Output(n) == rig.Input(n)) << GetParam() << ", output " << n;
  }
}

TEST_P(EffectTable, AReloadedStateSoundsTheSame) {
  auto original = Fresh();
  for (uint32_t p = 0; p < original->controlPorts.size(); ++p) {
    if (!IsParameter(*original, p)) continue;
    const TMod_CPORT& port = *original->controlPorts[p];
    Settle(*original, p, Lower(port) + 0.3f * (Upper(port) - Lower(port)));
  }
  const auto record = original->StorePreset(STORE_FULL_STATE, ZN_NONE);
  ASSERT_NE(record, nullptr);
  auto reloaded = Fresh();
  ASSERT_EQ(reloaded->RecallPreset(RECALL_FULL_STATE, *record, ZN_NONE, kPostNow), 0);
  for (uint32_t p = 0; p < original->controlPorts.size(); ++p) {
    EXPECT_NEAR(reloaded->controlPorts[p]->Value().AsFloat(), original->controlPorts[p]->Value().AsFloat(),
                1e-3f * std::fabs(original->controlPorts[p]->Value().AsFloat()) + 1e-6f)
        << GetParam() << ", port " << p;
  }
  // Knob positions are stored, so a value comes back within the rounding of its curve.
  EXPECT_LT(MaxDifference(RunStream(*reloaded, 256, 2048), RunStream(*original, 256, 2048)), 1e-4f)
      << GetParam();
}

TEST_P(EffectTable, EveryControlAtEitherEndStaysFiniteAtEveryRate) {
  constexpr uint32_t kFrames = 512;
  auto module = Fresh();
  std::vector<uint32_t> parameters;
  for (uint32_t p = 0; p < module->controlPorts.size(); ++p) {
    if (IsParameter(*module, p)) parameters.push_back(p);
  }
  // All at the low ends, all at the high ends, then each alone at either end with the rest at their middles.
  std::vector<std::vector<float>> settings(2);
  for (const uint32_t p : parameters) {
    settings[0].push_back(Lower(*module->controlPorts[p]));
    settings[1].push_back(Upper(*module->controlPorts[p]));
  }
  for (size_t k = 0; k < parameters.size(); ++k) {
    for (int end = 0; end < 2; ++end) {
      std::vector<float> setting;
      for (size_t j = 0; j < parameters.size(); ++j) {
        const TMod_CPORT& port = *module->controlPorts[parameters[j]];
        setting.push_back(j == k ? (end ? Upper(port) : Lower(port)) : 0.5f * (Lower(port) + Upper(port)));
      }
      settings.push_back(setting);
    }
  }
  for (const uint32_t rate : kSupportedSampleRates) {
    BlockRig rig(*module, rate, kFrames);
    for (const auto& setting : settings) {
      for (size_t j = 0; j < parameters.size(); ++j) Settle(*module, parameters[j], setting[j]);
      for (uint32_t block = 0; block < 8; ++block) {
        for (uint32_t n = 0; n < module->audioInputs.size(); ++n) {
          // Loud noise, full-scale steps and a spike beyond full scale.
          for (uint32_t i = 0; i < kFrames; ++i) {
            const uint64_t t = block * kFrames + i;
            rig.Input(n)[i] = block < 4 ? 4.0f * Noise(t) : (t % 300 < 150 ? 1.0f : -1.0f);
          }
        }
        rig.Input(0)[5] = 100.0f;
        {
          kd::test::RtGuard guard;
          ASSERT_EQ(rig.Step(), 0);
        }
        for (uint32_t n = 0; n < module->audioOutputs.size(); ++n) {
          for (uint32_t i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(std::isfinite(rig.Output(n)[i]))
                << GetParam() << " at " << rate << " Hz, setting " << (&setting - settings.data())
                << ", output " << n << ", frame " << block * kFrames + i;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectTable, testing::ValuesIn(kClasses),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
