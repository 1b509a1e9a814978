/*
 * Feeds the sync input of a SyncRig with MIDI messages, system exclusive data, key presses and
 * notes, and checks what the clock makes of them. A test picks the control and synchro protocols
 * with Enable, hands in its messages and then runs a block, since the clock's state and position
 * are brought up to date there. Expected positions are worked out from the frame at which a
 * message came within its block. Filters for source device and machine control id are set in the
 * global configuration.
 */
#include "midi/sync/sync_input.h"

#include <gmock/gmock.h>

#include <cmath>
#include <vector>

#include "base/core_requests.h"
#include "base/master_requests.h"
#include "base/request_types.h"
#include "midi/engine/midi_brain.h"
#include "sync_rig.h"

namespace {

using kd::test::SyncRig;
using kd::test::U;

// In milliseconds, the unit in which the linear location is compared below.
constexpr double kHour = 3600000.0;

TEST(SyncInput, TheSchemeTableGivesTheSixParametersOfEachRow) {
  struct Row {
    uint32_t protocol, scheme;
    SYNC_SCHEME expected;
  };
  // Each row holds protocol, scheme, then n, w, a, b, k1 and k2. For the same scheme number both
  // protocols share n and k1, while the other four can differ.
  const Row kRows[] = {
      {1, 0, {12, 12, 1, 1, 1.0, 1.0}},
      {1, 1, {24, 12, 4, 4, 0.9, 0.8}},
      {1, 2, {192, 24, 12, 12, 0.8, 0.5}},
      {1, 3, {720, 48, 48, 48, 0.75, 0.75}},
      {1, 4, {1440, 96, 24, 24, 2 / 3.0, 2 / 3.0}},
      {2, 0, {12, 8, 1, 1, 1.0, 0.2}},
      {2, 1, {24, 12, 2, 2, 0.9, 0.1}},
      {2, 2, {192, 24, 24, 4, 0.8, 0.05}},
      {2, 3, {720, 48, 24, 24, 0.75, 0.1}},
      {2, 4, {1440, 96, 24, 24, 2 / 3.0, 0.2}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << row.protocol << "/" << row.scheme);
    const SYNC_SCHEME* found = FindSyncScheme(row.protocol, row.scheme);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->n, row.expected.n);
    EXPECT_EQ(found->w, row.expected.w);
    EXPECT_EQ(found->a, row.expected.a);
    EXPECT_EQ(found->b, row.expected.b);
    EXPECT_DOUBLE_EQ(found->k1, row.expected.k1);
    EXPECT_DOUBLE_EQ(found->k2, row.expected.k2);
  }
  // Scheme 5 is one past the last row of protocol 1, and protocol 3 has no rows; both lookups give
  // null rather than a neighbouring row.
  EXPECT_EQ(FindSyncScheme(1, 5), nullptr);
  EXPECT_EQ(FindSyncScheme(3, 0), nullptr);

  // A scheme number above 4 leaves the parameters as they were.
  SyncRig rig;
  rig.Enable(0, 1, 3);
  EXPECT_EQ(rig.sync->Scheme().n, 720u);
  rig.sync->DisableSynchroInput();
  // The unknown scheme does not keep the input from being enabled: n stays at the 720 of row 1/3,
  // and MIDI clock input is on.
  rig.Enable(0, 1, 9);
  EXPECT_EQ(rig.sync->Scheme().n, 720u);
  EXPECT_TRUE(rig.sync->UsesMIDIClockIn());
}

