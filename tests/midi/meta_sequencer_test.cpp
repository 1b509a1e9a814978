/*
 * Drives a meta sequencer through single audio blocks and checks its global ports, clock order,
 * live-set reports, scale and timecode, and status dump. Each test builds its own rig, whose
 * constructor has already created the workspace, and calls Connect itself where it needs the clock
 * chain. Events are posted for the next block, the block is run, and the outcome is read from the
 * ports, the clocks or the rig's lists. The configuration, the logs and the XML whitespace setting
 * outlive a rig, so the tests that change them put them back.
 */
#include "midi/meta_sequencer.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "meta_rig.h"
#include "support/base/log_reader.h"
#include "support/base/rt_guard.h"

namespace {

using kd::test::F;
using kd::test::MetaRig;
using kd::test::U;
using testing::ElementsAre;

TEST(MetaSequencer, OwnsNineOfTheTwentyFourGlobalPorts) {
  // Set before the rig exists, since the sequencer takes the starting value of port 13 from the
  // configuration; 12.5 is expected back below.
  kd::Config().Set(kd::config::SYNC_InputOffset, 12.5f);
  MetaRig rig;
  struct Own {
    uint32_t slot;
    const char* name;
    const char* description;
    uint32_t timing;
    uint32_t flags;
  };
  const Own kOwn[] = {
      {11, "Scene Snapshots", "This port allows to control the current scene snapshot", TIMING_SAMPLE, 0x72},
      {12, "Tempo Tap",
       "Hit this control repeatedly in time to set the master clock tempo. Current time signature is used to "
       "count beats.",
       TIMING_SAMPLE, 0x74},
      {13, "Sync-In Offset", "This port allows to set the synchro input offset", TIMING_BLOCK, 0x271},
      {14, "Sync-In Sink", "Special port used internally for synchro input", TIMING_SAMPLE, 0x572},
      {15, "Sync-In Transport", "Special port used internally for transport control input", TIMING_SAMPLE,
       0x72},
      {16, "Synchro Bias", "This port allows to skew the master clock rate up or down", TIMING_SAMPLE, 0x71},
      {17, "Sync-To-Push",
       "Hit this control when you hear the first beat of a new bar to re-sync the master clock (this takes "
       "latency into account)",
       TIMING_SAMPLE, 0x74},
      {22, "Live-set Select",
       "This port allows to select the active document in a live-set. When direct-select is disabled, the "
       "'Live-set Activation' port must be used in conjunction.",
       TIMING_BLOCK, 0x472},
      {23, "Live-set Validate",
       "This control works only when the live-set is not in direct-select mode. It is used to validate the "
       "preselection performed with the other control port.",
       TIMING_BLOCK, 0x474},
  };
  for (const Own& own : kOwn) {
    TMod_CPORT* port = rig.meta->GlobalPort(own.slot);
    // Fatal on null, because the lines below dereference the port.
    ASSERT_NE(port, nullptr) << own.slot;
    EXPECT_EQ(port->name, own.name);
    EXPECT_EQ(port->description, own.description);
    EXPECT_EQ(port->timing, own.timing) << own.name;
    EXPECT_EQ(port->flags, own.flags) << own.name;
    EXPECT_TRUE(port->powered.load()) << own.name;
    EXPECT_EQ(rig.meta->FindGlobalPortIndex(*port), own.slot);
  }
  EXPECT_EQ(rig.meta->GlobalPort(11)->Value(), U(127));
  EXPECT_EQ(rig.meta->GlobalPort(13)->Value(), F(12.5f));
  EXPECT_EQ(rig.meta->GlobalPort(24), nullptr);

  // The other owners fill the rest; a block delivers the events of all 24, and of the clock.
  std::vector<std::unique_ptr<TMod_CPORT>> others;
  // These 15 slots and the nine in kOwn make up the 24. The ports must be in place before the loop
  // below, which dereferences every slot but the scene snapshots.
  for (uint32_t slot : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 20, 21}) {
    others.push_back(TMod_CPORT::ConstructUInt(rig.seq.core, CPT_SYSTEM_UNSIGNED, TIMING_SAMPLE,
                                               "global " + std::to_string(slot), "", 0, 0, 1, 0, true));
    others.back()->powered = true;
    rig.meta->SetGlobalPort(slot, *others.back());
  }
  rig.meta->Connect(rig.Token());
  for (uint32_t slot = 0; slot < kGlobalPortCount; ++slot) {
    if (slot != GLOBAL_SCENE_SNAPSHOTS) rig.PostAt(*rig.meta->GlobalPort(slot), 3, U(1));
  }
  rig.PostAt(rig.clock->Port(CLOCK_TRANSPORT), 3, U(TRANSPORT_PLAY));
  {
    // The steps of Block() are written out here so that port events and clock records can be
    // examined before LazyProcess clears the records.
    kd::test::RtGuard guard;
    rig.seq.sequencer->NextBlock(rig.Token(), false);
    ASSERT_EQ(rig.meta->PreProcessClock(rig.Token()), 0);
    ASSERT_EQ(rig.meta->PostProcessClock(rig.Token()), 0);
  }
  for (uint32_t slot = 0; slot < kGlobalPortCount; ++slot) {
    const TMod_CPORT& port = *rig.meta->GlobalPort(slot);
    if (slot == GLOBAL_SCENE_SNAPSHOTS) continue;
    ASSERT_NE(port.events, nullptr) << port.name;
    EXPECT_EQ(port.events->value, U(1)) << port.name;
  }
  EXPECT_TRUE(rig.clock->State().Running());
  // The offset counts from the start of the block: the event was posted at the block's position
  // plus 3, so the record says 3.
  EXPECT_EQ(rig.clock->Records().next->recordOffset, 3u);
  {
    kd::test::RtGuard guard;
    rig.meta->LazyProcess(rig.Token());
  }
  EXPECT_EQ(rig.clock->Records().next, nullptr);
  EXPECT_THAT(rig.preselected, ElementsAre(1u));

