// The plug-in module with the host's own test plug-ins: construction and ports, the three processing modes,
// MIDI in and out, the host requests, time information inside split blocks, and latency.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/config.h"
#include "base/master_requests.h"
#include "framework/clock/clock.h"
#include "midi/engine/midi_brain.h"
#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;

// Fixture for the tests below. A test makes a plug-in, builds a module from it with Make, connects
// it with Rig where blocks are to run, clears the plug-in's record with Reset, drives a block with
// Step and compares the recorded calls. Tests that need no audio call the module or
// AudioMasterCallback directly.
class VstModuleTest : public ::testing::Test {
 protected:
  // The rate picks the processing mode: VST_RATE_FRAME, VST_RATE_SAMPLE, or a small number for
  // fixed sub-blocks of 32 frames times that number, so 1 gives 32 and 2 gives 64. The preset
  // setup is checked with EXPECT because a gtest ASSERT can't be used in a function that returns a
  // value; a failure here is reported and the test goes on.
  std::unique_ptr<TModule_VST> Make(TestPlugin& plugin, uint32_t rate = VST_RATE_FRAME) {
    auto module = plugin.MakeModule(host.callback, master, rate);
    EXPECT_EQ(module->SetupPresets(VST_PRESETS_PARAMETERS, "TEST"), 0);
    return module;
  }
  // Connects the module in the rig and binds its buffers, as the patch does.
  std::unique_ptr<BlockRig> Rig(TModule_VST& module, uint32_t frames) {
    // The rig is built before LateBind because binding needs the buffers the rig connects. The rig
    // keeps working on this module in every Step, so a test must declare the module first, which
    // makes the rig go first at the end.
    auto rig = std::make_unique<BlockRig>(module, 48000, frames);
    module.LateBind();
    return rig;
  }
  // Filters the record without changing its order, so that positions in the result still tell
  // which call came first. The kinds given must differ, since a call is copied once for each kind
  // it matches.
  static std::vector<PluginCall> Only(const std::vector<PluginCall>& calls,
                                      std::initializer_list<int32_t> kinds) {
    std::vector<PluginCall> kept;
    for (const PluginCall& call : calls) {
      for (int32_t kind : kinds) {
        if (call.kind == kind) kept.push_back(call);
      }
    }
    return kept;
  }
  // "process 64", "set 0 0.3", "size 100" (effSetBlockSize), "program 2" (effSetProgram).
  static std::vector<std::string> Script(const std::vector<PluginCall>& calls) {
    // Turns the record into short lines that a test can compare as a whole, order included. Calls
    // of other kinds, such as parameter reads, leave no line, so an exact match on the script says
    // nothing about them.
    std::vector<std::string> script;
    for (const PluginCall& call : calls) {
      char line[64];
      if (call.kind == CALL_PROCESS) {
        std::snprintf(line, sizeof line, "process %d", call.code);
      } else if (call.kind == CALL_SET_PARAMETER) {
        // Two decimals hide float rounding: 0.3f for parameter 0 reads "set 0 0.30". The buffer
        // also holds the widest float, whose line comes to 59 characters.
        std::snprintf(line, sizeof line, "set %d %.2f", call.code, static_cast<double>(call.opt));
      } else if (call.kind == CALL_DISPATCH && call.code == vst::effSetBlockSize) {
        std::snprintf(line, sizeof line, "size %lld", static_cast<long long>(call.value));
      } else if (call.kind == CALL_DISPATCH && call.code == vst::effSetProgram) {
        std::snprintf(line, sizeof line, "program %lld", static_cast<long long>(call.value));
      } else {
        continue;
      }
      script.emplace_back(line);
    }
    return script;
  }

  // The order of these two members matters: master is built from host.callback, and members are
  // initialised in the order they are declared. Both outlive the modules, which are locals of the
  // test bodies.
  HostRig host;
  MasterCallback master{host.callback};
};

TEST_F(VstModuleTest, ConstructionOpensThePluginAndBuildsItsPorts) {
  TestPlugin plugin("recorder");
  // Clears the record so that the first entry is the first thing module construction sends.
  plugin.Reset();
  // Has to be served before Make, since the module asks for the mode while it is being built. The
  // 2 must turn up again in the effSetEditKnobMode call checked below.
  host.callback.Serve(CCB_GET_KNOBS_MOUSE_MODE, [] { return uint32_t{2}; });
  auto module = Make(plugin);
  const auto opcodes = plugin.Opcodes();
  // Guards the range of six taken next, which would run past the end of a shorter list.
  ASSERT_GE(opcodes.size(), 6u);
  // The sample rate and the block size are sent twice, before effOpen and again after it, and the
  // version is asked only then.
  EXPECT_THAT(std::vector<int32_t>(opcodes.begin(), opcodes.begin() + 6),
              ElementsAre(vst::effSetSampleRate, vst::effSetBlockSize, vst::effOpen, vst::effSetSampleRate,
                          vst::effSetBlockSize, vst::effGetVstVersion));
  // Asked from inside effOpen: the size just sent, not 0.
  bool asked = false;
  for (const PluginCall& call : plugin.Calls()) {
    // The test plug-in records its own questions to the host as dispatch calls with 1000 added to
    // the opcode, and the answer it got as the value.
    if (call.kind == CALL_DISPATCH && call.code == 1000 + vst::audioMasterGetBlockSize) {
      EXPECT_EQ(call.value, 32);
      asked = true;
    }
  }
  // Without this flag the loop would pass when the plug-in had asked nothing at all.
  EXPECT_TRUE(asked);

  // The editor is told the configured knob mode before it is measured, with or without a screen to measure
  // on.
  bool knob_mode = false;
  for (const PluginCall& call : plugin.Calls()) {
    if (call.kind == CALL_DISPATCH && call.code == vst::effSetEditKnobMode) {
      EXPECT_EQ(call.value, 2);
      knob_mode = true;
    }
  }
  EXPECT_TRUE(knob_mode);

  EXPECT_EQ(module->identity.name, "Test Effect");
  EXPECT_EQ(module->identity.maker, "Korvanda tests");
  EXPECT_EQ(module->identity.description, "VST2400 module");
  EXPECT_EQ(module->identity.kind, MODULE_PROCESSOR);
  // One program port, three parameters and the bypass. Port 0 is the program, so parameter n sits
  // at controlPorts[n + 1]; the other tests count on this shift.
  ASSERT_EQ(module->controlPorts.size(), 5u);
  std::vector<std::string> names;
  for (const auto& port : module->controlPorts) names.push_back(port->name);
  EXPECT_THAT(names, ElementsAre("Program", "Gain", "Tone", "Param 3", "Bypass"));
  EXPECT_EQ(module->audioInputs.size(), 2u);
  EXPECT_EQ(module->audioOutputs[1]->name, "Output (right)");
  EXPECT_EQ(module->hookSlots.size(), 2u);
  EXPECT_THAT(module->programNames, ElementsAre("Init", "Bright", "Dark", "Program #4"));
  // The text counts programs from one while the value counts from zero, so value 1 reads "2
  // Bright". A value past the four programs still gives a text, with "undefined" for the name.
  EXPECT_EQ(module->ProgramPort().Text(ControlValue::FromUInt(1)), "2 Bright");
  EXPECT_EQ(module->ProgramPort().Text(ControlValue::FromUInt(9)), "10 undefined");
  EXPECT_EQ(module->controlPorts[1]->Text(ControlValue::FromFloat(0.375f)), "37.50 %");
  // The fallback name switched to program 3 and back.
  auto script = Script(plugin.Calls());
  // The script must end on program 0: reading names may select another program for a moment, but
  // the plug-in has to be left where it was. Index 3 is the fourth program, hence "Program #4"
  // above.
  EXPECT_THAT(std::vector<std::string>(script.end() - 2, script.end()),
              ElementsAre("program 3", "program 0"));
}

