// Plug-in modules inside a running patch: a plug-in that faults or hangs is switched off and named while the
// rest plays on, and the steady block allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/config.h"
#include "base/log.h"
#include "support/base/rt_guard.h"
#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

TModule_VST& AddPlugin(PatchRig& rig, TestPlugin& plugin, uint32_t rate = VST_RATE_FRAME) {
  auto module = plugin.MakeModule(rig.core, rig.masterCallback, rate);
  EXPECT_EQ(module->SetupPresets(VST_PRESETS_PARAMETERS, "T"), 0);
  TModule_VST& added = *module;
  rig.Adopt(std::move(module));
  return added;
}

// The plug-in on the sound card's first channel and a scale of 0.5 on its second, both fed 1.0, built.
TModule_VST& BesideAScale(PatchRig& rig, TestPlugin& plugin) {
  TModule_VST& added = AddPlugin(rig, plugin);
  auto& scale = rig.Add<TestScale>(0.5f, 0, false);
  rig.Link(0, 0, PatchRig::Uid(added), 0);
  rig.Link(PatchRig::Uid(added), 0, 0, 0);
  rig.Link(0, 1, PatchRig::Uid(scale), 0);
  rig.Link(PatchRig::Uid(scale), 0, 0, 1);
  EXPECT_EQ(rig.Build(), 0u);
  for (uint32_t c = 0; c < 2; ++c) std::fill(rig.EngineInput(c).begin(), rig.EngineInput(c).end(), 1.0f);
  return added;
}

// A crash, an exception, and a call that never returns (the watch breaks it off): either way the plug-in is
// switched off and named, nothing more goes to it, and its ports keep what it last held.
TEST(VstPatch, AFaultingPlugInIsSwitchedOffWhileTheRestPlaysOn) {
  // Where the test plug-in faults once its gain is turned up: in its processing, when the host reads the
  // gain back, when the block or the panel (on the GUI thread) sets it, and in its editor's idle call, which
  // the editor's panel makes on the GUI thread; and the plug-ins whose processing or editor never returns.
  enum From { kBlock, kEditorIdle, kPanel };
  enum How { kFault, kThrow, kHang };
  struct Case {
    const char* form;
    const char* mode;
    How how;
    const char* logged;
    From from;
  };
  for (const Case c : {Case{"crasher", "process", kFault, "CRASHED IN PROCESS", kBlock},
                       Case{"crasher", "process", kThrow, "CRASHED IN PROCESS", kBlock},
                       Case{"crasher", "getparameter", kFault, "CRASHED IN GETPARAMETER", kBlock},
                       Case{"crasher", "getparameter", kThrow, "CRASHED IN GETPARAMETER", kBlock},
                       Case{"crasher", "setparameter", kFault, "CRASHED IN SETPARAMETER", kBlock},
                       Case{"crasher", "setparameter", kThrow, "CRASHED IN SETPARAMETER", kPanel},
                       Case{"crasher", "idle", kFault, "CRASHED IN DISPATCHER", kEditorIdle},
                       Case{"crasher", "idle", kHang, "HUNG IN DISPATCHER", kEditorIdle},
                       Case{"hanger", "", kFault, "HUNG IN PROCESS", kBlock}}) {
    SCOPED_TRACE(std::string(c.form) + " " + c.mode + (c.how == kThrow ? " throwing" : "") +
                 (c.how == kHang ? " hanging" : ""));
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds a signal back until its thread calls into the sanitizer's runtime, which
    // a plug-in's bare loop never does: the watch's signal could not break the loop off.
    if (std::string_view(c.form) == "hanger" || c.how == kHang) continue;
#endif
    setenv("KD_TEST_PLUGIN_CRASH", c.mode, 1);
    if (c.how == kThrow) setenv("KD_TEST_PLUGIN_CRASH_THROW", "1", 1);
    if (c.how == kHang) setenv("KD_TEST_PLUGIN_CRASH_HANG", "1", 1);
    ScopedLogs logs;
    PatchRig rig;
    TestPlugin faulty(c.form);
    TModule_VST& plugin = BesideAScale(rig, faulty);
    ASSERT_EQ(rig.Step(), 0);
    EXPECT_FLOAT_EQ(rig.EngineOutput(0)[10], 0.5f);

    if (c.from == kPanel) {
      plugin.SetParameter(0, 0.8f);  // the test plug-in's fault
      EXPECT_TRUE(plugin.Faulted());
    } else {
      rig.Post(*plugin.controlPorts[1], 0, ControlValue::FromFloat(0.8f));  // the test plug-in's fault
    }
    if (c.from == kEditorIdle) {
      ASSERT_EQ(rig.Step(), 0);
      EXPECT_FALSE(plugin.Faulted());
      plugin.Dispatch(vst::effEditIdle);
    }
    ASSERT_EQ(rig.Step(), 0);
    EXPECT_TRUE(plugin.Faulted());
    EXPECT_GE(rig.FailureNotices(), 1u);
    for (int block = 0; block < 3; ++block) {
      ASSERT_EQ(rig.Step(), 0);
      EXPECT_FLOAT_EQ(rig.EngineOutput(1)[10], 0.5f);
    }
    EXPECT_TRUE(logs.Has(LOG_DSP, "MODULE PROCESS ERROR (Test Effect)"));
    EXPECT_TRUE(logs.Has(LOG_DSP, std::string("VST PLUGIN Test Effect ") + c.logged));
    // The gain port keeps the last value read from the plug-in (the editor's case read the raised gain back
    // before its idle call): a failed read does not overwrite it.
    EXPECT_FLOAT_EQ(plugin.controlPorts[1]->Value().AsFloat(), c.from == kEditorIdle ? 0.8f : 0.5f);
    // Nothing more goes to it, not even from the GUI thread.
    faulty.Reset();
    EXPECT_EQ(plugin.Dispatch(vst::effGetProgram), 0);
    EXPECT_TRUE(faulty.Calls().empty());
    rig.TakeDown();
    unsetenv("KD_TEST_PLUGIN_CRASH");
    unsetenv("KD_TEST_PLUGIN_CRASH_THROW");
    unsetenv("KD_TEST_PLUGIN_CRASH_HANG");
  }
}