TEST(SyncInput, SwitchesSetTheFlagsTheTransportBarShows) {
  SyncRig rig;
  EXPECT_TRUE(rig.sync->IsControlInputConfigured());  // the space bar by default
  EXPECT_FALSE(rig.sync->IsSynchroInputConfigured());
  // The static query follows the configured protocol, so it changes here without any call to
  // Enable.
  kd::Config().Set(kd::config::SYNC_ControlInProtocol, 4u);
  EXPECT_TRUE(TZN_SyncInput::ControlInputUsesMIDI());
  kd::Config().Set(kd::config::SYNC_ControlInProtocol, 1u);
  EXPECT_FALSE(TZN_SyncInput::ControlInputUsesMIDI());

  rig.Enable(4, 2);
  EXPECT_TRUE(rig.sync->UsesMIDIControlIn());
  EXPECT_TRUE(rig.sync->UsesMTCIn());
  EXPECT_FALSE(rig.sync->UsesMIDIClockIn());
  // Raised by hand, so that the 0 read after disabling shows that the flag was cleared and not
  // merely never set.
  rig.Global(GLOBAL_SYNC_IN_TRANSPORT).SetValue(U(1));
  rig.sync->DisableControlInput();
  rig.sync->DisableSynchroInput();
  EXPECT_FALSE(rig.sync->UsesMIDIControlIn());
  EXPECT_FALSE(rig.sync->UsesMTCIn());
  EXPECT_EQ(rig.Global(GLOBAL_SYNC_IN_TRANSPORT).Value().AsUInt(), 0u);
  EXPECT_EQ(rig.sync->ControlProtocol(), 0u);
  EXPECT_FALSE(TZN_SyncInput::IsSynchroOutputConfigured());
}

TEST(SyncInput, StandardMidiStartsStopsAndContinuesTheClock) {
  SyncRig rig;
  rig.Enable(3);
  rig.Clock().Port(CLOCK_TRANSPORT).Post(PostTime(1), U(TRANSPORT_PLAY));
  // Four blocks move the running clock away from zero; otherwise the Start below could not be told
  // from a clock that simply goes on.
  rig.Block(4);
  ASSERT_TRUE(rig.State().Running());

  rig.Message(0xFA, 10);  // Start: from the beginning, at frame 10
  rig.Block();
  EXPECT_TRUE(rig.State().Running());
  // The clock is at zero at frame 10 and runs for the rest of the block.
  EXPECT_DOUBLE_EQ(rig.Samples(), rig.Frames() - 10.0);

  rig.Message(0xFC, 20);  // Stop
  rig.Block();
  EXPECT_FALSE(rig.State().Running());
  // The block began at Frames() - 10 and ran 20 samples up to the Stop. With blocks of 480 frames
  // that would be 470 + 20 = 490.
  const double stoppedAt = rig.Frames() - 10.0 + 20.0;
  EXPECT_DOUBLE_EQ(rig.Samples(), stoppedAt);

  rig.Message(0xFB, 0);  // Continue from there
  rig.Block();
  EXPECT_TRUE(rig.State().Running());
  EXPECT_DOUBLE_EQ(rig.Samples(), stoppedAt + rig.Frames());

  // From a device other than the chosen source nothing happens.
  kd::Config().Set(kd::config::SYNC_ControlInMIDISource, 2u);
  // The last argument is the device: this Stop comes from 1 while the configured source is 2, so
  // the clock keeps running.
  rig.Message(0xFC, 0, 1);
  rig.Block();
  EXPECT_TRUE(rig.State().Running());
}

// Frame 40 lies beyond the 24 samples of offset and frame 10 within them, so the two cases take
// different paths. At frame 40 the clock waits at 24 and then runs Frames() - 40 samples. At frame
// 10, 14 samples of offset are left over and the whole block is run on top. Both sums equal
// Frames() + 24 - frame, so the position is continuous across the two paths.
TEST(SyncInput, ANegativeOffsetPlacesTheClockAheadOfTheStart) {
  // +0.5 ms at 48000 Hz: O = -24 samples.
  for (const uint32_t frame : {40u, 10u}) {
    SCOPED_TRACE(frame);
    SyncRig rig;
    rig.Enable(3);
    rig.Global(GLOBAL_SYNC_IN_OFFSET).Post(kPostNow, kd::test::F(0.5f));
    // The offset is posted to a port, so blocks are run to let it take effect before the Start
    // arrives.
    rig.Block(2);
    rig.Message(0xFA, frame);
    rig.Block();
    EXPECT_TRUE(rig.State().Running());
    if (frame > 24) {
      // Placed at sample 24, started at the frame of the Start.
      EXPECT_DOUBLE_EQ(rig.Samples(), 24.0 + rig.Frames() - frame);
    } else {
      // Started at once from the part of the offset the block start did not absorb.
      EXPECT_DOUBLE_EQ(rig.Samples(), (24.0 - frame) + rig.Frames());
    }
  }
}

