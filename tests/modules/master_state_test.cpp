// What the master logs while it builds and runs a patch, its "input-config", and a disconnect that meets a
// failing module.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>

#include "base/log.h"
#include "framework/clock/clock.h"
#include "support/base/log_reader.h"
#include "support/framework/attribute_panel.h"
#include "support/framework/test_gain.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace kd::test {
namespace {

// Builds small patches in a PatchRig, makes them run, fail or come apart, and checks what the
// master logged and what state it was left in. The fixture opens the logs in a folder of its own
// before each test and stops them afterwards, so the tests read the logs while logging is still
// on. Texts pulls one log into a list of strings and Has looks for a line in it. The MasterState
// tests at the end open no logs: they check the hook slots and take an "input-config" element
// through a load and a save.
class LoggedTest : public testing::Test {
 protected:
  // The process id and the test name in the folder name keep tests that run at the same time out
  // of each other's logs. If the logs can't be started, the fatal assertion keeps the test body
  // from running.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kd_master_logs_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    ASSERT_TRUE(TDELWIN::StartLogs(folder_));
  }
  // Logging stops before the folder goes, so the files are not deleted while the logs are in use.
  void TearDown() override {
    TDELWIN::StopLogs();
    std::filesystem::remove_all(folder_);
  }
  // A log that can't be read gives an empty list, so a later Has answers false and the expectation
  // fails.
  static std::vector<std::string> Texts(int log) {
    std::vector<std::string> texts;
    if (auto contents = ReadLog(log)) {
      for (const auto& item : contents->items) texts.push_back(item.text);
    }
    return texts;
  }
  // Compares whole lines, not parts of them: an expected text must match the logged one to the
  // character.
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

 private:
  std::filesystem::path folder_;
};

TEST_F(LoggedTest, TheBuildAndAFailureAreLogged) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  auto& slow = rig.Add<TestScale>(1.0f, 64);
  auto& mix = rig.Add<TestMix>(1.0f, 1.0f);
  auto& failing = rig.Add<TestFailing>();
  auto& idleSource = rig.Add<TestSource>(2);
  auto& idle = rig.Add<TestScale>(1.0f);
  rig.Link(source, 0, slow, 0);
  rig.Link(slow, 0, mix, 0);
  rig.Link(source, 0, mix, 1);
  rig.Link(mix, 0, failing, 0);
  rig.Link(failing, 0, *rig.master, 0);
  // These two modules link only to each other and nothing leads on to the master, which makes them
  // the 2 inactive modules and their link the 1 inactive link.
  rig.Link(idleSource, 0, idle, 0);
  ASSERT_EQ(rig.Build(), 0u);
  // Set after the build, so the build succeeds and the error comes from processing the block.
  failing.fail = true;
  rig.Step();

  const auto general = Texts(LOG_GENERAL);
  for (const char* text :
       {"[MASTER] PRE-CONNECTING AUDIO PATCH...", "[OK] FOUND 2 INACTIVE MODULE(S)",
        "[OK] AND 1 INACTIVE LINKS", "[MASTER] ORDER 8 PATCH", "[MASTER] TOTAL PATCH DELAY : 64 SAMPLES",
        "[OK] AUDIO PATCH CONNECTED", "[OK] MASTER POWERED"}) {
    EXPECT_TRUE(Has(general, text)) << text;
  }
  EXPECT_TRUE(Has(Texts(LOG_DSP), "[ERROR] MODULE PROCESS ERROR (Test Failing)"));
}

