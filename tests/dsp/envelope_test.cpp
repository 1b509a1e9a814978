// The envelopes against their formulas, and the promises every class keeps: the same samples however a stream
// is cut into blocks and for every replayed channel, the settled loop equal to the moving loop, each event at
// its own frame, and late, equal and falling offsets taken in order.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/core_requests.h"
#include "dsp/blocks/linear_envelopes.h"
#include "dsp/blocks/rc_envelopes.h"
#include "support/dsp/table_host.h"

namespace {

using kd::ControlValue;

AUDIO_TOKEN TokenAt(uint32_t rate) {
  AUDIO_TOKEN token;
  token.sample_rate = rate;
  return token;
}

// Serves one gain table of 9 entries and a 4-point interpolator with made-up coefficient arrays, counting
// grants and releases. Requests of type 22000 or more are refused, as the conversion unit refuses them.
class CountingTables {
 public:
  explicit CountingTables(bool grant_interpolator = true) {
    for (int i = 0; i < 9; ++i) {
      table_.data.push_back(static_cast<float>(i * i) / 64.0f);
      c1_.data.push_back(0.125f * static_cast<float>(i + 1));
      c2_.data.push_back(-0.0625f * static_cast<float>(i));
      c3_.data.push_back(0.03125f);
    }
    interpolator_.source = &table_;
    interpolator_.tables = {&c1_, &c2_, &c3_};
    interpolator_.type = kd::acu::kInterpolationLagrange4;
    callback.Serve(kd::CCB_GRANT_WAVETABLE, [this](const WAVETABLE_REQUEST& request) -> const ACU_TABLE* {
      if (request.type >= kd::acu::kTypeFirstRefused) return nullptr;
      ++tables_held;
      last_request = request;
      return &table_;
    });
    callback.Serve(
        kd::CCB_GRANT_INTERPOLATOR,
        [this, grant_interpolator](int32_t type, const ACU_TABLE* table) -> const ACU_INTERPOLATOR* {
          if (!grant_interpolator || type != 2 || table != &table_) return nullptr;
          ++interpolators_held;
          return &interpolator_;
        });
    callback.Serve(kd::CCB_RELEASE_WAVETABLE,
                   [this](const ACU_TABLE* table, const ACU_INTERPOLATOR* interpolator) {
                     if (table == &table_) --tables_held;
                     if (interpolator == &interpolator_) --interpolators_held;
                     return 0;
                   });
  }

  // The curve at a position of the 9-entry table, written out from the interpolation formula.
  float At(float position) const {
    const auto i = static_cast<size_t>(position);
    const float f = position - static_cast<float>(i);
    return ((c3_.data[i] * f + c2_.data[i]) * f + c1_.data[i]) * f + table_.data[i];
  }

  kd::CoreCallback callback;
  int tables_held = 0;
  int interpolators_held = 0;
  WAVETABLE_REQUEST last_request;

 private:
  ACU_TABLE table_, c1_, c2_, c3_;
  ACU_INTERPOLATOR interpolator_;
};

// Events at absolute frames, delivered block by block as lists, the way the event sequencer hands them over.
struct TimedValue {
  uint64_t frame;
  ControlValue value;
};

class Feeder {
 public:
  explicit Feeder(std::vector<TimedValue> events) : events_(std::move(events)) {}

  // The list of the block [start, start + frames); it stays valid until the next call.
  const CPORT_EVENT* Block(uint64_t start, uint32_t frames) {
    nodes_.clear();
    for (const TimedValue& event : events_) {
      if (event.frame >= start && event.frame < start + frames) {
        nodes_.push_back({static_cast<uint32_t>(event.frame - start), event.value, nullptr});
      }
    }
    for (size_t i = 1; i < nodes_.size(); ++i) nodes_[i - 1].next = &nodes_[i];
    return nodes_.empty() ? nullptr : nodes_.data();
  }

