// The master's execution of a patch: failing modules, hooks added and removed while blocks run, buffers of
// unconnected ports and engine inputs without a channel.
#include <gtest/gtest.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <atomic>
#include <cfenv>
#include <optional>
#include <thread>
#include <vector>

#include "framework/clock/clock.h"
#include "platform/floating_point.h"
#include "support/base/rt_guard.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace kd::test {
namespace {

struct FailCase {
  bool carryOn;
  bool throws;
};

class MasterFailure : public testing::TestWithParam<FailCase> {};

// Sound-card input 0 -> failing -> output 0; input 1 -> scale 2 -> output 1.
TEST_P(MasterFailure, AFailingModuleIsSwitchedOffAndNamedWhileTheRestPlaysOn) {
  const FailCase c = GetParam();
  PatchRig rig({.outputs = 2, .inputs = 2, .frames = 8, .continueWhenModulesFail = c.carryOn});
  auto& failing = rig.Add<TestFailing>();
  failing.throwInstead = c.throws;
  auto& scale = rig.Add<TestScale>(2.0f);
  rig.Link(0, 0, PatchRig::Uid(failing), 0);
  rig.Link(failing, 0, *rig.master, 0);
  rig.Link(0, 1, PatchRig::Uid(scale), 0);
  rig.Link(scale, 0, *rig.master, 1);
  ASSERT_EQ(rig.Build(), 0u);

  auto feed = [&](float value) {
    std::fill(rig.EngineInput(0).begin(), rig.EngineInput(0).end(), value);
    std::fill(rig.EngineInput(1).begin(), rig.EngineInput(1).end(), value);
  };
  feed(1.0f);
  ASSERT_EQ(rig.Step(), 0);
  EXPECT_EQ(rig.EngineOutput(0)[0], 1.0f);
  failing.fail = true;
  for (int block = 0; block < 3; ++block) {
    feed(0.25f * float(block + 1));
    // A thrown exception allocates; the success path does not.
    std::optional<RtGuard> guard;
    if (!c.throws) guard.emplace();
    const int result = rig.Step();
    if (c.carryOn) {
      EXPECT_EQ(result, 0);
      // Switched off: its input passes through, and the other path plays on.
      EXPECT_EQ(rig.EngineOutput(0)[3], 0.25f * float(block + 1));
      EXPECT_EQ(rig.EngineOutput(1)[3], 0.5f * float(block + 1));
    } else {
      EXPECT_EQ(result, 1);
    }
  }
  EXPECT_EQ(rig.master->FailedModule(), &failing);
  EXPECT_EQ(failing.calls.load(), c.carryOn ? 2u : 4u);
  EXPECT_EQ(rig.FailureNotices(), c.carryOn ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterFailure,
                         testing::Values(FailCase{true, false}, FailCase{true, true}, FailCase{false, false},
                                         FailCase{false, true}));

TEST(MasterInactive, AFailedSourceIsSilentAndAFailedProcessorPassesItsInputOn) {
  for (const uint32_t kind : {uint32_t{MODULE_SOURCE}, uint32_t{MODULE_PROCESSOR}}) {
    SCOPED_TRACE(kind);
    PatchRig rig({.outputs = 1, .inputs = 1, .frames = 8, .continueWhenModulesFail = true});
    auto& failing = rig.Add<TestFailing>();
    failing.identity.kind = kind;
    rig.Link(0, 0, PatchRig::Uid(failing), 0);
    rig.Link(failing, 0, *rig.master, 0);
    ASSERT_EQ(rig.Build(), 0u);
    std::fill(rig.EngineInput(0).begin(), rig.EngineInput(0).end(), 0.75f);
    failing.fail = true;
    for (int block = 0; block < 2; ++block) {
      ASSERT_EQ(rig.Step(), 0);
      for (uint32_t i = 0; i < 8; ++i)
        ASSERT_EQ(rig.EngineOutput(0)[i], kind == MODULE_SOURCE ? 0.0f : 0.75f);
    }
    EXPECT_EQ(failing.calls.load(), 1u);
  }
}

int CountCalls(void* data, const AUDIO_TOKEN&) {
  static_cast<std::atomic<uint32_t>*>(data)->fetch_add(1);
  return 0;
}

int FailOnce(void* data, const AUDIO_TOKEN&) {
  static_cast<std::atomic<uint32_t>*>(data)->fetch_add(1);
  return 1;
}

TEST(MasterHooks, TicketsGiveTheStepPositions) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  auto& scale = rig.Add<TestScale>(1.0f);
  auto& idle = rig.Add<TestScale>(1.0f);  // linked to nothing: no step
  rig.Link(source, 0, scale, 0);
  rig.Link(scale, 0, *rig.master, 0);
  std::atomic<uint32_t> calls{0};
  const HookRoutine hook{CountCalls, &calls};
  EXPECT_FALSE(rig.master->AddInputLinkEntry(&source, hook));  // not connected yet
  ASSERT_EQ(rig.Build(), 0u);

  // The chain: presets links, the master's input stage, the source, the scale.
  EXPECT_EQ(rig.master->AddInputLinkEntry(rig.master.get(), hook)->position, 0u);
  EXPECT_EQ(rig.master->AddOutputLinkEntry(rig.master.get(), hook)->position, ZN_NONE);
  EXPECT_EQ(rig.master->AddInputLinkEntry(&source, hook)->position, 3u);
  EXPECT_EQ(rig.master->AddOutputLinkEntry(&source, hook)->position, 4u);
  EXPECT_EQ(rig.master->AddInputLinkEntry(&scale, hook)->position, 5u);
  EXPECT_EQ(rig.master->AddOutputLinkEntry(&scale, hook)->position, 6u);
  EXPECT_FALSE(rig.master->AddInputLinkEntry(&idle, hook));
  EXPECT_FALSE(rig.master->AddInputLinkEntry(nullptr, hook));
  rig.Step();
  EXPECT_EQ(calls.load(), 6u);

  rig.master->RemoveInputLinkEntry(&scale, hook);
  rig.master->RemoveOutputLinkEntry(&source, hook);
  rig.master->RemoveInputLinkEntry(rig.master.get(), hook);
  rig.Step();
  EXPECT_EQ(calls.load(), 9u);
}

TEST(MasterHooks, AFailingHookIsReportedWithoutAModuleAndNotCalledAgain) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  rig.Link(source, 0, *rig.master, 0);
  ASSERT_EQ(rig.Build(), 0u);
  std::atomic<uint32_t> chainCalls{0}, masterCalls{0};
  ASSERT_TRUE(rig.master->AddOutputLinkEntry(&source, {FailOnce, &chainCalls}));
  ASSERT_TRUE(rig.master->AddInputLinkEntry(rig.master.get(), {FailOnce, &masterCalls}));
  for (int block = 0; block < 3; ++block) EXPECT_EQ(rig.Step(), 0);
  EXPECT_EQ(chainCalls.load(), 1u);
  EXPECT_EQ(masterCalls.load(), 1u);
  EXPECT_EQ(rig.master->FailedModule(), nullptr);
  EXPECT_EQ(rig.FailureNotices(), 1u);
}