// The block reads the program back in its turn under the block's own guard: a fault there is the
// dispatcher's, logged as its own calls are, and the rest plays on.
TEST(VstPatch, AFaultInTheProgramReadBackIsCaughtInTheBlock) {
  enum How { kFault, kThrow, kHang };
  for (const How how : {kFault, kThrow, kHang}) {
    SCOPED_TRACE(how);
#if defined(__SANITIZE_THREAD__)
    if (how == kHang) continue;  // see above: the sanitizer holds the watch's signal back
#endif
    setenv("KD_TEST_PLUGIN_CRASH", "getprogram", 1);
    if (how == kThrow) setenv("KD_TEST_PLUGIN_CRASH_THROW", "1", 1);
    if (how == kHang) setenv("KD_TEST_PLUGIN_CRASH_HANG", "1", 1);
    ScopedLogs logs;
    PatchRig rig;
    TestPlugin faulty("crasher");
    TModule_VST& plugin = BesideAScale(rig, faulty);
    ASSERT_EQ(rig.Step(), 0);
    rig.Post(*plugin.controlPorts[1], 0, ControlValue::FromFloat(0.8f));  // the test plug-in's fault
    // The program's turn comes within a display refresh.
    for (int block = 0; block < 200 && !plugin.Faulted(); ++block) ASSERT_EQ(rig.Step(), 0);
    EXPECT_TRUE(plugin.Faulted());
    ASSERT_EQ(rig.Step(), 0);
    EXPECT_FLOAT_EQ(rig.EngineOutput(1)[10], 0.5f);
    EXPECT_TRUE(logs.Has(LOG_DSP, "VST DISPATCHER CALL FAILED"));
    EXPECT_TRUE(logs.Has(LOG_DSP, how == kHang ? "VST PLUGIN Test Effect HUNG IN DISPATCHER"
                                               : "VST PLUGIN Test Effect CRASHED IN DISPATCHER"));
    EXPECT_EQ(plugin.CurrentProgram(), 0u);  // the port keeps the program the plug-in last gave
    rig.TakeDown();
    unsetenv("KD_TEST_PLUGIN_CRASH");
    unsetenv("KD_TEST_PLUGIN_CRASH_THROW");
    unsetenv("KD_TEST_PLUGIN_CRASH_HANG");
  }
}

