/*
 * Checks how a TModule is assembled, connected, powered and run by driving small subclasses
 * through a test host and a block rig. Construction follows a fixed order: an Alloc call makes an
 * array of empty entries, then Create calls or direct assignments fill them, and the tests pin
 * what happens when that order is broken. The audio tests post a cut-port event, step the rig
 * block by block and compare each frame with a gain computed beside it. The remaining tests read
 * the log for reported failures and follow a panel's state through being destroyed and built
 * again. The panel maker is shared by the whole process, so a test that sets it affects the ones
 * that run later.
 */
#include "framework/module.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/base/log_reader.h"
#include "support/framework/attribute_panel.h"
#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/framework/test_gain.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::HostRig;
using testing::ElementsAre;
using testing::ElementsAreArray;

// A module whose constructor is written by the test.
class BareModule : public TModule {
 public:
  using TModule::TModule;
};

// An entry that was allocated but never filled is a null pointer and is listed as "(none)", so one
// matcher can check both names and gaps.
std::vector<std::string> Names(const std::vector<std::unique_ptr<TMod_APORT>>& ports) {
  std::vector<std::string> names;
  for (const auto& port : ports) names.push_back(port ? port->name : "(none)");
  return names;
}

TEST(ModuleBuilding, IdentityDefaults) {
  HostRig host;
  BareModule module(host.callback);
  const TMod_IDC& id = module.identity;
  EXPECT_EQ(id.name, "Undefined");
  EXPECT_EQ(id.maker, "Unknown");
  EXPECT_EQ(id.kind, ZN_NONE);
  EXPECT_EQ(id.panelWidth, 2u);
  EXPECT_EQ(id.ownPanelHeight, 2u);
  EXPECT_EQ(module.guiWrapperType, ZN_NONE);
  EXPECT_EQ(module.followedClockId, ZN_NONE);
  EXPECT_EQ(module.Configure(), 0);
  EXPECT_EQ(module.GetGUI(), nullptr);
}

TEST(ModuleBuilding, AudioPortGroupsAreNamedByTheirSize) {
  HostRig host;
  BareModule module(host.callback);
  // Static because the port keeps the address of its description, as the comparison with &kBand
  // further down shows; the object has to outlive the module.
  static constexpr PIN_RANGE kBand{.name = "Low band"};
  module.AllocAudioInputs(6);
  module.AllocAudioOutputs(4);
  // The arguments are direction, first entry, channel count, group number, name, description and
  // option. A group of one channel keeps the plain name, two channels get left and right, and
  // three are numbered from 1.
  module.CreateAudioPortGroup(PORT_INPUT, 0, 1, 0, "Carrier", nullptr, 0);
  module.CreateAudioPortGroup(PORT_INPUT, 1, 2, 1, "Input", nullptr, 0);
  module.CreateAudioPortGroup(PORT_INPUT, 3, 3, 2, "Side", nullptr, 7);
  // The description's name wins over the name argument, so these two ports are called "Low band"
  // and not "ignored".
  module.CreateAudioPortGroup(PORT_OUTPUT, 0, 2, 0, "ignored", &kBand, 0);
  module.CreateAudioPortGroup(PORT_OUTPUT, 0, 2, 5, "Again", nullptr, 0);  // entry taken: nothing
  EXPECT_THAT(Names(module.audioInputs),
              ElementsAre("Carrier", "Input (left)", "Input (right)", "Side (channel 1)", "Side (channel 2)",
                          "Side (channel 3)"));
  EXPECT_THAT(Names(module.audioOutputs),
              ElementsAre("Low band (left)", "Low band (right)", "(none)", "(none)"));

  // Entry 5 is the last of the group that starts at entry 3 with three channels, hence channel 2
  // counted from 0. Group 2 and option 7 are passed on unchanged to each port of the group.
  const TMod_APORT& side = *module.audioInputs[5];
  EXPECT_EQ(side.channel, 2u);
  EXPECT_EQ(side.group, 2u);
  EXPECT_EQ(side.option, 7u);
  EXPECT_EQ(side.direction, PORT_INPUT);
  EXPECT_FALSE(side.Connected());
  // No rig has bound a buffer here, and an unconnected port answers with null, so processing code
  // has to ask before it reads or writes samples.
  EXPECT_EQ(side.Buffer(), nullptr);
  EXPECT_EQ(module.audioOutputs[1]->groupDescription, &kBand);
  EXPECT_EQ(module.audioOutputs[1]->direction, PORT_OUTPUT);
}

