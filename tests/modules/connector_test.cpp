// The bus, the retard connector and the eight-channel delays.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "framework/connectors/bus.h"
#include "framework/connectors/retard.h"
#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace kd::test {
namespace {

// The inputs 0.5, 0.25 and -1.0 add up to -0.25 in each frame. The first step writes to a separate
// output. After ShareBuffer the sum lands in the buffer of input 0, so the second check reads
// Input(0), and the bus must take that input's samples before it overwrites them.
TEST(Connectors, BusSumsItsInputsAlsoInPlace) {
  HostRig host;
  TModule_BUS bus(host.callback, 3);
  BlockRig rig(bus, 48000, 4);
  for (uint32_t n = 0; n < 3; ++n)
    std::fill(rig.Input(n).begin(), rig.Input(n).end(), (float[]){0.5f, 0.25f, -1.0f}[n]);
  rig.Step();
  EXPECT_EQ(rig.Output(0)[2], -0.25f);
  rig.ShareBuffer(0);
  rig.Step();
  EXPECT_EQ(rig.Input(0)[1], -0.25f);
}

// With a length of 3 and a block of 5, three zeros come out first, then samples 1 and 2; 3, 4 and
// 5 are still held in the line. Input and output share one buffer, so a sample must be stored
// before its place is written.
TEST(Connectors, RetardDelaysByItsLength) {
  HostRig host;
  TModule_RETARD retard(host.callback, 3);
  BlockRig rig(retard, 48000, 5);
  rig.Input(0) = {1, 2, 3, 4, 5};
  rig.ShareBuffer(0);
  rig.Step();
  EXPECT_EQ(rig.Input(0), (std::vector<float>{0, 0, 0, 1, 2}));
}

// At 44100 Hz, 1 ms is 44.1 samples and gives 44, while 5 ms is 220.5 and gives 221. An amount
// already in samples ignores the rate: 300 stays 300 at 96000 Hz.
TEST(Connectors, DelayLengthsInMillisecondsHalvesUp) {
  struct Case {
    bool compensated;
    uint32_t amount;
    bool samples;
    uint32_t rate;
    uint32_t length;
  };
  const Case cases[] = {
      {false, 10, false, 48000, 480},
      {false, 1, false, 44100, 44},
      {true, 10, false, 44100, 441},
      {true, 5, false, 44100, 221},
      {true, 10, false, 48000, 480},
      {true, 300, true, 96000, 300},
      {false, 0, false, 48000, 0},
      // Long delays: 16.004 s at 44100 Hz is 705776.4 samples, 8.002 s at 88200 Hz the same; a half still
      // goes up, 1.025 s at 44100 Hz being 45202.5.
      {false, 16004, false, 44100, 705776},
      {true, 16004, false, 44100, 705776},
      {true, 8002, false, 88200, 705776},
      {true, 1025, false, 44100, 45203},
  };
  HostRig host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    std::unique_ptr<TModule_DELAY8> delay;
    if (c.compensated) {
      delay = std::make_unique<TModule_DC_RETARD>(host.callback);
    } else {
      delay = std::make_unique<TModule_NDC_RETARD>(host.callback);
    }
    delay->SetDelay(c.amount, c.samples);
    // SetDelay is given no rate, so a length in milliseconds can only be checked once the rig has
    // supplied one.
    BlockRig rig(*delay, c.rate, 8);
    EXPECT_EQ(delay->DelayLength(), c.length);
    // Only the compensated class reports its length as latency; the other delays just as long but
    // reports 0.
    EXPECT_EQ(delay->identity.latency, c.compensated ? c.length : 0u);
  }
}

TEST(Connectors, DelayChannelsDelayPassOrClear) {
  HostRig host;
  TModule_DC_RETARD delay(host.callback);
  delay.SetDelay(2, true);
  delay.audioInputs[2]->SetConnected(false);  // unlinked input, linked output
  BlockRig rig(delay, 48000, 4);
  rig.DisconnectInput(2);
  rig.Input(0) = {1, 2, 3, 4};
  // The nines stand for stale data: a linked output without a linked input has to be overwritten
  // with zeros, not left alone.
  rig.Output(2) = {9, 9, 9, 9};
  rig.Step();
  EXPECT_EQ(rig.Output(0), (std::vector<float>{0, 0, 1, 2}));
  EXPECT_EQ(rig.Output(2), (std::vector<float>{0, 0, 0, 0}));
}

TEST(Connectors, StoredDelayIsClampedWhenLoaded) {
  HostRig host;
  TModule_NDC_RETARD delay(host.callback);
  TiXmlElement element("module-config");
  TiXmlElement gui("modgui-config");
  TiXmlElement settings("settings");
  // The value fits an unsigned 32-bit integer but not a signed one, and lies far above the limit
  // of 50000.
  settings.SetAttribute("delay", "4000000000");
  settings.SetAttribute("mode", "1");
  // TinyXML inserts a copy, so each element must be complete before it goes into its parent.
  gui.InsertEndChild(settings);
  element.InsertEndChild(gui);
  delay.LoadXMLState(element);
  EXPECT_EQ(delay.DelayAmount(), kMaxDelayAmount);
  EXPECT_TRUE(delay.DelayInSamples());
  auto saved = delay.SaveXMLState();
  const TiXmlElement* back = saved->FirstChildElement("modgui-config")->FirstChildElement("settings");
  EXPECT_STREQ(back->Attribute("delay"), "50000");
}

}  // namespace
}  // namespace kd::test

namespace kd::test {
namespace {

TEST(Connectors, ManualCompensationIsCountedAndTheOtherPathWaits) {
  PatchRig rig({.frames = 16});
  auto& source = rig.Add<TestSource>(3);
  auto& manual = rig.Add<TModule_DC_RETARD>();
  auto& plain = rig.Add<TModule_NDC_RETARD>();
  manual.SetDelay(10, true);
  plain.SetDelay(7, true);
  rig.Link(source, 0, manual, 0);
  rig.Link(manual, 0, *rig.master, 0);
  rig.Link(source, 0, plain, 0);
  rig.Link(plain, 0, *rig.master, 1);
  ASSERT_EQ(rig.Build(), 0u);
  // The non-compensated delay stays unseen: its path is delayed to 10 and then by its own 7.
  EXPECT_EQ(rig.master->PatchDelay(), 10u);
  std::vector<float> left, right;
  // Four blocks of 16 frames give 64 samples, so the total delay of 17 on the right carries over a
  // block boundary: its first source sample is frame 1 of the second block.
  for (int block = 0; block < 4; ++block) {
    ASSERT_EQ(rig.Step(), 0);
    left.insert(left.end(), rig.EngineOutput(0).begin(), rig.EngineOutput(0).end());
    right.insert(right.end(), rig.EngineOutput(1).begin(), rig.EngineOutput(1).end());
  }
  for (uint32_t t = 0; t < left.size(); ++t) {
    EXPECT_EQ(left[t], t < 10 ? 0.0f : SourceSample(3, t - 10)) << t;
    EXPECT_EQ(right[t], t < 17 ? 0.0f : SourceSample(3, t - 17)) << t;
  }
}

}  // namespace
}  // namespace kd::test
