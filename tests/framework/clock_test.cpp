/*
 * Feeds a clock hand-made port events and checks the chain of state records it makes for each
 * block, along with locates, requests from other threads, rate changes and saved state. Event
 * links an event into a port's list, Block processes the lists and detaches them, and the tests
 * then read Records() for what held inside the block and State() for its end. Unless a test
 * changes them, the rate is 44100 Hz, the tempo 120 and the signature 4/4, so a quarter note is
 * 22050 frames or 500 ms and a bar 88200 frames.
 */
#include "framework/clock/clock.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include "support/base/rt_guard.h"
#include "support/framework/host_rig.h"

namespace {

using kd::ControlValue;
using kd::test::F;
using kd::test::U;
using testing::ElementsAre;

constexpr double kRate = 44100.0;

// A clock at 44.1 kHz with a document timecode offset of one hour, fed with hand-made event lists.
class ClockTest : public testing::Test {
 protected:
  // The handlers must be served before the clock is made, because its construction already asks
  // for the timecode format and registers the clock.
  ClockTest() {
    host.callback.Serve(kd::CCB_GET_TIMECODE_FORMAT, [] { return kd::TIMECODE_FORMAT{3, 3600000.0}; });
    host.callback.Serve(kd::CCB_REGISTER_CLOCK, [this](TMod_CLOCK&) { ++registered; });
    host.callback.Serve(kd::CCB_UNREGISTER_CLOCK, [this](TMod_CLOCK&) { --registered; });
    clock = std::make_unique<TMod_CLOCK>(host.callback);
  }

  // Queues an event for the next block; lists stay ordered by offset.
  void Event(uint32_t port, uint32_t offset, ControlValue value) {
    // A deque leaves existing elements where they are when it grows at the end, so the pointers in
    // the lists stay valid; a vector could move them.
    CPORT_EVENT& event = events.emplace_back(CPORT_EVENT{offset, value, nullptr});
    // Walks the links themselves, so that inserting at the head needs no special case. Passing
    // equal offsets keeps events of one frame in the order in which they were queued.
    CPORT_EVENT** link = &clock->Port(port).events;
    while (*link && (*link)->offset <= offset) link = &(*link)->next;
    event.next = *link;
    *link = &event;
  }

  void Block(uint32_t frames) {
    // Drops the records and change flags of the block before; what Process adds then belongs to
    // this block alone.
    clock->ClearEvents();
    token.frame_size = frames;
    clock->Process(token);
    // Detaching the lists keeps the next block from playing the same events again. The events
    // themselves stay in the deque.
    for (const auto& port : clock->Ports()) port->events = nullptr;
  }

  // A transport event needs a block to take effect, and that block of one frame moves the
  // position. The locate puts it back to 0 and leaves the transport running, so tests can count
  // from zero.
  void Play(ClockTransport transport = TRANSPORT_PLAY) {
    Event(CLOCK_TRANSPORT, 0, U(transport));
    Block(1);
    Locate(LOCATION_SAMPLES, 0.0, CLOCK_LOCATION::kKeepTransport);
  }

  // Keeps tempo and signature whatever flags are passed, since otherwise the values in the
  // location itself would replace them. A test that wants those replaced calls the clock directly.
  void Locate(uint32_t mode, double value, uint32_t flags) {
    CLOCK_LOCATION location;
    location.mode = mode;
    location.value = value;
    location.flags = flags | CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;
    clock->Locate(location, false);
  }

  // The pointers lead into the clock's own records, so they are good only until the next Block or
  // ClearEvents.
  std::vector<const CLOCK_STATE*> Records() const {
    std::vector<const CLOCK_STATE*> records;
    for (const CLOCK_STATE* record = &clock->Records(); record; record = record->next)
      records.push_back(record);
    return records;
  }

  // The position at the end of the last block, or after a later locate; positions inside a block
  // are in its records.
  const CLOCK_POSITION& Position(uint32_t mode) const { return clock->State().positions[mode]; }