 private:
  std::vector<TimedValue> events_;
  std::vector<CPORT_EVENT> nodes_;
};

enum class Loop { Helper, Moving };

// Runs `total` frames through an envelope in blocks of `block` frames, `passes` passes a block (the
// channels), and answers every pass's samples; the RC classes settle at each block's end, as their owners do.
struct Rendered {
  std::vector<std::vector<float>> passes;
  int settled_blocks = 0;
};

template <typename Envelope>
Rendered Render(Envelope& envelope, Feeder feeder, uint32_t total, uint32_t block, int passes = 1,
                Loop loop = Loop::Helper) {
  Rendered rendered;
  rendered.passes.resize(passes);
  for (uint64_t start = 0; start < total; start += block) {
    const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(block, total - start));
    const CPORT_EVENT* events = feeder.Block(start, frames);
    envelope.ProcessEvents(events);
    envelope.SaveState();
    for (int pass = 0; pass < passes; ++pass) {
      envelope.RestoreState(events);
      if (envelope.IsSettled()) ++rendered.settled_blocks;
      std::vector<float>& samples = rendered.passes[pass];
      if (loop == Loop::Helper) {
        kd::RunEnvelopes(
            frames, [&](uint32_t, float v) { samples.push_back(v); }, envelope);
      } else {
        for (uint32_t i = 0; i < frames; ++i) samples.push_back(envelope.Tick());
      }
    }
    if constexpr (requires { envelope.SnapToTarget(); }) envelope.SnapToTarget();
    if constexpr (requires { envelope.Settle(); }) envelope.Settle();
  }
  return rendered;
}

ControlValue F(float v) { return ControlValue::FromFloat(v); }
ControlValue U(uint32_t v) { return ControlValue::FromUInt(v); }

std::vector<TimedValue> RealEvents() {
  return {{3, F(0.8f)}, {40, F(0.1f)}, {41, F(0.5f)}, {700, F(0.9f)}, {1500, F(0.0f)}, {1501, F(0.0f)}};
}
std::vector<TimedValue> SwitchEvents() {
  return {{3, U(1)}, {40, U(0)}, {41, U(1)}, {700, U(0)}, {1500, U(1)}, {1501, U(1)}};
}
// A frame-accurate envelope takes its value at a block's start, so its events lie where every split of the
// tests starts a block: 7 x 32 x 333 frames apart.
constexpr uint64_t kCommonStart = 7 * 32 * 333;
std::vector<TimedValue> BlockRealEvents() { return {{0, F(0.8f)}, {kCommonStart, F(0.0f)}}; }
std::vector<TimedValue> BlockSwitchEvents() { return {{0, U(1)}, {kCommonStart, U(0)}}; }

// Every class, built and connected as an owner does, with a stream of events that makes it move, rest and
// move again. Each render builds a fresh envelope.
struct Class {
  std::string name;
  std::vector<TimedValue> events;
  std::function<Rendered(CountingTables&, uint32_t block, int passes, Loop loop)> render;
};

template <typename Envelope, typename Setup, typename... Arguments>
Class Make(std::string name, std::vector<TimedValue> events, Setup setup, Arguments... arguments) {
  const auto total = static_cast<uint32_t>(events.back().frame + 20000);  // long enough to come to rest
  auto render = [=](CountingTables& host, uint32_t block, int passes, Loop loop) {
    std::unique_ptr<Envelope> envelope;
    if constexpr (std::is_constructible_v<Envelope, const kd::CoreCallback&, Arguments...>) {
      envelope = std::make_unique<Envelope>(host.callback, arguments...);
      envelope->SetTableRequest(kd::acu::kTypeLogTo0dB, kd::acu::kQualityAutomatic);
    } else {
      envelope = std::make_unique<Envelope>(arguments...);
    }
    EXPECT_EQ(envelope->Connect(TokenAt(48000)), 0);
    setup(*envelope);  // speeds and lengths follow the rate
    return Render(*envelope, Feeder(events), total, block, passes, loop);
  };
  return {std::move(name), std::move(events), render};
}

auto Speed(float speed) {
  return [speed](auto& envelope) { envelope.SetSpeed(speed); };
}
auto Length(uint32_t frames) {
  return [frames](auto& envelope) { envelope.SetLength(frames); };
}
auto LengthMs(float ms) {
  return [ms](auto& envelope) { envelope.SetLengthMs(ms); };
}
auto Nothing() {
  return [](auto&) {};
}