TEST(MasterHooks, ATicketFromAnEarlierPatchRemovesNothing) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  rig.Link(source, 0, *rig.master, 0);
  std::atomic<uint32_t> calls{0};
  ASSERT_EQ(rig.Build(), 0u);
  const auto stale = rig.master->AddOutputLinkEntry(&source, {CountCalls, &calls});
  ASSERT_EQ(rig.TakeDown(), 0);  // the patch's hooks go with it
  ASSERT_EQ(rig.Build(), 0u);
  const auto fresh = rig.master->AddOutputLinkEntry(&source, {CountCalls, &calls});
  ASSERT_TRUE(fresh);
  rig.master->RemoveLinkEntry(*stale);
  rig.Step();
  EXPECT_EQ(calls.load(), 1u);
}

// A source through a scale to the master, built.
struct SourceScaleRig {
  SourceScaleRig() {
    rig.Link(source, 0, scale, 0);
    rig.Link(scale, 0, *rig.master, 0);
  }
  PatchRig rig;
  TestSource& source = rig.Add<TestSource>(1);
  TestScale& scale = rig.Add<TestScale>(0.5f);
};

TEST(MasterHooks, AddedAndRemovedWhileBlocksRun) {
  SourceScaleRig chain;
  PatchRig& rig = chain.rig;
  TestSource& source = chain.source;
  TestScale& scale = chain.scale;
  ASSERT_EQ(rig.Build(), 0u);
  std::atomic<uint32_t> calls{0};
  std::atomic<bool> done{false};
  std::atomic<uint64_t> blocks{0};
  std::thread audio([&] {
    RtGuard guard;
    while (!done.load()) {
      rig.Step();
      blocks.fetch_add(1);
    }
  });
  // The audio thread ends and is joined whatever the test's outcome.
  struct Joiner {
    std::atomic<bool>& done;
    std::thread& thread;
    void Stop() {
      done = true;
      if (thread.joinable()) thread.join();
    }
    ~Joiner() { Stop(); }
  } joiner{done, audio};
  TModule* targets[] = {&source, &scale, rig.master.get()};
  for (int round = 0; round < 3000; ++round) {
    // A removed hook is freed only once the block that may stand on it has ended, and a round takes two
    // steps: every quarter pool of rounds the adds wait for a block to end, so that a stalled audio thread
    // cannot leave the pool full of removed hooks.
    if (round % (TMaster::kHookPoolSize / 4) == 0) {
      const uint64_t now = blocks.load();
      while (blocks.load() < now + 2) std::this_thread::yield();
    }
    TModule* target = targets[round % 3];
    auto in = rig.master->AddInputLinkEntry(target, {CountCalls, &calls});
    auto out = rig.master->AddOutputLinkEntry(target, {CountCalls, &calls});
    ASSERT_TRUE(in);
    ASSERT_TRUE(out);
    rig.master->RemoveLinkEntry(*in);
    rig.master->RemoveLinkEntry(*out);
  }
  // A last pair stays until it has been called.
  auto in = rig.master->AddInputLinkEntry(&scale, {CountCalls, &calls});
  const uint32_t before = calls.load();
  while (calls.load() < before + 2) std::this_thread::yield();
  joiner.Stop();
  rig.master->RemoveLinkEntry(*in);
  rig.master->CollectRetiredHooks();
}

