// A patch taken down and built again plays through what it is now: its new links, and the engine's new
// buffers after a restart, never what a module's frame found at an earlier build.
#include <gtest/gtest.h>

#include <vector>

#include "support/framework/test_gain.h"
#include "support/modules/patch_rig.h"

namespace {

using kd::test::PatchRig;
using kd::test::TestGain;

// Removes every link of the rig's document.
void Unlink(PatchRig& rig) {
  while (rig.links.Count() > 0) rig.links.RemoveLink(&rig.links.At(0));
}

// Steps one block with the inputs at 0.8 and 0.4 (the in-place gain writes over them).
void StepSteadyInputs(PatchRig& rig) {
  rig.EngineInput(0).assign(rig.EngineInput(0).size(), 0.8f);
  rig.EngineInput(1).assign(rig.EngineInput(1).size(), 0.4f);
  ASSERT_EQ(rig.Step(), 0);
}

TEST(PatchRebuild, PlaysThroughItsNewLinksAndTheEnginesNewBuffers) {
  PatchRig rig;
  auto& gain = rig.Add<TestGain>(2u);  // 0.5, at rest
  rig.Link(0, 0, PatchRig::Uid(gain), 0);
  rig.Link(PatchRig::Uid(gain), 0, 0, 0);
  ASSERT_EQ(rig.Build(), 0u);
  StepSteadyInputs(rig);
  EXPECT_EQ(rig.EngineOutput(0), std::vector<float>(64, 0.4f));
  EXPECT_EQ(rig.EngineOutput(1), std::vector<float>(64, 0.0f));

  // The other channel only: the gain's first output is off the patch, its second plays.
  ASSERT_EQ(rig.TakeDown(), 0);
  Unlink(rig);
  rig.Link(0, 1, PatchRig::Uid(gain), 1);
  rig.Link(PatchRig::Uid(gain), 1, 0, 1);
  ASSERT_EQ(rig.Build(), 0u);
  StepSteadyInputs(rig);
  EXPECT_EQ(rig.EngineInput(0), std::vector<float>(64, 0.8f)) << "an unlinked channel is not processed";
  EXPECT_EQ(rig.EngineOutput(1), std::vector<float>(64, 0.2f));

  // A restart on new engine buffers: the same patch plays into them.
  ASSERT_EQ(rig.TakeDown(), 0);
  rig.RenewEngineBuffers();
  ASSERT_EQ(rig.Build(), 0u);
  StepSteadyInputs(rig);
  EXPECT_EQ(rig.EngineOutput(1), std::vector<float>(64, 0.2f));
  EXPECT_EQ(rig.EngineOutput(0), std::vector<float>(64, 0.0f));
  ASSERT_EQ(rig.TakeDown(), 0);
}

}  // namespace