std::vector<Class> AllClasses() {
  return {
      Make<TMB_EnvelopeSA_LinFixSpeedTrigger>("SA_LinFixSpeedTrigger", SwitchEvents(), Speed(11100), 0u, 0.0f,
                                              1.0f),
      Make<TMB_EnvelopeSA_LinCrossfadeTrigger>("SA_LinCrossfadeTrigger", SwitchEvents(), Speed(11100), 0u,
                                               1.0f, 0.0f),
      Make<TMB_EnvelopeSA_LinFixSpeed>("SA_LinFixSpeed", RealEvents(), Speed(5000), 0.0f, 0.0f, 1.0f),
      Make<TMB_EnvelopeSA_LinFixLenght>("SA_LinFixLenght", RealEvents(), Length(100), 0.0f, 0.0f, 1.0f),
      Make<TMB_EnvelopeSA_RCFilter>("SA_RCFilter", RealEvents(), Nothing(), 0.0f, 0.0f, 1.0f),
      Make<TMB_EnvelopeFA_RCFilter>("FA_RCFilter", BlockRealEvents(), Nothing(), 0.0f, 0.0f, 1.0f),
      Make<TMB_EnvelopeSA_RCFilterFVEC2>("SA_RCFilterFVEC2", RealEvents(), Nothing(), 0.0f, 0.0f, 1.0f),
      Make<TMB_EnvelopeFA_RCFilterFVEC2>("FA_RCFilterFVEC2", BlockRealEvents(), Nothing(), 0.0f, 0.0f, 1.0f),
      Make<TMB_EnvelopeFA_LinFixSpeedTrigger>("FA_LinFixSpeedTrigger", BlockSwitchEvents(), Speed(11100), 0,
                                              0.0f, 1.0f),
      Make<TMB_EnvelopeSA_LinFixLenghtTrigger>("SA_LinFixLenghtTrigger", SwitchEvents(), LengthMs(2.0f), 0,
                                               0.0f, 1.0f),
      Make<TMB_EnvelopeFA_LinFixLenghtTrigger>("FA_LinFixLenghtTrigger", BlockSwitchEvents(), Length(64), 0,
                                               0.0f, 1.0f),
  };
}

TEST(EnvelopeTest, EveryClassGivesTheSameSamplesForAnyBlockSplit) {
  for (const Class& each : AllClasses()) {
    SCOPED_TRACE(each.name);
    CountingTables host;
    const Rendered reference = each.render(host, 1, 1, Loop::Moving);
    for (uint32_t block : {1u, 7u, 32u, 333u}) {
      SCOPED_TRACE(block);
      EXPECT_EQ(each.render(host, block, 1, Loop::Helper).passes[0], reference.passes[0]);
    }
  }
}

TEST(EnvelopeTest, EveryChannelReplaysTheSameTrajectory) {
  for (const Class& each : AllClasses()) {
    SCOPED_TRACE(each.name);
    CountingTables host;
    const Rendered channels = each.render(host, 32, 3, Loop::Helper);
    EXPECT_EQ(channels.passes[1], channels.passes[0]);
    EXPECT_EQ(channels.passes[2], channels.passes[0]);
  }
}

TEST(EnvelopeTest, SettledLoopGivesWhatTheMovingLoopWould) {
  for (const Class& each : AllClasses()) {
    SCOPED_TRACE(each.name);
    CountingTables host;
    const Rendered settled = each.render(host, 64, 1, Loop::Helper);
    const Rendered moving = each.render(host, 64, 1, Loop::Moving);
    EXPECT_GT(settled.settled_blocks, 10) << "the envelope never came to rest";
    EXPECT_EQ(settled.passes[0], moving.passes[0]);
  }
}

}  // namespace