TEST(VstPatch, PresetsRecalledAsChunksComeAsLateAsTheAudioArrivingAtThePlugIn) {
  // A plug-in that keeps its presets as chunks loads them when its presets port's event arrives, so that
  // event is delayed as the plug-in's control events are: by the path delay at its input, 64 here. Recalled
  // as parameters, a preset goes out through the control ports, which carry the delay already.
  struct Case {
    uint32_t mode;
    int32_t presetsDelay;
  };
  for (const Case c : {Case{VST_PRESETS_PARAMETERS, 0}, Case{VST_PRESETS_PARTIAL_CHUNKS, 64},
                       Case{VST_PRESETS_FULL_CHUNKS, 64}}) {
    SCOPED_TRACE(c.mode);
    PatchRig rig;
    TestPlugin chunks("chunks");
    auto module = chunks.MakeModule(rig.core, rig.masterCallback);
    ASSERT_EQ(module->SetupPresets(c.mode, "T"), 0);
    ASSERT_EQ(module->presetsMode, c.mode);
    TModule_VST& plugin = *module;
    rig.Adopt(std::move(module));
    auto& source = rig.Add<TestSource>(1);
    auto& slow = rig.Add<TestScale>(1.0f, 64);
    rig.Link(source, 0, slow, 0);
    rig.Link(slow, 0, plugin, 0);
    rig.Link(plugin, 0, *rig.master, 0);
    ASSERT_EQ(rig.Build(), 0u);
    EXPECT_EQ(rig.master->PatchDelay(), 64u);
    EXPECT_EQ(plugin.presets->eventDelay, c.presetsDelay);
    for (const auto& port : plugin.controlPorts) EXPECT_EQ(port->eventDelay, 64) << port->name;
    rig.TakeDown();
  }
}

TEST(VstPatch, AnEntryThatFaultsMakesNoPlugIn) {
  TestPlugin crasher("crasher");
  setenv("KD_TEST_PLUGIN_CRASH", "entry", 1);
  std::string error;
  EXPECT_EQ(InstantiatePlugin(*crasher.library, 0, &error), nullptr);
  unsetenv("KD_TEST_PLUGIN_CRASH");
  EXPECT_EQ(error, "the plug-in's entry crashed");
  // The thread goes on with its own faults unguarded, and the next plug-in is made as usual.
  EXPECT_NE(crasher.Instantiate(), nullptr);
}

// With the event sequencer delivering, a program port at rest asks the plug-in nothing in its blocks: the
// program is asked only in its turn of the read-back, once a display refresh. A program posted still
// reaches the plug-in.
TEST(VstPatch, AProgramAtRestAsksThePlugInNothingAndAPostedOneReachesIt) {
  const uint32_t display_rate = Config().Get(config::GUI_ScrRefreshRate);
  Config().Set(config::GUI_ScrRefreshRate, 60u);  // a refresh is 12 blocks of 64 frames at 48000 Hz
  {
    PatchRig rig({.frames = 64, .sampleRate = 48000, .eventSequencer = true});
    TestPlugin plugin("recorder");
    TModule_VST& module = AddPlugin(rig, plugin);
    for (uint32_t c = 0; c < 2; ++c) {
      rig.Link(0, c, PatchRig::Uid(module), c);
      rig.Link(PatchRig::Uid(module), c, 0, c);
    }
    ASSERT_EQ(rig.Build(), 0u);
    for (int block = 0; block < 4; ++block) ASSERT_EQ(rig.Step(), 0);
    const auto asked = [&] {
      int count = 0;
      for (const PluginCall& call : plugin.Calls())
        count += call.kind == CALL_DISPATCH && call.code == vst::effGetProgram ? 1 : 0;
      return count;
    };
    plugin.Reset();
    for (int block = 0; block < 24; ++block) ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(asked(), 2);

    module.ProgramPort().Post(PostTime(0), ControlValue::FromUInt(3));  // program 2, as its curve counts
    for (int block = 0; block < 20 && module.CurrentProgram() != 2; ++block) ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(module.CurrentProgram(), 2u);
    vst::AEffect* effect = module.Effect();
    EXPECT_EQ(effect->dispatcher(effect, vst::effGetProgram, 0, 0, nullptr, 0.0f), 2);
    rig.TakeDown();
  }
  Config().Set(config::GUI_ScrRefreshRate, display_rate);
}

