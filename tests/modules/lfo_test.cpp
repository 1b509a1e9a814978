// The automation LFO against its formulas: the sine it posts with its time stamps, clipping with the
// over-range light, a frozen rate, bypass, relative mode with its pivot, a target changed by an event, phase
// and pivot in presets, and a target destroyed while another thread runs blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "base/module_events.h"
#include "modules/control/remotes/automation_lfo.h"
#include "modules/control/remotes/target_word.h"
#include "support/modules/patch_rig.h"

namespace {

using kd::ControlValue;
using kd::remote::TargetWord;

// A module with a real port (0..1, sample-accurate) and an unsigned one (0..10, one value a block), whose
// posted values are recorded.
class Target : public TModule {
 public:
  // A post without a time is kept with time -1. The entry does not say which port it came from, so
  // a test aims at one port of a target at a time.
  struct Post {
    StreamPosition time;
    ControlValue value;
  };

  explicit Target(const kd::CoreCallback& host) : TModule(host) {
    identity.name = "Target";
    AllocControlPorts(2);
    controlPorts[0] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Level", "", 0.5f, 0.0f, 1.0f,
                                                UNIT_NONE, true);
    controlPorts[1] =
        TMod_CPORT::ConstructUInt(host, CPT_UNSIGNED, TIMING_BLOCK, "Steps", "", 0, 0, 10, UNIT_NONE, true);
    // The recorder stands in for the port's own handler, so the value is only noted and the port
    // keeps the value it had. The relative mode test relies on this to tell the user's turn from
    // the LFO's output.
    controlPorts[0]->postValue = [this](TMod_CPORT&, PostTime time, ControlValue value) {
      Record(time, value);
    };
    // The block-timed port receives its values through setBlockValue. It gets a copy of the same
    // recorder, so both ports fill one list.
    controlPorts[1]->setBlockValue = controlPorts[0]->postValue;
  }
  // Runs on whichever thread steps the rig. The count rises after the entry is stored, so a thread
  // that reads n from it can rely on n stored posts.
  void Record(PostTime time, ControlValue value) {
    std::lock_guard lock(mutex);  // test bookkeeping only
    posts.push_back({time.value_or(-1), value});
    count.fetch_add(1);
  }
  // Hands out a copy made under the lock, so a test can walk it while further blocks append to the
  // original.
  std::vector<Post> Posts() {
    std::lock_guard lock(mutex);
    return posts;
  }

  std::mutex mutex;
  std::vector<Post> posts;
  // Atomic so that a test can poll it from another thread without taking the lock.
  std::atomic<uint32_t> count{0};
};

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 64;

// The patch rig with the document requests the LFO makes.
class LfoTest : public ::testing::Test {
 protected:
  // The requests are served before the LFO is added, so they can be answered from its construction
  // on. The target is made here and not added to the rig: the rig does not run it, and the fixture
  // must release it.
  LfoTest() {
    rig.core.Serve(kd::CCB_GET_CTRL_RATE_REFERENCE, [] { return uint32_t{800}; });
    rig.core.Serve(kd::CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
      const auto found = uids.find(uid);
      return found == uids.end() ? nullptr : found->second;
    });
    // The answer is nullopt for a module without an entry in `order`. Most tests leave the map
    // empty, and their posts then carry the current block's position.
    rig.core.Serve(kd::CCB_GET_EXECUTION_SLOT, [this](ModuleUid uid) -> std::optional<kd::EXECUTION_SLOT> {
      const auto found = order.find(uid);
      if (found == order.end()) return std::nullopt;
      return kd::EXECUTION_SLOT{0, found->second};
    });
    // The address of the live token is returned, not a copy, so the position read through it moves
    // on with the steps.
    rig.core.Serve(kd::CCB_GET_AUDIO_TOKEN, [this] { return &rig.token; });
    rig.core.Serve(kd::CCB_ADD_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { listeners.Add(l); });
    rig.core.Serve(kd::CCB_REMOVE_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { listeners.Remove(l); });
    lfo = &rig.Add<TModule_RBCLFO>();
    target = std::make_unique<Target>(rig.core);
    AddTarget(*target, 40);
  }
  // The patch comes down while the target still exists, because the LFO may be bound to one of its
  // ports. The pointer is null when a test has already destroyed the target itself.
  ~LfoTest() override {
    rig.TakeDown();
    if (target) target->Release();
  }

  // The map stores a bare pointer and takes no ownership.
  void AddTarget(Target& module, ModuleUid uid) {
    module.identity.uniqueId = uid;
    uids[uid] = &module;
  }
  // Sets a port as a full-state load does.
  void Set(uint32_t port, ControlValue value) {
    TMod_CPORT& p = *lfo->controlPorts[port];
    p.SetValue(value);
    // The envelope, where the port has one, is given the same value, so that the two agree when
    // the patch is built.
    if (p.envelope) p.envelope->SetValue(value);
  }
  void SetReal(uint32_t port, float value) { Set(port, ControlValue::FromFloat(value)); }
  void Aim(uint32_t word) { Set(TModule_RBCLFO::PORT_TARGET, ControlValue::FromUInt(word)); }

  // Before the rig: the modules it owns unsubscribe and look up as they go.
  std::map<ModuleUid, TModule*> uids;
  std::map<ModuleUid, uint32_t> order;
  kd::ModuleEventListeners listeners;
  kd::test::PatchRig rig{{.frames = kFrames, .sampleRate = kRate}};
  TModule_RBCLFO* lfo = nullptr;
  // Declared after the rig and so destroyed before it: the target was built on rig.core, which has
  // to outlive it.
  std::unique_ptr<Target> target;
};