TEST_F(LoggedTest, TheBufferLinesCountTheOwnAndTheSharedBuffers) {
  // Source 1 -> in-place scale -> master 0, source 2 -> master 1: two outputs own a buffer and the scale
  // writes over its input, 1 of 3 spared (33 %, truncated). With a mixer between the scale and the master,
  // three own: 1 of 4 (25 %).
  struct Case {
    bool mixer;
    uint32_t frames;
    std::vector<std::string> lines;
  };
  // The created buffer holds the owned buffers times the frame size: 2 * 64 = 128 samples without
  // the mixer, 3 * 256 = 768 with it.
  const Case cases[] = {
      {false,
       64,
       {"[OK] SPARED 1 BUFFER(S) BY SHARING", "[OK] TOTAL BUFFER SIZE REDUCTION: 33%",
        "[OK] 2 BUFFERS FOR THE PATCH", "[OK] FOR A FRAME SIZE OF 64 SAMPLES",
        "[OK] CREATED A BUFFER OF 128 SAMPLES"}},
      {true,
       256,
       {"[OK] SPARED 1 BUFFER(S) BY SHARING", "[OK] TOTAL BUFFER SIZE REDUCTION: 25%",
        "[OK] 3 BUFFERS FOR THE PATCH", "[OK] FOR A FRAME SIZE OF 256 SAMPLES",
        "[OK] CREATED A BUFFER OF 768 SAMPLES"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mixer ? "with the mixer" : "without");
    // Both cases write to the same log, and the "SPARED 1" line is the same in both. Dropping the
    // lines counted here keeps the second case from passing on the first one's output.
    const size_t before = Texts(LOG_GENERAL).size();
    PatchRig rig({.frames = c.frames});
    auto& first = rig.Add<TestSource>(1);
    auto& second = rig.Add<TestSource>(2);
    auto& scale = rig.Add<TestScale>(0.5f, 0, true);
    rig.Link(first, 0, scale, 0);
    if (c.mixer) {
      auto& mix = rig.Add<TestMix>(1.0f, 1.0f);
      rig.Link(scale, 0, mix, 0);
      rig.Link(second, 0, mix, 1);
      rig.Link(mix, 0, *rig.master, 0);
    } else {
      rig.Link(scale, 0, *rig.master, 0);
      rig.Link(second, 0, *rig.master, 1);
    }
    ASSERT_EQ(rig.Build(), 0u);
    // Equal pointers show the sharing itself, apart from what the log claims about it.
    EXPECT_EQ(scale.audioOutputs[0]->Buffer(), scale.audioInputs[0]->Buffer());
    auto general = Texts(LOG_GENERAL);
    general.erase(general.begin(), general.begin() + static_cast<std::ptrdiff_t>(before));
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(general, line)) << line;
  }
}

// Reports failure without calling TestScale's Disconnect, so the cleared input buffer that the
// test expects can't come from that method.
class FailingDisconnect : public TestScale {
 public:
  using TestScale::TestScale;
  int Disconnect() override { return 1; }
};

TEST_F(LoggedTest, ADisconnectThatMeetsAFailureStillTakesEverythingDown) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  auto& stubborn = rig.Add<FailingDisconnect>(1.0f);
  rig.Link(source, 0, stubborn, 0);
  rig.Link(stubborn, 0, *rig.master, 0);
  rig.Link(source, 0, *rig.master, 0);  // and a bus
  ASSERT_EQ(rig.Build(), 0u);
  // The module's failure code comes back as the result; the checks below then show that the
  // teardown went on to the end regardless.
  EXPECT_EQ(rig.master->Disconnect(), 1);
  EXPECT_EQ(rig.master->PatchModules(), nullptr);
  EXPECT_EQ(stubborn.audioInputs[0]->Buffer(), nullptr);
  EXPECT_TRUE(rig.master->ExecutionSteps().empty());
  EXPECT_TRUE(Has(Texts(LOG_GENERAL), "[ERROR] WHILE DISCONNECTING PATCH"));
}

// Fails without running TestScale's PowerOn.
class FailingPowerOn : public TestScale {
 public:
  using TestScale::TestScale;
  int PowerOn() override { return 1; }
};