  // A mapping moved the offset: it is what the configuration keeps.
  rig.meta->GlobalPort(13)->SetValue(F(-40.0f));
  // The sequencer goes first, while the ports in `others` that it was given still live. The rig's
  // destructor and its clock callbacks check for a null `meta`, so an early reset is allowed.
  rig.meta->DeleteWorkspace();
  rig.meta.reset();
  EXPECT_EQ(kd::Config().Get(kd::config::SYNC_InputOffset), -40.0f);
  // Otherwise -40 would be the starting offset of later tests in the same process.
  kd::Config().Set(kd::config::SYNC_InputOffset, 0.0f);
}

TEST(MetaSequencer, ClocksRunAfterTheClockTheyFollow) {
  MetaRig rig;
  // These clocks are declared after the rig, so they are destroyed before it and can still
  // unregister from a living sequencer.
  auto make = [&](uint32_t id, uint32_t leader) {
    auto clock = std::make_unique<TMod_CLOCK>(rig.seq.core);
    clock->PowerOn();
    clock->clockId = id;
    clock->leaderClockId = leader;
    return clock;
  };
  rig.clock->clockId = 1;
  auto follower = make(3, 2);  // registered before its leader
  auto leader = make(2, 1);
  auto free = make(4, ZN_NONE);
  auto orphan = make(5, 99);
  ASSERT_EQ(rig.meta->Connect(rig.Token()), 0);
  // Clock 3 has to wait for clock 2, so it comes behind clock 4 although it was registered before
  // both. Clock 5 names a leader, 99, that does not exist and is left out.
  EXPECT_THAT(rig.meta->ClockChain(), ElementsAre(rig.clock.get(), leader.get(), free.get(), follower.get()));
  EXPECT_EQ(orphan->processingSlot, ZN_NONE);
  EXPECT_EQ(follower->processingSlot, 3u);
  EXPECT_EQ(rig.meta->FindClockByID(2), leader.get());
  // A clock without an ID must not be found by asking for ZN_NONE. The chain was built by Connect
  // and keeps this clock in first place.
  rig.clock->clockId = ZN_NONE;
  EXPECT_EQ(rig.meta->FindClockByID(ZN_NONE), nullptr);

  // Every clock of the chain moves, and its events are cleared after the block.
  for (TMod_CLOCK* clock : rig.meta->ClockChain()) rig.PostAt(clock->Port(CLOCK_TRANSPORT), 0, U(1));
  // The orphan gets the same start event as the others, so only its absence from the chain can
  // keep it stopped.
  rig.PostAt(orphan->Port(CLOCK_TRANSPORT), 0, U(1));
  rig.Block();
  for (TMod_CLOCK* clock : rig.meta->ClockChain()) {
    EXPECT_DOUBLE_EQ(clock->State().positions[LOCATION_SAMPLES].value, rig.Token().frame_size);
    EXPECT_EQ(clock->Records().next, nullptr);
  }
  EXPECT_FALSE(orphan->State().Running());

  // A clock destroyed leaves the chain.
  leader.reset();
  // The follower keeps its place although its leader is gone; the remaining order is unchanged.
  EXPECT_THAT(rig.meta->ClockChain(), ElementsAre(rig.clock.get(), free.get(), follower.get()));
  rig.meta->Disconnect();
  EXPECT_TRUE(rig.meta->ClockChain().empty());
}

