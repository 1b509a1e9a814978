// The external MIDI gear module: its ports and their names, the messages its events become, the device,
// channel and output offset, the activity reading, its presets with the shortcut cells, and all-notes-off.
#include "modules/control/midi/midi_gear.h"

#include <gmock/gmock.h>

#include <array>
#include <memory>
#include <vector>

#include "base/core_requests.h"
#include "framework/presets_port.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"
#include "support/midi/sequencer_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Equality compares the time as well as the word, so an expected list fails on a message that is
// right but leaves on the wrong frame.
struct Posted {
  StreamPosition time;
  uint32_t word;
  friend bool operator==(const Posted&, const Posted&) = default;
};

// Short messages as the wire carries them: status | data 1 << 8 | data 2 << 16.
constexpr uint32_t Msg(uint32_t status, uint32_t d1, uint32_t d2 = 0) { return status | d1 << 8 | d2 << 16; }

// The core as far as the module needs it: port registration and the eight output sinks, which record.
class GearHost {
 public:
  // The services are in place once the host is built, before GearRig constructs the module on this
  // core.
  GearHost() {
    core.Serve(kd::CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    core.Serve(kd::CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    core.Serve(kd::CCB_REGISTER_NOTE_PORT, [](TMod_NPORT&) {});
    core.Serve(kd::CCB_UNREGISTER_NOTE_PORT, [](TMod_NPORT&) {});
    for (uint32_t i = 0; i < sinks.size(); ++i) {
      // The range spans the whole 32-bit word, so any packed message lies within it.
      sinks[i] = TMod_CPORT::ConstructUInt(core, CPT_MIDI, TIMING_SAMPLE,
                                           "MIDI Output Sink " + std::to_string(i + 1), "", 0, 0, 0xFFFFFFFF,
                                           UNIT_NONE, false);
      // The recorder replaces the sink's own post handler and keeps the absolute time it was
      // given. It captures this, so a host must stay at its address once built.
      sinks[i]->postValue = [this, i](TMod_CPORT&, PostTime time, ControlValue word) {
        posted[i].push_back({*time, word.Bits()});
      };
    }
    // An index of 8 or more yields null. The tests post Device 8 to reach that case.
    core.Serve(kd::CCB_GET_MIDI_OUTPUT_SINK,
               [this](uint32_t device) { return device < sinks.size() ? sinks[device].get() : nullptr; });
  }
  // Drops the times, for tests that check only what left on a device and in what order.
  std::vector<uint32_t> Words(uint32_t device) const {
    std::vector<uint32_t> words;
    for (const Posted& p : posted[device]) words.push_back(p.word);
    return words;
  }

  kd::CoreCallback core;
  std::array<std::unique_ptr<TMod_CPORT>, 8> sinks;
  std::array<std::vector<Posted>, 8> posted;
};

class GearRig {
 public:
  // Members are built in declaration order: the module needs the host's core and the rig needs the
  // module. Destruction runs in reverse, so the core outlives the ports built on it. Blocks are
  // 128 frames long.
  GearRig(uint32_t rate = 48000) : module(host.core), rig(module, rate, 128) {}
  TMod_CPORT& Port(uint32_t index) { return *module.controlPorts[index]; }
  // The value travels as raw bits, so a float port such as Out Offset must be given the Bits() of
  // a float, not a converted integer.
  void Post(uint32_t port, uint32_t offset, uint32_t value) {
    rig.Post(Port(port), offset, ControlValue::FromUInt(value));
  }
  void PostMidi(uint32_t offset, uint32_t message) {
    rig.Post(*module.notePorts[0], offset, ControlValue::FromUInt(message));
  }

  GearHost host;
  TModule_EXTMIDIGEAR module;
  BlockRig rig;
};

TEST(MidiGear, HasItsNamedPortsAndPresetLayout) {
  GearRig gear;
  TModule_EXTMIDIGEAR& m = gear.module;
  // 1 program, 8 shortcuts, device, channel, pressure, bend, 128 controllers (13 to 140), 32
  // fourteen-bit pairs (141 to 172), NRPN target and offset make 175.
  ASSERT_EQ(m.controlPorts.size(), 175u);
  EXPECT_EQ(m.identity.name, "External MIDI Gear");
  EXPECT_EQ(m.identity.kind, 8u);
  EXPECT_TRUE(m.identity.selfPowered);
  // Seventeen cells: the program, the eight shortcut targets in cells 1 to 8, and the value of
  // each target in cells 9 to 16.
  EXPECT_EQ(m.presets->presetLayout, "AAAAAAAAAUUUUUUUU");
  // A controller's port is 13 plus its number, so CC 7 is port 20. A fourteen-bit pair is 141 plus
  // its upper controller, so CC 31 with CC 32 + 31 is port 172.
  const std::pair<uint32_t, const char*> kNames[] = {
      {0, "Program"},
      {1, "Shortcut 0"},
      {8, "Shortcut 7"},
      {9, "Device"},
      {10, "Channel"},
      {11, "Chan Pressure"},
      {12, "Pitch Bend"},
      {13, "Bank select (CC#000)"},
      {16, "CC#003"},
      {20, "Volume (CC#007)"},
      {137, "Omni on (CC#124)"},
      {138, "Omni off (CC#125)"},
      {140, "Poly on (CC#127)"},
      {141, "Bank select (14bit CC#1)"},
      {144, "CC#003 (14bit CC#4)"},
      {147, "Data entry (14bit CC#7)"},
      {172, "CC#031 (14bit CC#32)"},
      {173, "NRPN Target"},
      {174, "Out Offset"},
  };
  for (const auto& [index, name] : kNames) EXPECT_EQ(m.controlPorts[index]->name, name) << index;
  for (uint32_t k = 1; k <= 10; ++k) EXPECT_TRUE(m.controlPorts[k]->flags & CPF_HIDDEN) << k;
  EXPECT_FALSE(m.controlPorts[20]->flags & CPF_HIDDEN);
  // An unassigned shortcut cannot hold 0, because 0 is the index of the Program port.
  EXPECT_EQ(m.controlPorts[1]->Value().AsUInt(), ZN_NONE);
  // 8192 is the middle of 0 to 16383, the bend at rest.
  EXPECT_EQ(m.controlPorts[12]->Value().AsUInt(), 8192u);
  EXPECT_EQ(m.controlPorts[0]->Text(ControlValue::FromUInt(0)), "1");
  EXPECT_EQ(m.notePorts[0]->name, "MIDI input");
  ASSERT_NE(FindModuleClass("EXTMIDIGEAR"), nullptr);
}

TEST(MidiGear, EventsBecomeMessagesInPortOrderWithClampedData) {
  GearRig gear;
  // The offsets do not rise with the port index. The expected list therefore shows that messages
  // leave port by port, with offset 9 of Program ahead of offset 4 of Chan Pressure, and the note
  // port last.
  gear.Post(GEAR_CONTROLLER_FIRST + 7, 5, 100);
  gear.Post(GEAR_PROGRAM, 9, 0);
  // 8192 is 64 * 128 + 0. The low seven bits go first, giving data bytes 0 and 0x40.
  gear.Post(GEAR_PITCH_BEND, 1, 8192);
  gear.Post(GEAR_PITCH_BEND, 2, 16383);
  gear.Post(GEAR_PITCH_BEND, 3, 0);
  gear.Post(GEAR_CHANNEL_PRESSURE, 4, 64);
  // 300 is 2 * 128 + 44, so controller 7 carries 2 and its partner 7 + 32 = 39 carries 44.
  gear.Post(GEAR_FOURTEEN_FIRST + 7, 6, 300);
  // 1000 is 7 * 128 + 104: controller 99 carries the upper part 7, then 98 the lower part 104.
  gear.Post(GEAR_NRPN_TARGET, 7, 1000);
  gear.Post(GEAR_CONTROLLER_FIRST + 10, 8, 200);  // beyond a data byte
  gear.Post(GEAR_FOURTEEN_FIRST + 0, 8, 20000);   // beyond fourteen bits
  gear.PostMidi(10, Msg(0x95, 60, 100));          // re-channelled
  gear.PostMidi(11, 0xF8);                        // passes as it is
  ASSERT_EQ(gear.rig.Step(), 0);
  // After Step the token still holds the start of the block just run, so p plus an event's offset
  // is its absolute time.
  const StreamPosition p = gear.rig.token.sample_position;
  EXPECT_THAT(gear.host.posted[0],
              ElementsAre(Posted{p + 9, Msg(0xC0, 0)}, Posted{p + 4, Msg(0xD0, 64)},
                          Posted{p + 1, Msg(0xE0, 0, 0x40)}, Posted{p + 2, Msg(0xE0, 0x7F, 0x7F)},
                          Posted{p + 3, Msg(0xE0, 0, 0)}, Posted{p + 5, Msg(0xB0, 7, 100)},
                          Posted{p + 8, Msg(0xB0, 10, 127)}, Posted{p + 8, Msg(0xB0, 0, 127)},
                          Posted{p + 8, Msg(0xB0, 32, 127)}, Posted{p + 6, Msg(0xB0, 7, 2)},
                          Posted{p + 6, Msg(0xB0, 39, 44)}, Posted{p + 7, Msg(0xB0, 99, 7)},
                          Posted{p + 7, Msg(0xB0, 98, 104)}, Posted{p + 10, Msg(0x90, 60, 100)},
                          Posted{p + 11, 0xF8}));
  // The port itself keeps the clamped value, not the 200 that was posted.
  EXPECT_EQ(gear.Port(GEAR_CONTROLLER_FIRST + 10).Value().AsUInt(), 127u);
  // The reading covers the latest block only: the next one sends nothing and clears it.
  EXPECT_TRUE(gear.module.Activity());
  gear.rig.Step();
  EXPECT_FALSE(gear.module.Activity());
}

TEST(MidiGear, ChannelDeviceAndOffsetSteerWhereAndWhenMessagesLeave) {
  GearRig gear(44100);
  gear.Post(GEAR_CHANNEL, 0, 3);
  // 0.025 * 44100 is 1102.5, expected as 1102 whole frames. That lies far beyond this 128-frame
  // block, so the message is stamped for a later one. Channel and offset already apply to a
  // controller event on the same frame.
  gear.Post(GEAR_OUT_OFFSET, 0, ControlValue::FromFloat(25.0f).Bits());
  gear.Post(GEAR_CONTROLLER_FIRST + 1, 0, 1);
  gear.rig.Step();
  // 25 ms at 44100 Hz: 1102 frames later.
  EXPECT_THAT(gear.host.posted[0],
              ElementsAre(Posted{gear.rig.token.sample_position + 1102, Msg(0xB3, 1, 1)}));

  // The channel and offset set earlier still hold; only the device changes, and it applies to the
  // controller event of the same frame.
  gear.Post(GEAR_DEVICE, 0, 1);
  gear.Post(GEAR_CONTROLLER_FIRST + 1, 0, 2);
  gear.rig.Step();
  EXPECT_THAT(gear.host.Words(1), ElementsAre(Msg(0xB3, 1, 2)));
  EXPECT_EQ(gear.module.OutputSink(), gear.host.sinks[1].get());

  gear.Post(GEAR_DEVICE, 0, 8);  // no such sink: nothing leaves
  gear.Post(GEAR_CONTROLLER_FIRST + 1, 0, 3);
  gear.rig.Step();
  // One message each from the two earlier steps; the third added none.
  EXPECT_EQ(gear.host.posted[0].size() + gear.host.posted[1].size(), 2u);
  EXPECT_FALSE(gear.module.Activity());
  EXPECT_EQ(gear.module.OutputSink(), nullptr);
}

// A note sounds on the device and channel the gear had when it was struck, and ends there though either has
// changed meanwhile; a note struck after the change sounds, and ends, on the new ones. The end of a note
// that sounds on another device leaves even while the Device names no sink.
TEST(MidiGear, ANoteEndsOnTheDeviceAndChannelItSoundsOn) {
  GearRig gear;
  // Both notes leave on channel nibble 0, the gear's channel, whatever nibble they came in with.
  gear.PostMidi(0, Msg(0x90, 60, 100));
  gear.PostMidi(1, Msg(0x91, 62, 100));
  gear.rig.Step();
  gear.Post(GEAR_CHANNEL, 0, 5);
  gear.rig.Step();
  // Note 60 ends as 0x80 on the old channel, while note 64, struck after the change, leaves as
  // 0x95.
  gear.PostMidi(0, Msg(0x80, 60, 64));
  gear.PostMidi(1, Msg(0x90, 64, 100));
  gear.rig.Step();
  gear.Post(GEAR_DEVICE, 0, 1);
  gear.rig.Step();
  // Note 64 ends on device 0 as 0x85, though the gear now points at device 1. Note 65 starts on
  // device 1.
  gear.PostMidi(0, Msg(0x80, 64, 64));
  gear.PostMidi(1, Msg(0x90, 65, 100));
  gear.PostMidi(2, Msg(0x80, 60, 64));  // already ended: it goes where new notes go
  gear.rig.Step();
  gear.Post(GEAR_DEVICE, 0, 8);
  gear.rig.Step();
  // A note-on with velocity 0 counts as the end of note 62. It returns to device 0 on channel
  // nibble 0 and keeps its 0x90 status.
  gear.PostMidi(0, Msg(0x91, 62, 0));
  gear.PostMidi(1, Msg(0x80, 65, 64));
  // A new note has only the current device to go to, which names no sink, so 66 appears in neither
  // list.
  gear.PostMidi(2, Msg(0x90, 66, 100));
  gear.rig.Step();
  EXPECT_THAT(gear.host.Words(0), ElementsAre(Msg(0x90, 60, 100), Msg(0x90, 62, 100), Msg(0x80, 60, 64),
                                              Msg(0x95, 64, 100), Msg(0x85, 64, 64), Msg(0x90, 62, 0)));
  EXPECT_THAT(gear.host.Words(1), ElementsAre(Msg(0x95, 65, 100), Msg(0x85, 60, 64), Msg(0x85, 65, 64)));
}

// Registered with the event sequencer, as every module in a document is, a new gear takes its first block on
// the first device and channel (shown as 1): the sequencer's block value is the port's default.
TEST(MidiGear, ANewGearSendsToTheFirstDeviceOnTheFirstChannel) {
  kd::test::SequencerRig sequencer;
  GearHost sinks;
  // Only the sinks of the second host are borrowed. The gear and its ports live on the sequencer's
  // core.
  sequencer.core.Serve(kd::CCB_GET_MIDI_OUTPUT_SINK, [&](uint32_t device) {
    return device < sinks.sinks.size() ? sinks.sinks[device].get() : nullptr;
  });
  TModule_EXTMIDIGEAR gear(sequencer.core);
  sequencer.Run();
  sequencer.BeginBlock();
  // The ports must receive their events between BeginBlock and Process, or the gear would run the
  // block without the sequencer's values.
  for (const auto& port : gear.controlPorts) sequencer.Deliver(*port);
  sequencer.Deliver(*gear.notePorts[0]);
  ASSERT_EQ(gear.Process(sequencer.token), 0);
  sequencer.EndBlock();
  for (const uint32_t index : {GEAR_PROGRAM, GEAR_DEVICE, GEAR_CHANNEL}) {
    EXPECT_EQ(gear.controlPorts[index]->Value().AsUInt(), 0u) << gear.controlPorts[index]->name;
    EXPECT_EQ(gear.controlPorts[index]->Text(gear.controlPorts[index]->Value()), "1");
  }
  EXPECT_EQ(gear.OutputSink(), sinks.sinks[0].get());
}

TEST(MidiGear, PresetsKeepTheShortcutTargetsValues) {
  GearRig gear;
  TModule_EXTMIDIGEAR& m = gear.module;
  m.controlPorts[GEAR_SHORTCUT_FIRST + 2]->SetValue(ControlValue::FromUInt(20));  // "Volume (CC#007)"
  m.controlPorts[20]->SetValue(ControlValue::FromUInt(100));
  m.controlPorts[GEAR_PROGRAM]->SetValue(ControlValue::FromUInt(4));
  m.controlPorts[GEAR_SHORTCUT_FIRST + 5]->SetValue(ControlValue::FromUInt(500));  // names no port
  m.StorePreset(STORE_INTO_SLOT, 3);
  const PRESET_SLOT* record = m.presets->Slot(3);
  ASSERT_NE(record, nullptr);
  // Program 4 is stored as 5, one higher, like the number shown for it.
  EXPECT_EQ(record->cells[0].AsUInt(), 5u);  // the program in its curve form
  // Shortcut 2 is port 3, so cell 3 holds its target, port 20, and cell 9 + 2 = 11 holds that
  // port's value.
  EXPECT_EQ(record->cells[3].AsUInt(), 20u);
  EXPECT_EQ(record->cells[11].AsUInt(), 100u);
  // Shortcut 5 has its value in cell 9 + 5 = 14. Its target 500 lies beyond the 175 ports, so
  // there is no value to store.
  EXPECT_EQ(record->cells[14].AsUInt(), 0u);  // not written

  std::vector<std::pair<uint32_t, uint32_t>> recalled;
  // Handlers on all control ports are replaced, so the recall is observed, not carried out. Which
  // handler a port is reached through depends on whether it is sample accurate.
  for (uint32_t k = 0; k < m.controlPorts.size(); ++k) {
    TMod_CPORT& port = *m.controlPorts[k];
    auto record_post = [&recalled, k](TMod_CPORT&, PostTime, ControlValue cell) {
      recalled.push_back({k, cell.AsUInt()});
    };
    (port.IsSampleAccurate() ? port.postValue : port.setBlockValue) = record_post;
  }
  gear.rig.Post(*m.presets, 0, ControlValue::FromUInt(3));
  m.ProcessPresetEvents(0);
  // Ports 0 to 8 come back first, then the value of the one target that names a port. Device and
  // Channel are not part of a preset.
  EXPECT_THAT(recalled, ElementsAre(std::pair{0u, 5u}, std::pair{1u, ZN_NONE}, std::pair{2u, ZN_NONE},
                                    std::pair{3u, 20u}, std::pair{4u, ZN_NONE}, std::pair{5u, ZN_NONE},
                                    std::pair{6u, 500u}, std::pair{7u, ZN_NONE}, std::pair{8u, ZN_NONE},
                                    std::pair{20u, 100u}));
  EXPECT_EQ(m.presets->Value().AsUInt(), 3u);
}

TEST(MidiGear, AllNotesOffSendsANoteOffForEveryNoteOnTheChannel) {
  GearRig gear;
  gear.Port(GEAR_CHANNEL).SetValue(ControlValue::FromUInt(6));
  std::vector<uint32_t> words;
  // The note-offs are posted to the gear's own note input, not straight to a sink, so the recorder
  // stands in for that port's handler.
  gear.module.notePorts[0]->postValue = [&](TMod_CPORT&, PostTime, ControlValue word) {
    words.push_back(word.AsUInt());
  };
  gear.module.SendAllNotesOff();
  std::vector<uint32_t> expected;
  for (uint32_t note = 0; note < 128; ++note) expected.push_back(Msg(0x86, note, 64));
  EXPECT_THAT(words, ElementsAreArray(expected));
}

}  // namespace