// What a selection change does on the audio thread: from inside a block, the hooks of one group go and
// those of another come.
struct Reselect {
  TMaster* master = nullptr;
  TModule* target = nullptr;
  std::atomic<uint32_t>* calls = nullptr;
  std::optional<HOOK_TICKET> in, out;
  bool failed = false;
};

int SwapHooks(void* data, const AUDIO_TOKEN&) {
  auto& r = *static_cast<Reselect*>(data);
  if (r.in) r.master->RemoveLinkEntry(*r.in);
  if (r.out) r.master->RemoveLinkEntry(*r.out);
  r.in = r.master->AddInputLinkEntry(r.target, {CountCalls, r.calls});
  r.out = r.master->AddOutputLinkEntry(r.target, {CountCalls, r.calls});
  if (!r.in || !r.out) r.failed = true;
  return 0;
}

TEST(MasterHooks, TheAudioThreadSwapsHooksWithinABlockWithoutAllocating) {
  SourceScaleRig chain;
  PatchRig& rig = chain.rig;
  TestScale& scale = chain.scale;
  ASSERT_EQ(rig.Build(), 0u);
  std::atomic<uint32_t> calls{0};
  Reselect reselect{rig.master.get(), &scale, &calls};
  ASSERT_TRUE(rig.master->AddInputLinkEntry(rig.master.get(), {SwapHooks, &reselect}));
  {
    RtGuard guard;
    // Far more swaps than the pool holds: retired steps come back to it once their block is over.
    for (uint32_t block = 0; block < 3 * TMaster::kHookPoolSize; ++block) ASSERT_EQ(rig.Step(), 0);
  }
  EXPECT_FALSE(reselect.failed);
  // Each block calls the pair it placed, both hooks being after the master's input stage.
  EXPECT_EQ(calls.load(), 2 * 3 * TMaster::kHookPoolSize);
}

