// The external MIDI gear module through a private jackd: what its ports receive reaches outside gear, a
// libjack client, byte for byte and in order.
#include <gmock/gmock.h>

#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "modules/control/midi/midi_gear.h"
#include "platform/midi/midi_ports.h"
#include "support/midi/jack_midi_gear.h"
#include "support/midi/midi_engine_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(MidiGearJack, MessagesArriveAtTheGearByteForByteInOrder) {
  JackServerRig server;
  ASSERT_TRUE(server.Start());
  JackMidiGear gear;
  ASSERT_TRUE(gear.Open());
  auto& config = Config();
  // The map counts from zero, so entry 1 is the device the module later selects as 2. The name
  // must be set before the output devices are opened.
  config.MIDIDeviceMap(DEVICE_OUTPUT)[1].name = "gear:in";
  MidiEngineRig rig;
  TZN_MIDIBrain& engine = *rig.engine;
  rig.core.Serve(CCB_GET_MIDI_OUTPUT_SINK, [&engine](uint32_t device) { return engine.Sink(device); });
  ASSERT_EQ(TZN_MIDIBrain::DetectDevices(), 0);
  ASSERT_EQ(engine.OpenMIDIOutDevices(false), 0);
  // The connection and the worker come up asynchronously, so each is waited for before anything is
  // sent.
  ASSERT_TRUE(WaitFor([&] { return gear.InConnected(); }));
  rig.Run();
  ASSERT_EQ(engine.StartMIDIOutput(), 0);
  ASSERT_TRUE(WaitFor([&] { return engine.Worker()->IsRunning(); }));

  TModule_EXTMIDIGEAR module(rig.core);
  module.PowerOn();
  // Offsets count frames from the current block's start; rising offsets fix the order in which the
  // messages are expected.
  const auto post = [&](uint32_t port, uint32_t offset, uint32_t value) {
    module.controlPorts[port]->Post(PostTime(rig.token.sample_position + offset),
                                    ControlValue::FromUInt(value));
  };
  // Port events are delivered before Process so the module sees them in this block, and the flush
  // comes last to take what it has produced.
  const auto block = [&] {
    rig.BeginBlock();
    for (const auto& port : module.controlPorts) rig.sequencer->DeliverPortEvents(*port, rig.token);
    module.Process(rig.token);
    engine.FlushOutput(rig.token);
    rig.EndBlock();
  };
  // Device 2 (index 1), channel 5.
  module.controlPorts[GEAR_DEVICE]->Post(kPostNow, ControlValue::FromUInt(2));
  module.controlPorts[GEAR_CHANNEL]->Post(kPostNow, ControlValue::FromUInt(5));
  block();
  block();
  post(GEAR_PROGRAM, 2, 11);  // shown as 11: data byte 10
  post(GEAR_PITCH_BEND, 4, 8192);
  post(GEAR_CONTROLLER_FIRST + 7, 6, 100);
  post(GEAR_FOURTEEN_FIRST + 7, 8, 300);
  post(GEAR_NRPN_TARGET, 10, 1000);
  block();
  // Channel 5 gives the low nibble 4. Bend 8192 is 64 x 128 + 0, sent low byte first. The 14-bit
  // 300 is 2 x 128 + 44, on controllers 7 and 7 + 32; NRPN 1000 is 7 x 128 + 104, on 99 and 98.
  const std::vector<Bytes> expected = {{0xC4, 10},     {0xE4, 0x00, 0x40}, {0xB4, 7, 100}, {0xB4, 7, 2},
                                       {0xB4, 39, 44}, {0xB4, 99, 7},      {0xB4, 98, 104}};
  ASSERT_TRUE(WaitFor([&] { return gear.ReceivedCount() >= expected.size(); }))
      << gear.ReceivedCount() << " received";
  // The match is exact, so a message sent by the device or channel selection would fail it too.
  EXPECT_THAT(gear.Received(), testing::ElementsAreArray(expected));

  EXPECT_EQ(engine.StopMIDIOutput(), 0);
  EXPECT_EQ(engine.Reset(), 0);
  config.MIDIDeviceMap(DEVICE_OUTPUT)[1].name = "none";
}

}  // namespace
}  // namespace kd::test
