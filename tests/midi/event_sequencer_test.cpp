#include "midi/event_sequencer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "base/config.h"
#include "support/base/rt_guard.h"
#include "support/midi/sequencer_rig.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

uint32_t Bits(float value) { return ControlValue::FromFloat(value).Bits(); }
Delivered At(uint32_t offset, float value) { return {offset, Bits(value)}; }

struct Post {
  StreamPosition position;
  float value;
};

struct DeliveryCase {
  const char* name;
  bool keepEvery;
  std::vector<Post> posts;
  std::vector<Delivered> first;   // the block that starts at 40 (4 frames)
  std::vector<Delivered> second;  // the block that starts at 44
};

TEST(EventSequencer, DeliversEachBlockSortedMergedWithLateAndCarriedEvents) {
  const std::vector<DeliveryCase> cases = {
      {"same position: last value wins", false, {{42, 1}, {42, 2}}, {At(2, 2)}, {}},
      {"same position on a port that keeps every event", true, {{42, 1}, {42, 2}}, {At(2, 1), At(2, 2)}, {}},
      {"posting order is sorted", false, {{43, 2}, {41, 1}}, {At(1, 1), At(3, 2)}, {}},
      {"sorted, equal positions in posting order",
       true,
       {{43, 1}, {41, 2}, {43, 3}, {42, 4}, {41, 5}, {43, 6}, {40, 7}},
       {At(0, 7), At(1, 2), At(1, 5), At(2, 4), At(3, 1), At(3, 3), At(3, 6)},
       {}},
      {"late events take 0, 1, 2 by position",
       false,
       {{30, 3}, {10, 1}, {20, 2}},
       {At(0, 1), At(1, 2), At(2, 3)},
       {}},
      {"an on-time event below the late count moves after it",
       false,
       {{10, 1}, {20, 2}, {41, 3}},
       {At(0, 1), At(1, 2), At(2, 3)},
       {}},
      {"an event at the block's end waits for its block",
       false,
       {{44, 1}, {46, 2}},
       {},
       {At(0, 1), At(2, 2)}},
      {"what is pushed to the block's end comes first in the next",
       false,
       {{10, 1}, {20, 2}, {30, 3}, {41, 4}, {43, 5}},
       {At(0, 1), At(1, 2), At(2, 3), At(3, 4)},
       {At(0, 5)}},
      {"more late events than frames",
       false,
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
       {At(0, 1), At(1, 2), At(2, 3), At(3, 4)},
       {At(0, 5)}},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    SequencerRig rig(4, 2, 40);
    auto port = rig.Port(true);
    if (c.keepEvery) port->flags |= CPF_KEEP_SIMULTANEOUS;
    rig.Run();
    for (const Post& post : c.posts) port->Post(post.position, ControlValue::FromFloat(post.value));
    EXPECT_THAT(rig.Block({port.get()})[0], ElementsAreArray(c.first));
    EXPECT_THAT(rig.Block({port.get()})[0], ElementsAreArray(c.second));
    EXPECT_EQ(rig.sequencer->LostEventCount(), 0u);
  }
}

TEST(EventSequencer, FrameAccuratePortTakesTheLastValueOfTheBlockBefore) {
  SequencerRig rig(64, 2, 0);
  auto port = rig.Port(false);
  rig.Run();
  rig.BeginBlock();
  port->Post(10, ControlValue::FromFloat(1));
  port->Post(20, ControlValue::FromFloat(2));
  EXPECT_THAT(rig.Deliver(*port), ElementsAre(At(0, 0)));  // still the registration's value
  rig.EndBlock();
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 2)));
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 2)));  // nothing new: the value stays

  // A value for the block being prepared (a recalled preset) is taken in that block.
  rig.BeginBlock();
  port->setBlockValue(*port, kPostNow, ControlValue::FromFloat(7));
  EXPECT_THAT(rig.Deliver(*port), ElementsAre(At(0, 7)));
  rig.EndBlock();
}

// A value set for the block under way (a controller's "now") after the port's module has run in that block
// comes too late for it, and is taken in the next block instead, over a value posted before it for the next
// block; so is one that follows a value the block took.
TEST(EventSequencer, AValueForABlockAlreadyDeliveredIsTakenInTheNext) {
  SequencerRig rig(64, 2, 0);
  auto port = rig.Port(false);
  rig.Run();
  rig.Block({port.get()});
  rig.BeginBlock();
  port->Post(kPostNow, ControlValue::FromFloat(4));
  EXPECT_THAT(rig.Deliver(*port), ElementsAre(At(0, 0)));
  port->setBlockValue(*port, kPostNow, ControlValue::FromFloat(5));
  rig.EndBlock();
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 5)));

  rig.BeginBlock();
  port->setBlockValue(*port, kPostNow, ControlValue::FromFloat(6));
  EXPECT_THAT(rig.Deliver(*port), ElementsAre(At(0, 6)));
  port->setBlockValue(*port, kPostNow, ControlValue::FromFloat(7));
  rig.EndBlock();
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 7)));
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 7)));
}