  kd::test::HostRig host;
  int registered = 0;
  AUDIO_TOKEN token;
  std::deque<CPORT_EVENT> events;
  // Declared last and so destroyed first: its destructor calls the unregister handler, which still
  // needs the host and the counter.
  std::unique_ptr<TMod_CLOCK> clock;
};

TEST_F(ClockTest, PortsRegisterInConstructionOrderAndTheClockRegistersItself) {
  EXPECT_THAT(host.calls, ElementsAre("register Tempo", "register Transport", "register Time Signature",
                                      "register Cycle Mode Enable", "register Clock Bias"));
  EXPECT_EQ(registered, 1);
  // A signature is packed with the denominator in the upper 16 bits and the numerator in the
  // lower, so 0x00080007 reads as 7/8.
  EXPECT_EQ(clock->Port(CLOCK_TIME_SIGNATURE).Value(), U(0x00040004));
  EXPECT_EQ(clock->Port(CLOCK_TIME_SIGNATURE).Text(U(0x00080007)), "7/8");
  EXPECT_EQ(clock->Port(CLOCK_TRANSPORT).Text(U(3)), "play backward");
  EXPECT_EQ(clock->Port(CLOCK_CYCLE_ENABLE).flags & CPF_HIDDEN, CPF_HIDDEN);
  for (const auto& port : clock->Ports()) EXPECT_TRUE(port->IsSampleAccurate()) << port->name;
  // Reset: the timecode starts at the document's offset.
  EXPECT_DOUBLE_EQ(Position(LOCATION_TIMECODE).value, 3600000.0);
  EXPECT_EQ(Position(LOCATION_TIMECODE).parameter, 3u);
  clock.reset();
  EXPECT_EQ(registered, 0);
}

TEST_F(ClockTest, HalfASecondAt120AdvancesOneBeatInEveryCount) {
  Play();
  // 22050 frames are 500 ms, one quarter note and a quarter of a 4/4 bar. The timecode is the same
  // 500 ms on top of the document's 3600000.
  Block(22050);
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, 1.0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_LINEAR).value, 500.0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_SAMPLES).value, 22050.0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_TIMECODE).value, 3600500.0);
  EXPECT_FLOAT_EQ(Position(LOCATION_MUSICAL).beat, 1.0f);
  EXPECT_DOUBLE_EQ(Position(LOCATION_BAR_PHASE).value, 0.25);
  // Four beats make the bar: the next bar starts at beat 0.
  for (int i = 0; i < 3; ++i) Block(22050);
  // Bars and beats count from 0, so the end of the fourth beat is bar 1, beat 0.
  EXPECT_EQ(Position(LOCATION_MUSICAL).bar, 1u);
  EXPECT_FLOAT_EQ(Position(LOCATION_MUSICAL).beat, 0.0f);
}

TEST_F(ClockTest, BiasScalesElapsedTimeButNotTheTempo) {
  Play();
  Event(CLOCK_BIAS, 0, F(2.0f));
  Block(22050);
  // At double speed the 22050 frames of the block count as 44100, or two quarter notes, while the
  // tempo still reads 120. The event is at frame 0, so the rate change is flagged in the first
  // record.
  EXPECT_DOUBLE_EQ(Position(LOCATION_SAMPLES).value, 44100.0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, 2.0);
  EXPECT_DOUBLE_EQ(clock->State().tempo, 120.0);
  EXPECT_TRUE(Records().front()->status & CLK_RATE_CHANGED);
}