TEST_F(VstModuleTest, AnInstrumentTakesMidiAndSoundsFromIt) {
  TestPlugin plugin("instrument");
  auto module = Make(plugin);
  EXPECT_EQ(module->identity.kind, MODULE_SOURCE);
  EXPECT_TRUE(module->audioInputs.empty());
  ASSERT_EQ(module->notePorts.size(), 1u);
  EXPECT_EQ(module->notePorts[0]->name, "MIDI input");
  EXPECT_EQ(module->cutPort->name, "Mute");
  auto rig = Rig(*module, 256);
  // Drops what construction and connecting recorded, so that the counts below belong to this one
  // block.
  plugin.Reset();
  // A MIDI message travels in one integer with the status in the lowest byte and the data bytes
  // above it. Here 0x90, note 60 and velocity 100 make 0x643C90, which the checks below find taken
  // apart again.
  rig->Post(*module->notePorts[0], 100, ControlValue::FromUInt(0x90 | (60 << 8) | (100 << 16)));
  ASSERT_EQ(rig->Step(), 0);
  const auto midi = Only(plugin.Calls(), {CALL_MIDI});
  ASSERT_EQ(midi.size(), 1u);
  EXPECT_EQ(midi[0].code, 100);  // deltaFrames
  EXPECT_EQ(midi[0].value, vst::kVstMidiType);
  EXPECT_EQ(midi[0].flags, vst::kVstMidiEventIsRealtime);
  EXPECT_EQ(midi[0].a, 0x90);
  EXPECT_EQ(midi[0].b, 60);
  EXPECT_EQ(midi[0].c, 100);
  EXPECT_TRUE(module->eventsSent.load());
  // Frame 200 lies after the note at frame 100, so the instrument is already sounding there.
  EXPECT_FLOAT_EQ(rig->Output(0)[200], 0.5f);
}

TEST_F(VstModuleTest, WithoutAudioOnlyAPlugInThatSendsMidiIsTaken) {
  // The variable belongs to the whole process and changes what the test plug-ins offer. It is set
  // before either plug-in is made and has to be removed again, or later tests in the same run
  // would get plug-ins without audio.
  setenv("KD_TEST_PLUGIN_NO_AUDIO", "1", 1);
  TestPlugin instrument("instrument");
  auto midi_only = Make(instrument);
  // With no audio ports the instrument is still accepted, but as an LFO and no longer as the
  // source it is in the test above.
  EXPECT_EQ(midi_only->identity.kind, MODULE_PLUGIN_LFO);
  EXPECT_TRUE(midi_only->audioInputs.empty());
  EXPECT_TRUE(midi_only->audioOutputs.empty());
  EXPECT_TRUE(midi_only->hookSlots.empty());
  EXPECT_EQ(midi_only->cutPort->name, "Mute");
  TestPlugin effect("recorder");
  bool refused = false;
  try {
    effect.MakeModule(host.callback, master);
  } catch (const std::runtime_error& refusal) {
    // Another message leaves the flag false instead of ending the test, so the variable is still
    // removed before the result is checked.
    refused = std::string(refusal.what()) == "VST plugin with no output not allowed!";
  }
  unsetenv("KD_TEST_PLUGIN_NO_AUDIO");
  EXPECT_TRUE(refused);
}

TEST_F(VstModuleTest, FrameAccurateModeSendsOnlyChanges) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin);
  auto rig = Rig(*module, 64);
  plugin.Reset();
  // These two posts repeat values the plug-in already has and must cause no call. Only the third,
  // to port 2 and therefore parameter 1, differs.
  rig->Post(*module->controlPorts[1], 0, ControlValue::FromFloat(0.5f));  // what the plug-in has
  rig->Post(module->ProgramPort(), 0, ControlValue::FromUInt(0));         // the program it is on
  rig->Post(*module->controlPorts[2], 0, ControlValue::FromFloat(0.25f));
  ASSERT_EQ(rig->Step(), 0);
  // The change comes before the one process call, which covers the whole block: in this mode the
  // block is not split.
  EXPECT_THAT(Script(plugin.Calls()), ElementsAre("set 1 0.25", "process 64"));
  EXPECT_FLOAT_EQ(module->controlPorts[2]->Value().AsFloat(), 0.25f);
}