TEST(ModuleBuilding, HookSlots) {
  HostRig host;
  BareModule module(host.callback);
  EXPECT_THROW(module.CreateHookSlot(HOOK_INPUTS, 0, kAllPorts), std::logic_error);  // no slot array

  static constexpr PIN_RANGE kSide{.name = "Sidechain"};
  module.AllocAudioInputs(3);
  module.AllocAudioOutputs(8);
  module.CreateAudioPortGroup(PORT_INPUT, 0, 2, 0, "Input", nullptr, 0);
  // This group carries a description while the first one does not, so the expected slot names
  // below cover both sources of a name.
  module.CreateAudioPortGroup(PORT_INPUT, 2, 1, 1, "Key", &kSide, 0);
  module.CreateAudioPortGroup(PORT_OUTPUT, 0, 8, 0, "Output", nullptr, 0);
  module.AllocHookSlots(6);
  // kAllPorts in place of a group number gathers the whole direction: eight output channels in one
  // slot, with kAllPorts kept as the slot's group.
  module.CreateHookSlot(HOOK_OUTPUTS, 0, kAllPorts);
  // A slot for one group takes the name of the group's first port, which is why a stereo input
  // shows up as "Input (left)" with a channel count of 2.
  module.CreateHookSlot(HOOK_INPUTS, 1, 0);
  module.CreateHookSlot(HOOK_INPUTS, 2, 1);
  module.CreateHookSlot(HOOK_OUTPUTS, 3, 4);  // no output carries group 4
  module.CreateCustomHookSlot(HOOK_CUSTOM, 4, "Internal monitoring", 16);
  module.CreateCustomHookSlot(HOOK_CUSTOM, 5, "", 16);

  // Caught by hand because EXPECT_THROW checks the type alone, and the message is part of what is
  // pinned. Without an exception ADD_FAILURE marks the test as failed.
  try {
    module.CreateHookSlot(HOOK_OUTPUTS, 0, kAllPorts);
    ADD_FAILURE() << "a filled slot was made again";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "invalid call");
  }
  // Slot 3 is still empty at this point, so the exception comes from the kind: custom slots have
  // to go through CreateCustomHookSlot, which takes a name and a channel count.
  EXPECT_THROW(module.CreateHookSlot(HOOK_CUSTOM, 3, kAllPorts), std::logic_error);

  struct Expected {
    std::string name;
    uint32_t kind, count, group;
  };
  // The custom slot belongs to no port group, so its group is ZN_NONE and its 16 channels are the
  // count passed in, unrelated to the module's 3 inputs and 8 outputs.
  const Expected expected[] = {{"All outputs", HOOK_OUTPUTS, 8, kAllPorts},
                               {"Input (left)", HOOK_INPUTS, 2, 0},
                               {"Sidechain", HOOK_INPUTS, 1, 1},
                               {"Internal monitoring", HOOK_CUSTOM, 16, ZN_NONE}};
  // Positions of the slots that were really made; i counts the expectations, filled[i] the slots.
  // Slots 3 and 5 are checked for null after the loop.
  const int filled[] = {0, 1, 2, 4};
  for (int i = 0; i < 4; ++i) {
    const MONITOR_HOOK_SLOT* slot = module.hookSlots[filled[i]].get();
    ASSERT_NE(slot, nullptr) << i;
    EXPECT_EQ(slot->name, expected[i].name);
    EXPECT_EQ(slot->kind, expected[i].kind);
    EXPECT_EQ(slot->channelCount, expected[i].count);
    EXPECT_EQ(slot->channels.size(), expected[i].count);
    EXPECT_EQ(slot->group, expected[i].group);
    EXPECT_EQ(slot->module, &module);
  }
  EXPECT_EQ(module.hookSlots[3], nullptr);
  EXPECT_EQ(module.hookSlots[5], nullptr);
}

