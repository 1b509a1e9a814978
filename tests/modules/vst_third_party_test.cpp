// Third-party plug-ins of the system's plug-in folder, hosted as a user's would be: each one is made,
// processes finite audio, and comes back with its parameters after its state is saved and loaded; an
// instrument among them sounds from MIDI. Skipped where the folder holds no plug-in.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

constexpr const char* kSystemFolder = "/usr/lib/vst";

// A missing folder gives an empty list, which the test turns into a skip. The sort matters because
// directory iteration has no fixed order, and the plug-ins draw in turn from one random sequence:
// sorted, each gets the same noise on every run.
std::vector<std::filesystem::path> SystemPlugins() {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  if (!std::filesystem::is_directory(kSystemFolder, error)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSystemFolder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".so") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class ThirdPartyTest : public ::testing::Test {
 protected:
  // Records a failure and returns null when the library or its effect cannot be made, so the
  // caller can go on to the next plug-in. A fatal assertion could not be used here, as it returns
  // no value.
  std::unique_ptr<TModule_VST> Make(const std::filesystem::path& path) {
    std::string error;
    auto library = VstLibraries::Instance().Acquire(path, &error);
    if (!library) {
      ADD_FAILURE() << path << ": " << error;
      return nullptr;
    }
    KeepLoaded(library);
    vst::AEffect* effect = InstantiatePlugin(*library, 0, &error);
    if (!effect) {
      ADD_FAILURE() << path << ": " << error;
      return nullptr;
    }
    auto module =
        std::make_unique<TModule_VST>(host.callback, master, effect, path.stem().string(), VST_RATE_FRAME);
    module->library = library;
    EXPECT_EQ(
        module->SetupPresets(module->HasChunks() ? VST_PRESETS_FULL_CHUNKS : VST_PRESETS_PARAMETERS, "T"), 0);
    return module;
  }

  // Declared before the callback, which is built from it: members are initialised in this order.
  HostRig host;
  MasterCallback master{host.callback};
};

TEST_F(ThirdPartyTest, EveryPlugInProcessesAndKeepsItsParameters) {
  const auto plugins = SystemPlugins();
  if (plugins.empty()) GTEST_SKIP() << "no plug-ins in " << kSystemFolder;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  uint32_t instruments_heard = 0;
  for (const auto& path : plugins) {
    SCOPED_TRACE(path.string());
    auto module = Make(path);
    if (!module) continue;
    {
      // The rig lives only in this inner scope, so it is gone, and the module powered off, before
      // the state is saved.
      BlockRig rig(*module, 48000, 256);
      module->LateBind();
      ASSERT_EQ(module->PowerOn(), 0);
      // A note port is what marks an instrument here. The MIDI bytes are packed from the lowest
      // up: status 0x90 (note on, first channel), note 57, velocity 110, together 0x6E3990.
      if (!module->notePorts.empty())
        rig.Post(*module->notePorts[0], 8, ControlValue::FromUInt(0x90 | (57 << 8) | (110 << 16)));
      // A sum of squares, so samples of opposite sign cannot cancel out to silence.
      double energy = 0.0;
      for (int block = 0; block < 40; ++block) {
        for (uint32_t n = 0; n < module->audioInputs.size(); ++n) {
          for (float& sample : rig.Input(n)) sample = noise(random);
        }
        ASSERT_EQ(rig.Step(), 0) << "block " << block;
        for (uint32_t n = 0; n < module->audioOutputs.size(); ++n) {
          for (float sample : rig.Output(n)) {
            ASSERT_TRUE(std::isfinite(sample)) << "output " << n << " block " << block;
            energy += static_cast<double>(sample) * sample;
          }
        }
      }
      if (!module->notePorts.empty()) {
        EXPECT_GT(energy, 0.0) << "an instrument that stays silent after a note";
        if (energy > 0.0) ++instruments_heard;
      }
      ASSERT_EQ(module->PowerOff(), 0);
    }
    // Parameters moved away from where they start come back after save and load.
    std::vector<float> wanted;
    for (uint32_t i = 0; i < module->ParameterCount(); ++i) {
      const float start = module->GetParameter(static_cast<int32_t>(i));
      // For values from 0 to 1 this moves by at least 0.2, far beyond the tolerance below: 0.5
      // goes to 0.3, 0.2 goes to 0.7.
      module->SetParameter(static_cast<int32_t>(i), start < 0.5f ? 0.7f : 0.3f);
      // Read back rather than assumed, since a plug-in may round what it is given.
      wanted.push_back(module->GetParameter(static_cast<int32_t>(i)));
      // Parameter i belongs to control port i + 1. The port gets the same value, so both agree
      // when the state is saved.
      module->controlPorts[i + 1]->SetValue(ControlValue::FromFloat(wanted.back()));
    }
    auto state = module->SaveXMLState();
    ASSERT_TRUE(state);
    // A second instance starts from its own defaults, so the moved values can only reach it
    // through the saved state.
    auto loaded = Make(path);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->LoadXMLState(*state), 0);
    for (uint32_t i = 0; i < loaded->ParameterCount(); ++i)
      EXPECT_NEAR(loaded->GetParameter(static_cast<int32_t>(i)), wanted[i], 1e-4)
          << loaded->controlPorts[i + 1]->name;
    EXPECT_FALSE(module->Faulted());
  }
  // At least one plug-in with a note port has to sound; a folder of effects alone fails here.
  EXPECT_GE(instruments_heard, 1u);
}

}  // namespace
}  // namespace kd::test
