#include "engines/meta_wave_engine.h"

#include <gmock/gmock.h>

#include <initializer_list>

#include "base/config.h"
#include "base/core_requests.h"

namespace {

namespace key = kd::config;

CONNECTION_GRID Grid(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
  CONNECTION_GRID grid;
  for (int c : inputs) grid.input_flags[c] = kGridUsed;
  for (int c : outputs) grid.output_flags[c] = kGridUsed;
  return grid;
}

class Registry : public testing::Test {
 protected:
  Registry() : master(core), registry(master, core) {
    core.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { captions.push_back(box.Caption); });
  }
  void TearDown() override { kd::Config().ResetToDefaults(); }

  kd::CoreCallback core;
  kd::MasterCallback master;
  TZN_MetaWaveEngine registry;
  std::vector<std::string> captions;
};

TEST_F(Registry, TheIOClassFollowsTheGridAndTheSettings) {
  struct Case {
    const char* what;
    CONNECTION_GRID grid;
    bool dedicated_monitor;
    bool fill;
    uint32_t device_mode;
    uint32_t io_class;
  };
  const Case cases[] = {
      {"nothing used", Grid({}, {}), true, false, 0, IO_NONE},
      {"stereo out", Grid({}, {0, 1}), false, false, 0, IO_NISO},
      {"stereo out with a dedicated monitor", Grid({}, {0, 1}), true, false, 0, IO_NIMO},
      {"pair 2-3", Grid({}, {2, 3}), false, false, 0, IO_NISO},
      {"pair 2-3 with fill channels", Grid({}, {2, 3}), false, true, 0, IO_NIMO},
      {"pair 2-3 in multiple devices mode", Grid({}, {2, 3}), false, false, 1, IO_NISO},
      {"odd pair 1-2 in multiple devices mode", Grid({}, {1, 2}), false, false, 1, IO_NIMO},
      {"split outputs", Grid({}, {0, 2}), false, false, 0, IO_NIMO},
      {"split inputs", Grid({0, 2}, {0, 1}), false, false, 0, IO_MIMO},
      {"stereo in and out", Grid({0, 1}, {0, 1}), false, false, 0, IO_SISO},
      {"one input with a dedicated monitor", Grid({0}, {}), true, false, 0, IO_MIMO},
      {"eight outputs", Grid({}, {0, 1, 2, 3, 4, 5, 6, 7}), false, false, 0, IO_NIMO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kd::Config().Set(key::MON_MonitorMode, c.dedicated_monitor ? 0u : 1u);
    kd::Config().Set(key::MON_DedicatedChanCount, 2u);
    kd::Config().Set(key::SMME_OpenFillChans, c.fill);
    kd::Config().Set(key::MME_OpenFillChans, c.fill);
    kd::Config().Set(key::MME_PrefWEST, c.device_mode);
    registry.DetermineEngineClass(c.grid);
    EXPECT_EQ(registry.IOClass(), c.io_class);
  }
}

TEST_F(Registry, ANoAudioDocumentGetsTheNoAudioEngine) {
  ASSERT_EQ(registry.CreateMatchingWaveEngine(Grid({}, {})), TZN_MetaWaveEngine::kCreated);
  ASSERT_NE(registry.Engine(), nullptr);
  EXPECT_EQ(registry.Engine()->Name(), "No-Audio Engine (NOA)");
  EXPECT_TRUE(registry.Engine()->IsAlive());
  // A second request keeps the engine, whatever the grid.
  TWaveEngine* engine = registry.Engine();
  EXPECT_EQ(registry.CreateMatchingWaveEngine(Grid({}, {0, 1})), TZN_MetaWaveEngine::kCreated);
  EXPECT_EQ(registry.Engine(), engine);
}

TEST_F(Registry, APreferenceOfNoneIsToldAndAnUnknownOneIsNot) {
  kd::Config().Set(key::MME_PrefNISO, std::string("none"));
  EXPECT_EQ(registry.CreateMatchingWaveEngine(Grid({}, {0, 1})), TZN_MetaWaveEngine::kNoneSelected);
  EXPECT_THAT(captions, testing::ElementsAre("No wave engine selected"));

  kd::Config().Set(key::MME_PrefNISO, std::string("Rireza VA"));  // a DirectSound engine
  EXPECT_EQ(registry.CreateMatchingWaveEngine(Grid({}, {0, 1})), TZN_MetaWaveEngine::kNoEngine);
  EXPECT_EQ(captions.size(), 1u);
  EXPECT_EQ(registry.Engine(), nullptr);
}

TEST_F(Registry, EnginesByNameMatchExactly) {
  EXPECT_EQ(registry.CreateEngineByName("zeruz azur erad"), nullptr);
  EXPECT_EQ(registry.CreateEngineByName("No-Audio Engine (NOA)"), nullptr);
  EXPECT_EQ(registry.CreateEngineByName("none"), nullptr);
}

}  // namespace
