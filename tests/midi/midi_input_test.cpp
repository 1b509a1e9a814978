#include <gmock/gmock.h>

#include <random>
#include <thread>

#include "base/config.h"
#include "platform/locked_memory.h"
#include "support/midi/midi_engine_rig.h"
#include "support/platform/resident_memory.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

uint32_t F(float v) { return ControlValue::FromFloat(v).Bits(); }

TEST(MidiInput, AssemblesFourteenBitControllersAndNrpnValues) {
  MidiEngineRig rig;
  const MIDI_CHANNEL_STATE& ch = rig.engine->InputState(0).channels[0];
  rig.Feed(0xB0, 7, 100);
  EXPECT_EQ(ch.controllers[7].load(), 100);
  EXPECT_EQ(ch.controllers14[7].load(), 100 << 7);
  rig.Feed(0xB0, 39, 5);
  EXPECT_EQ(ch.controllers14[7].load(), 12805);

  rig.Feed(0xB0, 99, 1);
  rig.Feed(0xB0, 98, 2);
  EXPECT_EQ(ch.nrpnNumber.load(), 130);
  rig.Feed(0xB0, 6, 3);
  EXPECT_EQ(ch.nrpnValues[130].load(), 384);
  rig.Feed(0xB0, 96, 0);
  EXPECT_EQ(ch.nrpnValues[130].load(), 385);
  rig.Feed(0xB0, 98, 3);  // NRPN 131, still 0
  rig.Feed(0xB0, 97, 0);
  EXPECT_EQ(ch.nrpnValues[131].load(), 0);
  rig.Feed(0xB0, 6, 127);
  rig.Feed(0xB0, 38, 127);
  rig.Feed(0xB0, 96, 0);
  EXPECT_EQ(ch.nrpnValues[131].load(), 16383);

  rig.Feed(0xE0, 0x01, 0x02);
  EXPECT_EQ(ch.pitchBend.load(), 2 * 128 + 1);
}

// The records of eight devices are half a megabyte each, nearly all of it NRPN values that few messages
// ever set: a page that no message wrote stays untouched, through the engine's resets too.
TEST(MidiInput, TheDevicesRecordsHoldResidentOnlyWhatMessagesWrote) {
  kd::platform::MapLargeBlocksApart(1024 * 1024);  // as the program does first
  MidiEngineRig{};  // what a first engine makes once for the process (the clocks' measurement, the logs)
  const long before = ResidentAnonymousKiB();
  ASSERT_GT(before, 0);
  MidiEngineRig rig;
  rig.Feed(0xB0, 99, 127);
  rig.Feed(0xB0, 98, 127);
  rig.Feed(0xB0, 6, 3);  // the last NRPN value of the first channel
  rig.Feed(0x9F, 60, 100, 7);
  EXPECT_EQ(rig.engine->InputState(0).channels[0].nrpnValues[16383].load(), 384);
  rig.engine->Reset();
  EXPECT_EQ(rig.engine->InputState(0).channels[0].nrpnValues[16383].load(), 0);
  EXPECT_EQ(rig.engine->InputState(7).channels[15].velocities[60].load(), 0);
  // What comes after a reset is cleared by the next one, as the first time.
  rig.Feed(0x9F, 61, 90, 7);
  rig.Feed(0xB3, 7, 5, 7);
  EXPECT_EQ(rig.engine->InputState(7).channels[15].velocities[61].load(), 90);
  rig.engine->Reset();
  EXPECT_EQ(rig.engine->InputState(7).channels[15].velocities[61].load(), 0);
  EXPECT_EQ(rig.engine->InputState(7).channels[3].controllers[7].load(), 0);
#if !defined(__SANITIZE_THREAD__)
  // Under the thread sanitizer what is resident is its allocator's and its shadow's doing, not the records'.
  EXPECT_LT(ResidentAnonymousKiB() - before, 1024) << "the eight devices' records are 4.2 MiB";
#endif
}