TEST(SyncInput, MachineControlLocatesOnlyWithThirteenBytes) {
  SyncRig rig;
  rig.Enable(4);
  // F0 7F id 06 44 06 01 hh mm ss ff sf F7; hours byte 0x61 carries the 25 fps bits.
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x61, 0x02, 0x03, 0x00, 0x00});
  EXPECT_FALSE(rig.sync->LocatePending());
  // This one is closed by F7 but has fourteen bytes: the length has to match exactly, not just
  // reach a minimum.
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x61, 0x02, 0x03, 0x04, 0x32, 0x00, 0xF7});
  EXPECT_FALSE(rig.sync->LocatePending());
  // The frames byte 0x26 carries a flag bit above the frame count.
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x61, 0x02, 0x03, 0x26, 0x32, 0xF7});
  // Accepting the message only marks the locate as pending; the next block moves the clock and
  // clears the mark.
  EXPECT_TRUE(rig.sync->LocatePending());
  rig.Block();
  EXPECT_FALSE(rig.sync->LocatePending());
  // 30 fps: 6.5 frames.
  const double expected = kHour + 2 * 60000.0 + 3 * 1000.0 + 6.5 / 30.0 * 1000.0;
  // The hours byte 0x61 without its rate bits is 1, the frames byte 0x26 without its flag is 6,
  // and 0x32 adds 50 hundredths of a frame. The division is by 30 in spite of the 25 fps bits,
  // which gives about 3723216.67 ms.
  EXPECT_NEAR(rig.State().positions[LOCATION_LINEAR].value, expected, 1e-6);

  // Play and stop; another device id is ignored.
  rig.Sysex({0xF0, 0x7F, 0x05, 0x06, 0x02, 0xF7});
  rig.Block();
  EXPECT_TRUE(rig.State().Running());
  // From here on the id must match: the stop for device 5 is dropped and the clock runs on, while
  // the pause for device 3 gets through.
  kd::Config().Set(kd::config::SYNC_ControlInMMCID, 3u);
  rig.Sysex({0xF0, 0x7F, 0x05, 0x06, 0x01, 0xF7});
  rig.Block();
  EXPECT_TRUE(rig.State().Running());
  rig.Sysex({0xF0, 0x7F, 0x03, 0x06, 0x09, 0xF7});  // pause
  rig.Block();
  EXPECT_FALSE(rig.State().Running());
}

TEST(SyncInput, ShowControlSetClockTakesFractionalFramesUnlessFlagged) {
  for (const bool flagged : {false, true}) {
    SCOPED_TRACE(flagged);
    SyncRig rig;
    rig.Enable(5);
    // Bit 0x20 means that the last byte is no fraction. Unflagged, 15 frames and 50 hundredths
    // make 62516.67 ms; flagged, the 50 is ignored and the result is 62500 ms.
    const uint8_t frames = flagged ? 0x20 | 15 : 15;
    rig.Sysex({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x18, 0x00, 0x01, 0x02, frames, 50, 0xF7});
    rig.Block();
    double expected = 60000.0 + 2000.0 + 15 / 30.0 * 1000.0;
    if (!flagged) expected += 50 * 0.01 / 30.0 * 1000.0;
    EXPECT_NEAR(rig.State().positions[LOCATION_LINEAR].value, expected, 1e-6);

    rig.Sysex({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x17, 0xF7});  // zero clock
    rig.Block();
    // Still zero after a whole block, so zeroing the clock does not start it; that takes the
    // separate start command.
    EXPECT_DOUBLE_EQ(rig.Samples(), 0.0);
    rig.Sysex({0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x15, 0xF7});  // start clock
    rig.Block();
    EXPECT_TRUE(rig.State().Running());
  }
}

TEST(SyncInput, TheTimeSignatureMessageReachesTheClockUnlessItCountsNothing) {
  SyncRig rig;
  rig.Enable(3);
  std::vector<uint32_t> posted;
  // Replaces the port's posting with a recorder, so the packed values can be checked in the order
  // they were sent.
  rig.Clock().Port(CLOCK_TIME_SIGNATURE).postValue = [&](TMod_CPORT&, PostTime, kd::ControlValue value) {
    posted.push_back(value.AsUInt());
  };
  // F0 7F id 03 02 ln nn dd ...
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x03, 0x02, 0x03, 6, 3, 0x18, 0xF7});
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x03, 0x42, 0x03, 7, 9, 0x18, 0xF7});
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x03, 0x02, 0x03, 0, 2, 0x18, 0xF7});  // numerator 0
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x03, 0x02, 0x03, 4, 2, 0xF7});        // too short
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x03, 0x02, 0x03, 4, 2, 0x18, 0x00});  // not closed
  // The numerator sits in the low 16 bits and the denominator above them. The message gives the
  // denominator as a power of two: 3 means 8, so 6/8 is 6 + 65536 * 8 = 524294. An exponent of 9
  // is held at 7, hence 128. The 0x42 form is taken like 0x02, and the last three messages post
  // nothing.
  EXPECT_THAT(posted, testing::ElementsAre(6 + 65536 * 8, 7 + 65536 * 128));
}

