// The bus, the retard connector and the eight-channel delays.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "framework/connectors/bus.h"
#include "framework/connectors/retard.h"
#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"

namespace kd::test {
namespace {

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

TEST(Connectors, RetardDelaysByItsLength) {
  HostRig host;
  TModule_RETARD retard(host.callback, 3);
  BlockRig rig(retard, 48000, 5);
  rig.Input(0) = {1, 2, 3, 4, 5};
  rig.ShareBuffer(0);
  rig.Step();
  EXPECT_EQ(rig.Input(0), (std::vector<float>{0, 0, 0, 1, 2}));
}

TEST(Connectors, DelayLengthsInMillisecondsHalvesUp) {
  struct Case {
    bool compensated;
    uint32_t amount;
    bool samples;
    uint32_t rate;
    uint32_t length;
  };
  const Case cases[] = {
      {false, 10, false, 48000, 480}, {false, 1, false, 44100, 44},  {true, 10, false, 44100, 441},
      {true, 5, false, 44100, 221},   {true, 10, false, 48000, 480}, {true, 300, true, 96000, 300},
      {false, 0, false, 48000, 0},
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
    BlockRig rig(*delay, c.rate, 8);
    EXPECT_EQ(delay->DelayLength(), c.length);
    EXPECT_EQ(delay->identity.latency, c.compensated ? c.length : 0u);
  }
}

TEST(Connectors, DelayChannelsDelayPassOrClear) {
  HostRig host;
  TModule_DC_RETARD delay(host.callback);
  delay.SetDelay(2, true);
  delay.audioInputs[2]->connected = false;  // unlinked input, linked output
  BlockRig rig(delay, 48000, 4);
  rig.DisconnectInput(2);
  rig.Input(0) = {1, 2, 3, 4};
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
  settings.SetAttribute("delay", "4000000000");
  settings.SetAttribute("mode", "1");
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