TEST(MidiInput, DispatchReachesTheChainsOfItsKindNrpnAndFourteenBit) {
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  auto nrpn = rig.RealPort(0.0f, 16383.0f);
  auto wide = rig.RealPort(0.0f, 16383.0f);
  auto note = rig.RealPort(0.0f, 127.0f);
  ASSERT_EQ(engine.CreateMapping(nullptr, nrpn.get(), 0x01, MCM_LINEAR, MMK_NRPN, 130), 0);
  ASSERT_EQ(engine.CreateMapping(nullptr, wide.get(), 0x01, MCM_LINEAR, MMK_CONTROL_CHANGE_14, 7), 0);
  ASSERT_EQ(engine.CreateMapping(nullptr, note.get(), 0x01, MCM_LINEAR, MMK_NOTE, 60), 0);
  rig.Feed(0xB1, 99, 1);
  rig.Feed(0xB1, 98, 2);
  rig.Feed(0xB1, 6, 3);
  EXPECT_THAT(rig.recorder.Take(), ElementsAre(RecordedPost{0, F(384.0f)}));
  rig.Feed(0xB1, 39, 5);  // the low byte of controller 7
  EXPECT_THAT(rig.recorder.Take(), ElementsAre(RecordedPost{0, F(5.0f)}));
  rig.Feed(0x91, 60, 90);
  rig.Feed(0x81, 60, 0);  // a note-off reaches no note chain
  rig.Feed(0x91, 60, 0);  // a note-on of velocity 0 does
  EXPECT_THAT(rig.recorder.Take(), ElementsAre(RecordedPost{0, F(90.0f)}, RecordedPost{0, F(0.0f)}));
  rig.Feed(0x90, 60, 90);  // another channel
  EXPECT_THAT(rig.recorder.Take(), IsEmpty());
}

TEST(MidiInput, FiltersDropOnlyWhileEnabledAndOnlyTheirDeviceAndClass) {
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  MIDI_FILTER cc;
  cc.active = true;
  cc.filters[MIDI_CLASS_CONTROL_CHANGE] = true;
  Config().SetMIDIFilter(MIDIDeviceFilterIndex(1), cc);
  MIDI_FILTER channel_notes;
  channel_notes.active = true;
  channel_notes.filters[MIDI_CLASS_NOTE_ON] = true;
  Config().SetMIDIFilter(MIDIChannelFilterIndex(0, 2), channel_notes);
  EXPECT_TRUE(engine.AreFiltersConfigured());

  EXPECT_TRUE(engine.PreprocessInput(1, MidiShortMessage(0xB0, 1, 1), 0));  // filters off
  engine.EnableFilters();
  struct Case {
    uint32_t device, message;
    bool passes;
  };
  for (const Case& c :
       {Case{1, MidiShortMessage(0xB0, 1, 1), false}, Case{1, MidiShortMessage(0x90, 1, 1), true},
        Case{0, MidiShortMessage(0xB0, 1, 1), true}, Case{0, MidiShortMessage(0x92, 1, 1), false},
        Case{0, MidiShortMessage(0x93, 1, 1), true}, Case{0, 0xFE, true}}) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " message " << std::hex << c.message);
    EXPECT_EQ(engine.PreprocessInput(c.device, c.message, 0), c.passes);
  }
  EXPECT_EQ(engine.InputState(1).channels[0].controllers[1].load(), 1);  // from before the filters
  Config().SetMIDIFilter(MIDIDeviceFilterIndex(1), MIDI_FILTER{});
  Config().SetMIDIFilter(MIDIChannelFilterIndex(0, 2), MIDI_FILTER{});
}