TEST_F(VstModuleTest, ABlockReadsBackWhatChangedAndTheRestOnceADisplayRefresh) {
  // 60 refreshes a second at 48000 Hz are 800 frames, 12 blocks of 64: the program and the three
  // parameters are read in turn, one every three blocks, so that each is read once in twelve blocks.
  const uint32_t display_rate = Config().Get(config::GUI_ScrRefreshRate);
  Config().Set(config::GUI_ScrRefreshRate, 60u);
  TestPlugin plugin("recorder");
  auto module = Make(plugin);
  auto rig = Rig(*module, 64);
  vst::AEffect* effect = module->Effect();
  ASSERT_EQ(rig->Step(), 0);  // the first block after connecting reads everything
  // Counts the reads since the last Reset, by what was read. It returns a new map on each call, so
  // indexing an entry that isn't there gives 0 and changes nothing.
  const auto reads = [&] {
    std::map<int32_t, int> read;  // -1 the program, else the parameter index
    for (const PluginCall& call : plugin.Calls()) {
      if (call.kind == CALL_GET_PARAMETER) ++read[call.code];
      if (call.kind == CALL_DISPATCH && call.code == vst::effGetProgram) ++read[-1];
    }
    return read;
  };
  plugin.Reset();
  for (int block = 0; block < 3; ++block) ASSERT_EQ(rig->Step(), 0);
  // Three blocks are one turn, so exactly one of the four values has been read.
  EXPECT_EQ(reads().size(), 1u);
  for (int block = 0; block < 9; ++block) ASSERT_EQ(rig->Step(), 0);
  // Nine more blocks complete the twelve, and each of the four values must have come up exactly
  // once, with no second read of the first.
  EXPECT_THAT(reads(), ElementsAre(std::pair(-1, 1), std::pair(0, 1), std::pair(1, 1), std::pair(2, 1)));

  // What the plug-in changes without telling shows within that time; what it reports, after the next block.
  effect->setParameter(effect, 2, 0.875f);
  for (int block = 0; block < 12; ++block) ASSERT_EQ(rig->Step(), 0);
  EXPECT_FLOAT_EQ(module->controlPorts[3]->Value().AsFloat(), 0.875f);
  // Six blocks are two turns of the four. This keeps the regular read of parameter 0 out of the
  // next block, so that the value can show there only because it was reported.
  for (int block = 0; block < 6; ++block) ASSERT_EQ(rig->Step(), 0);  // the cursor away from parameter 0
  effect->setParameter(effect, 0, 0.625f);
  // Stands in for the plug-in reporting its change: index 0 is the parameter and the last argument
  // its new value.
  AudioMasterCallback(effect, vst::audioMasterAutomate, 0, 0, nullptr, 0.625f);
  ASSERT_EQ(rig->Step(), 0);
  EXPECT_FLOAT_EQ(module->controlPorts[1]->Value().AsFloat(), 0.625f);

  // A parameter the host sets is read back in its block; a new program reads back every parameter.
  effect->dispatcher(effect, vst::effSetProgram, 0, 2, nullptr, 0.0f);
  // Puts 0.125, 0.25 and 0.375 into program 2, after which program 0 is selected again. The module
  // isn't told, and the twelve blocks let its ports settle on program 0's values, so that the
  // later change to program 2 has something to show.
  for (int32_t i = 0; i < 3; ++i) effect->setParameter(effect, i, 0.125f * static_cast<float>(i + 1));
  effect->dispatcher(effect, vst::effSetProgram, 0, 0, nullptr, 0.0f);
  for (int block = 0; block < 12; ++block) ASSERT_EQ(rig->Step(), 0);
  plugin.Reset();
  rig->Post(*module->controlPorts[2], 0, ControlValue::FromFloat(0.25f));
  ASSERT_EQ(rig->Step(), 0);
  // The parameter set, and at most the one read in turn that may fall in this block.
  int read = 0;
  for (const auto& [what, count] : reads()) read += count;
  EXPECT_GE(reads()[1], 1);
  // Reading all the values back after a single set would give four here, so the limit of two tells
  // the two behaviours apart.
  EXPECT_LE(read, 2);
  rig->Post(module->ProgramPort(), 0, ControlValue::FromUInt(2));
  ASSERT_EQ(rig->Step(), 0);
  EXPECT_EQ(module->CurrentProgram(), 2u);
  // Port i shows parameter i - 1, so the expected values are the three written into program 2
  // above. All must be there after one block, without waiting for the reading in turn.
  for (uint32_t i = 1; i <= 3; ++i)
    EXPECT_FLOAT_EQ(module->controlPorts[i]->Value().AsFloat(), 0.125f * static_cast<float>(i)) << i;
  Config().Set(config::GUI_ScrRefreshRate, display_rate);
}

TEST_F(VstModuleTest, WhatIsStoredOfAParameterIsWhatThePlugInHoldsNow) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin);
  auto rig = Rig(*module, 64);
  ASSERT_EQ(rig->Step(), 0);
  vst::AEffect* effect = module->Effect();
  effect->setParameter(effect, 1, 0.875f);  // unreported, and no block since
  // Cells in port order: the program, the three parameters, the cut.
  auto state = module->StorePreset(STORE_FULL_STATE, ZN_NONE);
  ASSERT_NE(state, nullptr);
  // Cell 2 is parameter 1. The store must ask the plug-in, because the port hasn't seen the
  // change: no block has run since.
  EXPECT_FLOAT_EQ(state->cells[2].AsFloat(), 0.875f);
  EXPECT_FLOAT_EQ(state->cells[1].AsFloat(), 0.5f);
  // A state returned by a store belongs to the caller, who gives it back to the module by moving
  // it into DeletePreset.
  module->DeletePreset(ZN_NONE, std::move(state));
  // A store into a slot returns null even when it succeeds; the state is then found in
  // presets->Slot(5).
  EXPECT_EQ(module->StorePreset(STORE_INTO_SLOT, 5), nullptr);
  ASSERT_NE(module->presets->Slot(5), nullptr);
  EXPECT_FLOAT_EQ(module->presets->Slot(5)->cells[2].AsFloat(), 0.875f);
  // A different value is set before the second store, since otherwise an overwritten slot would
  // look the same as a kept one.
  effect->setParameter(effect, 1, 0.25f);
  module->StorePreset(STORE_INTO_SLOT, 5);  // a stored slot is never overwritten
  EXPECT_FLOAT_EQ(module->presets->Slot(5)->cells[2].AsFloat(), 0.875f);
  // The ports follow at the next block.
  ASSERT_EQ(rig->Step(), 0);
  EXPECT_FLOAT_EQ(module->controlPorts[2]->Value().AsFloat(), 0.25f);
}