// The sine table read as the LFO reads it: N - 1 intervals over one period of an N-point table.
double SineAt(double phase) { return std::sin(2.0 * std::numbers::pi * 255.0 * phase / 256.0); }

// At 5 Hz a cycle lasts 9600 frames, or 150 blocks, so 160 blocks cover a whole cycle and its
// wrap. With the default range the sine swings 0.25 to either side of the centre 0.5.
TEST_F(LfoTest, PostsTheSineAroundCenterOncePerControlPeriodWithBlockTimeStamps) {
  constexpr float kHz = 5.0f;
  SetReal(TModule_RBCLFO::PORT_RATE, kHz);
  Aim(TargetWord(40, 0));
  ASSERT_EQ(rig.Build(), 0u);
  std::vector<StreamPosition> blocks;
  for (int b = 0; b < 160; ++b) {
    rig.Step();
    // After a step the token still holds the position of the block just run, which is the stamp
    // its post should carry.
    blocks.push_back(rig.token.sample_position);
  }
  const auto posts = target->Posts();
  ASSERT_EQ(posts.size(), blocks.size());
  for (size_t b = 0; b < posts.size(); ++b) {
    SCOPED_TRACE(b);
    // The phase has run one frame into the block when the position is taken.
    double phase = kHz * static_cast<double>(b * kFrames + 1) / kRate;
    // Brings the phase back into 0..1. Block 150 gives 5 * 9601 / 48000 = 1.0001, which becomes
    // 0.0001.
    phase -= std::floor(phase);
    EXPECT_EQ(posts[b].time, blocks[b]);  // the target runs after the LFO: no delay
    EXPECT_NEAR(posts[b].value.AsFloat(), 0.5 + 0.25 * SineAt(phase), 2e-4);
  }
  EXPECT_FALSE(lfo->OverRange());
}

TEST_F(LfoTest, TargetRunningEarlierGetsItsValuesOneBlockLaterAndIntegerTargetsAreRounded) {
  SetReal(TModule_RBCLFO::PORT_RATE, 3.0f);
  SetReal(TModule_RBCLFO::PORT_RANGE, 200.0f);
  Set(TModule_RBCLFO::PORT_WAVEFORM, ControlValue::FromUInt(2));  // square
  // The target runs in place 0 and the LFO in place 1, so the target's turn in this block is over
  // when the LFO posts. The value is therefore stamped for the next block, 64 frames on.
  order[40] = 0;
  order[rig.Uid(*lfo)] = 1;
  Aim(TargetWord(40, 1));
  ASSERT_EQ(rig.Build(), 0u);
  rig.Step();
  const auto posts = target->Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].time, rig.token.sample_position + kFrames);
  // Half of 0..10 is 5, and range 200 swings 10 to either side: 5 + 10 = 15, which is clipped to
  // 10.
  EXPECT_EQ(posts[0].value.AsUInt(), 10u);  // +1 of the square at full range: the top
}