// A plug-in of four channels (more pins than the module keeps in its own lines) between four sound-card
// channels, each fed its own level; its gain is posted after blocks in which nothing reached it.
TEST(VstPatch, AValuePostedAfterBlocksAtRestReachesThePlugInOnEveryChannel) {
  PatchRig rig({.outputs = 4, .inputs = 4, .frames = 64, .sampleRate = 48000, .eventSequencer = true});
  TestPlugin plugin("recorder");
  setenv("KD_TEST_PLUGIN_CHANNELS", "4", 1);
  TModule_VST& module = AddPlugin(rig, plugin);
  unsetenv("KD_TEST_PLUGIN_CHANNELS");
  for (uint32_t c = 0; c < 4; ++c) {
    rig.Link(0, c, PatchRig::Uid(module), c);
    rig.Link(PatchRig::Uid(module), c, 0, c);
  }
  ASSERT_EQ(rig.Build(), 0u);
  const float levels[4] = {0.125f, 0.25f, 0.5f, 1.0f};
  for (uint32_t c = 0; c < 4; ++c) std::fill(rig.EngineInput(c).begin(), rig.EngineInput(c).end(), levels[c]);
  for (const float gain : {0.5f, 0.25f}) {
    for (int block = 0; block < 30; ++block) ASSERT_EQ(rig.Step(), 0);
    module.controlPorts[1]->Post(PostTime(0), ControlValue::FromFloat(gain));
    for (int block = 0; block < 20 && rig.EngineOutput(3)[10] != gain; ++block) ASSERT_EQ(rig.Step(), 0);
    for (uint32_t c = 0; c < 4; ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(rig.EngineOutput(c)[10], levels[c] * gain);
    }
  }
  rig.TakeDown();
}

TEST(VstPatch, SteadyBlocksAllocateNothingInEveryMode) {
  HostRig host;
  MasterCallback master{host.callback};
  TestPlugin instrument("instrument");
  for (uint32_t rate : {uint32_t{VST_RATE_FRAME}, uint32_t{VST_RATE_SAMPLE}, 2u}) {
    SCOPED_TRACE(rate);
    auto plugin = instrument.MakeModule(host.callback, master, rate);
    ASSERT_EQ(plugin->SetupPresets(VST_PRESETS_PARAMETERS, "T"), 0);
    BlockRig rig(*plugin, 48000, 256);
    plugin->LateBind();
    for (int block = 0; block < 4; ++block) {
      rig.Post(*plugin->notePorts[0], 3, ControlValue::FromUInt(0x90 | (60 << 8) | (100 << 16)));
      rig.Post(*plugin->controlPorts[1], 20,
               ControlValue::FromFloat(0.25f + 0.1f * static_cast<float>(block)));
      RtGuard guard;
      ASSERT_EQ(rig.Step(), 0);
      const RtCounts counts = guard.Counts();
      guard.Reset();
      // The first block with MIDI makes the events block; none after it allocates or frees.
      if (block > 0) {
        EXPECT_EQ(counts, RtCounts{}) << "block " << block;
      }
    }
  }
}