TEST(MetaSequencer, WithoutAMasterClockNoClockRuns) {
  MetaRig rig;
  // The constructor gave the document a clock; Connect must see that it is now null. The rig's
  // clock still exists and is sent a start event, yet must not run.
  rig.document.clock = nullptr;
  rig.meta->Connect(rig.Token());
  EXPECT_TRUE(rig.meta->ClockChain().empty());
  rig.PostAt(rig.clock->Port(CLOCK_TRANSPORT), 0, U(1));
  rig.Block();
  EXPECT_FALSE(rig.clock->State().Running());
}

TEST(MetaSequencer, LiveSetSelectionIsReportedOnceAfterTheBlock) {
  MetaRig rig;
  TMod_CPORT& select = *rig.meta->GlobalPort(GLOBAL_LIVESET_SELECT);
  TMod_CPORT& validate = *rig.meta->GlobalPort(GLOBAL_LIVESET_VALIDATE);
  // Connect is never called in this test, so the reports do not depend on it. Both events fall on
  // the same frame, and the validation must already pick up the new selection, 5.
  rig.PostAt(select, 0, U(5));
  rig.PostAt(validate, 0, U(1));
  rig.Block();
  EXPECT_THAT(rig.preselected, ElementsAre(5u));
  EXPECT_THAT(rig.selected, ElementsAre(5u));
  EXPECT_EQ(select.Value(), U(5));

  // Nothing new, or the same selection again, is no news; a validation counts once.
  rig.Block();
  rig.PostAt(select, 0, U(5));
  rig.Block();
  EXPECT_THAT(rig.preselected, ElementsAre(5u));
  EXPECT_THAT(rig.selected, ElementsAre(5u));
  rig.PostAt(select, 0, U(6));
  // The validate port gets the same value as in the first block and still counts, whereas the
  // select port reports only a changed value.
  rig.PostAt(validate, 0, U(1));
  rig.Block();
  EXPECT_THAT(rig.preselected, ElementsAre(5u, 6u));
  EXPECT_THAT(rig.selected, ElementsAre(5u, 6u));
}

TEST(MetaSequencer, TheWorkspaceGivesTheDocumentAScaleAndItsTimecode) {
  MetaRig rig;
  ASSERT_TRUE(rig.document.scale);
  EXPECT_EQ(rig.document.scale->notes.size(), 128u);
  EXPECT_EQ(rig.meta->DefaultScale().notes[69].frequency, 440.0f);
  // Replaces the document's format 3 and offset 0. No transport event is posted, so the clock
  // stands still and its timecode is the offset alone, 1000.
  rig.meta->SetTimecodeFormat(1, 1000.0);
  rig.meta->Connect(rig.Token());
  rig.Block();
  EXPECT_DOUBLE_EQ(rig.clock->State().positions[LOCATION_TIMECODE].value, 1000.0);
}

TEST(MetaSequencer, StatusDumpTellsTheFlags) {
  // The process ID keeps test processes running at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("meta_dump_" + std::to_string(getpid()));
  ASSERT_TRUE(TDELWIN::StartLogs(folder));
  {
    MetaRig rig;
    rig.meta->Connect(rig.Token());
    rig.meta->StatusDump();
  }
  // The spacing inside the labels is part of the text.
  TiXmlBase::SetCondenseWhiteSpace(false);
  const auto log = kd::test::ReadLog(LOG_GENERAL);
  // The setting is static in TinyXML and would affect every later parse. While condensing is on,
  // "CONNECTED    : TRUE" would be read with a single space before the colon.
  TiXmlBase::SetCondenseWhiteSpace(true);
  TDELWIN::StopLogs();
  std::filesystem::remove_all(folder);
  // Checked only after the logs are stopped and the folder removed, because a failed ASSERT
  // returns at once and would skip that cleanup.
  ASSERT_TRUE(log);
  std::vector<std::string> lines;
  for (const auto& item : log->items) {
    if (item.type == "info") lines.push_back(item.text);
  }
  // A superset match, so other info lines may be in the log and the order is not checked.
  EXPECT_THAT(lines,
              testing::IsSupersetOf({"[META-SEQUENCER - STATUS DUMP]", "CONNECTED    : TRUE",
                                     "CTRL INPUT   : FALSE", "CTRL OUTPUT  : FALSE", "SYNC INPUT   : FALSE",
                                     "SYNC OUTPUT  : FALSE", "CLKIN PROTOCOL  : 0", "CTRLIN PROTOCOL : 0"}));
}

}  // namespace