TEST(ModuleBuilding, CutPortNeedsItsArrayAndAKnownType) {
  HostRig host;
  BareModule module(host.callback);
  module.CreateCutPort(CPT_BYPASS, 0);
  EXPECT_EQ(module.cutPort, nullptr);  // no control-port array yet
  module.AllocControlPorts(3);
  // The array exists now, so a null cutPort can come from the type alone. Bypass and mute are the
  // two types these tests see accepted.
  module.CreateCutPort(CPT_SWITCH, 2);
  EXPECT_EQ(module.cutPort, nullptr);
  module.CreateCutPort(CPT_BYPASS, 2);
  ASSERT_NE(module.cutPort, nullptr);
  // The array entry and cutPort are the same object: the array owns the port and cutPort is a
  // plain pointer into it, so replacing entry 2 would leave cutPort dangling.
  EXPECT_EQ(module.controlPorts[2].get(), module.cutPort);
  EXPECT_EQ(module.cutPort->name, "Bypass");
  EXPECT_EQ(module.cutPort->description, "This control allows to bypass the module");
  EXPECT_EQ(module.cutPort->timing, TIMING_SAMPLE);
  module.CreateCutPort(CPT_MUTE, 1);  // one cut port a module
  EXPECT_EQ(module.controlPorts[1], nullptr);
  // Refused calls must not reach the host either: out of four attempts one registration is
  // recorded.
  EXPECT_THAT(host.calls, ElementsAre("register Bypass"));
}

TEST(ModuleBuilding, PowerReachesEveryPort) {
  HostRig host;
  BareModule module(host.callback);
  module.AllocControlPorts(2);
  module.controlPorts[0] =
      TMod_CPORT::ConstructReal(host.callback, CPT_REAL, 1, "Gain", "", 0, 0, 1, 0, true);
  module.CreateCutPort(CPT_MUTE, 1);
  module.AllocNotePorts(1);
  module.notePorts[0] = TMod_MPORT::Construct(host.callback, "MIDI input");
  module.CreatePresetsPort(2, 2, "ZN_MOD_TEST");
  EXPECT_EQ(module.PowerOn(), 0);
  EXPECT_TRUE(module.powered);
  // The list needs one element type, so the note port and the presets port are cast to their base
  // TMod_CPORT. They live outside controlPorts, and PowerOn has to reach them separately.
  for (TMod_CPORT* port :
       {module.controlPorts[0].get(), module.cutPort, static_cast<TMod_CPORT*>(module.notePorts[0].get()),
        static_cast<TMod_CPORT*>(module.presets.get())}) {
    EXPECT_TRUE(port->powered) << port->name;
  }
  EXPECT_EQ(module.PowerOff(), 0);
  EXPECT_FALSE(module.powered);
  EXPECT_FALSE(module.controlPorts[0]->powered);
  EXPECT_FALSE(module.presets->powered);
}

// A module with a mute switch that passes its inputs through, as a source of known signal.
class MutedThrough : public TModule {
 public:
  // AllocControlPorts has to come before CreateCutPort, which without the array makes no port and
  // leaves cutPort null; the audio arrays likewise come before their groups.
  MutedThrough(const kd::CoreCallback& host, uint32_t channels) : TModule(host) {
    identity.controlPortCount = 1;
    identity.audioInputCount = identity.audioOutputCount = channels;
    AllocControlPorts(1);
    CreateCutPort(CPT_MUTE, 0);
    AllocAudioInputs(channels);
    AllocAudioOutputs(channels);
    CreateAudioPortGroup(PORT_INPUT, 0, channels, 0, "Input", nullptr, 0);
    CreateAudioPortGroup(PORT_OUTPUT, 0, channels, 0, "Output", nullptr, 0);
  }
  int Process(const AUDIO_TOKEN& token) override {
    // CheckMute comes first because its result decides what happens to the block. The inputs are
    // then copied in every state, since the fade scales what already stands in the outputs and
    // needs a signal there.
    last = CheckMute(token);
    PassThroughAudio(token);
    if (last == CUT_CLOSED) {
      // The arguments are output, number of frames and first frame, so this silences the whole
      // block from frame 0.
      for (uint32_t n = 0; n < audioOutputs.size(); ++n) ClearOutput(n, token.frame_size, 0);
    } else if (last == CUT_FADING) {
      ApplyMuteFade(token);
    }
    return 0;
  }
  // Holds the state of the latest block for the tests. It starts at -1, which equals neither the
  // fading state (1) nor the closed one (2), so a module that never ran is not taken for a muted
  // one.
  int last = -1;
};