TEST(MasterHooks, AFullPoolRefusesAHookUntilOneIsRemoved) {
  PatchRig rig;
  auto& source = rig.Add<TestSource>(1);
  rig.Link(source, 0, *rig.master, 0);
  ASSERT_EQ(rig.Build(), 0u);
  std::atomic<uint32_t> calls{0};
  std::vector<HOOK_TICKET> tickets;
  for (uint32_t i = 0; i < TMaster::kHookPoolSize; ++i) {
    const auto ticket = rig.master->AddOutputLinkEntry(&source, {CountCalls, &calls});
    ASSERT_TRUE(ticket);
    tickets.push_back(*ticket);
  }
  EXPECT_FALSE(rig.master->AddInputLinkEntry(rig.master.get(), {CountCalls, &calls}));
  rig.master->RemoveLinkEntry(tickets.back());
  rig.master->RemoveLinkEntry(tickets.back());  // a second removal of the same ticket does nothing
  EXPECT_TRUE(rig.master->AddInputLinkEntry(rig.master.get(), {CountCalls, &calls}));
  rig.Step();
  EXPECT_EQ(calls.load(), TMaster::kHookPoolSize);
}

TEST(MasterClocks, FollowersReadTheirClocksRecordsAndOwnClocksAreSlavedToTheClockTheyFollow) {
  PatchRig rig;
  rig.core.Serve(CCB_GET_TIMECODE_FORMAT, [] { return TIMECODE_FORMAT{3, 0.0}; });
  rig.core.Serve(CCB_REGISTER_CLOCK, [](TMod_CLOCK&) {});
  rig.core.Serve(CCB_UNREGISTER_CLOCK, [](TMod_CLOCK&) {});
  auto& owner = rig.Add<TestSource>(1);    // the document's clock module
  auto& named = rig.Add<TestSource>(1);    // follows the other clock
  auto& stray = rig.Add<TestSource>(1);    // follows a clock that is gone
  auto& clocked = rig.Add<TestSource>(1);  // has a clock of its own that follows nothing
  auto& other = rig.Add<TestSource>(1);    // carries the other clock
  for (TestSource* module : {&owner, &named, &stray, &clocked, &other}) rig.Link(*module, 0, *rig.master, 0);
  auto own_clock = [&](TModule& module, uint32_t id) -> TMod_CLOCK& {
    module.clock = std::make_unique<TMod_CLOCK>(rig.core);
    auto& clock = static_cast<TMod_CLOCK&>(*module.clock);
    clock.clockId = id;
    return clock;
  };
  TMod_CLOCK& document_clock = own_clock(owner, 10);
  TMod_CLOCK& other_clock = own_clock(other, 11);
  TMod_CLOCK& clocked_clock = own_clock(clocked, 12);
  rig.masterCallback.Serve(MCB_GET_CLOCK_OWNER, [] { return std::optional<ModuleUid>(10); });
  rig.masterCallback.Serve(MCB_FIND_CLOCK, [&](uint32_t id) -> TMod_CLOCK* {
    for (TMod_CLOCK* clock : {&document_clock, &other_clock, &clocked_clock})
      if (clock->clockId == id) return clock;
    return nullptr;
  });
  named.identity.followsClock = stray.identity.followsClock = true;
  named.followedClockId = 11;
  stray.followedClockId = 99;
  ASSERT_EQ(rig.Build(), 0u);

  EXPECT_EQ(named.followedClock, &other_clock.Records());
  EXPECT_EQ(named.followedClockId, 11u);
  EXPECT_EQ(stray.followedClock, &document_clock.Records());  // the document's clock stands in
  EXPECT_EQ(stray.followedClockId, 10u);
  EXPECT_EQ(owner.followedClock, nullptr);  // follows nothing: never bound
  EXPECT_EQ(clocked_clock.leaderClockId, 10u);
  EXPECT_EQ(document_clock.leaderClockId, ZN_NONE);  // the document's clock leads
  EXPECT_EQ(other_clock.leaderClockId, 10u);
}