TEST_F(LfoTest, ClipsToTheTargetBoundsAndLightsOverRange) {
  SetReal(TModule_RBCLFO::PORT_RATE, 20.0f);
  SetReal(TModule_RBCLFO::PORT_CENTER, 100.0f);
  SetReal(TModule_RBCLFO::PORT_RANGE, 100.0f);
  Aim(TargetWord(40, 0));
  ASSERT_EQ(rig.Build(), 0u);
  uint32_t lit = 0;
  for (int b = 0; b < 75; ++b) {
    rig.Step();
    if (lfo->OverRange()) ++lit;
  }
  float highest = 0.0f, lowest = 2.0f;
  for (const auto& post : target->Posts()) {
    highest = std::max(highest, post.value.AsFloat());
    lowest = std::min(lowest, post.value.AsFloat());
  }
  EXPECT_EQ(highest, 1.0f);
  // The blocks sample the wave every 0.027 of a cycle and may miss the exact trough, hence the
  // tolerance. The top needs none, as clipping gives exactly 1.
  EXPECT_NEAR(lowest, 0.5f, 1e-3);
  EXPECT_GT(lit, 30u);  // about half of the two cycles
  EXPECT_LT(lit, 45u);
}

TEST_F(LfoTest, RateZeroPostsOnceAndBypassPostsNothingWhileThePhaseRuns) {
  Aim(TargetWord(40, 0));
  ASSERT_EQ(rig.Build(), 0u);
  for (int b = 0; b < 10; ++b) rig.Step();
  ASSERT_EQ(target->Posts().size(), 1u);
  EXPECT_FLOAT_EQ(target->Posts()[0].value.AsFloat(), 0.5f);  // sine at phase 0, centre 50

  rig.Post(*lfo->controlPorts[TModule_RBCLFO::PORT_BYPASS], 0, ControlValue::FromUInt(1));
  rig.Post(*lfo->controlPorts[TModule_RBCLFO::PORT_RATE], 0, ControlValue::FromFloat(10.0f));
  rig.Step();
  // Read after the step that takes in both events. Ten more blocks at 10 Hz advance the phase by
  // 640 / 4800 = 0.13 of a cycle, too little to come round to the same value.
  const double before = lfo->Phase();
  for (int b = 0; b < 10; ++b) rig.Step();
  EXPECT_EQ(target->Posts().size(), 1u);
  EXPECT_NE(lfo->Phase(), before);
  EXPECT_EQ(lfo->controlPorts[TModule_RBCLFO::PORT_PHASE]->Value().AsFloat(),
            static_cast<float>(lfo->Phase()));
}

TEST_F(LfoTest, RelativeModeTakesTheUsersValueAsPivotWhenIdleAndPostsNothingOnThatStep) {
  Set(TModule_RBCLFO::PORT_MODE, ControlValue::FromUInt(1));
  SetReal(TModule_RBCLFO::PORT_RANGE, 0.0f);
  Aim(TargetWord(40, 0));
  ASSERT_EQ(rig.Build(), 0u);
  rig.Step();  // the target's 0.5 differs from nothing written yet: it becomes the pivot
  EXPECT_EQ(lfo->Base().AsFloat(), 0.5f);
  EXPECT_TRUE(target->Posts().empty());

  // SetValue changes the port directly and bypasses the recorder, so the list stays empty unless
  // the LFO itself posts.
  target->controlPorts[0]->SetValue(ControlValue::FromFloat(0.8f));  // the user turns the target
  rig.Step();
  EXPECT_FLOAT_EQ(lfo->Base().AsFloat(), 0.8f);
  EXPECT_EQ(lfo->Phase(), 0.0);
  EXPECT_TRUE(target->Posts().empty());

  // Swinging again, it swings around the pivot.
  rig.Post(*lfo->controlPorts[TModule_RBCLFO::PORT_RANGE], 0, ControlValue::FromFloat(20.0f));
  rig.Post(*lfo->controlPorts[TModule_RBCLFO::PORT_RATE], 0, ControlValue::FromFloat(1.0f));
  for (int b = 0; b < 40; ++b) rig.Step();
  const auto posts = target->Posts();
  ASSERT_FALSE(posts.empty());
  for (const auto& post : posts) {
    // Range 20 on a port of 0..1 is a span of 0.2, so 0.1 to either side of the pivot 0.8. The
    // 1e-4 leaves room for float rounding.
    EXPECT_GE(post.value.AsFloat(), 0.7f - 1e-4f);
    EXPECT_LE(post.value.AsFloat(), 0.9f + 1e-4f);
  }
}

