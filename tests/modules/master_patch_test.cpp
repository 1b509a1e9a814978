// Building the patch: what is left out, buses, retards, the execution order and the feedback test.
#include <gtest/gtest.h>

#include <string>

#include "support/framework/test_gain.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace kd::test {
namespace {

std::vector<std::string> StepNames(const TMaster& master) {
  std::vector<std::string> names;
  for (const EXEC_NODE* step : master.ExecutionSteps())
    names.push_back(step->module ? step->module->identity.name : "hook");
  return names;
}

TEST(MasterPatch, NothingToRunAndInactiveModulesAreLeftOut) {
  PatchRig empty;
  EXPECT_EQ(empty.master->PreConnect(), ZN_NONE);
  EXPECT_EQ(empty.master->PatchModules(), nullptr);

  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  auto& dangling = rig.Add<TestScale>(1.0f);
  auto& scale = rig.Add<TestScale>(1.0f);
  rig.Link(source, 0, dangling, 0);  // leads nowhere
  rig.Link(source, 0, scale, 0);
  rig.Link(scale, 0, *rig.master, 0);
  // Probing marks the active modules of the document and builds nothing.
  ASSERT_EQ(rig.master->TracePower(true), 0);
  EXPECT_EQ(rig.master->PatchModules(), nullptr);
  EXPECT_EQ(rig.modules.FindElemByUID(PatchRig::Uid(scale))->mark, 1u);
  EXPECT_EQ(rig.modules.FindElemByUID(PatchRig::Uid(dangling))->mark, 0u);

  ASSERT_EQ(rig.master->PreConnect(), 0u);
  EXPECT_EQ(rig.master->PatchModules()->Count(), 2u);
  EXPECT_FALSE(rig.master->PatchModules()->Contains(&dangling));
  EXPECT_EQ(rig.master->PatchLinks()->Count(), 2u);
  // Presets links, the master's input stage, the source (ring 5), the scale (ring 6).
  EXPECT_EQ(StepNames(*rig.master),
            (std::vector<std::string>{"hook", "Rig Master", "Test Source 1", "Test Scale"}));
  EXPECT_EQ(rig.master->MaxRing(), 6u);
}

TEST(MasterPatch, ThreeLinksIntoOneInputGetOneBusWithTheNextUid) {
  PatchRig rig;
  TModule* sources[] = {&rig.Add<TestSource>(1), &rig.Add<TestSource>(2), &rig.Add<TestSource>(3)};
  for (TModule* source : sources) rig.Link(*source, 0, *rig.master, 0);
  ASSERT_EQ(rig.Build(), 0u);
  const MODLIST_ELEM* bus = rig.master->PatchModules()->FindElemByUID(13);
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(bus->module->identity.name, "Audio Bus #1");
  EXPECT_EQ(bus->module->audioInputs.size(), 3u);
  rig.Step();
  for (uint32_t i = 0; i < 64; ++i) {
    // The bus sums in single precision in link order.
    const float want = (SourceSample(1, i) + SourceSample(2, i)) + SourceSample(3, i);
    ASSERT_EQ(rig.EngineOutput(0)[i], want);
  }
}

TEST(MasterPatch, TheShorterPathGetsOneRetard) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  auto& slow = rig.Add<TestScale>(1.0f, 64);
  auto& mix = rig.Add<TestMix>(1.0f, 1.0f);
  rig.Link(source, 0, slow, 0);
  rig.Link(slow, 0, mix, 0);
  rig.Link(source, 0, mix, 1);
  auto& gain = rig.Add<TestGain>(1u);
  auto& late = rig.Add<TestScale>(1.0f, 16);
  rig.Link(mix, 0, gain, 0);
  rig.Link(gain, 0, late, 0);
  rig.Link(late, 0, *rig.master, 0);
  ASSERT_EQ(rig.Build(), 0u);
  EXPECT_EQ(rig.master->PatchDelay(), 80u);
  // A module's events are delayed by what its input is delayed.
  for (const auto& port : gain.controlPorts) EXPECT_EQ(port->eventDelay, 64);
  EXPECT_EQ(late.identity.patchDelay, 80u);
  uint32_t retards = 0;
  for (const auto& element : *rig.master->PatchModules()) {
    if (element->className == "AUDIORETARD") {
      ++retards;
      EXPECT_EQ(element->module->identity.name, "Audio Retard #1");
    }
  }
  EXPECT_EQ(retards, 1u);
  EXPECT_EQ(mix.identity.patchDelay, 64u);
}

TEST(MasterPatch, WithoutCompensationNoRetardIsInserted) {
  PatchRig rig({.delayCompensation = false});
  auto& source = rig.Add<TestSource>(1);
  auto& slow = rig.Add<TestScale>(1.0f, 64);
  rig.Link(source, 0, slow, 0);
  rig.Link(slow, 0, *rig.master, 0);
  rig.Link(source, 0, *rig.master, 1);
  ASSERT_EQ(rig.Build(), 0u);
  EXPECT_EQ(rig.master->PatchDelay(), 0u);
  EXPECT_EQ(rig.master->PatchModules()->Count(), 2u);
}