TEST(MasterBuffers, EveryPortHasABufferAndTheSharedSilenceStaysSilent) {
  // Sound-card input 1 has no engine channel; an in-place scale on it writes into what it reads.
  PatchRig rig({.outputs = 2, .inputs = 2, .frames = 16, .unmappedInputs = 0b10});
  auto& scale = rig.Add<TestScale>(3.0f, 0, true);
  auto& mix = rig.Add<TestMix>(1.0f, 1.0f);  // input 1 stays unlinked
  auto& source = rig.Add<TestSource>(7);
  rig.Link(0, 1, PatchRig::Uid(scale), 0);
  rig.Link(scale, 0, *rig.master, 1);
  rig.Link(source, 0, mix, 0);
  rig.Link(mix, 0, *rig.master, 0);
  ASSERT_EQ(rig.Build(), 0u);
  for (const TModule* module : {static_cast<const TModule*>(&scale), static_cast<const TModule*>(&mix)}) {
    for (const auto& port : module->audioInputs) EXPECT_NE(port->Buffer(), nullptr);
    for (const auto& port : module->audioOutputs) EXPECT_NE(port->Buffer(), nullptr);
  }
  EXPECT_EQ(mix.audioInputs[1]->Buffer(), rig.SilentBuffer());
  EXPECT_NE(scale.audioInputs[0]->Buffer(), rig.SilentBuffer());
  for (int block = 0; block < 4; ++block) {
    ASSERT_EQ(rig.Step(), 0);
    for (uint32_t i = 0; i < 16; ++i) {
      ASSERT_EQ(rig.SilentBuffer()[i], 0.0f);
      ASSERT_EQ(rig.EngineOutput(1)[i], 0.0f);
      ASSERT_EQ(rig.EngineOutput(0)[i], SourceSample(7, block * 16 + i));
    }
  }
}

TEST(MasterBuffers, EngineInputsAreHandedDownInPlaceChainsUpToAFork) {
  // Sound-card input 0 -> in-place A -> in-place B -> master 0: all of them work in the engine's buffer,
  // and the master's output stage reads it too.
  {
    PatchRig rig({.outputs = 1, .inputs = 1, .frames = 16});
    auto& a = rig.Add<TestScale>(2.0f, 0, true);
    auto& b = rig.Add<TestScale>(3.0f, 0, true);
    rig.Link(0, 0, PatchRig::Uid(a), 0);
    rig.Link(a, 0, b, 0);
    rig.Link(b, 0, *rig.master, 0);
    ASSERT_EQ(rig.Build(), 0u);
    const float* engine = rig.EngineInput(0).data();
    for (const TMod_APORT* port : {a.audioInputs[0].get(), a.audioOutputs[0].get(), b.audioInputs[0].get(),
                                   b.audioOutputs[0].get(), rig.master->patchOutputPorts[0].get()})
      EXPECT_EQ(port->Buffer(), engine) << port->name;
    std::fill(rig.EngineInput(0).begin(), rig.EngineInput(0).end(), 0.5f);
    ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(rig.EngineOutput(0)[7], 3.0f);
  }
  // Input 0 -> in-place A, whose output feeds in-place B and C: A and the inputs of B and C read the engine's
  // buffer; B and C, which do not have their input to themselves, write buffers of their own.
  {
    PatchRig rig({.outputs = 2, .inputs = 1, .frames = 16});
    auto& a = rig.Add<TestScale>(2.0f, 0, true);
    auto& b = rig.Add<TestScale>(3.0f, 0, true);
    auto& c = rig.Add<TestScale>(5.0f, 0, true);
    rig.Link(0, 0, PatchRig::Uid(a), 0);
    rig.Link(a, 0, b, 0);
    rig.Link(a, 0, c, 0);
    rig.Link(b, 0, *rig.master, 0);
    rig.Link(c, 0, *rig.master, 1);
    ASSERT_EQ(rig.Build(), 0u);
    const float* engine = rig.EngineInput(0).data();
    for (const TMod_APORT* port :
         {a.audioInputs[0].get(), a.audioOutputs[0].get(), b.audioInputs[0].get(), c.audioInputs[0].get()})
      EXPECT_EQ(port->Buffer(), engine) << port->name;
    EXPECT_NE(b.audioOutputs[0]->Buffer(), engine);
    EXPECT_NE(c.audioOutputs[0]->Buffer(), engine);
    EXPECT_NE(b.audioOutputs[0]->Buffer(), c.audioOutputs[0]->Buffer());
    std::fill(rig.EngineInput(0).begin(), rig.EngineInput(0).end(), 0.5f);
    ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(rig.EngineOutput(0)[7], 3.0f);
    EXPECT_EQ(rig.EngineOutput(1)[7], 5.0f);
  }
}