TEST_F(LfoTest, RelativeModeOnAnEmptyUserSpanPostsNoNaN) {
  TMod_CPORT& level = *target->controlPorts[0];
  // Equal bounds make a span of zero width, where turning a value into its share of the span would
  // divide by zero.
  level.userLower = ControlValue::FromFloat(0.3f);
  level.userUpper = ControlValue::FromFloat(0.3f);
  Set(TModule_RBCLFO::PORT_MODE, ControlValue::FromUInt(1));
  SetReal(TModule_RBCLFO::PORT_RATE, 10.0f);
  Set(TModule_RBCLFO::PORT_WAVEFORM, ControlValue::FromUInt(0xFFFFFFFF));  // a preset with a missing cell
  Aim(TargetWord(40, 0));
  ASSERT_EQ(rig.Build(), 0u);
  for (int b = 0; b < 20; ++b) rig.Step();
  EXPECT_EQ(lfo->controlPorts[TModule_RBCLFO::PORT_WAVEFORM]->Value().AsUInt(), 4u);
  // NaN is unequal to any number, so this comparison would catch it as well as a value off the
  // single allowed point.
  for (const auto& post : target->Posts()) EXPECT_EQ(post.value.AsFloat(), 0.3f);
}

TEST_F(LfoTest, TargetEventRetargetsOnlyToWordsMadeKnownAndTakesANewBase) {
  Target second(rig.core);
  AddTarget(second, 41);
  SetReal(TModule_RBCLFO::PORT_RATE, 4.0f);
  Aim(TargetWord(40, 0));
  ASSERT_EQ(rig.Build(), 0u);
  rig.Step();
  ASSERT_EQ(target->Posts().size(), 1u);

  // A word nobody prepared names nothing the audio thread knows: the LFO goes quiet.
  rig.Post(*lfo->controlPorts[TModule_RBCLFO::PORT_TARGET], 0, ControlValue::FromUInt(TargetWord(41, 0)));
  rig.Step();
  rig.Step();
  EXPECT_TRUE(second.Posts().empty());

  // Makes the word known before an event names it. The port already holds this word from the event
  // above, so the test goes by way of 40 to make the next 41 a real change.
  lfo->PrepareTarget(TargetWord(41, 0));
  rig.Post(*lfo->controlPorts[TModule_RBCLFO::PORT_TARGET], 0, ControlValue::FromUInt(TargetWord(40, 0)));
  rig.Step();
  rig.Post(*lfo->controlPorts[TModule_RBCLFO::PORT_TARGET], 0, ControlValue::FromUInt(TargetWord(41, 0)));
  rig.Step();
  rig.Step();
  // Two steps, two posts: the block that takes the event already posts to the new target.
  EXPECT_EQ(second.Posts().size(), 2u);
  EXPECT_EQ(lfo->controlPorts[TModule_RBCLFO::PORT_TARGET]->Value().AsUInt(), TargetWord(41, 0));
  EXPECT_EQ(lfo->BoundPort(), second.controlPorts[0].get());
  // The LFO is still bound to `second`, a local that is gone by the time the fixture's destructor
  // runs, so the patch has to come down here first.
  rig.TakeDown();
  second.Release();
}