TEST(EventSequencer, ValuesPostedWhileNotDeliveredApplyAtOnceAndComeAgainAtTheBlockStart) {
  SequencerRig rig(64, 2, 640);
  auto sample = rig.Port(true);
  auto frame = rig.Port(false);
  auto unpowered = rig.Port(true, false);
  sample->Post(1000, ControlValue::FromFloat(5));
  frame->Post(1000, ControlValue::FromFloat(6));
  EXPECT_EQ(sample->Value(), ControlValue::FromFloat(5));
  EXPECT_EQ(frame->Value(), ControlValue::FromFloat(6));

  rig.Run();
  unpowered->Post(650, ControlValue::FromFloat(8));
  EXPECT_EQ(unpowered->Value(), ControlValue::FromFloat(8));
  const auto events = rig.Block({sample.get(), frame.get()});
  EXPECT_THAT(events[0], ElementsAre(At(0, 5)));
  EXPECT_THAT(events[1], ElementsAre(At(0, 6)));
}

TEST(EventSequencer, PostForNowInFrameAccurateModeLands22SamplesIntoTheNextBlock) {
  config::ScopedRunOverride reference(Config(), config::SYNC_IntClkReference, uint32_t{seq::REF_BLOCK_START});
  SequencerRig rig(64, 2, 6400);
  auto port = rig.Port(true);
  rig.sequencer->BindClockReference({});
  rig.Run();
  rig.BeginBlock();
  port->Post(kPostNow, ControlValue::FromFloat(3));
  EXPECT_THAT(rig.Deliver(*port), IsEmpty());
  rig.EndBlock();
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(22, 3)));
}

TEST(EventSequencer, TablesGrowByAChunkAndResetKeepsOnlySystemPorts) {
  SequencerRig rig;
  // System ports register first, before any document.
  auto system = TMod_CPORT::ConstructReal(rig.core, CPT_SYSTEM_REAL, TIMING_SAMPLE, "Tempo", "", 0, 0, 100,
                                          UNIT_NONE, true);
  system->powered.store(true);
  std::vector<std::unique_ptr<TMod_CPORT>> sample, frame;
  for (int i = 0; i < 4096; ++i) sample.push_back(rig.Port(true));
  for (int i = 0; i < 8193; ++i) frame.push_back(rig.Port(false));
  EXPECT_EQ(sample.back()->track, 4096u);
  EXPECT_EQ(frame.back()->track, 8192u);
  EXPECT_EQ(rig.sequencer->SaTableSize(), 8192u);
  EXPECT_EQ(rig.sequencer->FaTableSize(), 16384u);

  rig.sequencer->Reset();
  EXPECT_EQ(rig.sequencer->SaTableSize(), 4096u);
  EXPECT_EQ(rig.sequencer->FaTableSize(), 8192u);
  rig.Run();
  sample[0]->Post(10, ControlValue::FromFloat(1));
  system->Post(10, ControlValue::FromFloat(2));
  const auto events = rig.Block({sample[0].get(), system.get()});
  EXPECT_THAT(events[0], IsEmpty());
  EXPECT_THAT(events[1], ElementsAre(At(10, 2)));
}

TEST(EventSequencer, APortTakesTheFirstFreeIndex) {
  SequencerRig rig;
  std::vector<std::unique_ptr<TMod_CPORT>> ports;
  for (int i = 0; i < 4; ++i) ports.push_back(rig.Port(true));
  ports[1].reset();
  ports[2].reset();
  EXPECT_EQ(rig.Port(true)->track, 1u);  // gone again at once: 1 is free once more
  auto second = rig.Port(true);
  auto third = rig.Port(true);
  auto fourth = rig.Port(true);
  EXPECT_EQ(second->track, 1u);
  EXPECT_EQ(third->track, 2u);
  EXPECT_EQ(fourth->track, 4u);
}