enum class Unmasking { kNone, kLibrary, kVectorUnitOnly };

// A scale that unmasks the division-by-zero exception when it runs, as a plug-in may, and notes whether
// every exception was masked when it was called.
class TestUnmasking : public TestScale {
 public:
  TestUnmasking(const CoreCallback& host, Unmasking unmask) : TestScale(host, 1.0f), unmask_(unmask) {}
  int Process(const AUDIO_TOKEN& token) override {
    if (!platform::FPUExceptionsMasked()) ++unmaskedOnEntry;
    if (unmask_ == Unmasking::kLibrary) feenableexcept(FE_DIVBYZERO);
#if defined(__x86_64__) || defined(__i386__)
    if (unmask_ == Unmasking::kVectorUnitOnly) _mm_setcsr(_mm_getcsr() & ~0x0200u);
#endif
    return TestScale::Process(token);
  }
  uint32_t unmaskedOnEntry = 0;

 private:
  Unmasking unmask_;
};

TEST(MasterExecution, ExceptionsAreMaskedAgainBeforeTheModuleAfterOneThatUnmaskedThem) {
  struct Case {
    const char* what;
    Unmasking unmask;
    uint32_t masks;  // asked of the core in three blocks
  };
  const Case cases[] = {
    {"nothing unmasks", Unmasking::kNone, 0},
    {"the first module unmasks through the C library", Unmasking::kLibrary, 3},
#if defined(__x86_64__) || defined(__i386__)
    // Only code that loads MXCSR itself (a plug-in's, whose calls put it back) changes it without the
    // x87 word: such a change is found at the start of the next block.
    {"the first module unmasks in MXCSR alone", Unmasking::kVectorUnitOnly, 2},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatchRig rig({.outputs = 1, .inputs = 1, .frames = 8});
    uint32_t masks = 0;
    rig.core.Serve(CCB_MASK_FPU_EXCEPTIONS, [&masks] {
      ++masks;
      platform::MaskFPUExceptions();
    });
    auto& first = rig.Add<TestUnmasking>(c.unmask);
    auto& second = rig.Add<TestUnmasking>(Unmasking::kNone);
    rig.Link(0, 0, PatchRig::Uid(first), 0);
    rig.Link(first, 0, second, 0);
    rig.Link(second, 0, *rig.master, 0);
    ASSERT_EQ(rig.Build(), 0u);
    platform::MaskFPUExceptions();
    masks = 0;
    for (int block = 0; block < 3; ++block) ASSERT_EQ(rig.Step(), 0);
    if (c.unmask != Unmasking::kVectorUnitOnly) {
      EXPECT_EQ(second.unmaskedOnEntry, 0u);
      EXPECT_TRUE(platform::FPUExceptionsMasked());
    }
    EXPECT_EQ(first.unmaskedOnEntry, 0u);
    EXPECT_EQ(masks, c.masks);
    platform::MaskFPUExceptions();
  }
}