TEST_F(LfoTest, FullStatePresetCarriesPhaseAndPivotAndABasicOneThePhaseOnly) {
  Set(TModule_RBCLFO::PORT_MODE, ControlValue::FromUInt(1));
  SetReal(TModule_RBCLFO::PORT_RANGE, 0.0f);
  SetReal(TModule_RBCLFO::PORT_RATE, 7.0f);
  Aim(TargetWord(40, 0));
  ASSERT_EQ(rig.Build(), 0u);
  for (int b = 0; b < 9; ++b) rig.Step();
  rig.TakeDown();
  const double phase = lfo->Phase();
  const float pivot = lfo->Base().AsFloat();
  auto full = lfo->StorePreset(STORE_FULL_STATE, ZN_NONE);
  ASSERT_NE(full, nullptr);
  // The full state holds one cell more than the basic preset below: the pivot.
  ASSERT_EQ(full->cells.size(), 9u);
  EXPECT_EQ(full->cells[TModule_RBCLFO::kBaseCell].AsFloat(), pivot);

  // The phase is cleared and the stored pivot altered, so the values checked after the recall can
  // only have come from the preset.
  SetReal(TModule_RBCLFO::PORT_PHASE, 0.0f);
  full->cells[TModule_RBCLFO::kBaseCell] = ControlValue::FromFloat(0.25f);
  ASSERT_EQ(lfo->RecallPreset(RECALL_FULL_STATE, *full, 0, kPostNow), 0);
  // The phase is a double in the LFO but a float in its port, so it comes back only to float
  // precision.
  EXPECT_NEAR(lfo->Phase(), phase, 1e-6);
  EXPECT_EQ(lfo->Base().AsFloat(), 0.25f);

  auto basic = lfo->StorePreset(0, ZN_NONE);
  ASSERT_EQ(basic->cells.size(), 8u);
}

TEST_F(LfoTest, TargetDestroyedWhileBlocksRunIsDroppedBeforeItGoes) {
  SetReal(TModule_RBCLFO::PORT_RATE, 50.0f);
  Aim(TargetWord(40, 0));
  ASSERT_EQ(rig.Build(), 0u);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> blocks{0};
  // Until the join this thread alone steps the rig; the test thread only watches the counters and
  // removes the target.
  std::thread audio([&] {
    while (!stop.load()) {
      rig.Step();
      blocks.fetch_add(1);
    }
  });
  while (target->count.load() < 20) std::this_thread::yield();
  // The notice has to come first: it makes the LFO let go of the port while the target still
  // exists. Only then may the target be released and freed.
  listeners.Notify(kd::MODULE_DESTROYING, *target);
  uids.erase(40);
  target->Release();
  target.reset();  // a later post would write freed memory
  // Fifty more blocks run after the target is freed, so that a port still held by the LFO would be
  // written to.
  const uint32_t after = blocks.load();
  while (blocks.load() < after + 50) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_EQ(lfo->BoundPort(), nullptr);
}

// A reference of 200 gives 200 / 4 = 50 Hz. For 800 the expected maximum is 100 and not 200, so
// there is an upper limit too, while 2 and 0 are raised to 1.
TEST(LfoRate, SpansZeroToAQuarterOfTheControlRateOnALogCurveAndNeverLessThanOneHertz) {
  struct Case {
    uint32_t reference;
    float maximum;
  } cases[] = {{800, 100.0f}, {200, 50.0f}, {2, 1.0f}, {0, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    kd::CoreCallback host;
    host.Serve(kd::CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    host.Serve(kd::CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    host.Serve(kd::CCB_GET_CTRL_RATE_REFERENCE, [&] { return c.reference; });
    TModule_RBCLFO lfo(host);
    EXPECT_EQ(lfo.MaximumRate(), c.maximum);
    const TMod_CPORT& rate = *lfo.controlPorts[TModule_RBCLFO::PORT_RATE];
    for (float position : {0.0f, 0.5f, 1.0f}) {
      ControlValue word = ControlValue::FromFloat(position);
      rate.curveToValue(rate, word);
      // The curve rewrites the word in place, from a position to a rate. Halfway, (3.162 - 1) / 9
      // = 0.240, so a maximum of 100 Hz gives about 24 Hz.
      EXPECT_NEAR(word.AsFloat(), (std::pow(10.0, position) - 1.0) / 9.0 * c.maximum, 1e-4 * c.maximum);
    }
    lfo.Release();
  }
}

}  // namespace