TEST_F(ClockTest, EventsInsideABlockStartRecordsAtTheirFrames) {
  Event(CLOCK_TRANSPORT, 1000, U(TRANSPORT_PLAY));
  Event(CLOCK_TEMPO, 1000, F(60.0f));
  Event(CLOCK_TEMPO, 23050, F(240.0f));
  // The length splits into 1000 frames standing still, 22050 at tempo 60 and 22050 at tempo 240.
  Block(45100);

  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]->recordOffset, 0u);
  EXPECT_FALSE(records[0]->Running());
  // Tempo and start at one frame: one record, the tempo already in force.
  EXPECT_EQ(records[1]->recordOffset, 1000u);
  EXPECT_TRUE(records[1]->Running());
  EXPECT_DOUBLE_EQ(records[1]->tempo, 60.0);
  EXPECT_EQ(records[1]->status & (CLK_TEMPO_CHANGED | CLK_TRANSPORT_CHANGED),
            CLK_TEMPO_CHANGED | CLK_TRANSPORT_CHANGED);
  // The 1000 frames before the start did not move the position, as the clock was stopped.
  EXPECT_DOUBLE_EQ(records[1]->positions[LOCATION_SAMPLES].value, 0.0);
  // 22050 frames at 60 make half a quarter note; the record starts there.
  EXPECT_EQ(records[2]->recordOffset, 23050u);
  EXPECT_DOUBLE_EQ(records[2]->tempo, 240.0);
  EXPECT_EQ(records[2]->status & CLK_CHANGE_BITS, CLK_TEMPO_CHANGED);
  EXPECT_DOUBLE_EQ(records[2]->positions[LOCATION_PPQN].value, 0.5);
  // Then 22050 frames at 240: two quarter notes more.
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, 2.5);
  // A port keeps its last event's value: 240, not the 60 that came before it in the block.
  EXPECT_EQ(clock->Port(CLOCK_TEMPO).Value(), F(240.0f));
  EXPECT_EQ(clock->Port(CLOCK_TRANSPORT).Value(), U(TRANSPORT_PLAY));

  // The next block starts with the change flags cleared.
  Block(64);
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records().front()->status & CLK_CHANGE_BITS, 0u);
}

TEST_F(ClockTest, ASignatureWaitsForTheBarLineWhileRunning) {
  Play();
  Locate(LOCATION_PPQN, 3.5, CLOCK_LOCATION::kKeepTransport);  // half a beat before the bar line
  Event(CLOCK_TIME_SIGNATURE, 0, U(PackSignature(3, 4)));
  // 44100 frames are two quarter notes, so the block goes from 3.5 to 5.5 and crosses the bar line
  // at 4.
  Block(44100);

  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->timeSignature, PackSignature(4, 4));
  EXPECT_EQ(records[0]->status & CLK_SIGNATURE_CHANGED, 0u);
  // Half a beat at 120 is a quarter of a second: 11025 frames.
  EXPECT_EQ(records[1]->recordOffset, 11025u);
  EXPECT_EQ(records[1]->timeSignature, PackSignature(3, 4));
  EXPECT_TRUE(records[1]->status & CLK_SIGNATURE_CHANGED);
  EXPECT_EQ(records[1]->positions[LOCATION_MUSICAL].bar, 1u);
  EXPECT_FLOAT_EQ(records[1]->positions[LOCATION_MUSICAL].beat, 0.0f);
  EXPECT_DOUBLE_EQ(records[1]->positions[LOCATION_PPQN].value, 4.0);
  // The remaining three quarters of a second are one and a half beats of the new bar.
  EXPECT_EQ(Position(LOCATION_MUSICAL).bar, 1u);
  EXPECT_FLOAT_EQ(Position(LOCATION_MUSICAL).beat, 1.5f);
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, 5.5);
  // The phase is measured in the new signature: 1.5 of 3 beats is 0.5.
  EXPECT_DOUBLE_EQ(Position(LOCATION_BAR_PHASE).value, 0.5);
}

