#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "sync_rig.h"

namespace {

using kd::test::F;
using kd::test::SyncRig;
using kd::test::U;

constexpr uint32_t kRate = 48000;

// Taps on "Tempo Tap" at these seconds, each in the block that holds it.
void Tap(SyncRig& rig, std::initializer_list<double> seconds) {
  for (const double at : seconds) {
    const auto position = static_cast<StreamPosition>(std::llround(at * kRate));
    rig.RunTo(position);
    rig.rig.PostAt(rig.Global(GLOBAL_TEMPO_TAP), static_cast<uint32_t>(position - rig.Now()), U(1));
    rig.Block();
    rig.rig.PostAt(rig.Global(GLOBAL_TEMPO_TAP), 0, U(0));
    rig.Block(2);
  }
}

float Tempo(SyncRig& rig) { return rig.Clock().Port(CLOCK_TEMPO).Value().AsFloat(); }

TEST(SyncRing, TempoTapsSetTheTempoFromTheirMeanInterval) {
  struct Case {
    uint32_t signature;
    std::initializer_list<double> taps;
    float tempo;
  };
  const Case kCases[] = {
      {PackSignature(4, 4), {1.0, 1.5, 2.0, 2.5}, 120.0f},
      {PackSignature(6, 8), {1.0, 1.5, 2.0, 2.5}, 180.0f},
      {PackSignature(4, 4), {1.0, 1.6, 2.2}, 100.0f},               // three taps set nothing
      {PackSignature(4, 4), {1.0, 1.5, 16.5, 17.0, 17.5}, 100.0f},  // the gap restarts the series
      {PackSignature(4, 4), {1.0, 15.0, 29.0, 43.0}, 4.28f},        // gaps of exactly 14 s still count
      {PackSignature(3, 4), {0.3, 0.675, 1.05, 1.425}, 160.0f},     // the first tap is not measured from 0
  };
  for (const Case& c : kCases) {
    SyncRig rig;
    rig.Clock().Port(CLOCK_TIME_SIGNATURE).Post(PostTime(1), U(c.signature));
    rig.Clock().Port(CLOCK_TEMPO).Post(PostTime(1), F(100.0f));
    rig.Block(2);
    Tap(rig, c.taps);
    EXPECT_FLOAT_EQ(Tempo(rig), c.tempo);
  }
}

// A MIDI clock source at `bpm` with random jitter of up to `jitter` samples a tick, for `seconds`.
void RunMidiClock(SyncRig& rig, double bpm, double seconds, double jitter, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> spread(-jitter, jitter);
  const double interval = kRate * 60.0 / bpm / 24.0;
  const StreamPosition start = rig.Now() + rig.Frames();
  for (int tick = 0; tick < seconds * bpm / 60.0 * 24.0; ++tick) {
    const auto at = static_cast<StreamPosition>(std::llround(start + tick * interval + spread(random)));
    rig.RunTo(at);
    rig.Message(0xF8, static_cast<uint32_t>(at - rig.Now()));
  }
  rig.Block();
}

TEST(SyncRing, TheClockLocksToAJitteryMidiClockWithItsStartAndPosition) {
  SyncRig rig;
  rig.Enable(3, 1, 2);
  rig.Block(2);
  rig.Message(0xFA);  // Start: the clock waits for the first tick
  rig.Block(4);
  EXPECT_FALSE(rig.State().Running());

  RunMidiClock(rig, 126.0, 20.0, 120.0, 7);
  EXPECT_TRUE(rig.State().Running());
  EXPECT_NEAR(Tempo(rig), 126.0, 0.5);
  // The position follows the ticks: 24 a quarter note.
  const double quarterNotes = rig.State().positions[LOCATION_PPQN].value;
  EXPECT_NEAR(quarterNotes, (rig.sync->TickCounter() + 1) / 24.0, 0.1);

  // A Song Position Pointer of 32 sixteenths locates to 8 quarter notes and waits.
  rig.Message(0xFC);
  rig.Message(0xF2 | (32 << 8));
  rig.Block();
  EXPECT_FALSE(rig.State().Running());
  EXPECT_DOUBLE_EQ(rig.State().positions[LOCATION_PPQN].value, 8.0);
  EXPECT_EQ(rig.sync->TickCounter(), 191);
  rig.Message(0xFB);
  rig.Block();
  rig.Message(0xF8);
  rig.Block();
  EXPECT_EQ(rig.sync->TickCounter(), 192);
  EXPECT_TRUE(rig.State().Running());
}

TEST(SyncRing, FollowModeTracksATempoChangeAndKeepsItsOwnTransport) {
  SyncRig rig;
  rig.Enable(1, 1, 1);  // space bar transport, MIDI clock synchro
  rig.Clock().Port(CLOCK_TRANSPORT).Post(PostTime(1), U(TRANSPORT_PLAY));
  rig.Block(2);
  RunMidiClock(rig, 90.0, 12.0, 60.0, 3);
  EXPECT_NEAR(Tempo(rig), 90.0, 0.5);
  EXPECT_TRUE(rig.State().Running());
}

TEST(SyncRing, ARestartInFollowModeTakesANewPhaseReference) {
  SyncRig rig;
  rig.Enable(1, 1, 1);
  rig.Clock().Port(CLOCK_TRANSPORT).Post(PostTime(1), U(TRANSPORT_PLAY));
  rig.Block(2);
  RunMidiClock(rig, 120.0, 6.0, 0.0, 5);
  EXPECT_NEAR(Tempo(rig), 120.0, 0.5);

  // Ctrl+Space while playing: back to the start, and still playing. The clock keeps its own position
  // against the source from there on, so the twelve quarter notes it gave up are no phase error.
  rig.sync->HandleTransportKey(TRANSPORT_KEY{.ctrl = true});
  rig.Block();
  EXPECT_TRUE(rig.State().Running());
  EXPECT_DOUBLE_EQ(rig.Samples(), rig.Frames());
  RunMidiClock(rig, 120.0, 4.0, 0.0, 5);
  EXPECT_NEAR(Tempo(rig), 120.0, 0.5);
  EXPECT_NEAR(rig.State().positions[LOCATION_PPQN].value, 8.0, 0.25);
}

// Quarter frames of a 30 fps source from `start_ms`, running `speed` times real time, for `seconds`.
void RunTimecode(SyncRig& rig, double start_ms, double speed, double seconds) {
  const double interval = kRate / (120.0 * speed);
  const StreamPosition first = rig.Now() + rig.Frames();
  const auto frameOf = [](double ms) { return static_cast<uint32_t>(std::floor(ms * 30.0 / 1000.0 + 1e-9)); };
  for (int q = 0; q < seconds * 120.0 * speed; ++q) {
    // Eight pieces describe the frame at which piece 0 was sent.
    const uint32_t frame = frameOf(start_ms) + (q / 8) * 2;
    const uint32_t ff = frame % 30, ss = frame / 30 % 60, mm = frame / 1800 % 60, hh = frame / 108000;
    const uint32_t pieces[8] = {ff & 15, ff >> 4, ss & 15, ss >> 4, mm & 15, mm >> 4, hh & 15, (hh >> 4) & 1};
    const uint32_t piece = q % 8;
    const auto at = static_cast<StreamPosition>(std::llround(first + q * interval));
    rig.RunTo(at);
    rig.Message(0xF1 | (((piece << 4) | pieces[piece]) << 8), static_cast<uint32_t>(at - rig.Now()));
  }
  rig.Block();
}

TEST(SyncRing, TheClockChasesTimecodeAndMatchesItsRate) {
  SyncRig rig;
  rig.Enable(4, 2, 2);  // MMC transport, MTC synchro
  rig.Block(2);
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7});  // play: waits for the timecode
  rig.Block();
  EXPECT_FALSE(rig.State().Running());

  const double start = 3600000.0;  // 01:00:00:00
  RunTimecode(rig, start, 1.004, 30.0);
  EXPECT_TRUE(rig.State().Running());
  EXPECT_NEAR(rig.Clock().Port(CLOCK_BIAS).Value().AsFloat(), 1.004, 0.002);
  // The clock reads what the source sent last, within a frame.
  EXPECT_TRUE(rig.sync->TimecodeValid());
  EXPECT_NEAR(rig.State().positions[LOCATION_TIMECODE].value, rig.sync->LastFullTimecode(),
              1000.0 / 30.0 * 2.5);

  // Pieces out of order make the timecode invalid until a full sequence follows a piece 0.
  rig.Message(0xF1 | (0x35 << 8));
  rig.Block();
  EXPECT_FALSE(rig.sync->TimecodeValid());
}