// The 9 ms ramp: the step a frame at a rate, as the fade's speed of 11100 gives it.
float FadeStep(uint32_t rate) { return static_cast<float>(0.01 * 11100.0 * 1.0 / rate); }

TEST(CutFades, MuteRampsEveryOutputAlikeIn9ms) {
  HostRig host;
  MutedThrough module(host.callback, 8);
  BlockRig rig(module, 44100, 32);
  for (uint32_t n = 0; n < 8; ++n) {
    // Each channel has its own level and the sign alternates from frame to frame, so swapped
    // channels or a shifted frame would not pass. Channel 2, for example, alternates between 0.75
    // and -1.5.
    for (uint32_t i = 0; i < 32; ++i) rig.Input(n)[i] = static_cast<float>(n + 1) * (i % 2 ? -0.5f : 0.25f);
  }
  const float step = FadeStep(44100);
  // The gain from frame 10 of the first block on, counted over the whole stream.
  auto expected = [step](uint32_t frame) {
    if (frame < 10) return 1.0f;
    return std::max(0.0f, 1.0f - static_cast<float>(frame - 9) * step);
  };
  const uint32_t end = 10 + static_cast<uint32_t>(std::ceil(1.0f / step));  // first frame at 0
  EXPECT_EQ(end, 408u);                                                     // 397.3 frames of fade

  rig.Post(*module.cutPort, 10, ControlValue::FromUInt(1));
  std::vector<int> states;
  // Fifteen blocks of 32 make 480 frames, enough for the ramp to end and for two whole blocks at
  // rest in the closed state.
  for (uint32_t block = 0; block < 15; ++block) {
    rig.Step();
    states.push_back(module.last);
    for (uint32_t n = 0; n < 8; ++n) {
      for (uint32_t i = 0; i < 32; ++i) {
        const uint32_t frame = block * 32 + i;
        // The tolerance grows with the channel's level, because a rounding error in the gain is
        // multiplied by the sample.
        ASSERT_NEAR(rig.Output(n)[i], rig.Input(n)[i] * expected(frame), 2e-5f * (n + 1))
            << "output " << n << " frame " << frame;
      }
    }
  }
  // Moving through block 12 (frames 384..415 hold the end of the ramp), muted at rest after it.
  EXPECT_THAT(states, ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2));
  EXPECT_TRUE(module.cutPort->Value().IsOn());
}

TEST(CutFades, StepGivesNineMillisecondsAtEveryRate) {
  for (uint32_t rate : {22050u, 44100u, 48000u, 96000u, 192000u}) {
    HostRig host;
    MutedThrough module(host.callback, 1);
    BlockRig rig(module, rate, 64);
    std::fill(rig.Input(0).begin(), rig.Input(0).end(), 1.0f);
    rig.Post(*module.cutPort, 0, ControlValue::FromUInt(1));
    uint32_t frames = 0;
    // The second condition ends the loop when a mute never closes: a block that stays audible adds
    // 64 frames, so the count reaches the rate after about a second of signal.
    while (module.last != MutedThrough::CUT_CLOSED && frames < rate) {
      rig.Step();
      // With an input of constant 1 the output is the gain itself, so the frames above zero are
      // the length of the fade.
      frames += static_cast<uint32_t>(
          std::count_if(rig.Output(0).begin(), rig.Output(0).end(), [](float x) { return x > 0.0f; }));
    }
    // Only whole frames count: at 22050 Hz the ramp of 198.6 frames leaves 198 audible ones, or
    // 8.98 ms. One frame there lasts 0.045 ms, just inside the tolerance.
    EXPECT_NEAR(frames * 1000.0 / rate, 9.0, 0.05) << rate;
  }
}