namespace {

// One block of a sample-accurate envelope: the samples of one pass over `frames` frames.
template <typename Envelope>
std::vector<float> Block(Envelope& envelope, const CPORT_EVENT* events, uint32_t frames) {
  envelope.ProcessEvents(events);
  envelope.SaveState();
  envelope.RestoreState(events);
  std::vector<float> samples;
  kd::RunEnvelopes(
      frames, [&](uint32_t, float v) { samples.push_back(v); }, envelope);
  return samples;
}

// A mute at 44100 Hz and speed 11100 steps by 111 / 44100 a frame and lands exactly on 0 with its 398th
// step: event by event from the event's frame, one state a block from the block's first frame.
TEST(EnvelopeTest, MuteRampsAtItsSpeedAndLandsOnZero) {
  const float step = static_cast<float>(0.01 * 11100 * 1.0 / 44100);
  auto ramp = [step](auto& mute, uint32_t start) {
    ASSERT_EQ(mute.Connect(TokenAt(44100)), 0);
    mute.SetSpeed(11100);
    EXPECT_EQ(mute.StepSize(), step);
    CPORT_EVENT on{10, U(1)};
    const std::vector<float> samples = Block(mute, &on, 512);
    for (uint32_t i = 0; i < start; ++i) EXPECT_EQ(samples[i], 1.0f) << i;
    EXPECT_EQ(samples[start], 1.0f - step);
    EXPECT_GT(samples[start + 396], 0.0f);
    for (size_t i = start + 397; i < samples.size(); ++i) EXPECT_EQ(samples[i], 0.0f) << i;
    EXPECT_TRUE(mute.IsSettled());
    EXPECT_TRUE(mute.Changed());
    EXPECT_EQ(mute.Value(), U(1));
  };
  TMB_EnvelopeSA_LinFixSpeedTrigger event_by_event(0, 0.0f, 1.0f);
  ramp(event_by_event, 10);
  TMB_EnvelopeFA_LinFixSpeedTrigger block_by_block(0, 0.0f, 1.0f);
  ramp(block_by_block, 0);
}

TEST(EnvelopeTest, TriggerEventOfTheCurrentStateDoesNotMove) {
  TMB_EnvelopeSA_LinFixSpeedTrigger mute(1, 0.0f, 1.0f);
  ASSERT_EQ(mute.Connect(TokenAt(48000)), 0);
  mute.SetSpeed(11100);
  CPORT_EVENT again{0, U(1)};
  EXPECT_THAT(Block(mute, &again, 8), testing::Each(0.0f));
  EXPECT_FALSE(mute.Changed());
}

TEST(EnvelopeTest, SpeedWithEqualLevelsIsTheSmallestStep) {
  TMB_EnvelopeSA_LinFixSpeedTrigger flat(0, 0.5f, 0.5f);
  TMB_EnvelopeFA_LinFixSpeedTrigger flat_block(0, 0.5f, 0.5f);
  TMB_EnvelopeSA_LinFixSpeed upside_down(0.0f, 1.0f, 0.0f);
  ASSERT_EQ(flat.Connect(TokenAt(48000)), 0);
  ASSERT_EQ(flat_block.Connect(TokenAt(48000)), 0);
  ASSERT_EQ(upside_down.Connect(TokenAt(48000)), 0);
  flat.SetSpeed(11100);
  flat_block.SetSpeed(11100);
  upside_down.SetSpeed(11100);
  EXPECT_EQ(flat.StepSize(), 1e-9f);
  EXPECT_EQ(flat_block.StepSize(), 1e-9f);
  EXPECT_EQ(upside_down.StepSize(), 1e-9f);
}

TEST(EnvelopeTest, FixedSpeedRedirectsARampFromWhereItIs) {
  TMB_EnvelopeSA_LinFixSpeed ramp(0.0f, 0.0f, 1.0f);
  ASSERT_EQ(ramp.Connect(TokenAt(48000)), 0);
  ramp.SetSpeed(48000);  // 0.01 a frame
  CPORT_EVENT back{20, F(0.0f)};
  CPORT_EVENT up{0, F(1.0f), &back};
  const std::vector<float> samples = Block(ramp, &up, 64);
  const float step = ramp.StepSize();
  EXPECT_EQ(step, static_cast<float>(0.01 * 48000 * 1.0 / 48000));
  float expected = 0.0f;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(samples[i], expected += step) << i;
  for (int i = 20; i < 40; ++i) EXPECT_EQ(samples[i], std::max(0.0f, expected -= step)) << i;
  EXPECT_EQ(samples[63], 0.0f);
}

TEST(EnvelopeTest, FixedLengthReachesEachValueOnTheLengthsFrame) {
  TMB_EnvelopeSA_LinFixLenght ramp(0.0f, 0.0f, 1.0f);
  ASSERT_EQ(ramp.Connect(TokenAt(48000)), 0);
  ramp.SetLength(100);
  CPORT_EVENT small{150, F(0.25f)};
  CPORT_EVENT large{5, F(1.0f), &small};
  const std::vector<float> samples = Block(ramp, &large, 400);
  EXPECT_EQ(samples[4], 0.0f);
  EXPECT_EQ(samples[5], 0.01f);
  EXPECT_NE(samples[103], 1.0f);
  EXPECT_EQ(samples[104], 1.0f);  // the 100th frame counted from frame 5
  EXPECT_NE(samples[248], 0.25f);
  EXPECT_EQ(samples[249], 0.25f);
  EXPECT_EQ(samples[399], 0.25f);

  ramp.SetLength(0);
  EXPECT_EQ(ramp.Length(), 1.0f);
  CPORT_EVENT jump{3, F(0.5f)};
  const std::vector<float> jumps = Block(ramp, &jump, 8);
  EXPECT_EQ(jumps[2], 0.25f);
  EXPECT_EQ(jumps[3], 0.5f);
}

TEST(EnvelopeTest, LengthTriggersEndExactlyOnTheirTargets) {
  TMB_EnvelopeFA_LinFixLenghtTrigger block_trigger(0, 1.0f, 0.0f);
  ASSERT_EQ(block_trigger.Connect(TokenAt(48000)), 0);
  block_trigger.SetLength(64);
  CPORT_EVENT on{0, U(1)};
  const std::vector<float> samples = Block(block_trigger, &on, 80);
  EXPECT_LT(samples[62], 1.0f);
  EXPECT_EQ(samples[63], 1.0f);  // the 64th tick
  EXPECT_TRUE(block_trigger.Changed());
  // The same state again neither counts as a change nor restarts the ramp.
  EXPECT_THAT(Block(block_trigger, &on, 8), testing::Each(1.0f));
  EXPECT_FALSE(block_trigger.Changed());

  TMB_EnvelopeSA_LinFixLenghtTrigger mute(0, 0.0f, 1.0f);
  ASSERT_EQ(mute.Connect(TokenAt(44100)), 0);
  mute.SetLengthMs(10.7f / 44.1f);
  EXPECT_NEAR(mute.Length(), 10.7f, 1e-5f);
  CPORT_EVENT mute_on{2, U(1)};
  const std::vector<float> ramp = Block(mute, &mute_on, 20);
  const float step = (0.0f - 1.0f) / mute.Length();
  EXPECT_EQ(ramp[1], 1.0f);
  EXPECT_EQ(ramp[2], 1.0f + step);
  EXPECT_GT(ramp[10], 0.0f);
  EXPECT_EQ(ramp[11], 0.0f);  // cut to the target on the 10th frame
}

TEST(EnvelopeTest, LengthInMillisecondsIsTheRatesFramesAMillisecondTimesTheTime) {
  // (rate x 0.001, as a float) x ms: a master's 9 ms mute.
  for (const auto& [rate, frames] : {std::pair{48000u, 432.0f}, std::pair{44100u, 396.9f}}) {
    SCOPED_TRACE(rate);
    TMB_EnvelopeSA_LinFixLenghtTrigger mute(0, 0.0f, 1.0f);
    ASSERT_EQ(mute.Connect(TokenAt(rate)), 0);
    mute.SetLengthMs(9.0f);
    EXPECT_EQ(mute.Length(), frames);
  }
  TMB_EnvelopeSA_LinFixLenghtTrigger shortest(0, 0.0f, 1.0f);
  ASSERT_EQ(shortest.Connect(TokenAt(48000)), 0);
  shortest.SetLengthMs(0.01f);
  EXPECT_EQ(shortest.Length(), 1.0f);
}

TEST(EnvelopeTest, RcSmoothingFollowsItsRecursionFromTheEventsFrame) {
  TMB_EnvelopeSA_RCFilter smooth(0.25f, 0.0f, 1.0f);
  ASSERT_EQ(smooth.Connect(TokenAt(48000)), 0);
  const double period = 1.0 / 48000, tau = double{0.005f};
  const double a = period / (period + tau), b = tau / (period + tau);
  EXPECT_DOUBLE_EQ(smooth.Filter().a, a);
  EXPECT_DOUBLE_EQ(smooth.Filter().b, b);

  CPORT_EVENT later{40, F(0.0f)};
  CPORT_EVENT first{0, F(1.0f), &later};
  const std::vector<float> samples = Block(smooth, &first, 64);
  double y = 0.25;
  for (int i = 0; i < 64; ++i) {
    y = b * y + a * (i < 40 ? 1.0 : 0.0);
    EXPECT_NEAR(samples[i], y, 1e-7) << i;
  }
  EXPECT_GT(samples[0], 0.25f);  // an event at offset 0 moves the first frame
  // A block without events goes on towards the last target.
  const std::vector<float> more = Block(smooth, nullptr, 4);
  EXPECT_NEAR(more[0], b * y, 1e-7);
}

TEST(EnvelopeTest, RcSmoothingLandsExactlyOnItsTarget) {
  TMB_EnvelopeFA_RCFilter smooth(0.0f, 0.0f, 20000.0f);
  ASSERT_EQ(smooth.Connect(TokenAt(48000)), 0);
  CPORT_EVENT cutoff{0, F(12345.6f)};
  smooth.ProcessEvents(&cutoff);
  float last = 0.0f;
  for (int i = 0; i < 48000 && !smooth.IsSettled(); ++i) last = smooth.Tick();
  EXPECT_TRUE(smooth.IsSettled());
  EXPECT_EQ(last, 12345.6f);
  EXPECT_EQ(smooth.Current(), 12345.6f);
}

TEST(EnvelopeTest, LateEqualAndFallingOffsetsFireInOrderOneAFrame) {
  TMB_EnvelopeSA_LinFixLenght jumps(0.0f, 0.0f, 1.0f);  // length 1: every event is a jump
  ASSERT_EQ(jumps.Connect(TokenAt(48000)), 0);
  CPORT_EVENT past_end{100, F(0.4f)};
  CPORT_EVENT falling{3, F(0.3f), &past_end};
  CPORT_EVENT equal{5, F(0.2f), &falling};
  CPORT_EVENT first{5, F(0.1f), &equal};
  EXPECT_EQ(jumps.ProcessEvents(&first), F(0.4f));
  EXPECT_TRUE(jumps.Changed());
  jumps.SaveState();
  jumps.RestoreState(&first);
  std::vector<float> samples;
  for (int i = 0; i < 32; ++i) samples.push_back(jumps.Tick());
  EXPECT_EQ(samples[4], 0.0f);
  EXPECT_EQ(samples[5], 0.1f);
  EXPECT_EQ(samples[6], 0.2f);
  EXPECT_EQ(samples[7], 0.3f);
  EXPECT_EQ(samples[31], 0.3f);
  // The event past the block's end is not lost: it is the target from the next block on.
  EXPECT_EQ(Block(jumps, nullptr, 2), (std::vector<float>{0.4f, 0.4f}));
  EXPECT_TRUE(jumps.IsSettled());
}

TEST(EnvelopeTest, EventsOfABlockThatNoPassTickedStillCount) {
  TMB_EnvelopeSA_LinFixSpeedTrigger mute(0, 0.0f, 1.0f);
  ASSERT_EQ(mute.Connect(TokenAt(48000)), 0);
  CPORT_EVENT off{9, U(0)};
  CPORT_EVENT on{3, U(1), &off};
  CPORT_EVENT on_again{4, U(1), &on};
  mute.ProcessEvents(&on_again);  // no output connected: no pass runs
  mute.SaveState();
  EXPECT_EQ(Block(mute, nullptr, 2), (std::vector<float>{1.0f, 1.0f}));  // the last state wins: off
  EXPECT_TRUE(mute.IsSettled());
}

TEST(EnvelopeTest, SetValueJumpsAndUnsupportedRatesDoNotConnect) {
  TMB_EnvelopeSA_LinFixSpeed ramp(0.0f, 0.0f, 1.0f);
  EXPECT_EQ(ramp.Connect(TokenAt(12345)), 1);
  EXPECT_FALSE(ramp.Connected());
  ASSERT_EQ(ramp.Connect(TokenAt(96000)), 0);
  CPORT_EVENT up{0, F(1.0f)};
  ramp.ProcessEvents(&up);
  ramp.SetValue(F(0.75f));  // a bypassed owner follows its port
  EXPECT_TRUE(ramp.IsSettled());
  EXPECT_EQ(ramp.Tick(), 0.75f);
  EXPECT_EQ(ramp.Value(), F(0.75f));
}

TEST(EnvelopeTest, CurveMapsThroughTheGrantedTableAndClampsItsInput) {
  CountingTables host;
  TMB_EnvelopeSA_RCFilterFVEC2 level(host.callback, -6.0f, -12.0f, 12.0f);
  EXPECT_TRUE(level.Pending());
  EXPECT_EQ(level.Connect(TokenAt(48000)), 1);  // the default request names no served table
  EXPECT_EQ(host.tables_held, 0);

  level.SetTableRequest(3, kd::acu::kQualityAutomatic);
  ASSERT_EQ(level.Connect(TokenAt(48000)), 0);
  EXPECT_EQ(host.last_request.type, 3);
  EXPECT_EQ(host.last_request.quality_code, kd::acu::kQualityAutomatic);
  EXPECT_EQ(host.tables_held, 1);
  EXPECT_EQ(host.interpolators_held, 1);
  // The value set before Connect: position (-6 + 12) / 24 x 8 = 2 of the 9 entries.
  EXPECT_FALSE(level.Pending());
  EXPECT_EQ(level.Current(), host.At(2.0f));
  EXPECT_EQ(level.Target(), host.At(2.0f));

  EXPECT_EQ(level.Map(12.0f), host.At(8.0f));
  EXPECT_EQ(level.Map(40.0f), host.At(8.0f));
  EXPECT_EQ(level.Map(-100.0f), host.At(0.0f));
  EXPECT_EQ(level.Map(std::nanf("")), host.At(0.0f));
  EXPECT_EQ(level.Map(1.0f), host.At(static_cast<float>((1.0 + 12.0) / 24.0 * 8.0)));

  CPORT_EVENT loud{0, F(30.0f)};
  EXPECT_EQ(level.ProcessEvents(&loud), F(30.0f));  // the port keeps what it was sent
  level.SetValue(F(30.0f));
  EXPECT_EQ(level.Value(), F(12.0f));  // a jump stores the clamped value

  EXPECT_EQ(level.Disconnect(), 0);
  EXPECT_EQ(host.tables_held, 0);
  EXPECT_EQ(host.interpolators_held, 0);
}

TEST(EnvelopeTest, CurveGivesTheTableBackWhenNoInterpolatorComes) {
  CountingTables host(/*grant_interpolator=*/false);
  TMB_EnvelopeFA_RCFilterFVEC2 level(host.callback, 0.0f, -150.0f, 0.0f);
  level.SetTableRequest(0, kd::acu::kQualityAutomatic);
  EXPECT_EQ(level.Connect(TokenAt(48000)), 1);
  EXPECT_EQ(host.tables_held, 0);
  EXPECT_FALSE(level.Connected());
  EXPECT_TRUE(level.Pending());
}

}  // namespace