TEST_F(ClockTest, AHeldSignatureOutlivesALocateAndMeetsTheBarLineInWallFrames) {
  Play();
  // Position 0 is itself a bar line, yet a signature that arrives there while the clock runs is
  // held for the next one.
  Event(CLOCK_TIME_SIGNATURE, 0, U(PackSignature(3, 4)));
  Block(64);
  EXPECT_EQ(clock->State().timeSignature, PackSignature(4, 4));
  // The port shows the one asked for while it waits: the transport bar blinks it against the clock's.
  EXPECT_EQ(clock->Port(CLOCK_TIME_SIGNATURE).Value(), U(PackSignature(3, 4)));
  EXPECT_EQ(clock->BlockStart().timeSignature, PackSignature(4, 4));
  // A fast-forward of the transport bar keeps tempo and signature; the held one still waits.
  Locate(LOCATION_PPQN, 7.5, CLOCK_LOCATION::kKeepTransport);
  Event(CLOCK_BIAS, 0, F(2.0f));
  Block(44100);

  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  // Half a beat at 120 is 0.25 s of clock time, 0.125 s at double speed: frame 5512.5 of the block.
  EXPECT_EQ(records[1]->recordOffset, 5512u);
  EXPECT_EQ(records[1]->timeSignature, PackSignature(3, 4));
  EXPECT_EQ(records[1]->positions[LOCATION_MUSICAL].bar, 2u);
  EXPECT_DOUBLE_EQ(records[1]->positions[LOCATION_PPQN].value, 8.0);
  // The record's offset is cut to a whole frame, but its position is that of the bar line itself,
  // 176400 samples, so the half frame is not lost.
  EXPECT_DOUBLE_EQ(records[1]->positions[LOCATION_SAMPLES].value, 8.0 * 22050.0);
  // 44100 frames at double speed are 2 s of clock time, 4 quarter notes: 3.5 of them in 3/4 after the line.
  EXPECT_DOUBLE_EQ(Position(LOCATION_SAMPLES).value, 7.5 * 22050.0 + 88200.0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, 11.5);
  // Bar 2 begins at quarter note 8. The 3.5 that follow are one full bar of three and half a beat,
  // which gives bar 3, beat 0.5.
  EXPECT_EQ(Position(LOCATION_MUSICAL).bar, 3u);
  EXPECT_FLOAT_EQ(Position(LOCATION_MUSICAL).beat, 0.5f);
  EXPECT_EQ(clock->Port(CLOCK_TIME_SIGNATURE).Value(), U(PackSignature(3, 4)));
}
// The denominator has to be a power of two and neither number may be 0. A refused signature leaves
// the earlier one in force, and the last case shows that a refusal does not stop a later valid
// one.
TEST_F(ClockTest, OnlySignaturesThatCanBeCountedInAreTaken) {
  struct Case {
    uint32_t numerator, denominator;
    bool taken;
  };
  for (const Case& c :
       {Case{7, 8, true}, Case{4, 6, false}, Case{0, 4, false}, Case{4, 0, false}, Case{5, 16, true}}) {
    Event(CLOCK_TIME_SIGNATURE, 0, U(PackSignature(c.numerator, c.denominator)));
    Block(64);  // stopped: taken at once
    EXPECT_EQ(clock->State().timeSignature == PackSignature(c.numerator, c.denominator), c.taken)
        << c.numerator << "/" << c.denominator;
  }
}

TEST_F(ClockTest, ResetStopsAndReturnsEveryPositionToZero) {
  Play();
  Block(30000);
  // The reset comes at frame 10, so the block first plays ten frames; the 90 after it must not
  // move the position again.
  Event(CLOCK_TRANSPORT, 10, U(TRANSPORT_RESET));
  Block(100);
  EXPECT_FALSE(clock->State().Running());
  for (uint32_t mode : {LOCATION_LINEAR, LOCATION_SAMPLES, LOCATION_PPQN, LOCATION_BAR_PHASE}) {
    EXPECT_EQ(Position(mode).value, 0.0) << mode;
  }
  EXPECT_EQ(Position(LOCATION_MUSICAL).bar, 0u);
  EXPECT_EQ(Position(LOCATION_MUSICAL).beat, 0.0f);
  EXPECT_DOUBLE_EQ(Position(LOCATION_TIMECODE).value, 3600000.0);
  EXPECT_TRUE(Records().back()->status & CLK_LOCATED);
  // Reset is a command and not a lasting state, so the port ends up showing stop.
  EXPECT_EQ(clock->Port(CLOCK_TRANSPORT).Value(), U(TRANSPORT_STOP));
}

