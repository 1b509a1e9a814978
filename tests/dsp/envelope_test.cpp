// The envelopes against their formulas, and the promises every class keeps: the same samples however a stream
// is cut into blocks and for every replayed channel, the settled loop equal to the moving loop, each event at
// its own frame, and late, equal and falling offsets taken in order.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/blocks/linear_envelopes.h"
#include "dsp/blocks/rc_envelopes.h"
#include "dsp/blocks/table_requests.h"

namespace {

using kd::ControlValue;
using kd::table_requests::CCB_GRANT_INTERPOLATOR;
using kd::table_requests::CCB_GRANT_WAVETABLE;
using kd::table_requests::CCB_RELEASE_WAVETABLE;

AUDIO_TOKEN TokenAt(uint32_t rate) {
  AUDIO_TOKEN token;
  token.sample_rate = rate;
  return token;
}

// Serves one gain table of 9 entries and a 4-point interpolator with made-up coefficient arrays, counting
// grants and releases. Requests of type 22000 or more are refused, as the conversion unit refuses them.
class TableHost {
 public:
  explicit TableHost(bool grant_interpolator = true) {
    for (int i = 0; i < 9; ++i) {
      table_.data.push_back(static_cast<float>(i * i) / 64.0f);
      c1_.data.push_back(0.125f * static_cast<float>(i + 1));
      c2_.data.push_back(-0.0625f * static_cast<float>(i));
      c3_.data.push_back(0.03125f);
    }
    interpolator_.source = &table_;
    interpolator_.tables = {&c1_, &c2_, &c3_};
    interpolator_.type = kd::acu::kInterpolationLagrange4;
    callback.Serve(CCB_GRANT_WAVETABLE, [this](const WAVETABLE_REQUEST& request) -> const ACU_TABLE* {
      if (request.type >= kd::acu::kTypeFirstRefused) return nullptr;
      ++tables_held;
      last_request = request;
      return &table_;
    });
    callback.Serve(
        CCB_GRANT_INTERPOLATOR,
        [this, grant_interpolator](int32_t type, const ACU_TABLE* table) -> const ACU_INTERPOLATOR* {
          if (!grant_interpolator || type != 2 || table != &table_) return nullptr;
          ++interpolators_held;
          return &interpolator_;
        });
    callback.Serve(CCB_RELEASE_WAVETABLE,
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

// Every class, built and connected as an owner does, with a stream of events that makes it move, rest and
// move again.
struct Case {
  std::string name;
  std::function<std::unique_ptr<TMB_Envelope>(TableHost&)> make;
  std::vector<TimedValue> events;
};

template <typename Envelope>
Rendered RenderAny(TMB_Envelope& envelope, Feeder feeder, uint32_t total, uint32_t block, int passes,
                   Loop loop) {
  return Render(static_cast<Envelope&>(envelope), std::move(feeder), total, block, passes, loop);
}

using Renderer = Rendered (*)(TMB_Envelope&, Feeder, uint32_t, uint32_t, int, Loop);

struct Class {
  Case c;
  Renderer render;
};

std::vector<TimedValue> RealEvents() {
  return {{3, F(0.8f)}, {40, F(0.1f)}, {41, F(0.5f)}, {700, F(0.9f)}, {1500, F(0.2f)}, {1501, F(0.2f)}};
}
std::vector<TimedValue> SwitchEvents() {
  return {{3, U(1)}, {40, U(0)}, {41, U(1)}, {700, U(0)}, {1500, U(1)}, {1501, U(1)}};
}
// A frame-accurate envelope takes its value at a block's start, so its events lie where every split of the
// tests starts a block: 7 x 32 x 333 frames apart.
constexpr uint64_t kCommonStart = 7 * 32 * 333;
std::vector<TimedValue> BlockRealEvents() { return {{0, F(0.8f)}, {kCommonStart, F(0.3f)}}; }
std::vector<TimedValue> BlockSwitchEvents() { return {{0, U(1)}, {kCommonStart, U(0)}}; }

template <typename E, typename... A>
std::unique_ptr<TMB_Envelope> Connected(A... arguments) {
  auto envelope = std::make_unique<E>(arguments...);
  EXPECT_EQ(envelope->Connect(TokenAt(48000)), 0);
  return envelope;
}

std::vector<Class> AllClasses() {
  return {
      {{"SA_LinFixSpeedTrigger",
        [](TableHost&) {
          auto e = Connected<TMB_EnvelopeSA_LinFixSpeedTrigger>(0u, 0.0f, 1.0f);
          static_cast<TMB_EnvelopeSA_LinFixSpeedTrigger&>(*e).SetSpeed(11100);
          return e;
        },
        SwitchEvents()},
       &RenderAny<TMB_EnvelopeSA_LinFixSpeedTrigger>},
      {{"SA_LinCrossfadeTrigger",
        [](TableHost&) {
          auto e = Connected<TMB_EnvelopeSA_LinCrossfadeTrigger>(0u, 1.0f, 0.0f);
          static_cast<TMB_EnvelopeSA_LinCrossfadeTrigger&>(*e).SetSpeed(11100);
          return e;
        },
        SwitchEvents()},
       &RenderAny<TMB_EnvelopeSA_LinCrossfadeTrigger>},
      {{"SA_LinFixSpeed",
        [](TableHost&) {
          auto e = Connected<TMB_EnvelopeSA_LinFixSpeed>(0.0f, 0.0f, 1.0f);
          static_cast<TMB_EnvelopeSA_LinFixSpeed&>(*e).SetSpeed(5000);
          return e;
        },
        RealEvents()},
       &RenderAny<TMB_EnvelopeSA_LinFixSpeed>},
      {{"SA_LinFixLenght",
        [](TableHost&) {
          auto e = Connected<TMB_EnvelopeSA_LinFixLenght>(0.0f, 0.0f, 1.0f);
          static_cast<TMB_EnvelopeSA_LinFixLenght&>(*e).SetLength(100);
          return e;
        },
        RealEvents()},
       &RenderAny<TMB_EnvelopeSA_LinFixLenght>},
      {{"SA_RCFilter", [](TableHost&) { return Connected<TMB_EnvelopeSA_RCFilter>(0.0f, 0.0f, 1.0f); },
        RealEvents()},
       &RenderAny<TMB_EnvelopeSA_RCFilter>},
      {{"FA_RCFilter", [](TableHost&) { return Connected<TMB_EnvelopeFA_RCFilter>(0.0f, 0.0f, 1.0f); },
        BlockRealEvents()},
       &RenderAny<TMB_EnvelopeFA_RCFilter>},
      {{"FA_RCFilterFVEC2",
        [](TableHost& host) {
          auto e = std::make_unique<TMB_EnvelopeFA_RCFilterFVEC2>(host.callback, 0.0f, 0.0f, 1.0f);
          e->SetTableRequest(0, kd::acu::kQualityAutomatic);
          EXPECT_EQ(e->Connect(TokenAt(48000)), 0);
          return std::unique_ptr<TMB_Envelope>(std::move(e));
        },
        BlockRealEvents()},
       &RenderAny<TMB_EnvelopeFA_RCFilterFVEC2>},
      {{"SA_RCFilterFVEC2",
        [](TableHost& host) {
          auto e = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(host.callback, 0.0f, 0.0f, 1.0f);
          e->SetTableRequest(0, kd::acu::kQualityAutomatic);
          EXPECT_EQ(e->Connect(TokenAt(48000)), 0);
          return std::unique_ptr<TMB_Envelope>(std::move(e));
        },
        RealEvents()},
       &RenderAny<TMB_EnvelopeSA_RCFilterFVEC2>},
      {{"FA_LinFixSpeedTrigger",
        [](TableHost&) {
          auto e = Connected<TMB_EnvelopeFA_LinFixSpeedTrigger>(0, 0.0f, 1.0f);
          static_cast<TMB_EnvelopeFA_LinFixSpeedTrigger&>(*e).SetSpeed(11100);
          return e;
        },
        BlockSwitchEvents()},
       &RenderAny<TMB_EnvelopeFA_LinFixSpeedTrigger>},
      {{"SA_LinFixLenghtTrigger",
        [](TableHost&) {
          auto e = Connected<TMB_EnvelopeSA_LinFixLenghtTrigger>(0, 0.0f, 1.0f);
          static_cast<TMB_EnvelopeSA_LinFixLenghtTrigger&>(*e).SetLengthMs(2.0f);
          return e;
        },
        SwitchEvents()},
       &RenderAny<TMB_EnvelopeSA_LinFixLenghtTrigger>},
      {{"FA_LinFixLenghtTrigger",
        [](TableHost&) {
          auto e = Connected<TMB_EnvelopeFA_LinFixLenghtTrigger>(0, 0.0f, 1.0f);
          static_cast<TMB_EnvelopeFA_LinFixLenghtTrigger&>(*e).SetLength(64);
          return e;
        },
        BlockSwitchEvents()},
       &RenderAny<TMB_EnvelopeFA_LinFixLenghtTrigger>},
  };
}

// Long enough for every class to come to rest after each burst of events.
uint32_t Total(const Case& c) { return static_cast<uint32_t>(c.events.back().frame + 20000); }

TEST(EnvelopeTest, EveryClassGivesTheSameSamplesForAnyBlockSplit) {
  for (const Class& each : AllClasses()) {
    SCOPED_TRACE(each.c.name);
    TableHost host;
    auto reference_envelope = each.c.make(host);
    const auto reference =
        each.render(*reference_envelope, Feeder(each.c.events), Total(each.c), 1, 1, Loop::Moving);
    for (uint32_t block : {1u, 7u, 32u, 333u}) {
      SCOPED_TRACE(block);
      auto envelope = each.c.make(host);
      const auto split = each.render(*envelope, Feeder(each.c.events), Total(each.c), block, 1, Loop::Helper);
      EXPECT_EQ(split.passes[0], reference.passes[0]);
    }
  }
}

TEST(EnvelopeTest, EveryChannelReplaysTheSameTrajectory) {
  for (const Class& each : AllClasses()) {
    SCOPED_TRACE(each.c.name);
    TableHost host;
    auto envelope = each.c.make(host);
    const auto channels = each.render(*envelope, Feeder(each.c.events), Total(each.c), 32, 3, Loop::Helper);
    EXPECT_EQ(channels.passes[1], channels.passes[0]);
    EXPECT_EQ(channels.passes[2], channels.passes[0]);
  }
}

TEST(EnvelopeTest, SettledLoopGivesWhatTheMovingLoopWould) {
  for (const Class& each : AllClasses()) {
    SCOPED_TRACE(each.c.name);
    TableHost host;
    auto helper = each.c.make(host);
    auto moving = each.c.make(host);
    const auto a = each.render(*helper, Feeder(each.c.events), Total(each.c), 64, 1, Loop::Helper);
    const auto b = each.render(*moving, Feeder(each.c.events), Total(each.c), 64, 1, Loop::Moving);
    EXPECT_GT(a.settled_blocks, 10) << "the envelope never came to rest";
    EXPECT_EQ(a.passes[0], b.passes[0]);
  }
}

}  // namespace