TEST(MidiInput, LearningTakesOneMessageOfTheKindTheDialogAsksFor) {
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  struct Case {
    const char* name;
    uint32_t dialog;
    std::vector<uint32_t> messages;
    MIDI_LEARNED learned;
  };
  const Case cases[] = {
      {"a controller", MMK_CONTROL_CHANGE, {MidiShortMessage(0xB3, 74, 1)}, {MMK_CONTROL_CHANGE, 0, 3, 74}},
      {"pitch bend", MMK_CONTROL_CHANGE, {MidiShortMessage(0xE1, 0, 64)}, {MMK_PITCH_BEND, 0, 1, 0}},
      {"a note, after an unlearnable note-off",
       MMK_CONTROL_CHANGE,
       {MidiShortMessage(0x80, 60, 0), MidiShortMessage(0x90, 61, 9)},
       {MMK_NOTE, 0, 0, 61}},
      {"a 14-bit low byte names its pair",
       MMK_CONTROL_CHANGE_14,
       {MidiShortMessage(0xB0, 39, 1)},
       {MMK_CONTROL_CHANGE_14, 0, 0, 7}},
      {"NRPN waits for the number's low half",
       MMK_NRPN,
       {MidiShortMessage(0xB0, 99, 1), MidiShortMessage(0xB0, 98, 2)},
       {MMK_NRPN, 0, 0, 130}},
      {"another controller in NRPN mode is a controller",
       MMK_NRPN,
       {MidiShortMessage(0xB0, 10, 1)},
       {MMK_CONTROL_CHANGE, 0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.ResetInputStates();
    engine.StartLearning(c.dialog);
    for (size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(engine.TakeLearned(), std::nullopt);
      rig.Feed(c.messages[i]);
    }
    EXPECT_FALSE(engine.Learning());
    EXPECT_EQ(engine.TakeLearned(), c.learned);
  }
}

TEST(MidiInput, StoppedInputSendsNoteOffsForHeldNotesAndThenIgnoresMessages) {
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  auto note = rig.RealPort(0.0f, 127.0f);
  ASSERT_EQ(engine.CreateMapping(nullptr, note.get(), 0, MCM_LINEAR, MMK_NOTE, 64), 0);
  rig.Feed(0x90, 64, 100);
  rig.recorder.Take();
  engine.SendNotesOff(0, 0, 0, nullptr);
  EXPECT_EQ(engine.InputState(0).channels[0].velocities[64].load(), 0);
  EXPECT_THAT(rig.recorder.Take(), IsEmpty());  // a note-off reaches no note chain, the state is cleared

  engine.ReceiveShort(0, MidiShortMessage(0x90, 64, 100));  // input is not started
  EXPECT_EQ(engine.InputState(0).channels[0].velocities[64].load(), 0);
}

// A message's stamp goes back by how long it waited for the input thread, but never before the stamp of the
// message that came ahead of it from the same device: the wait is read a moment before the present, and a
// thread held up in between makes the later message look older, so that, stamped first, it would be played
// first (a note's end before the note). Each device keeps its own order; a present that went back, a new
// run of the engine, starts the stamps afresh.
TEST(MidiInput, NoMessageIsStampedBeforeTheOneThatCameAheadOfItFromItsDevice) {
  // The present stays at the run's first block until the clock's stamps are taken.
  config::ScopedRunOverride reference(Config(), config::SYNC_IntClkReference,
                                      uint32_t{seq::REF_PERFORMANCE_COUNTER});
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  rig.token.sample_position = 48000;
  rig.sequencer->BindClockReference({});
  rig.Run();
  const StreamPosition now = rig.sequencer->Now();
  ASSERT_GE(now, 48000);
  // At 48 kHz a millisecond is 48 frames.
  EXPECT_EQ(engine.InputPosition(0, 0.010), now - 480);
  EXPECT_EQ(engine.InputPosition(0, 0.020), now - 480) << "it came after the one that waited 10 ms";
  EXPECT_EQ(engine.InputPosition(0, 0.005), now - 240);
  EXPECT_EQ(engine.InputPosition(1, 0.020), now - 960) << "another device";
  EXPECT_EQ(engine.InputPosition(0, 0.0), now);

  rig.sequencer->Stop();
  rig.token.sample_position = 4800;
  rig.Run();
  const StreamPosition again = rig.sequencer->Now();
  ASSERT_LT(again, now);
  EXPECT_EQ(engine.InputPosition(0, 0.020), again - 960);
}

// A flood of random messages from two input threads while the GUI thread creates, changes and deletes
// mappings on the same chains: nothing may crash, hang or race.
TEST(MidiInput, AMillionRandomMessagesWhileMappingsAreEdited) {
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  std::vector<std::unique_ptr<TMod_CPORT>> ports;
  for (int i = 0; i < 8; ++i) ports.push_back(rig.RealPort(0.0f, 1.0f));
  for (auto& p : ports) p->postValue = [](TMod_CPORT&, PostTime, ControlValue) {};
  std::atomic<bool> done{false};
  constexpr int kPerThread = 500000;
  auto flood = [&](uint32_t device, uint32_t seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < kPerThread; ++i) {
      const uint32_t status = 0x80 | (random() & 0x7F);
      const uint32_t message =
          MidiShortMessage(status, random() & 0x3, random());  // few numbers: busy chains
      if (engine.PreprocessInput(device, message, i)) engine.DispatchMessage(device, message, i);
    }
  };
  std::thread a(flood, 0, 1), b(flood, 1, 2);
  std::thread edits([&] {
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
      TMod_CPORT* port = ports[random() % ports.size()].get();
      const uint32_t code = (random() % 2) * 16 + (random() % 16);
      const uint32_t kind = 1 + random() % 8;
      const uint32_t mode = random() % 9;
      if (MIDI_MAPPING* m = engine.FindMappingForPort(*port); m && random() % 2)
        engine.ChangeMapping(m, code, mode, kind, random() % 4);
      else if (m)
        engine.DeleteMapping(m);
      else
        engine.CreateMapping(nullptr, port, code, mode, kind, random() % 4);
    }
    done = true;
  });
  a.join();
  b.join();
  edits.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(engine.ClearMappings(), 0);
  EXPECT_TRUE(engine.Mappings().empty());
}

}  // namespace
}  // namespace kd::test