TEST(SyncRing, SilenceStopsTheTransportOnlyWithoutFreeWheeling) {
  for (const bool freewheel : {true, false}) {
    SCOPED_TRACE(freewheel);
    SyncRig rig;
    kd::Config().Set(kd::config::SYNC_ClockInFreewheeling, freewheel);
    rig.Enable(3, 1, 0);
    rig.Message(0xFA);
    rig.Block();
    RunMidiClock(rig, 120.0, 1.0, 0.0, 1);
    ASSERT_TRUE(rig.State().Running());
    const StreamPosition last = rig.Now();
    rig.RunTo(last + kRate * 290 / 1000);
    EXPECT_TRUE(rig.State().Running());
    rig.RunTo(last + kRate * 320 / 1000);
    rig.Block(2);
    EXPECT_EQ(rig.State().Running(), freewheel);
  }
}

TEST(SyncRing, AStopWhileWaitingArmsAStartOnTheNextTimecode) {
  SyncRig rig;
  rig.Enable(4, 2, 2);
  rig.Block(2);
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7});  // stop while "Sync-In Transport" is 0
  rig.Block();
  RunTimecode(rig, 3600000.0, 1.0, 1.0);
  EXPECT_TRUE(rig.State().Running());
}

TEST(SyncRing, ResetReturnsTheClockToZero) {
  SyncRig rig;
  rig.Enable(4);
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7});
  rig.Block(10);
  ASSERT_TRUE(rig.State().Running());
  rig.Sysex({0xF0, 0x7F, 0x7F, 0x06, 0x0D, 0xF7});
  rig.Block(2);
  EXPECT_FALSE(rig.State().Running());
  EXPECT_DOUBLE_EQ(rig.Samples(), 0.0);
}

}  // namespace