TEST_F(ClockTest, BackwardPlayCrossesBarLinesAndGoesBelowZero) {
  Play(TRANSPORT_PLAY_BACKWARD);
  CLOCK_LOCATION bar;
  bar.mode = LOCATION_MUSICAL;
  bar.bar = 2;
  bar.beat = 0.5f;
  bar.flags =
      CLOCK_LOCATION::kKeepTransport | CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;
  clock->Locate(bar, false);
  // Bar 2, beat 0.5 is quarter note 8.5; one back is 7.5, which is bar 1, beat 3.5.
  Block(22050);  // one beat back
  EXPECT_EQ(Position(LOCATION_MUSICAL).bar, 1u);
  EXPECT_FLOAT_EQ(Position(LOCATION_MUSICAL).beat, 3.5f);
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, 7.5);

  Locate(LOCATION_LINEAR, 250.0, CLOCK_LOCATION::kKeepTransport);
  // From 250 ms, 500 ms backward leads to -250 ms, -11025 samples or half a quarter note below
  // zero. The bar stays at 0 there and the beat turns negative.
  Block(22050);
  EXPECT_DOUBLE_EQ(Position(LOCATION_LINEAR).value, -250.0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_SAMPLES).value, -11025.0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, -0.5);
  EXPECT_EQ(Position(LOCATION_MUSICAL).bar, 0u);
  EXPECT_FLOAT_EQ(Position(LOCATION_MUSICAL).beat, -0.5f);
}

TEST_F(ClockTest, LocatesAbsoluteRelativeAndBySampleOffset) {
  Locate(LOCATION_LINEAR, 2000.0, 0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_SAMPLES).value, 88200.0);
  EXPECT_EQ(Position(LOCATION_MUSICAL).bar, 1u);
  EXPECT_TRUE(clock->State().status & CLK_LOCATED);

  Locate(LOCATION_LINEAR, 0.0, CLOCK_LOCATION::kRelative);
  EXPECT_DOUBLE_EQ(Position(LOCATION_LINEAR).value, 2000.0);
  // With this flag the value counts samples from the current position, whatever the mode: 44100 of
  // them add 1000 ms to the 2000. The 3000 ms are six quarter notes, and the relative step of -2
  // below leaves four.
  Locate(LOCATION_LINEAR, 44100.0, CLOCK_LOCATION::kSampleOffset);
  EXPECT_DOUBLE_EQ(Position(LOCATION_LINEAR).value, 3000.0);
  Locate(LOCATION_PPQN, -2.0, CLOCK_LOCATION::kRelative);
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, 4.0);

  // A timecode reading: the document's offset is position zero.
  Locate(LOCATION_TIMECODE, 3601000.0, 0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_LINEAR).value, 1000.0);

  CLOCK_LOCATION bars;
  bars.mode = LOCATION_MUSICAL;
  bars.bar = 1;
  bars.beat = 2.0f;
  bars.flags = CLOCK_LOCATION::kRelative | CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;
  clock->Locate(bars, false);  // from bar 0 beat 2: bar 1 beat 4 is bar 2
  EXPECT_EQ(Position(LOCATION_MUSICAL).bar, 2u);
  EXPECT_FLOAT_EQ(Position(LOCATION_MUSICAL).beat, 0.0f);
  EXPECT_DOUBLE_EQ(Position(LOCATION_PPQN).value, 8.0);
}

TEST_F(ClockTest, ALocateBeforeZeroOrAtTempoZeroLandsAtZero) {
  Play();
  // Going before zero also stops the clock, even though the flags ask to keep the transport.
  Locate(LOCATION_LINEAR, -5.0, CLOCK_LOCATION::kKeepTransport);
  EXPECT_EQ(Position(LOCATION_SAMPLES).value, 0.0);
  EXPECT_FALSE(clock->State().Running());

  Locate(LOCATION_LINEAR, 1000.0, 0);
  CLOCK_LOCATION still;
  still.mode = LOCATION_PPQN;
  still.value = 8.0;
  // This location does not keep the clock's tempo, so the 0 takes effect. Eight quarter notes then
  // have no length in time, and the result must be 0 rather than an infinite value.
  still.tempo = 0.0f;
  clock->Locate(still, false);
  EXPECT_EQ(Position(LOCATION_SAMPLES).value, 0.0);
  EXPECT_TRUE(std::isfinite(Position(LOCATION_LINEAR).value));
}