TEST(SyncInput, AFullFrameLocatesOnlyWithMidiTransportAndFromTheSource) {
  SyncRig rig;
  rig.Enable(1, 2);  // space bar: no MIDI transport
  const std::initializer_list<uint8_t> fullFrame = {0xF0, 0x7F, 0x7F, 0x01, 0x01,
                                                    0x01, 0x00, 0x00, 0x00, 0xF7};
  // The synchro input is on, yet the full frame is ignored because the control protocol is the
  // space bar.
  rig.Sysex(fullFrame);
  EXPECT_FALSE(rig.sync->LocatePending());

  rig.sync->DisableControlInput();
  rig.Enable(4, 2);
  kd::Config().Set(kd::config::SYNC_ClockInMIDISource, 1u);
  // The last argument is the device again: 2 is not the configured source, 1 below is.
  rig.Sysex(fullFrame, 0, 2);
  EXPECT_FALSE(rig.sync->LocatePending());
  rig.Sysex(fullFrame, 0, 1);
  EXPECT_TRUE(rig.sync->LocatePending());
}

TEST(SyncInput, TheSpaceBarTogglesAndCtrlOrShiftRestarts) {
  SyncRig rig;
  rig.Enable(1);
  const TRANSPORT_KEY press;
  rig.sync->HandleTransportKey(press);
  rig.Block();
  EXPECT_TRUE(rig.State().Running());

  // Twice within a second before the clock started: the remembered state toggles back.
  rig.Clock().Port(CLOCK_TRANSPORT).Post(PostTime(1), U(TRANSPORT_STOP));
  rig.Block();
  // Steps clear of the earlier press. The first of the two presses finds the clock stopped and
  // asks for play. No block runs before the second, so the clock still reads as stopped, and
  // without the remembered state that press would ask for play again instead of stop.
  rig.milliseconds += 5000;
  rig.sync->HandleTransportKey(press);
  rig.milliseconds += 300;
  rig.sync->HandleTransportKey(press);
  rig.Block();
  EXPECT_FALSE(rig.State().Running());

  // Repeats and releases do nothing.
  rig.milliseconds += 5000;
  // The clock is stopped here, so either key would start it if it counted as a press.
  rig.sync->HandleTransportKey(TRANSPORT_KEY{.repeat = true});
  rig.sync->HandleTransportKey(TRANSPORT_KEY{.released = true});
  rig.Block();
  EXPECT_FALSE(rig.State().Running());

  for (const TRANSPORT_KEY restart : {TRANSPORT_KEY{.ctrl = true}, TRANSPORT_KEY{.shift = true}}) {
    // Moves on a running clock, so that the restart has something to undo. In the second round the
    // clock still runs from the first, and the key must take it back to zero rather than stop it.
    rig.Block(3);
    rig.sync->HandleTransportKey(restart);
    rig.Block();
    EXPECT_TRUE(rig.State().Running());
    EXPECT_DOUBLE_EQ(rig.Samples(), rig.Frames());
  }
}

TEST(SyncInput, TheFirstNoteStartsAStoppedClock) {
  SyncRig rig;
  rig.Enable(2);
  rig.sync->ProcessFirstNote(5, 0x00, 0);
  rig.Block();
  EXPECT_TRUE(rig.State().Running());
  // With the control input off, the same note must leave the clock alone. The clock is stopped
  // first, as a running one could not show whether the note had started it.
  rig.sync->DisableControlInput();
  rig.Clock().Port(CLOCK_TRANSPORT).Post(PostTime(1), U(TRANSPORT_STOP));
  rig.Block();
  rig.sync->ProcessFirstNote(5, 0x00, 0);
  rig.Block();
  EXPECT_FALSE(rig.State().Running());
}

}  // namespace