// Ports left alone for many blocks, then posted to: what they take, and that they are at rest again after.
TEST(EventSequencer, PortsAtRestTakeTheirNextPostsAsAnyOther) {
  SequencerRig rig(64, 2, 0);
  auto sample = rig.Port(true);
  auto frame = rig.Port(false);
  auto carried = rig.Port(true);
  rig.Run();
  // Longer than the frame-accurate table's size, so that its tracks are aged while at rest.
  for (int block = 0; block < 8300; ++block) {
    const auto events = rig.Block({sample.get(), frame.get(), carried.get()});
    ASSERT_THAT(events[0], IsEmpty());
    ASSERT_THAT(events[1], ElementsAre(At(0, 0)));
    ASSERT_THAT(events[2], IsEmpty());
  }
  const StreamPosition start = rig.token.sample_position;  // the next block's
  sample->Post(start + 5, ControlValue::FromFloat(1));
  carried->Post(start + 3 * 64 + 9, ControlValue::FromFloat(3));  // due three blocks on
  rig.BeginBlock();
  frame->Post(start, ControlValue::FromFloat(2));  // for the block after this one
  EXPECT_THAT(rig.Deliver(*sample), ElementsAre(At(5, 1)));
  EXPECT_THAT(rig.Deliver(*frame), ElementsAre(At(0, 0)));
  EXPECT_THAT(rig.Deliver(*carried), IsEmpty());
  rig.EndBlock();
  std::vector<std::vector<Delivered>> carriedSeen;
  for (int block = 0; block < 4; ++block) {
    const auto events = rig.Block({sample.get(), frame.get(), carried.get()});
    EXPECT_THAT(events[0], IsEmpty()) << "block " << block;
    EXPECT_THAT(events[1], ElementsAre(At(0, 2))) << "block " << block;
    carriedSeen.push_back(events[2]);
  }
  EXPECT_THAT(carriedSeen, ElementsAre(IsEmpty(), IsEmpty(), ElementsAre(At(9, 3)), IsEmpty()));
  EXPECT_EQ(rig.sequencer->LostEventCount(), 0u);
}

// Every block gives each port an event; more events pass than the engine's pool holds, so a list that
// was not freed after its block would soon leave posts without an event to take.
TEST(EventSequencer, EveryDeliveredListIsFreedAfterItsBlock) {
  struct Case {
    int ports;
    int blocks;
  };
  for (const Case c : {Case{100, 1400}, Case{5000, 30}}) {
    SCOPED_TRACE(c.ports);
    SequencerRig rig(64, 2, 0);
    std::vector<std::unique_ptr<TMod_CPORT>> ports;
    for (int i = 0; i < c.ports; ++i) ports.push_back(rig.Port(true));
    rig.Run();
    for (int block = 0; block < c.blocks; ++block) {
      const StreamPosition start = rig.token.sample_position;
      for (auto& port : ports) port->Post(start + 7, ControlValue::FromFloat(static_cast<float>(block)));
      rig.BeginBlock();
      for (auto& port : ports) {
        ASSERT_THAT(rig.Deliver(*port), ElementsAre(At(7, static_cast<float>(block)))) << "block " << block;
      }
      rig.EndBlock();
    }
    EXPECT_EQ(rig.sequencer->LostEventCount(), 0u);
    for (auto& port : ports) EXPECT_EQ(port->events, nullptr);
  }
}

TEST(EventSequencer, APortRegisteredTwiceKeepsItsOneTrack) {
  SequencerRig rig;
  auto port = rig.Port(true);
  const uint32_t track = port->track;
  auto other = rig.Port(true);
  rig.sequencer->RegisterPort(*port);
  EXPECT_EQ(port->track, track);
  port.reset();
  rig.Run();
  other->Post(10, ControlValue::FromFloat(1));
  EXPECT_THAT(rig.Block({other.get()})[0], ElementsAre(At(10, 1)));
  // Nothing of the freed port is left for the reset to touch (the address sanitizer watches).
  rig.sequencer->Reset();
}

TEST(EventSequencer, APortThatMissesBlocksLosesNothing) {
  SequencerRig rig(64, 2, 0);
  auto port = rig.Port(true);
  rig.Run();
  port->Post(10, ControlValue::FromFloat(1));
  rig.Block({});  // the port's module did not run
  port->Post(70, ControlValue::FromFloat(2));
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 1), At(6, 2)));
  EXPECT_EQ(rig.sequencer->LostEventCount(), 0u);
}