// A frame-accurate plug-in module of a form in a block rig of its own, at 44100 Hz and 64 frames.
struct AlonePlugin {
  explicit AlonePlugin(const char* form) : effect(form), module(effect.MakeModule(host.callback, master)) {
    EXPECT_EQ(module->SetupPresets(VST_PRESETS_PARAMETERS, "T"), 0);
    rig = std::make_unique<BlockRig>(*module, 44100, 64);
    module->LateBind();
  }
  HostRig host;
  MasterCallback master{host.callback};
  TestPlugin effect;
  std::unique_ptr<TModule_VST> module;
  std::unique_ptr<BlockRig> rig;
};

TEST(VstPatch, AMutedInstrumentFadesOutIn9ms) {
  AlonePlugin alone("instrument");
  TModule_VST* plugin = alone.module.get();
  BlockRig& rig = *alone.rig;
  ASSERT_EQ(plugin->cutPort->type, uint32_t{CPT_MUTE});
  // A held note makes the test instrument play its gain parameter as a constant.
  const float level = plugin->GetParameter(0);
  rig.Post(*plugin->notePorts[0], 0, ControlValue::FromUInt(0x90 | (60 << 8) | (100 << 16)));
  ASSERT_EQ(rig.Step(), 0);
  ASSERT_FLOAT_EQ(rig.Output(0)[63], level);
  // Muted from frame 10 of the next block: the gain falls by 111 / 44100 a frame until it reaches 0.
  rig.Post(*plugin->cutPort, 10, ControlValue::FromUInt(1));
  const float step = 111.0f / 44100.0f;
  for (uint32_t block = 0; block < 9; ++block) {
    ASSERT_EQ(rig.Step(), 0);
    for (uint32_t i = 0; i < 64; ++i) {
      const uint32_t frame = block * 64 + i;
      const float gain = frame < 10 ? 1.0f : std::max(0.0f, 1.0f - static_cast<float>(frame - 9) * step);
      for (uint32_t c = 0; c < 2; ++c)
        ASSERT_NEAR(rig.Output(c)[i], level * gain, 2e-5f) << "output " << c << " frame " << frame;
    }
  }
}

// Blocks at rest leave the bypass alone; an event after them still crossfades to the input and back, 111 /
// 44100 of the way a frame.
TEST(VstPatch, AnEffectBypassedAfterBlocksAtRestCrossfadesToItsInput) {
  AlonePlugin alone("recorder");
  TModule_VST* plugin = alone.module.get();
  BlockRig& rig = *alone.rig;
  ASSERT_EQ(plugin->cutPort->type, uint32_t{CPT_BYPASS});
  const float gain = plugin->GetParameter(0);  // the effect's output is its input times its gain
  ASSERT_NE(gain, 1.0f);
  const float step = 111.0f / 44100.0f;
  for (const uint32_t bypass : {1u, 0u}) {
    SCOPED_TRACE(bypass);
    for (uint32_t block = 0; block < 6; ++block) {
      for (uint32_t c = 0; c < 2; ++c) std::fill(rig.Input(c).begin(), rig.Input(c).end(), 1.0f);
      ASSERT_EQ(rig.Step(), 0);
      for (uint32_t c = 0; c < 2; ++c) ASSERT_FLOAT_EQ(rig.Output(c)[63], bypass ? gain : 1.0f);
    }
    rig.Post(*plugin->cutPort, 10, ControlValue::FromUInt(bypass));
    for (uint32_t block = 0; block < 9; ++block) {
      for (uint32_t c = 0; c < 2; ++c) std::fill(rig.Input(c).begin(), rig.Input(c).end(), 1.0f);
      ASSERT_EQ(rig.Step(), 0);
      for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t frame = block * 64 + i;
        const float ramp = frame < 10 ? 0.0f : std::min(1.0f, static_cast<float>(frame - 9) * step);
        const float dry = bypass ? ramp : 1.0f - ramp;  // the share of the input
        for (uint32_t c = 0; c < 2; ++c)
          ASSERT_NEAR(rig.Output(c)[i], (1.0f - dry) * gain + dry, 2e-5f)
              << "output " << c << " frame " << frame;
      }
    }
  }
}

}  // namespace
}  // namespace kd::test