// With the power off a port is set at once and the plug-in is not told: a store gives it what moved, once;
// what the plug-in's editor set meanwhile is kept. A program chosen so is given before the parameters.
TEST_F(VstModuleTest, PortsSetWithThePowerOffReachThePlugInWhenStoredAndTheEditorsValuesStay) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin);
  // Make alone doesn't connect the module, so its power is off. The rest of the test depends on
  // this, because with the power on a port change would wait for a block.
  ASSERT_FALSE(module->powered.load());
  vst::AEffect* effect = module->Effect();
  effect->setParameter(effect, 0, 0.875f);                            // the editor
  module->controlPorts[3]->SetValue(ControlValue::FromFloat(0.25f));  // a knob
  plugin.Reset();
  // Cells in port order: the program, the three parameters, the cut.
  auto state = module->StorePreset(STORE_FULL_STATE, ZN_NONE);
  ASSERT_NE(state, nullptr);
  // Port 3 is parameter 2. Parameter 0 must not appear: sending its port's old value would undo
  // what the editor set.
  EXPECT_THAT(Script(plugin.Calls()), ElementsAre("set 2 0.25"));
  EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.875f);
  EXPECT_FLOAT_EQ(state->cells[1].AsFloat(), 0.875f);
  EXPECT_FLOAT_EQ(state->cells[3].AsFloat(), 0.25f);
  EXPECT_FLOAT_EQ(module->controlPorts[1]->Value().AsFloat(), 0.875f);  // the port shows the editor's
  module->DeletePreset(ZN_NONE, std::move(state));
  plugin.Reset();
  state = module->StorePreset(STORE_FULL_STATE, ZN_NONE);
  EXPECT_THAT(Script(plugin.Calls()), testing::IsEmpty());  // told once
  module->DeletePreset(ZN_NONE, std::move(state));

  module->ProgramPort().SetValue(ControlValue::FromUInt(2));          // the program list
  module->controlPorts[2]->SetValue(ControlValue::FromFloat(0.75f));  // and a knob
  plugin.Reset();
  state = module->StorePreset(STORE_FULL_STATE, ZN_NONE);
  // The order matters because each program holds its own parameters. Sent first, the 0.75 would
  // land in the old program and program 2 would come up without it.
  EXPECT_THAT(Script(plugin.Calls()), ElementsAre("program 2", "set 1 0.75"));
  EXPECT_EQ(effect->dispatcher(effect, vst::effGetProgram, 0, 0, nullptr, 0.0f), 2);
  EXPECT_FLOAT_EQ(state->cells[2].AsFloat(), 0.75f);
  module->DeletePreset(ZN_NONE, std::move(state));
}

TEST_F(VstModuleTest, FixedRateAppliesTheLastEventAfterItsSubBlock) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, 2);  // sub-blocks of 64
  auto rig = Rig(*module, 256);
  // 256 frames in sub-blocks of 64 make four. The count is kept in the state behind Vst(), not in
  // the module, and is set when the module is connected.
  EXPECT_EQ(Vst().subBlockCount.load(), 4u);
  plugin.Reset();
  rig->Post(*module->controlPorts[1], 10, ControlValue::FromFloat(0.2f));
  rig->Post(*module->controlPorts[1], 40, ControlValue::FromFloat(0.3f));
  rig->Post(module->ProgramPort(), 70, ControlValue::FromUInt(2));
  ASSERT_EQ(rig->Step(), 0);
  // Frames 10 and 40 both lie in sub-block 0 to 63, so 0.2 is dropped and 0.3 is sent once that
  // stretch has been processed. Frame 70 lies in 64 to 127, so program 2 is heard from frame 128
  // on.
  EXPECT_THAT(Script(plugin.Calls()),
              ElementsAre("process 64", "set 0 0.30", "process 64", "program 2", "process 64", "process 64"));
  // Each stretch's block-size question is answered with the sub-block.
  for (const PluginCall& call : Only(plugin.Calls(), {CALL_PROCESS})) EXPECT_EQ(call.value, 64);
}

TEST_F(VstModuleTest, AFrameAccuratePlugInAskingForTheBlockSizeWhileItProcessesIsToldTheBlocksOnce) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin);
  auto rig = Rig(*module, 64);
  plugin.Reset();
  for (int block = 0; block < 3; ++block) ASSERT_EQ(rig->Step(), 0);
  const auto processed = Only(plugin.Calls(), {CALL_PROCESS});
  ASSERT_EQ(processed.size(), 3u);
  for (const PluginCall& call : processed) EXPECT_EQ(call.value, 64);
  int sent = 0;
  for (const std::string& line : Script(plugin.Calls())) sent += line == "size 64" ? 1 : 0;
  // No line at all is accepted too; what must not happen is a new effSetBlockSize for each of the
  // three blocks.
  EXPECT_LE(sent, 1);
}

TEST_F(VstModuleTest, FixedRateRefusesABlockThatIsNoMultiple) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, 1);  // 32
  MESSAGE_BOX_PARAMS told;
  // Catches the message the module would show the user. It has to be in place before Connect,
  // which is called here without a rig so that its return value can be seen.
  host.callback.Serve(CCB_NOTIFY, [&](MESSAGE_BOX_PARAMS& box) { told = box; });
  AUDIO_TOKEN token;
  token.frame_size = 100;
  // 100 is three sub-blocks of 32 with 4 frames left over. Connect answers 1, tells the user and
  // leaves the module unconnected.
  EXPECT_EQ(module->Connect(token), 1);
  EXPECT_EQ(told.Caption, "VST configuration problem");
  EXPECT_FALSE(module->connected.load());
  // 96 is exactly three times 32. The same module accepts it, so the refusal before left nothing
  // behind that blocks a second try.
  token.frame_size = 96;
  EXPECT_EQ(module->Connect(token), 0);
  EXPECT_EQ(Vst().subBlockCount.load(), 3u);
  EXPECT_EQ(Vst().subBlockSize.load(), 32u);
}