TEST(ProcessingHelpers, SanitizeTurnsNonFiniteSamplesToZero) {
  HostRig host;
  MutedThrough module(host.callback, 2);
  BlockRig rig(module, 48000, 6);
  // Below the smallest normal float (about 1.2e-38) but finite. It has to come through unchanged,
  // since non-finite samples alone are replaced.
  const float tiny = 1e-40f;
  rig.Output(0) = {std::nanf(""),
                   std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(),
                   tiny,
                   -2.0f,
                   0.5f};
  rig.Output(1) = rig.Output(0);
  // No block is stepped in this test, so the ports get their buffers by hand. Output 1 is bound
  // before it is disconnected, so the disconnection has the last word.
  module.audioOutputs[0]->SetBuffer(rig.Output(0).data());
  module.audioOutputs[1]->SetBuffer(rig.Output(1).data());
  rig.DisconnectOutput(1);
  module.SanitizeOutputs(rig.token);
  EXPECT_THAT(rig.Output(0), ElementsAre(0.0f, 0.0f, 0.0f, tiny, -2.0f, 0.5f));
  EXPECT_TRUE(std::isnan(rig.Output(1)[0]));  // not connected: not touched
}

TEST(ProcessingHelpers, PassThroughCopiesOrClears) {
  HostRig host;
  BareModule module(host.callback);
  module.AllocAudioInputs(2);
  module.AllocAudioOutputs(3);
  module.CreateAudioPortGroup(PORT_INPUT, 0, 2, 0, "Input", nullptr, 0);
  module.CreateAudioPortGroup(PORT_OUTPUT, 0, 3, 0, "Output", nullptr, 0);
  // Built after the port groups, because the rig works on the ports the module has when it is
  // handed over.
  BlockRig rig(module, 48000, 4);
  rig.Input(0) = {1, 2, 3, 4};
  rig.Input(1) = {5, 6, 7, 8};
  // Input 0 and output 0 now use one buffer, so the result for output 0 is read through Input(0).
  rig.ShareBuffer(0);
  rig.DisconnectInput(1);
  // The 9s are there to be overwritten: an output that the call skipped would keep them and fail.
  for (uint32_t n = 1; n < 3; ++n) rig.Output(n) = {9, 9, 9, 9};
  module.PassThroughAudio(rig.token);
  EXPECT_THAT(rig.Input(0), ElementsAre(1, 2, 3, 4));   // in place: the one buffer stays
  EXPECT_THAT(rig.Output(1), ElementsAre(0, 0, 0, 0));  // its input is not connected
  EXPECT_THAT(rig.Output(2), ElementsAre(0, 0, 0, 0));  // no input of its index
  // Two frames starting at frame 1, so frames 0 and 3 keep their 1 and 4.
  module.ClearOutput(0, 2, 1);
  EXPECT_THAT(rig.Input(0), ElementsAre(1, 0, 0, 4));
}

}  // namespace

namespace {

// An envelope that refuses to connect or to disconnect, as one whose shared table is refused does.
class RefusingEnvelope : public TMB_Envelope {
 public:
  // Each result is handed back as given; 0 means success and anything else a refusal.
  RefusingEnvelope(int connect, int disconnect) : connect_(connect), disconnect_(disconnect) {}
  int Connect(const AUDIO_TOKEN&) override { return connect_; }
  int Disconnect() override { return disconnect_; }
  kd::ControlValue ProcessEvents(const CPORT_EVENT*) override { return value_; }
  void SetValue(kd::ControlValue value) override { value_ = value; }
  void SaveState() override {}
  void RestoreState(const CPORT_EVENT*) override {}

