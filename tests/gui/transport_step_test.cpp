// Where one fast-rewind or fast-forward step takes the clock, by location mode, running or stopped, with or
// without Ctrl or Shift; and the server handing it to the clock.
#include <gmock/gmock.h>

#include <optional>

#include "base/master_requests.h"
#include "framework/clock/clock.h"
#include "gui/console/transport_step.h"
#include "support/gui/application.h"
#include "transport_rig.h"

namespace {

using kd::transport::STEP_INPUT;
using kd::transport::TransportStep;

// Runs TransportStep on clock states filled in by hand and compares the location it returns, or
// the empty result when it refuses. A running clock gets a relative distance, a stopped one a
// location worked out from its rounded-down position. The held key picks the smaller step in the
// musical and time modes and 32 samples in place of the output latency. The last test sends steps
// through the request server to a real clock, where a move shows once a block has been processed.
CLOCK_STATE State(bool running, uint32_t bar, float beat, double linear_ms, double samples) {
  CLOCK_STATE state;
  state.status = running ? uint32_t{CLK_RUNNING} : 0u;
  state.tempo = 120.0;
  state.positions[LOCATION_MUSICAL].bar = bar;
  state.positions[LOCATION_MUSICAL].beat = beat;
  state.positions[LOCATION_LINEAR].value = linear_ms;
  state.positions[LOCATION_TIMECODE].value = linear_ms;
  state.positions[LOCATION_TIMECODE].parameter = 5;
  state.positions[LOCATION_SAMPLES].value = samples;
  return state;
}

TEST(TransportStep, MusicalStepsByBarOrBeat) {
  struct Case {
    bool running, forward, key;
    uint32_t bar;
    float beat;
    int32_t step_bar;  // as the clock adds it: a relative -1 is carried as its two's complement
    float step_beat;
  };
  // Running, a step is one bar, or one beat with the key. Stopped, it is ten bars from the current
  // bar, so 5 gives 15 and 12 gives 2; with ten bars or fewer behind, the result is bar 0, beat
  // -1. With the key the beat drops its fraction first: 1.5 becomes 1, then 2 forward or 0 back.
  const Case cases[] = {
      {true, true, false, 5, 1.5f, 1, 0.0f},     {true, false, false, 5, 1.5f, -1, 0.0f},
      {true, false, false, 0, 1.5f, 0, -1.0f},   {true, true, true, 5, 1.5f, 0, 1.0f},
      {true, false, true, 5, 1.5f, 0, -1.0f},    {false, true, false, 5, 1.5f, 15, 0.0f},
      {false, false, false, 5, 1.5f, 0, -1.0f},  {false, false, false, 12, 1.5f, 2, 0.0f},
      {false, false, false, 10, 0.0f, 0, -1.0f}, {false, true, true, 5, 1.5f, 5, 2.0f},
      {false, false, true, 5, 1.5f, 5, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "running " << c.running << " forward " << c.forward << " key " << c.key
                                    << " bar " << c.bar);
    const CLOCK_STATE state = State(c.running, c.bar, c.beat, 0.0, 0.0);
    const std::optional<CLOCK_LOCATION> step =
        TransportStep(state, {LOCATION_MUSICAL, c.forward, c.key, 2, 64});
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->mode, LOCATION_MUSICAL);
    EXPECT_EQ(step->bar, static_cast<uint32_t>(c.step_bar));
    EXPECT_FLOAT_EQ(step->beat, c.step_beat);
    EXPECT_EQ(step->flags, c.running ? 0x78u : 0x38u);
    EXPECT_EQ(step->parameter, 2u);
  }
}

TEST(TransportStep, QuarterNotesStepMusicallyAndATempoOfZeroRefuses) {
  CLOCK_STATE state = State(false, 5, 0.0f, 0.0, 0.0);
  // The quarter-note mode shares the musical arithmetic, so bar 5 becomes 15 and the result
  // carries the musical mode.
  const std::optional<CLOCK_LOCATION> step = TransportStep(state, {LOCATION_PPQN, true, false, 0, 64});
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->mode, LOCATION_MUSICAL);
  EXPECT_EQ(step->bar, 15u);
  state.tempo = 0.0;
  EXPECT_FALSE(TransportStep(state, {LOCATION_MUSICAL, true, false, 0, 64}).has_value());
  EXPECT_FALSE(TransportStep(state, {7, true, false, 0, 64}).has_value());
}

