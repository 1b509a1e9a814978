// The transport input through a private jackd: outside gear, a libjack client, sends the standard MIDI
// real-time messages and MMC, and the master clock of a running meta sequencer starts and stops.
#include <gmock/gmock.h>

#include "base/config.h"
#include "midi/engine/midi_brain.h"
#include "support/midi/jack_midi_gear.h"
#include "support/platform/server_rigs.h"
#include "sync_rig.h"

namespace kd::test {
namespace {

TEST(SyncJack, OutsideTransportMessagesStartAndStopTheClock) {
  JackServerRig server;
  ASSERT_TRUE(server.Start());
  JackMidiGear gear;
  ASSERT_TRUE(gear.Open());
  auto& config = Config();
  config.MIDIDeviceMap(DEVICE_INPUT)[0].name = "gear:out";

  SyncRig rig;
  MIDI_BRAIN_SERVICES services;
  services.sync = rig.sync.get();
  TZN_MIDIBrain midi(rig.rig.seq.master, rig.rig.seq.core, *rig.rig.seq.sequencer, services);
  ASSERT_EQ(TZN_MIDIBrain::DetectDevices(), 0);
  ASSERT_EQ(midi.OpenMIDIInDevices(false), 0);
  ASSERT_EQ(midi.StartMIDIInDevices(), 0);
  ASSERT_TRUE(WaitFor([&] { return gear.OutConnected(); }));

  rig.Enable(3);  // Start, Stop, Continue
  rig.rig.StartEngine();
  const auto running = [&] { return rig.Clock().BlockStart().Running(); };
  gear.Send({{0xFA}});
  EXPECT_TRUE(WaitFor(running));
  gear.Send({{0xFC}});
  EXPECT_TRUE(WaitFor([&] { return !running(); }));

  rig.sync->DisableControlInput();
  rig.Enable(4);  // MMC play and stop
  gear.Send({{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}});
  EXPECT_TRUE(WaitFor(running));
  gear.Send({{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}});
  EXPECT_TRUE(WaitFor([&] { return !running(); }));

  rig.rig.StopEngine();
  EXPECT_EQ(midi.Reset(), 0);
  config.MIDIDeviceMap(DEVICE_INPUT)[0].name = "none";
}

}  // namespace
}  // namespace kd::test