// A scale with a block port and a sample port that keeps every event, noting what each block delivers to
// them: the block port's value, and the count and sum of the sample port's events.
class TestPortWatcher : public TestScale {
 public:
  explicit TestPortWatcher(const CoreCallback& host) : TestScale(host, 1.0f) {
    identity.controlPortCount = 2;
    AllocControlPorts(2);
    controlPorts[0] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_BLOCK, "Level", "", 0.0f, -1e6f, 1e6f,
                                                UNIT_NONE, true);
    controlPorts[1] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Steps", "", 0.0f, -1e6f, 1e6f,
                                                UNIT_NONE, true);
    controlPorts[1]->flags |= CPF_KEEP_SIMULTANEOUS;
  }
  int Process(const AUDIO_TOKEN& token) override {
    if (const CPORT_EVENT* event = controlPorts[0]->events) level.store(event->value.AsFloat());
    for (const CPORT_EVENT* event = controlPorts[1]->events; event; event = event->next) {
      steps.fetch_add(1);
      sum.fetch_add(static_cast<uint64_t>(event->value.AsFloat()));
    }
    return TestScale::Process(token);
  }
  TMod_CPORT& Level() { return *controlPorts[0]; }
  TMod_CPORT& Steps() { return *controlPorts[1]; }
  std::atomic<float> level{0.0f};
  std::atomic<uint64_t> steps{0};
  std::atomic<uint64_t> sum{0};
};

// The walk passes over a module whose ports have nothing to deliver; whatever is posted to them or to its
// presets port, after any time at rest, from this thread or another while blocks run, still reaches the
// module, and only once.
TEST(MasterExecution, AModuleAtRestTakesWhatIsPostedToItsPorts) {
  PatchRig rig({.outputs = 1, .inputs = 1, .frames = 64, .eventSequencer = true});
  auto& watcher = rig.Add<TestPortWatcher>();
  auto& other = rig.Add<TestPortWatcher>();
  watcher.CreatePresetsPort(2, 2, "TEST_WATCHER");
  rig.Link(0, 0, PatchRig::Uid(watcher), 0);
  rig.Link(watcher, 0, other, 0);
  rig.Link(other, 0, *rig.master, 0);
  ASSERT_EQ(rig.Build(), 0u);

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    for (int block = 0; block < 100; ++block) ASSERT_EQ(rig.Step(), 0);
    watcher.Level().Post(PostTime(0), ControlValue::FromFloat(static_cast<float>(round)));
    watcher.Steps().Post(PostTime(0), ControlValue::FromFloat(static_cast<float>(round)));  // late: offset 0
    ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(watcher.level.load(), static_cast<float>(round));
    EXPECT_EQ(watcher.steps.load(), static_cast<uint64_t>(round));
    EXPECT_EQ(other.steps.load(), 0u);
    EXPECT_EQ(other.level.load(), 0.0f);
  }

  // A preset posted to a module at rest is recalled in the block it is posted for, once: the sample port
  // takes its value in that block, and the blocks after it bring nothing more.
  watcher.Steps().SetValue(ControlValue::FromFloat(2.0f));
  watcher.StorePreset(STORE_INTO_SLOT, 5);
  ASSERT_NE(watcher.presets->Slot(5), nullptr);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    watcher.Steps().SetValue(ControlValue::FromFloat(0.0f));
    for (int block = 0; block < 100; ++block) ASSERT_EQ(rig.Step(), 0);
    const uint64_t steps = watcher.steps.load(), sum = watcher.sum.load();
    watcher.presets->Post(PostTime(0), ControlValue::FromUInt(5));
    ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(watcher.steps.load(), steps + 1);
    EXPECT_EQ(watcher.sum.load(), sum + 2);
    for (int block = 0; block < 10; ++block) ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(watcher.steps.load(), steps + 1);
    EXPECT_EQ(other.steps.load(), 0u);
  }

  // Late events beyond a block's frames are carried from block to block; the last value wins the block port.
  constexpr uint32_t kPosts = 20000;
  const uint64_t steps_before = watcher.steps.load();
  const uint64_t sum_before = watcher.sum.load();
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (uint32_t i = 1; i <= kPosts; ++i) {
      watcher.Steps().Post(PostTime(0), ControlValue::FromFloat(static_cast<float>(i)));
      other.Level().Post(PostTime(0), ControlValue::FromFloat(static_cast<float>(i)));
      if (i % 128 == 0) std::this_thread::yield();
    }
    done.store(true);
  });
  while (!done.load()) ASSERT_EQ(rig.Step(), 0);
  poster.join();
  for (uint32_t block = 0; block < kPosts / 64 + 10 && watcher.steps.load() < steps_before + kPosts; ++block)
    ASSERT_EQ(rig.Step(), 0);
  ASSERT_EQ(rig.Step(), 0);
  EXPECT_EQ(watcher.steps.load() - steps_before, kPosts);
  EXPECT_EQ(watcher.sum.load() - sum_before, uint64_t{kPosts} * (kPosts + 1) / 2);
  EXPECT_EQ(other.level.load(), static_cast<float>(kPosts));
  EXPECT_EQ(rig.sequencer->LostEventCount(), 0u);
  rig.TakeDown();
}