TEST_F(VstModuleTest, SampleAccurateModeSplitsAtEveryEvent) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_RATE_SAMPLE);
  auto rig = Rig(*module, 256);
  plugin.Reset();
  rig->Post(*module->controlPorts[2], 0, ControlValue::FromFloat(0.1f));
  rig->Post(*module->controlPorts[1], 0, ControlValue::FromFloat(0.2f));
  // Posted last for frame 0 on purpose, so that the order found below can't simply be the order of
  // posting.
  rig->Post(module->ProgramPort(), 0, ControlValue::FromUInt(1));
  rig->Post(*module->controlPorts[3], 100, ControlValue::FromFloat(0.3f));
  ASSERT_EQ(rig->Step(), 0);
  // The program first, so that the parameters land in it; then the parameters, the higher port first.
  EXPECT_THAT(Script(plugin.Calls()), ElementsAre("program 1", "set 1 0.10", "set 0 0.20", "size 100",
                                                  "process 100", "set 2 0.30", "size 156", "process 156"));
  // The event at frame 100 cuts the 256 frames into 100 and 156, and each stretch has its size
  // sent before it is processed.
  const auto processed = Only(plugin.Calls(), {CALL_PROCESS});
  ASSERT_EQ(processed.size(), 2u);
  EXPECT_EQ(processed[0].value, 100);  // audioMasterGetBlockSize inside each stretch
  EXPECT_EQ(processed[1].value, 156);
  // Between blocks the length of the last stretch holds.
  EXPECT_EQ(AudioMasterCallback(module->Effect(), vst::audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 156);
}

TEST_F(VstModuleTest, MidiGoesToTheSubBlockThatHoldsIt) {
  TestPlugin plugin("instrument");
  auto module = Make(plugin, 2);
  auto rig = Rig(*module, 256);
  plugin.Reset();
  auto& port = *module->notePorts[0];
  rig->Post(port, 64, ControlValue::FromUInt(0x90 | (62 << 8) | (90 << 16)));
  // Note-offs for the notes 40 to 63, all at frame 200, which lies in the fourth sub-block, 192 to
  // 255.
  for (uint32_t i = 0; i < 24; ++i) rig->Post(port, 200, ControlValue::FromUInt(0x80 | ((40 + i) << 8)));
  ASSERT_EQ(rig->Step(), 0);
  const auto calls = Only(plugin.Calls(), {CALL_MIDI, CALL_PROCESS});
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, CALL_PROCESS);  // frames 0..63 carry nothing
  EXPECT_EQ(calls[1].kind, CALL_MIDI);
  EXPECT_EQ(calls[1].code, 0);  // frame 64 is the second sub-block's first
  const auto midi = Only(plugin.Calls(), {CALL_MIDI});
  ASSERT_EQ(midi.size(), 25u);  // the records grew for the 24 in one stretch
  // Times are counted from the start of the sub-block: frame 200 becomes 8. The last event carries
  // note 63, so the order within the frame is kept as well.
  EXPECT_EQ(midi.back().code, 200 - 192);
  EXPECT_EQ(midi.back().b, 63);
}

TEST_F(VstModuleTest, HostRequestsWithoutAModuleGetTheFixedAnswers) {
  struct Case {
    int32_t opcode;
    intptr_t answer;
  };
  // A null effect stands for a plug-in that asks before any module is known for it. The literal
  // 0xDEADFACE is unsigned, so a 64-bit intptr_t holds it as a positive number, without sign
  // extension.
  for (const Case& c : {Case{vst::audioMasterVersion, 2400}, Case{vst::audioMasterGetSampleRate, 44100},
                        Case{vst::audioMasterGetBlockSize, 2048}, Case{vst::audioMasterTempoAt, 1},
                        Case{vst::audioMasterGetNumAutomatableParameters, static_cast<intptr_t>(0xDEADFACE)},
                        Case{vst::audioMasterGetVendorVersion, 101}, Case{vst::audioMasterGetTime, 0},
                        Case{vst::audioMasterIOChanged, 1}, Case{vst::audioMasterGetLanguage, 1},
                        Case{vst::audioMasterPinConnected, 0}, Case{5, 0}, Case{44, 0}}) {
    EXPECT_EQ(AudioMasterCallback(nullptr, c.opcode, 0, 0, nullptr, 0.0f), c.answer) << c.opcode;
  }
  struct Capability {
    const char* text;
    intptr_t answer;
  };
  // 1 means yes and -1 no. The comparison respects case: "sendVstTimeInfo" is known,
  // "SendVstTimeInfo" is not.
  for (const Capability& c :
       {Capability{"sendVstTimeInfo", 1}, Capability{"supportShell", 1}, Capability{"receiveVstTimeInfo", -1},
        Capability{"sizeWindow", -1}, Capability{"SendVstTimeInfo", -1}, Capability{"offline", -1}}) {
    EXPECT_EQ(AudioMasterCallback(nullptr, vst::audioMasterCanDo, 0, 0, const_cast<char*>(c.text), 0.0f),
              c.answer)
        << c.text;
  }
  char vendor[64] = {};
  EXPECT_EQ(AudioMasterCallback(nullptr, vst::audioMasterGetVendorString, 0, 0, vendor, 0.0f), 1);
  EXPECT_STREQ(vendor, "Ostrel");
}