// Values posted while the engine runs but not yet due when it stops (a knob turned just before a restart):
// the one for the latest position is the port's value at once and comes at the next run's first block.
TEST(EventSequencer, AValueNotYetDueWhenTheRunEndsIsAppliedAndComesAtTheNextRunsStart) {
  SequencerRig rig(64, 2, 6400);
  auto port = rig.Port(true);
  rig.Run();
  port->Post(6400 + 64 * 5, ControlValue::FromFloat(1));
  port->Post(6400 + 64 * 3, ControlValue::FromFloat(2));
  EXPECT_THAT(rig.Block({port.get()})[0], IsEmpty());     // both carried
  port->Post(6400 + 64 * 4, ControlValue::FromFloat(3));  // still queued
  rig.sequencer->Stop();
  rig.sequencer->Disconnect();
  EXPECT_EQ(port->Value(), ControlValue::FromFloat(1));

  rig.Run();
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 1)));
  EXPECT_THAT(rig.Block({port.get()})[0], IsEmpty());
  EXPECT_EQ(rig.sequencer->LostEventCount(), 0u);
}

// What a port is about to take: the value last posted while running, until the block that holds its
// position is over; nothing with the engine stopped, where a post applies at once, or once the run ended.
TEST(EventSequencer, AValuePostedAheadIsPendingUntilItsBlockIsOver) {
  SequencerRig rig(64, 2, 6400);
  auto port = rig.Port(true);
  port->Post(kPostNow, ControlValue::FromFloat(5));
  EXPECT_EQ(port->pendingPost(*port), std::nullopt);
  rig.Run();
  port->Post(6400 + 64 + 10, ControlValue::FromFloat(1));
  port->Post(6400 + 64 + 20, ControlValue::FromFloat(2));
  EXPECT_EQ(port->pendingPost(*port), ControlValue::FromFloat(2));
  rig.Block({port.get()});  // 6400
  rig.BeginBlock();         // 6464, the block of both
  EXPECT_EQ(port->pendingPost(*port), ControlValue::FromFloat(2));
  EXPECT_THAT(rig.Deliver(*port), ElementsAre(At(10, 1), At(20, 2)));
  rig.EndBlock();
  rig.BeginBlock();
  EXPECT_EQ(port->pendingPost(*port), std::nullopt);
  rig.EndBlock();
  port->Post(6400 + 64 * 6, ControlValue::FromFloat(3));
  EXPECT_EQ(port->pendingPost(*port), ControlValue::FromFloat(3));
  rig.sequencer->Stop();
  rig.sequencer->Disconnect();
  EXPECT_EQ(port->pendingPost(*port), std::nullopt);
}

// A block-accurate port takes a value posted for now in the next block: it is on its way until that block has
// been delivered, and as a control position.
TEST(EventSequencer, AValuePostedToABlockPortIsPendingUntilItsBlockIsDelivered) {
  SequencerRig rig(64, 2, 6400);
  auto port = rig.Port(false);
  ASSERT_TRUE(static_cast<bool>(port->pendingPost));
  port->Post(kPostNow, ControlValue::FromFloat(5));
  EXPECT_EQ(port->pendingPost(*port), std::nullopt);  // applied at once
  auto still = rig.Port(false);
  still->SetValue(ControlValue::FromFloat(7));
  rig.Run();
  // Nothing has been posted to it: before the run's first block as after it, the port stands where it was put.
  EXPECT_EQ(still->pendingPost(*still), std::nullopt);
  EXPECT_EQ(still->ComingPosition(), ControlValue::FromFloat(7));
  rig.BeginBlock();
  port->Post(kPostNow, ControlValue::FromFloat(1));
  port->Post(kPostNow, ControlValue::FromFloat(2));
  EXPECT_EQ(port->pendingPost(*port), ControlValue::FromFloat(2));
  rig.Deliver(*port);  // this block's
  rig.EndBlock();
  EXPECT_EQ(port->pendingPost(*port), ControlValue::FromFloat(2));
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 2)));
  rig.BeginBlock();
  EXPECT_EQ(port->pendingPost(*port), std::nullopt);
  rig.EndBlock();
  port->Post(kPostNow, ControlValue::FromFloat(3));
  rig.sequencer->Stop();
  rig.sequencer->Disconnect();
  EXPECT_EQ(port->pendingPost(*port), std::nullopt);
}

TEST(EventSequencer, ARunAcrossPosition2To32IsLikeAnyOther) {
  constexpr StreamPosition k2To32 = StreamPosition{1} << 32;
  SequencerRig rig(64, 2, k2To32 - 96);
  auto port = rig.Port(true);
  rig.Run();
  port->Post(k2To32 - 1, ControlValue::FromFloat(1));
  port->Post(k2To32 + 5, ControlValue::FromFloat(2));
  port->Post(k2To32 + 40, ControlValue::FromFloat(3));
  EXPECT_THAT(rig.Block({port.get()})[0], IsEmpty());                          // 2^32 - 96
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(31, 1), At(37, 2)));  // 2^32 - 32
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(8, 3)));              // 2^32 + 32
}