// Recalls a preset of another module through events, once, in the block it is armed for: what the meta
// sequencer does with a scene's presets on the audio thread.
class TestRecaller : public TestScale {
 public:
  explicit TestRecaller(const CoreCallback& host) : TestScale(host, 1.0f) {}
  int Process(const AUDIO_TOKEN& token) override {
    if (target && record) {
      target->RecallPreset(RECALL_EVENTS, *record, ZN_NONE, PostTime(token.sample_position));
      record = nullptr;
    }
    return TestScale::Process(token);
  }
  TModule* target = nullptr;
  const PRESET_SLOT* record = nullptr;
};

// A preset stored as soon as the patch runs keeps what both ports were set to, and recalled on the audio
// thread it reaches the block port as it reaches the sample port: in the recall's block when the recall
// comes before the module's step (the presets port's events, or a recall before the walk reaches the
// module), in the next block when the module has already run.
TEST(MasterExecution, ARecalledPresetReachesABlockPortAsItReachesASamplePort) {
  enum class Recall { kPresetsPort, kBeforeTheModule, kAfterTheModule };
  struct Case {
    const char* name;
    Recall recall;
    int block;  // the block, after the recall's, by which both ports hold the preset
  };
  for (const Case& c : {Case{"presets port", Recall::kPresetsPort, 0},
                        Case{"before the module", Recall::kBeforeTheModule, 0},
                        Case{"after the module", Recall::kAfterTheModule, 1}}) {
    SCOPED_TRACE(c.name);
    PatchRig rig({.outputs = 1, .inputs = 1, .frames = 64, .eventSequencer = true});
    auto& before = rig.Add<TestRecaller>();
    auto& watcher = rig.Add<TestPortWatcher>();
    auto& after = rig.Add<TestRecaller>();
    watcher.CreatePresetsPort(2, 2, "TEST_WATCHER");
    rig.Link(0, 0, PatchRig::Uid(before), 0);
    rig.Link(before, 0, watcher, 0);
    rig.Link(watcher, 0, after, 0);
    rig.Link(after, 0, *rig.master, 0);
    watcher.Level().SetValue(ControlValue::FromFloat(3.0f));
    watcher.Steps().SetValue(ControlValue::FromFloat(2.0f));
    ASSERT_EQ(rig.Build(), 0u);
    watcher.StorePreset(STORE_INTO_SLOT, 5);
    const PRESET_SLOT* record = watcher.presets->Slot(5);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->cells[0].AsFloat(), 3.0f);
    EXPECT_EQ(record->cells[1].AsFloat(), 2.0f);
    for (int block = 0; block < 10; ++block) ASSERT_EQ(rig.Step(), 0);
    ASSERT_EQ(watcher.level.load(), 0.0f);
    ASSERT_EQ(watcher.steps.load(), 0u);

    switch (c.recall) {
      case Recall::kPresetsPort:
        watcher.presets->Post(PostTime(0), ControlValue::FromUInt(5));
        break;
      case Recall::kBeforeTheModule:
        before.target = &watcher;
        before.record = record;
        break;
      case Recall::kAfterTheModule:
        after.target = &watcher;
        after.record = record;
        break;
    }
    ASSERT_EQ(rig.Step(), 0);
    for (int block = 0; block < c.block; ++block) ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(watcher.sum.load(), 2u);
    EXPECT_EQ(watcher.level.load(), 3.0f);
    // Nor does it come again, or go back.
    for (int block = 0; block < 10; ++block) ASSERT_EQ(rig.Step(), 0);
    EXPECT_EQ(watcher.steps.load(), 1u);
    EXPECT_EQ(watcher.level.load(), 3.0f);
    rig.TakeDown();
  }
}

}  // namespace
}  // namespace kd::test