TEST_F(ClockTest, RequestsFromOtherThreadsTakeEffectAtTheNextBlockStart) {
  Block(64);
  CLOCK_LOCATION location;
  location.mode = LOCATION_SAMPLES;
  location.value = 4410.0;
  location.flags = CLOCK_LOCATION::kKeepTransport | CLOCK_LOCATION::kKeepTempo;
  // A true answer means that the request was accepted, not carried out: the position is still 0
  // until the next Block.
  ASSERT_TRUE(clock->RequestLocate(location));
  ASSERT_TRUE(clock->SetTimecode(3, 0.0));
  CLOCK_LOCATION locator;
  locator.mode = LOCATION_MUSICAL;
  locator.bar = 4;
  ASSERT_TRUE(clock->SetCycleLocator(1, locator));
  EXPECT_EQ(Position(LOCATION_SAMPLES).value, 0.0);

  Block(64);
  // 4410 samples are 100 ms, and since the new timecode offset is 0 the timecode reads the same
  // 100.
  EXPECT_DOUBLE_EQ(Position(LOCATION_SAMPLES).value, 4410.0);
  EXPECT_DOUBLE_EQ(Position(LOCATION_TIMECODE).value, 100.0);
  EXPECT_EQ(clock->State().cycleEnd.bar, 4u);
  EXPECT_EQ(Records().front()->status & (CLK_LOCATED | CLK_TIMECODE_CHANGED | CLK_CYCLE_CHANGED),
            CLK_LOCATED | CLK_TIMECODE_CHANGED | CLK_CYCLE_CHANGED);
  // Index 1 set the cycle's end above; index 2 does not exist and is refused.
  EXPECT_FALSE(clock->SetCycleLocator(2, locator));
}

TEST_F(ClockTest, ConnectKeepsThePositionInTimeAtANewRate) {
  Locate(LOCATION_LINEAR, 1500.0, 0);
  token.sample_rate = 96000;
  clock->Connect(token);
  // The time of 1500 ms is what stays fixed, and the sample count is worked out again: 1.5 * 96000
  // = 144000.
  EXPECT_DOUBLE_EQ(Position(LOCATION_SAMPLES).value, 144000.0);
  EXPECT_DOUBLE_EQ(clock->State().sampleRate, 96000.0);
  // Changes made between blocks are reported by the first block.
  Block(64);
  EXPECT_EQ(Records().front()->status & CLK_CHANGE_BITS, CLK_CHANGE_BITS);
  Block(64);
  EXPECT_EQ(Records().front()->status & CLK_CHANGE_BITS, 0u);
}