 private:
  int connect_, disconnect_;
};

TEST(ModuleConnection, AnEnvelopeThatFailsFailsTheModule) {
  HostRig host;
  struct Case {
    int connect, disconnect;
    bool connected_after_connect, connected_after_disconnect;
  };
  // The cases are: both calls succeed, connecting is refused, and disconnecting is refused. A
  // refused disconnect leaves the module connected.
  for (const Case& c : {Case{0, 0, true, false}, Case{1, 0, false, false}, Case{0, 1, true, true}}) {
    BareModule module(host.callback);
    // Entry 1 stays empty on purpose or not, so connecting and disconnecting also have to get past
    // a null entry.
    module.AllocControlPorts(2);
    module.controlPorts[0] =
        TMod_CPORT::ConstructReal(host.callback, CPT_REAL, 1, "Gain", "", 0, 0, 1, 0, false);
    module.controlPorts[0]->envelope = std::make_unique<RefusingEnvelope>(c.connect, c.disconnect);
    AUDIO_TOKEN token;
    EXPECT_EQ(module.Connect(token), c.connect);
    EXPECT_EQ(module.connected, c.connected_after_connect);
    // After a refused Connect there is nothing to disconnect, so that case ends here.
    if (!module.connected) continue;
    EXPECT_EQ(module.Disconnect(), c.disconnect);
    EXPECT_EQ(module.connected, c.connected_after_disconnect);
  }
}

// The whole line has to match, prefix included. A log that cannot be read counts as not logged, so
// the expectation fails and nothing is dereferenced.
bool Logged(const std::string& text) {
  const auto log = kd::test::ReadLog(LOG_GENERAL);
  return log && std::any_of(log->items.begin(), log->items.end(), [&](const kd::test::LoggedItem& item) {
           return item.type == "ux-error" && item.text == "[UX-ERROR] " + text;
         });
}

class ModuleFailures : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TDELWIN::StartLogs()); }  // in the test's private home
  void TearDown() override { TDELWIN::StopLogs(); }
};

TEST_F(ModuleFailures, AreShownToTheUser) {
  HostRig host;
  BareModule module(host.callback);
  module.CreateCutPort(CPT_MUTE, 0);
  EXPECT_TRUE(Logged("CPORT CONTAINER MUST BE CREATED PRIOR TO CUTPORT CREATION"));
  module.AllocControlPorts(1);
  module.CreateCutPort(CPT_SWITCH, 0);
  EXPECT_TRUE(Logged("INVALID TYPE FOR CUT-PORT"));

  kd::test::TestGain gain(host.callback);
  // Without a maker GetGUI returns null and logs a line with the module's name, which the caller
  // has to be ready for.
  SetPanelMaker(nullptr);
  EXPECT_EQ(gain.GetGUI(), nullptr);
  EXPECT_TRUE(Logged("MOD TESTGAIN GET GUI"));

  TiXmlDocument document;
  document.Parse(R"(<preset><pdata value="loud"/></preset>)");
  // A value that cannot be read is dropped alone, with a line that names it.
  EXPECT_NE(gain.UnserializePreset(0, *document.RootElement()), nullptr);
  const auto log = kd::test::ReadLog(LOG_GENERAL);
  ASSERT_TRUE(log);
  EXPECT_TRUE(std::any_of(log->items.begin(), log->items.end(), [](const kd::test::LoggedItem& item) {
    // The start and the end are pinned and the text between them is left open. The end names cell
    // 0 and quotes the value as it stood in the file.
    return item.type == "warning" && item.text.starts_with("[WARNING] UNREADABLE PRESET VALUE DROPPED (") &&
           item.text.ends_with(", cell 0: \"loud\")");
  }));
}

}  // namespace