TEST_F(LoggedTest, AModuleThatFailsToPowerOnLeavesThePatchUnpowered) {
  PatchRig rig;
  rig.core.Serve(CCB_GET_TIMECODE_FORMAT, [] { return TIMECODE_FORMAT{3, 0.0}; });
  rig.master->clock = std::make_unique<TMod_CLOCK>(rig.core);
  // Gives the master a control port, so that the loop over its ports below has something to check.
  rig.master->controlPorts.push_back(
      TMod_CPORT::ConstructReal(rig.core, CPT_REAL, TIMING_SAMPLE, "Level", "", 0, 0, 1, 0, false));
  auto& gain = rig.Add<TestGain>(1u);
  auto& stubborn = rig.Add<FailingPowerOn>(1.0f);
  // Module id 0 is the master, here as a source: the chain runs from its input through the gain
  // and the failing module back to it.
  rig.Link(0, 0, PatchRig::Uid(gain), 0);
  rig.Link(gain, 0, stubborn, 0);
  rig.Link(stubborn, 0, *rig.master, 0);
  EXPECT_EQ(rig.Build(), 1u);  // the power-on is the build's last step
  // Looks at the module's own flag and at its controlPorts only, which is why the clock's ports
  // get separate loops.
  auto unpowered = [](const TModule& module) {
    EXPECT_FALSE(module.powered) << module.identity.name;
    for (const auto& port : module.controlPorts) EXPECT_FALSE(port->powered) << port->name;
  };
  unpowered(gain);
  unpowered(*rig.master);
  for (const auto& port : static_cast<const TMod_CLOCK&>(*rig.master->clock).Ports())
    EXPECT_FALSE(port->powered) << port->name;
  const auto general = Texts(LOG_GENERAL);
  EXPECT_TRUE(Has(general, "[ERROR] Test ScaleCOULD NOT BE POWERED ON"));
  EXPECT_TRUE(Has(general, "[ERROR] MASTER COULD NOT POWER ON THE PATCH"));

  // Powering off an unpowered master answers 0 and still clears its ports and its clock's.
  rig.master->controlPorts[0]->powered = true;
  // The ports are already unpowered after the failed build, so without raising the flags by hand
  // the checks after PowerOff would pass even if it did nothing.
  for (const auto& port : static_cast<const TMod_CLOCK&>(*rig.master->clock).Ports()) port->powered = true;
  EXPECT_EQ(rig.master->PowerOff(), 0);
  unpowered(*rig.master);
  for (const auto& port : static_cast<const TMod_CLOCK&>(*rig.master->clock).Ports())
    EXPECT_FALSE(port->powered) << port->name;
}

// The master's input panel keeps its level.
class InputPanel : public kd::test::AttributePanel {
 public:
  InputPanel() : AttributePanel("level", "", false) {}
};

TEST(MasterState, TheTwoHookSlotsTapTheSoundCardSides) {
  // Different channel counts on the two sides, 4 out and 2 in, so swapped slots would show in the
  // checks.
  PatchRig rig({.outputs = 4, .inputs = 2});
  const auto& slots = rig.master->hookSlots;
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0]->name, "All inputs");
  EXPECT_EQ(slots[0]->kind, HOOK_INPUTS);
  EXPECT_EQ(slots[0]->channelCount, 2u);
  EXPECT_EQ(slots[1]->name, "All outputs");
  EXPECT_EQ(slots[1]->channelCount, 4u);
}

TEST(MasterState, InputConfigMakesTheInputPanelAndComesBack) {
  PatchRig rig;
  InputPanel* made = nullptr;
  // Stands in for the GUI side: it returns nothing and hands the panel over by storing it in the
  // master. Requests for the other panel, or for one that already exists, are ignored, so `made`
  // keeps pointing at the first panel.
  rig.core.Serve(CCB_CREATE_MODULE_GUI, [&](TModule* module, bool input) {
    auto* master = static_cast<TMaster*>(module);
    if (!input || master->inputPanel) return;
    auto panel = std::make_unique<InputPanel>();
    // Taken before the move, which leaves `panel` empty. The master owns the object from then on,
    // and `made` is valid only while it keeps it.
    made = panel.get();
    master->inputPanel = std::move(panel);
  });
  TiXmlElement element("module-config");
  TiXmlElement input("input-config");
  input.SetAttribute("level", "-6");
  // TinyXML inserts a copy of the element, so the attribute has to be set before this call.
  element.InsertEndChild(input);
  ASSERT_EQ(rig.master->LoadXMLState(element), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->value, "-6");
  EXPECT_EQ(made->ticks, 1);
  auto saved = rig.master->SaveXMLState();
  ASSERT_NE(saved, nullptr);
  // Points into the tree that `saved` owns, so `saved` has to outlive it.
  const TiXmlElement* back = saved->FirstChildElement("input-config");
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->Attribute("level"), "-6");
}

}  // namespace
}  // namespace kd::test