TEST(TransportStep, TimeStepsByMinutesOrTenMinutes) {
  struct Case {
    uint32_t mode;
    bool running, forward, key;
    double position, value;
  };
  // Stopped, the position is cut to whole minutes before the step is added: 1234567 becomes
  // 1200000, and ten minutes back leaves 600000. From 123456 fewer than ten minutes lie behind,
  // and the expected value is the bare -600000, without the relative flag.
  const Case cases[] = {
      {LOCATION_LINEAR, true, true, true, 123456.0, 60000.0},
      {LOCATION_LINEAR, true, false, false, 123456.0, -600000.0},
      {LOCATION_LINEAR, false, true, false, 123456.0, 720000.0},  // 120000 + 600000
      {LOCATION_LINEAR, false, false, false, 123456.0, -600000.0},
      {LOCATION_LINEAR, false, false, false, 1234567.0, 600000.0},
      {LOCATION_LINEAR, false, true, true, 123456.0, 180000.0},
      {LOCATION_TIMECODE, false, false, true, 123456.0, 60000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " running " << c.running << " forward " << c.forward
                                    << " key " << c.key << " at " << c.position);
    const CLOCK_STATE state = State(c.running, 0, 0.0f, c.position, 0.0);
    const std::optional<CLOCK_LOCATION> step = TransportStep(state, {c.mode, c.forward, c.key, 0, 64});
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->mode, c.mode);
    EXPECT_DOUBLE_EQ(step->value, c.value);
    EXPECT_EQ(step->parameter, 5u);  // the format kept with the clock's timecode
    EXPECT_EQ(step->flags & CLOCK_LOCATION::kRelative, c.running ? CLOCK_LOCATION::kRelative : 0u);
  }
}

TEST(TransportStep, SampleStepsAreTheOutputLatencyOr32) {
  const CLOCK_STATE running = State(true, 0, 0.0f, 0.0, 1000.75);
  EXPECT_DOUBLE_EQ(TransportStep(running, {LOCATION_SAMPLES, false, false, 0, 256})->value, -256.0);
  EXPECT_DOUBLE_EQ(TransportStep(running, {LOCATION_SAMPLES, true, true, 0, 256})->value, 32.0);
  const CLOCK_STATE stopped = State(false, 0, 0.0f, 0.0, 1000.75);
  // Stopped, the sample position loses its fraction first: 1000.75 counts as 1000, giving 1256
  // forward by the latency and 968 back by 32.
  EXPECT_DOUBLE_EQ(TransportStep(stopped, {LOCATION_SAMPLES, true, false, 0, 256})->value, 1256.0);
  EXPECT_DOUBLE_EQ(TransportStep(stopped, {LOCATION_SAMPLES, false, true, 0, 256})->value, 968.0);
}

TEST(TransportStep, TheServerMovesTheClockInTheBarsModeUnlessTheRequestNamesOne) {
  kd::test::TestApplication();  // the server reads the held keys from the application, as in the program
  kd::test::TransportRig rig;
  rig.host.callback.Serve(kd::CCB_GET_OUTPUT_LATENCY, []() -> std::optional<uint32_t> { return 512; });
  uint32_t bar_mode = LOCATION_SAMPLES;
  kd::transport::ServeTransportSteps(rig.master, [&] { return bar_mode; });
  CLOCK_LOCATION at;
  at.mode = LOCATION_SAMPLES;
  at.value = 10000.0;
  rig.Place(at, false);
  EXPECT_EQ(rig.master(kd::MCB_TRANSPORT_STEP_FORWARD, *rig.clock, std::nullopt), 0);
  // The step is a request that the clock carries out in its next block, so the position is read
  // after this call: 10000 plus the latency of 512.
  rig.Block();
  EXPECT_DOUBLE_EQ(rig.clock->BlockStart().positions[LOCATION_SAMPLES].value, 10512.0);

  rig.clock->Port(CLOCK_TEMPO).SetValue(kd::ControlValue::FromFloat(0.0f));
  at.tempo = 0.0f;
  rig.Place(at, false);
  // Here the request names the musical mode although the bar is in samples. A musical step refuses
  // a tempo of zero, and the refusal comes back as a non-zero answer.
  EXPECT_NE(rig.master(kd::MCB_TRANSPORT_STEP_BACK, *rig.clock, LOCATION_MUSICAL), 0);
}

}  // namespace