TEST_F(ClockTest, ClockStateRoundTripsThroughThePorts) {
  std::vector<std::pair<std::string, ControlValue>> posted;
  for (const auto& port : clock->Ports()) {
    port->postValue = [&](TMod_CPORT& p, PostTime time, ControlValue value) {
      EXPECT_EQ(time, kPostNow);
      posted.emplace_back(p.name, value);
    };
  }
  Event(CLOCK_TEMPO, 0, F(93.5f));
  Event(CLOCK_TIME_SIGNATURE, 0, U(PackSignature(7, 8)));
  Event(CLOCK_CYCLE_ENABLE, 0, U(1));
  Event(CLOCK_TRANSPORT, 0, U(TRANSPORT_PLAY));
  Block(12345);
  // A copy, so that the saved positions can still be compared after the loading.
  const CLOCK_STATE saved = clock->State();
  TiXmlElement element("clock-state");
  clock->SaveXMLState(element);

  // A second host and clock make sure that whatever matches was carried by the XML element.
  kd::test::HostRig other;
  other.callback.Serve(kd::CCB_GET_TIMECODE_FORMAT, [] { return kd::TIMECODE_FORMAT{3, 3600000.0}; });
  other.callback.Serve(kd::CCB_REGISTER_CLOCK, [](TMod_CLOCK&) {});
  other.callback.Serve(kd::CCB_UNREGISTER_CLOCK, [](TMod_CLOCK&) {});
  TMod_CLOCK loaded(other.callback);
  std::vector<std::string> names;
  for (const auto& port : loaded.Ports()) {
    port->postValue = [&](TMod_CPORT& p, PostTime, ControlValue value) {
      names.push_back(p.name);
      // The port must already hold the value when it is posted. The order checked below is that of
      // posting, with the transport first, and not the order in which the ports register.
      EXPECT_EQ(p.Value(), value);
    };
  }
  ASSERT_EQ(loaded.LoadXMLState(element), 0);
  EXPECT_THAT(names, ElementsAre("Transport", "Tempo", "Time Signature", "Cycle Mode Enable", "Clock Bias"));
  EXPECT_EQ(loaded.Port(CLOCK_TEMPO).Value(), F(93.5f));
  EXPECT_EQ(loaded.Port(CLOCK_TIME_SIGNATURE).Value(), U(PackSignature(7, 8)));
  EXPECT_EQ(loaded.Port(CLOCK_TRANSPORT).Value(), U(1));
  EXPECT_EQ(loaded.Port(CLOCK_CYCLE_ENABLE).Value(), U(1));
  EXPECT_EQ(loaded.State().status & CLK_STATE_BITS, CLK_RUNNING | CLK_CYCLE);
  // Positions 1 to 5 carry a single value; position 0 is given as bar and beat and is compared
  // separately.
  for (uint32_t mode = 1; mode < 6; ++mode) {
    EXPECT_DOUBLE_EQ(loaded.State().positions[mode].value, saved.positions[mode].value) << mode;
  }
  EXPECT_EQ(loaded.State().positions[0].bar, saved.positions[0].bar);
  EXPECT_FLOAT_EQ(loaded.State().positions[0].beat, saved.positions[0].beat);

  // A stored signature that cannot be counted in keeps the default.
  element.SetAttribute("sig", "4");
  // The load still succeeds, and the 7/8 from the load before gives way to 4/4 instead of
  // lingering.
  ASSERT_EQ(loaded.LoadXMLState(element), 0);
  EXPECT_EQ(loaded.State().timeSignature, PackSignature(4, 4));
}

TEST_F(ClockTest, BlocksWithEventsNeitherAllocateNorLock) {
  Play();
  // Queued outside the guard below, because adding to the deque may allocate.
  for (uint32_t i = 0; i < 300; ++i) Event(CLOCK_TEMPO, i * 3, F(100.0f + i));  // more than the records
  Event(CLOCK_TIME_SIGNATURE, 5, U(PackSignature(3, 4)));
  {
    kd::test::RtGuard guard;
    Block(1024);
  }
  // The records run out: the last one takes the rest of the changes.
  EXPECT_EQ(Records().size(), TMod_CLOCK::kRecordCapacity);
  // The last event has i = 299 and tempo 100 + 299 = 399. A full set of records loses detail
  // inside the block, but not the state at its end.
  EXPECT_DOUBLE_EQ(clock->State().tempo, 399.0);
  EXPECT_EQ(clock->State().timeSignature, PackSignature(4, 4));  // held for the bar line
  {
    kd::test::RtGuard guard;
    clock->ClearEvents();
  }
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(ClockTest, TheBlockStartCopyIsNeverTorn) {
  Play();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const CLOCK_STATE state = clock->BlockStart();
      const double samples = state.positions[LOCATION_SAMPLES].value;
      // The two positions are written together, so a copy mixing two blocks would break this
      // equality. It is compared exactly, with no tolerance, so the clock's own milliseconds must
      // come out bit for bit as this expression gives them.
      if (state.positions[LOCATION_LINEAR].value != 1000.0 * samples / state.sampleRate) ++torn;
    }
  });
  for (int i = 0; i < 20000; ++i) Block(64);
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  // The copy shows where the last block began, not where it ended: 19999 blocks of 64 frames, or
  // 1279936 samples.
  EXPECT_DOUBLE_EQ(clock->BlockStart().positions[LOCATION_SAMPLES].value, 20000.0 * 64 - 64);
}

}  // namespace