TEST_F(VstModuleTest, PinsAnswerByConnection) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin);
  auto rig = Rig(*module, 64);
  rig->DisconnectOutput(1);
  vst::AEffect* effect = module->Effect();
  // The index is the pin, and the value selects inputs with 0 and outputs with 1. The answer 0
  // means connected. A disconnected pin and one the plug-in doesn't have, such as 5, both get -1.
  EXPECT_EQ(AudioMasterCallback(effect, vst::audioMasterPinConnected, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(AudioMasterCallback(effect, vst::audioMasterPinConnected, 1, 1, nullptr, 0.0f), -1);
  EXPECT_EQ(AudioMasterCallback(effect, vst::audioMasterPinConnected, 5, 1, nullptr, 0.0f), -1);
  EXPECT_EQ(AudioMasterCallback(effect, vst::audioMasterWillReplaceOrAccumulate, 0, 0, nullptr, 0.0f), 1);
}

TEST_F(VstModuleTest, TimeFollowsTheClockSegments) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin);
  // Saved because the setting is shared by the whole process and decides which of two fields takes
  // up the clock's bias.
  const bool saved = Config().Get(config::VST_ClkAllowSrateSkew);
  VST_CLOCK_SEGMENT s;
  s.sampleRate = 44100.0;
  s.tempo = 120.0;
  s.bias = 1.01;
  module->clockSegments = &s;
  Config().Set(config::VST_ClkAllowSrateSkew, true);
  // With skew allowed the bias goes into the sample rate, 44100 x 1.01 = 44541, and the tempo
  // stays as it is. With skew off it is the other way round: 120 x 1.01 = 121.2 at 44100.
  module->FillTimeInfo(0);
  EXPECT_NEAR(module->timeInfo.sampleRate, 44541.0, 1e-9);
  EXPECT_DOUBLE_EQ(module->timeInfo.tempo, 120.0);
  Config().Set(config::VST_ClkAllowSrateSkew, false);
  module->FillTimeInfo(0);
  EXPECT_DOUBLE_EQ(module->timeInfo.sampleRate, 44100.0);
  EXPECT_NEAR(module->timeInfo.tempo, 121.2, 1e-9);
  Config().Set(config::VST_ClkAllowSrateSkew, saved);

  // 29.97 frames a second at 10.5 s: 10.5 x 0.999000999 = 10.48951..., 0.48951 x 80 x 30 = 1174.8.
  s.bias = 1.0;
  s.smpteCode = 2;
  s.timeMs = 10500.0;
  s.status = 0x1 | 0x200;
  s.bar = 3;
  s.numerator = 6;
  s.denominator = 8;
  module->FillTimeInfo(0);
  // The 1174.8 worked out above is cut off, not rounded up.
  EXPECT_EQ(module->timeInfo.smpteOffset, 1174);
  // Status bit 0x1 becomes the playing flag and 0x200 the changed flag.
  EXPECT_EQ(module->timeInfo.flags, 0x6F00 | vst::kVstTransportPlaying | vst::kVstTransportChanged);
  EXPECT_DOUBLE_EQ(module->timeInfo.barStartPos, 9.0);  // bar 3 of 6/8: 3 x 3 quarters

  s.tempo = 99.99999;
  // The tempo is answered in ten-thousandths and cut off: 99.99999 x 10000 = 999999.9 gives
  // 999999. A tempo of 0 still answers 1, and with no segments at all the answer is that of 120
  // beats a minute.
  EXPECT_EQ(module->TempoAt(0), 999999);
  s.tempo = 0.0;
  EXPECT_EQ(module->TempoAt(0), 1);
  module->clockSegments = nullptr;
  EXPECT_EQ(module->TempoAt(0), 1200000);
}

TEST_F(VstModuleTest, TimeInsideASegmentRunsAtTheClocksSpeedAndDirection) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin);
  const bool saved = Config().Get(config::VST_ClkAllowSrateSkew);
  Config().Set(config::VST_ClkAllowSrateSkew, false);
  VST_CLOCK_SEGMENT first, s;
  s.startFrame = 64;
  s.status = 0x1 | 0x2;  // running backwards
  s.numerator = 3;
  s.denominator = 4;
  s.sampleRate = 48000.0;
  s.bias = 1.5;
  s.tempo = 100.0;
  s.bar = 2;
  s.timeMs = 2000.0;
  s.smpteCode = 1;  // 25 frames a second
  s.samplePosition = 96000.0;
  s.quarterPosition = 3.25;
  // Segments form a list in the order of their start frames, and a frame belongs to the last one
  // that starts at or before it. Frame 164 falls into s, 100 frames after its start at 64, and
  // frame 63 still into the first.
  first.next = &s;
  module->clockSegments = &first;
  // 100 frames into the second segment: -150 samples at 1.5 times the speed backwards, -3.125 ms,
  // -3.125 x 100 / 60000 quarters (the tempo without the bias).
  module->FillTimeInfo(164);
  // A reference, so the check after the second FillTimeInfo below sees the new tempo without
  // fetching it again.
  const vst::VstTimeInfo& t = module->timeInfo;
  // 96000 - 150 = 95850 samples. The time is 2000 - 3.125 = 1996.875 ms, told in nanoseconds, and
  // the position 3.25 - 0.0052083 quarters.
  EXPECT_DOUBLE_EQ(t.samplePos, 95850.0);
  EXPECT_DOUBLE_EQ(t.nanoSeconds, 1996875000.0);
  EXPECT_DOUBLE_EQ(t.ppqPos, 3.2447916666666665);
  // Skew is off, so the bias shows in the tempo, 100 x 1.5, and the sample rate stays at 48000.
  EXPECT_DOUBLE_EQ(t.tempo, 150.0);
  EXPECT_DOUBLE_EQ(t.sampleRate, 48000.0);
  EXPECT_DOUBLE_EQ(t.barStartPos, 6.0);  // bar 2 of 3/4
  EXPECT_EQ(t.timeSigNumerator, 3);
  EXPECT_EQ(t.timeSigDenominator, 4);
  EXPECT_EQ(t.smpteOffset, 1993);  // 0.996875 s into the second x 80 x 25 = 1993.75
  EXPECT_EQ(t.smpteFrameRate, 1);
  EXPECT_EQ(t.flags, 0x6F00 | vst::kVstTransportPlaying);
  EXPECT_EQ(module->TempoAt(164), 1000000);  // the tempo answer leaves the bias out
  EXPECT_EQ(module->TempoAt(63), 1200000);   // the first segment's 120
  // A stopped tempo is told as the single-precision 0.01.
  s.tempo = 0.001;
  module->FillTimeInfo(164);
  // Compared exactly: this is the double that the float 0.01f converts to, which differs from the
  // double 0.01.
  EXPECT_EQ(t.tempo, 0.0099999997764825820922851562);
  // The segments are locals that end before the module does, so the pointer is taken back.
  module->clockSegments = nullptr;
  Config().Set(config::VST_ClkAllowSrateSkew, saved);
}