namespace {

TEST(EnvelopeTest, DecibelLevelsReadTheUnitsGainTables) {
  kd::test::TableHost host;
  TMB_EnvelopeSA_RCFilterFVEC2 level(host.callback, 0.0f, -150.0f, 0.0f);
  level.SetTableRequest(kd::acu::kTypeLogTo0dB, kd::acu::kQualityAutomatic);
  ASSERT_EQ(level.Connect(TokenAt(48000)), 0);
  EXPECT_EQ(level.Map(0.0f), 1.0f);     // the last entry, exactly
  EXPECT_EQ(level.Map(-150.0f), 0.0f);  // silence
  EXPECT_EQ(level.Map(-200.0f), 0.0f);
  EXPECT_NEAR(level.Map(-40.0f), 0.010045f, 2e-6f);  // near 10^(-40/20): the table's steps, not the formula
  EXPECT_EQ(level.Current(), 1.0f);

  TMB_EnvelopeFA_RCFilterFVEC2 trim(host.callback, 0.0f, -12.0f, 12.0f);
  trim.SetTableRequest(kd::acu::kTypeLog12dB, kd::acu::kQualityAutomatic);
  ASSERT_EQ(trim.Connect(TokenAt(48000)), 0);
  EXPECT_NEAR(trim.Map(0.0f), 1.00017f, 2e-5f);
  EXPECT_NEAR(trim.Map(12.0f), std::pow(10.0f, 12.0f / 20.0f), 1e-3f);

  EXPECT_EQ(level.Disconnect(), 0);
  EXPECT_EQ(trim.Disconnect(), 0);
}

}  // namespace