namespace {

// A module whose state runs on while bypassed, as a delay's does: it always renders (here: the negated first
// input into each of three outputs) and crossfades afterwards.
class AlwaysRendering : public TModule {
 public:
  explicit AlwaysRendering(const kd::CoreCallback& host) : TModule(host) {
    AllocControlPorts(1);
    CreateCutPort(CPT_BYPASS, 0);
    AllocAudioInputs(2);
    AllocAudioOutputs(3);
    CreateAudioPortGroup(PORT_INPUT, 0, 2, 0, "Input", nullptr, 0);
    CreateAudioPortGroup(PORT_OUTPUT, 0, 3, 0, "Output", nullptr, 0);
  }
  // Renders first and fades second: the crossfade mixes the inputs into what stands in the
  // outputs, so the outputs must be complete and the inputs still unchanged when it starts.
  int Process(const AUDIO_TOKEN& token) override {
    for (const auto& output : audioOutputs) {
      for (uint32_t i = 0; i < token.frame_size; ++i) output->Buffer()[i] = -audioInputs[0]->Buffer()[i];
    }
    ApplyBypassFade(token);
    return 0;
  }
};

TEST(CutFades, BypassAfterRenderingUsesTheFirstInputForExtraOutputs) {
  HostRig host;
  AlwaysRendering module(host.callback);
  BlockRig rig(module, 44100, 100);
  for (uint32_t i = 0; i < 100; ++i) {
    // Input 0 rises from 0.5 to 0.599 and input 1 is constant, so it shows which input an output
    // took its dry signal from.
    rig.Input(0)[i] = 0.5f + 0.001f * i;
    rig.Input(1)[i] = -0.25f;
  }
  const float step = FadeStep(44100);
  rig.Post(*module.cutPort, 20, ControlValue::FromUInt(1));
  float g = 0.0f;
  for (uint32_t block = 0; block < 6; ++block) {
    rig.Step();
    for (uint32_t i = 0; i < 100; ++i) {
      // The bypass share, raised once a frame from the event's frame on, so frame 20 already has
      // one step. It is capped at 1 about 398 frames later, well inside the 600 frames run here.
      if (block * 100 + i >= 20) g = std::min(1.0f, g + step);
      const float wet = -rig.Input(0)[i];
      for (uint32_t n = 0; n < 3; ++n) {
        // Output 2 has no input of its index and falls back to input 0. PassThroughAudio differs
        // here: it clears such an output.
        const float dry = rig.Input(n == 1 ? 1 : 0)[i];
        ASSERT_NEAR(rig.Output(n)[i], (1.0f - g) * wet + g * dry, 1e-5f) << n << " " << block * 100 + i;
      }
    }
  }
  // Exact equality is possible because the last block, frames 500 to 599, lies wholly behind the
  // ramp.
  EXPECT_EQ(rig.Output(2), rig.Input(0));  // fully bypassed: the input alone
  EXPECT_EQ(rig.Output(1), rig.Input(1));
}

}  // namespace

namespace {

// A panel that holds one text of its own, as a label's or a delay tool's does.
class TextPanel final : public kd::test::AttributePanel {
 public:
  // The first argument is the attribute the panel saves its text under, the second the text of a
  // panel that has no saved state.
  TextPanel() : AttributePanel("text", "new") {}
};

TEST(ModulePanels, TheOwnPanelsStateComesBackWhenItIsBuiltAgain) {
  // Kept so that the shared maker can be put back at the end; the inner block makes sure that the
  // modules are gone before that happens.
  const PanelMaker previous = GetPanelMaker();
  SetPanelMaker([](TModule&) { return std::make_unique<TextPanel>(); });
  {
    HostRig host;
    kd::test::TestGain gain(host.callback);
    static_cast<TextPanel&>(*gain.GetGUI()).value = "Encore";
    gain.DestroyGUI();  // a wrapper takes its place
    ASSERT_EQ(gain.panel, nullptr);
    // A wrapper's panel going leaves the own panel's state alone.
    gain.panel = std::make_unique<TextPanel>();
    // This panel was put in place directly and not built by GetGUI, so its text must not replace
    // the saved "Encore" when it is destroyed.
    static_cast<TextPanel&>(*gain.panel).value = "wrapper";
    gain.DestroyGUI();
    EXPECT_EQ(static_cast<TextPanel&>(*gain.GetGUI()).value, "Encore");
    static_cast<TextPanel&>(*gain.GetGUI()).value = "Coda";
    gain.DestroyGUI();
    EXPECT_EQ(static_cast<TextPanel&>(*gain.GetGUI()).value, "Coda") << "the last state is kept";

    // Saved panel state belongs to one module: a second module of the same class starts with the
    // default text.
    kd::test::TestGain fresh(host.callback);
    EXPECT_EQ(static_cast<TextPanel&>(*fresh.GetGUI()).value, "new");
  }
  SetPanelMaker(previous);
}

}  // namespace