TEST_F(VstModuleTest, SplitBlocksSeeTheTimeOfTheirOwnStretch) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_RATE_SAMPLE);
  const bool saved = Config().Get(config::VST_ClkAllowSrateSkew);
  Config().Set(config::VST_ClkAllowSrateSkew, false);
  VST_CLOCK_SEGMENT first, second;
  first.sampleRate = second.sampleRate = 48000.0;
  first.tempo = 120.0;
  first.samplePosition = 4800.0;
  first.quarterPosition = 0.2;
  first.status = 0x1;
  second.startFrame = 128;
  second.tempo = 90.0;
  second.samplePosition = 4928.0;
  // The quarters reached after 128 frames at 120 beats a minute, which is 2 quarters a second, so
  // the second segment continues where the first one stops.
  second.quarterPosition = 0.2 + 128.0 / 48000.0 * 2.0;
  second.status = 0x1 | 0x200;
  first.next = &second;
  module->clockSegments = &first;
  auto rig = Rig(*module, 256);
  plugin.Reset();
  ASSERT_EQ(rig->Step(), 0);
  // Put back right after the block, before an ASSERT below can end the test early.
  Config().Set(config::VST_ClkAllowSrateSkew, saved);
  const auto times = Only(plugin.Calls(), {CALL_TIME});
  // No port event was posted, so the split into two stretches comes from the segment that starts
  // at frame 128.
  ASSERT_EQ(times.size(), 2u);
  // In a time record the code is the length of the stretch, the value its sample position, a the
  // quarter position and c the tempo.
  EXPECT_EQ(times[0].code, 128);
  EXPECT_EQ(times[0].value, 4800);
  EXPECT_DOUBLE_EQ(times[0].c, 120.0);
  EXPECT_EQ(times[1].value, 4928);
  EXPECT_DOUBLE_EQ(times[1].c, 90.0);
  EXPECT_DOUBLE_EQ(times[1].a, second.quarterPosition);
  // Only the second segment has 0x200 in its status, so its stretch is the one told of a change.
  EXPECT_EQ(times[1].flags & vst::kVstTransportChanged, vst::kVstTransportChanged);
}

TEST_F(VstModuleTest, ThePlugInFollowsTheClockOfItsPatch) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_RATE_SAMPLE);
  TMod_CLOCK clock(host.callback);
  // Must be served before Rig, because LateBind is where the module looks for its clock.
  master.Serve(MCB_FIND_CLOCK, [&](uint32_t) -> TMod_CLOCK* { return &clock; });
  auto rig = Rig(*module, 256);  // binding finds the clock
  AUDIO_TOKEN token = rig->token;
  // The clock is run by hand for the block after the rig's present one, the block the next Step
  // will process. It must run before the module, which reads the segments the clock leaves.
  token.sample_position += token.frame_size;
  CPORT_EVENT later{128, ControlValue::FromFloat(140.0f), nullptr};
  // Built back to front because each event points to the next; the list itself runs from frame 0
  // to frame 128.
  CPORT_EVENT first{0, ControlValue::FromFloat(90.0f), &later};
  clock.Port(CLOCK_TEMPO).events = &first;
  ASSERT_EQ(clock.Process(token), 0);
  clock.Port(CLOCK_TEMPO).events = nullptr;
  plugin.Reset();
  ASSERT_EQ(rig->Step(), 0);
  const auto times = Only(plugin.Calls(), {CALL_TIME});
  ASSERT_EQ(times.size(), 2u);  // the tempo change splits the block
  EXPECT_EQ(times[0].code, 128);
  EXPECT_DOUBLE_EQ(times[0].c, 90.0);
  EXPECT_DOUBLE_EQ(times[1].c, 140.0);
}

TEST_F(VstModuleTest, AChangedLatencyResetsTheEngine) {
  TestPlugin plugin("latency");
  int resets = 0;
  host.callback.Serve(CCB_REQUEST_ENGINE_RESET_2, [&] { ++resets; });
  host.callback.Serve(CCB_GET_INPUT_LATENCY, []() -> std::optional<uint32_t> { return 10u; });
  auto module = Make(plugin);
  EXPECT_EQ(module->identity.latency, 64u);
  module->SetParameter(1, 0.128f);
  EXPECT_EQ(module->identity.latency, 128u);
  // Counted from before construction, so this also shows that the first latency of 64 asks for no
  // reset and only the change to 128 does.
  EXPECT_EQ(resets, 1);
  module->identity.patchDelay = 200;
  // The patch delay of 200 less the module's own 128, plus the 10 the host reports for its input,
  // gives 82.
  EXPECT_EQ(AudioMasterCallback(module->Effect(), vst::audioMasterGetInputLatency, 0, 0, nullptr, 0.0f),
            200 - 128 + 10);
}