// An engine starts the sequencer before its pre-roll and takes the stamps after it. A value posted for now in
// between lands at the run's first block plus the latency (64 x 2 frames), not where stamps of an earlier
// run, or none, would put the present; once the stamps are taken, now is read from the clock again.
TEST(EventSequencer, APostForNowWhileTheEngineStartsLandsAtTheRunsFirstBlock) {
  config::ScopedRunOverride reference(Config(), config::SYNC_IntClkReference,
                                      uint32_t{seq::REF_PERFORMANCE_COUNTER});
  SequencerRig rig(64, 2, 6400);
  auto port = rig.Port(true);
  rig.sequencer->BindClockReference({});
  rig.Run();
  port->Post(kPostNow, ControlValue::FromFloat(3));
  EXPECT_THAT(rig.Block({port.get()})[0], IsEmpty());
  EXPECT_THAT(rig.Block({port.get()})[0], IsEmpty());
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(0, 3)));

  // The stamps map the start of the last block begun (6528) to the present.
  rig.sequencer->TakeTimeStamps();
  rig.sequencer->RebaseTimeStamps();
  const StreamPosition now = rig.sequencer->Now();
  EXPECT_GE(now, 6528 + 128);
  EXPECT_LT(now, 6528 + 128 + 48000 * 60);
}

TEST(EventSequencer, AnEventPostedFromAnotherThreadActsAtItsSample) {
  SequencerRig rig(64, 2, 0);
  auto port = rig.Port(true);
  rig.Run();
  std::thread([&] { port->Post(64 + 17, ControlValue::FromFloat(4)); }).join();
  EXPECT_THAT(rig.Block({port.get()})[0], IsEmpty());
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(At(17, 4)));
}

TEST(EventSequencer, NoEventIsLostWhenFourThreadsPostWhileBlocksRun) {
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kPerThread = 5000;
  constexpr uint32_t kFrames = 64;
  SequencerRig rig(kFrames, 2, 0);
  auto port = rig.Port(true);
  port->flags |= CPF_KEEP_SIMULTANEOUS;
  rig.Run();

  std::atomic<StreamPosition> block_start{0};
  std::atomic<uint32_t> done{0};
  std::vector<std::thread> producers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        const StreamPosition at = block_start.load() + kFrames + i % kFrames;
        port->Post(at, ControlValue::FromBits(t << 24 | i));
        if (i % 64 == 0) std::this_thread::yield();
      }
      done.fetch_add(1);
    });
  }
  std::set<uint32_t> seen;
  uint32_t duplicates = 0;
  // Blocks run until every producer has finished and three blocks in a row have delivered nothing: a block
  // takes at most one late event a frame, and the producers may post far faster than blocks run.
  for (int quiet = 0; quiet < 3;) {
    const bool finished = done.load() == kThreads;
    rig.BeginBlock();
    const std::vector<Delivered> events = rig.Deliver(*port);
    for (const Delivered& event : events) duplicates += !seen.insert(event.bits).second;
    rig.EndBlock();
    block_start.store(rig.token.sample_position);
    quiet = finished && events.empty() ? quiet + 1 : 0;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(duplicates, 0u);
  EXPECT_EQ(seen.size(), kThreads * kPerThread);
  EXPECT_EQ(rig.sequencer->LostEventCount(), 0u);
}

TEST(EventSequencer, TheEngineSideAllocatesNothing) {
  SequencerRig rig(64, 2, 640);
  auto sample = rig.Port(true);
  auto frame = rig.Port(false);
  sample->Post(700, ControlValue::FromFloat(1));  // held: comes again as an event made on the engine thread
  rig.Run();
  sample->Post(650, ControlValue::FromFloat(2));
  sample->Post(800, ControlValue::FromFloat(3));  // carried
  frame->Post(650, ControlValue::FromFloat(4));
  RtGuard guard;
  for (int block = 0; block < 4; ++block) {
    rig.sequencer->NextBlock(rig.token, true);
    rig.sequencer->DeliverPortEvents(*sample, rig.token);
    rig.sequencer->DeliverPortEvents(*frame, rig.token);
    rig.sequencer->ProcessPresetsLinks(rig.token);
    rig.sequencer->FreeDeliveredEvents();
    rig.token.sample_position += rig.token.frame_size;
  }
}

}  // namespace
}  // namespace kd::test