TEST(MasterPatch, HeavierModulesOfARingRunFirstAndTheSelfPoweredOnlyOnce) {
  PatchRig rig;
  auto& light = rig.Add<TestSource>(1);
  auto& heavy = rig.Add<TestSource>(2);
  heavy.identity.executionWeight = 0xFFFFFFF0;  // a huge weight must not stall the ordering
  heavy.identity.selfPowered = true;            // and reached by the probe as well
  rig.Link(light, 0, *rig.master, 0);
  rig.Link(heavy, 0, *rig.master, 1);
  ASSERT_EQ(rig.master->PreConnect(), 0u);
  EXPECT_EQ(StepNames(*rig.master),
            (std::vector<std::string>{"hook", "Rig Master", "Test Source 2", "Test Source 1"}));
}

TEST(MasterPatch, SelfPoweredModulesRunInTheRingsOfTheirKindAndTheLateRingLast) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  auto& scale = rig.Add<TestScale>(1.0f);
  rig.Link(source, 0, scale, 0);
  rig.Link(scale, 0, *rig.master, 0);
  // Self-powered, linked to nothing: kind 8 runs after every ring, kind 7 in ring 2, kinds 5 and 6 in ring 3.
  auto selfPowered = [&](uint32_t seed, uint32_t kind) -> TestSource& {
    auto& module = rig.Add<TestSource>(seed);
    module.identity.kind = kind;
    module.identity.selfPowered = true;
    return module;
  };
  auto& gear = selfPowered(2, MODULE_EXTERNAL_GEAR);
  auto& lfo = selfPowered(3, MODULE_PLUGIN_LFO);
  auto& label = selfPowered(4, MODULE_REMOTE);
  label.identity.neverExecuted = true;
  auto& early = selfPowered(5, 7);
  ASSERT_EQ(rig.Build(), 0u);

  EXPECT_EQ(StepNames(*rig.master),
            (std::vector<std::string>{"Test Source 5", "Test Source 3", "hook", "Rig Master", "Test Source 1",
                                      "Test Scale", "Test Source 2"}));
  // Ring by ring, in list order within a ring; the label has its index though it has no step, and the
  // master's index is kept in its weight.
  auto index = [&](const TModule& module) {
    return rig.master->PatchModules()->FindElemByUID(PatchRig::Uid(module))->execIndex;
  };
  EXPECT_EQ(index(early), 0u);
  EXPECT_EQ(index(lfo), 1u);
  EXPECT_EQ(index(label), 2u);
  EXPECT_EQ(rig.master->identity.executionWeight, 3u);
  EXPECT_EQ(index(source), 4u);
  EXPECT_EQ(index(scale), 5u);
  EXPECT_EQ(index(gear), 6u);
  EXPECT_EQ(rig.master->MaxRing(), 6u);
}

TEST(MasterPatch, FeedbackIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::array<uint32_t, 2>> links;  // feeder uid -> receiver uid
    bool loop;
  };
  const Case cases[] = {
      {"chain", {{10, 11}, {11, 12}, {12, 0}}, false},
      {"back to an upstream module", {{10, 11}, {11, 12}, {12, 10}}, true},
      {"two chains into one mixer", {{10, 12}, {11, 12}, {12, 0}}, false},
      {"a module into itself", {{11, 11}}, true},
      {"through the master", {{10, 0}, {0, 10}}, false},
      {"through a module not in the list", {{10, 99}, {99, 10}}, false},
      {"a loop beside a chain", {{10, 0}, {11, 12}, {12, 11}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchRig rig;
    for (int n = 0; n < 3; ++n) rig.Add<TestMix>(1.0f, 1.0f);
    uint32_t input = 0;
    for (const auto& link : c.links) rig.Link(link[0], 0, link[1], input++ % 2);
    EXPECT_EQ(TMaster::DetectFeedback(rig.links, rig.modules), c.loop);
  }
}

// A loop closed at the far end of a long series, and the same series open: the loader tests each link it
// adds.
TEST(MasterPatch, FeedbackIsFoundAtTheEndOfALongSeries) {
  constexpr uint32_t kGains = 3000;
  PatchRig rig;
  for (uint32_t n = 0; n < kGains; ++n) rig.Add<TestMix>(1.0f, 1.0f);
  for (uint32_t n = 0; n + 1 < kGains; ++n) rig.Link(10 + n, 0, 11 + n, 0);
  EXPECT_FALSE(TMaster::DetectFeedback(rig.links, rig.modules));
  rig.Link(10 + kGains - 1, 0, 10, 1);
  EXPECT_TRUE(TMaster::DetectFeedback(rig.links, rig.modules));
}

TEST(MasterPatch, PowerAndPerformanceModeReachEveryModule) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  rig.Link(source, 0, *rig.master, 0);
  EXPECT_EQ(rig.master->PowerOn(), 1);
  ASSERT_EQ(rig.Build(), 0u);
  EXPECT_TRUE(rig.master->powered);
  EXPECT_TRUE(source.powered);
  EXPECT_EQ(rig.master->PowerOn(), 0);
  EXPECT_EQ(rig.master->EnterPerformanceMode(), 0);
  EXPECT_TRUE(source.performanceMode);
  EXPECT_EQ(rig.master->ExitPerformanceMode(), 0);
  EXPECT_FALSE(source.performanceMode);
  EXPECT_EQ(rig.TakeDown(), 0);
  EXPECT_FALSE(source.powered);
  EXPECT_FALSE(rig.master->connected);
  EXPECT_EQ(rig.master->PatchModules(), nullptr);
  EXPECT_EQ(source.audioOutputs[0]->Buffer(), nullptr);
}

}  // namespace
}  // namespace kd::test