TEST_F(VstModuleTest, CutPlugInForwardsOnlyNoteOffs) {
  TestPlugin plugin("instrument");
  auto source = Make(plugin);
  auto target = Make(plugin);
  MIDI_INTERLINK link;
  link.source = source.get();
  link.destination = target.get();
  source->midiInterlink = &link;
  std::vector<uint32_t> posted;
  // Replaces the target's posting with a record, so that what comes over the link can be seen
  // without running the target.
  target->notePorts[0]->postValue = [&](TMod_CPORT&, PostTime, ControlValue v) {
    posted.push_back(v.AsUInt());
  };
  AUDIO_TOKEN token;
  host.callback.Serve(CCB_GET_AUDIO_TOKEN, [&]() -> AUDIO_TOKEN* { return &token; });
  vst::VstMidiEvent events[3] = {};
  // A note on, a note off, and a note on with velocity 0, which MIDI treats as a note off.
  const uint8_t data[3][3] = {{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 61, 0}};
  // Laid out as RouteMidiOutput reads a VstEvents block, a count and a reserved field followed by
  // the event pointers, with room for exactly three. The cast below relies on this order of
  // fields.
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst::VstEvent* events[3];
  } block{3, 0, {}};
  for (int i = 0; i < 3; ++i) {
    events[i].type = vst::kVstMidiType;
    std::memcpy(events[i].midiData, data[i], 3);
    block.events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
  }
  source->cutPort->SetValue(ControlValue::FromUInt(1));
  source->RouteMidiOutput(reinterpret_cast<vst::VstEvents*>(&block));
  // With the cut on, the sounding note 60 is held back, while both forms of note off pass, so that
  // notes already playing in the target can end.
  EXPECT_THAT(posted, ElementsAre(0x80u | (60u << 8), 0x90u | (61u << 8)));
  EXPECT_FALSE(source->eventsReceived.load());
  posted.clear();
  source->cutPort->SetValue(ControlValue::FromUInt(0));
  source->RouteMidiOutput(reinterpret_cast<vst::VstEvents*>(&block));
  EXPECT_EQ(posted.size(), 3u);
  EXPECT_TRUE(source->eventsReceived.load());
  // The link is a local and goes before the source does, so the pointer to it is cleared first.
  source->midiInterlink = nullptr;
}

TEST_F(VstModuleTest, MidiOutputIsTimedInTheBlockAndALinkBackwardsComesABlockLate) {
  TestPlugin plugin("instrument");
  auto source = Make(plugin);
  auto target = Make(plugin);
  source->identity.uniqueId = 7;
  target->identity.uniqueId = 9;
  std::map<ModuleUid, uint32_t> order;
  host.callback.Serve(CCB_GET_EXECUTION_SLOT, [&](ModuleUid uid) -> std::optional<EXECUTION_SLOT> {
    return EXECUTION_SLOT{0, order.at(uid)};
  });
  AUDIO_TOKEN token;
  token.frame_size = 64;
  host.callback.Serve(CCB_GET_AUDIO_TOKEN, [&]() -> AUDIO_TOKEN* { return &token; });
  std::vector<StreamPosition> times;
  target->notePorts[0]->postValue = [&](TMod_CPORT&, PostTime time, ControlValue) {
    // A post without a time is recorded as 0, which no case expects, so a missing time fails the
    // test.
    times.push_back(time.value_or(0));
  };
  vst::VstMidiEvent event{};
  event.type = vst::kVstMidiType;
  event.midiData[0] = 0x90;
  event.midiData[1] = 60;
  event.midiData[2] = 100;
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst::VstEvent* events[2];
  } block{1, 0, {reinterpret_cast<vst::VstEvent*>(&event), nullptr}};
  struct Case {
    uint32_t target_index;  // the source runs at index 2
    StreamPosition block_position;
    uint32_t block_offset;
    int32_t delta;
    StreamPosition time;
  };
  for (const Case& c :
       {Case{1, 1000, 32, 5, 1000 + 64 + 32 + 5}, Case{3, 1000, 32, 5, 1000 + 32 + 5}, Case{3, 0, 0, 0, 1}}) {
    MIDI_INTERLINK link;  // a new connection: the order is looked up again
    link.source = source.get();
    link.destination = target.get();
    source->midiInterlink = &link;
    order = {{7, 2}, {9, c.target_index}};
    token.sample_position = c.block_position;
    source->blockOffset = c.block_offset;
    event.deltaFrames = c.delta;
    times.clear();
    source->RouteMidiOutput(reinterpret_cast<vst::VstEvents*>(&block));
    EXPECT_THAT(times, ElementsAre(c.time)) << c.target_index << " " << c.block_position;
    source->midiInterlink = nullptr;
  }
}

TEST_F(VstModuleTest, PeaksAreTheLargestSignedSampleOfTheConnectedPorts) {
  TestPlugin plugin("recorder");  // two in, two out, output = input x 0.5
  auto module = Make(plugin);
  auto rig = Rig(*module, 64);
  rig->DisconnectInput(1);
  rig->DisconnectOutput(1);
  // Bound a second time because the two ports were disconnected after Rig had bound the module.
  module->LateBind();
  module->metering = true;
  std::fill(rig->Input(0).begin(), rig->Input(0).end(), -0.5f);
  // The one positive sample among values of -0.5. A peak of absolute values would be 0.5; the
  // signed one is 0.3, and 0.15 at the output.
  rig->Input(0)[10] = 0.3f;
  // Loud values in the buffers of the disconnected ports: had they been counted, the peaks would
  // be 0.9 and 0.8.
  std::fill(rig->Input(1).begin(), rig->Input(1).end(), 0.9f);
  std::fill(rig->Output(1).begin(), rig->Output(1).end(), 0.8f);
  ASSERT_EQ(rig->Step(), 0);
  EXPECT_FLOAT_EQ(module->inputPeak.load(), 0.3f);
  EXPECT_FLOAT_EQ(module->outputPeak.load(), 0.15f);
  // Only negative samples: the peak stays at 0.
  rig->Input(0)[10] = -0.1f;
  ASSERT_EQ(rig->Step(), 0);
  // The 0.3 of the block before is gone too, so a peak covers a single block and isn't held.
  EXPECT_EQ(module->inputPeak.load(), 0.0f);
  EXPECT_EQ(module->outputPeak.load(), 0.0f);
}

TEST_F(VstModuleTest, EditorSizesInGridUnits) {
  struct Case {
    int32_t width, height;
    uint32_t type, units_wide, units_high;
  };
  // One pixel more than 390 takes a third unit, so a part of a unit counts as a whole. An editor
  // of 10 by 10 still gets two units each way, and the height also depends on the type.
  for (const Case& c : {Case{390, 40, 1, 2, 2}, Case{391, 40, 1, 3, 2}, Case{150, 60, 3, 2, 2},
                        Case{150, 104, 3, 2, 3}, Case{10, 10, 2, 2, 2}}) {
    EXPECT_EQ(VstEditorWidthUnits(c.width), c.units_wide) << c.width;
    EXPECT_EQ(VstEditorHeightUnits(c.height, c.type), c.units_high) << c.height;
  }
}

}  // namespace
}  // namespace kd::test
