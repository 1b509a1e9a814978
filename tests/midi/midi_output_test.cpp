/*
 * Checks the sending side of MIDI without real hardware: the choice of wait before a message is
 * due, the worker that empties a ring of frames, and the engine that owns a worker and its sinks.
 * Two worker tests hand in their own clock, and one of them its own send function, so that timing
 * and traffic are under the test's control. Frames are filled with Offer, one call per sink, and
 * closed with Publish; nothing leaves the ring until Start. Results that come after Start are
 * awaited, not read at once.
 */
#include <gmock/gmock.h>

#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/audio_token.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "midi/engine/midi_worker.h"
#include "support/base/log_reader.h"
#include "support/midi/midi_engine_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

TEST(MidiOutputPacing, WaitsFollowTheRemainingTimeAndTheTimerPeriod) {
  using P = MidiPacing;
  // The first two numbers are the timer period and its half, in ms; the flags are aggressive and
  // turbo. The half period is the limit for sending now: 7.0 ms is under 7.8125 and goes out,
  // while 10.0 ms still waits.
  const MidiPacingRules coarse{15.625, 7.8125, false, false};  // 64 Hz ticks
  const MidiPacingRules fine{1.0, 0.5, false, false};          // 1000 Hz
  const MidiPacingRules aggressive{1.0, 0.5, true, false};
  const MidiPacingRules turbo{1.0, 0.5, false, true};
  struct Case {
    const char* name;
    const MidiPacingRules* rules;
    double d;
    bool waited;
    MidiPacing step;
  };
  // The values sit close to the limits on purpose. At 64 Hz only the narrow band from 15.625 to
  // 15.8 ms gives Step3, hence 15.7, whereas at 1000 Hz that step already begins at 11 ms. The
  // `waited` flag is false only for the first wait.
  const Case cases[] = {
      {"64 Hz: first wait of 20 ms", &coarse, 20.0, false, P::Step2},
      {"64 Hz: 15.8 ms or more", &coarse, 16.0, true, P::Step4},
      {"64 Hz: between the period and 15.8", &coarse, 15.7, true, P::Step3},
      {"64 Hz: between half and whole period", &coarse, 10.0, true, P::Step2},
      {"64 Hz: below half a period", &coarse, 7.0, true, P::SendNow},
      {"1000 Hz: 15.8 ms or more", &fine, 15.8, true, P::Step4},
      {"1000 Hz: 11 to 15.8 ms", &fine, 12.0, true, P::Step3},
      {"1000 Hz: 0.5 to 11 ms", &fine, 5.0, true, P::Step2},
      {"1000 Hz: just above half a period", &fine, 0.6, true, P::Step2},
      {"1000 Hz: below half a period", &fine, 0.4, true, P::SendNow},
      {"aggressive: first wait", &aggressive, 3.0, false, P::Step1},
      {"aggressive: 0.25 to 0.5 ms", &aggressive, 0.3, true, P::Step1},
      {"aggressive: 0.25 ms or less", &aggressive, 0.25, true, P::SendNow},
      {"turbo: below the period spins", &turbo, 0.8, true, P::Spin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseMidiPacing(c.d, c.waited, *c.rules), c.step);
  }
}

// A worker with no device sends nothing, but it takes the frames, so that it can be watched through the ring.
TEST(MidiOutputWorker, ReportsAnXrunWhenAFrameIsStillHeldAndDrainsOnPause) {
  MidiEngineRig rig;
  std::atomic<int> xruns{0};
  rig.master.Serve(MCB_NOTIFY_MIDI_XRUN, [&] { ++xruns; });
  TZN_MIDIWorker::Environment environment;
  environment.now = [] { return StreamPosition{1} << 40; };  // everything is due
  TZN_MIDIWorker worker(rig.master, environment);
  // Built from the tail forward, as each event takes the address of the one that follows it.
  CPORT_EVENT second{5, ControlValue::FromUInt(0x90), nullptr};
  CPORT_EVENT first{1, ControlValue::FromUInt(0x80), &second};
  // While paused nothing is taken: the eighth-next block meets its own frame still full.
  for (uint32_t block = 0; block < kMidiWorkerFrames; ++block) {
    EXPECT_TRUE(worker.Offer(0, &first));
    worker.Publish(block * 64);
  }
  // Every slot of the ring now holds a published frame, so this offer wraps round to block 0's. It
  // is refused and counted once, even though the worker is paused.
  EXPECT_FALSE(worker.Offer(0, &first));
  EXPECT_EQ(worker.XrunCount(), 1u);
  worker.Start();
  // The count was already 1 before Start, but the notification is awaited only once the worker
  // runs.
  ASSERT_TRUE(WaitFor([&] { return xruns.load() == 1; }));
  EXPECT_EQ(worker.Stop(), 0);
  EXPECT_FALSE(worker.IsRunning());
  // After the pause the ring is empty and in step again: the next frame is taken at once.
  EXPECT_TRUE(worker.Offer(0, &first));
}

// Linked events of one sink's list, all at one offset.
std::vector<CPORT_EVENT> EventList(const std::vector<uint32_t>& messages, uint32_t offset) {
  // Sized in full before linking: growing the vector later could move the elements and leave the
  // `next` pointers dangling.
  std::vector<CPORT_EVENT> list(messages.size());
  for (size_t i = 0; i < list.size(); ++i) {
    list[i] = {offset, ControlValue::FromUInt(messages[i]), i + 1 < list.size() ? &list[i + 1] : nullptr};
  }
  // Returning the vector keeps its heap storage, so the links between elements stay valid in the
  // caller's copy.
  return list;
}

TEST(MidiOutputWorker, SendsAFramesMessagesByOffsetAcrossSinksAndAWholePanic) {
  MidiEngineRig rig;
  std::atomic<int> reports{0};
  rig.master.Serve(MCB_NOTIFY_MIDI_XRUN, [&] { ++reports; });
  // The send callback appends while the test polls the size, so both take this lock.
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> sent;  // sink, message
  TZN_MIDIWorker::Environment environment;
  environment.now = [] { return StreamPosition{1} << 40; };  // everything is due
  environment.send = [&](uint32_t sink, uint32_t message) {
    std::lock_guard lock(mutex);
    sent.emplace_back(sink, message);
    return true;
  };
  TZN_MIDIWorker worker(rig.master, environment);

  // Sink 0 at offsets 10 and 12, sink 1 at 5 and 10: by offset, and at 10 the lower sink first.
  CPORT_EVENT a2{12, ControlValue::FromUInt(0xA2), nullptr};
  CPORT_EVENT a1{10, ControlValue::FromUInt(0xA1), &a2};
  CPORT_EVENT b2{10, ControlValue::FromUInt(0xB2), nullptr};
  CPORT_EVENT b1{5, ControlValue::FromUInt(0xB1), &b2};
  EXPECT_TRUE(worker.Offer(0, &a1));
  EXPECT_TRUE(worker.Offer(1, &b1));
  worker.Publish(0);

  // A panic: a note-off (velocity 64) for every note of every channel, 2048 messages in one block.
  std::vector<uint32_t> panic;
  for (uint32_t channel = 0; channel < 16; ++channel) {
    // Status in the low byte, then note, then velocity: channel 1, note 60 gives 0x403C81.
    for (uint32_t note = 0; note < 128; ++note) panic.push_back((0x80 | channel) | note << 8 | 64u << 16);
  }
  std::vector<CPORT_EVENT> whole = EventList(panic, 0);
  EXPECT_TRUE(worker.Offer(2, whole.data()));
  worker.Publish(64);
  EXPECT_EQ(worker.XrunCount(), 0u);
  // One message more than that loses its last one, which is an x-run.
  std::vector<uint32_t> longer = panic;
  longer.push_back(0xFC);
  std::vector<CPORT_EVENT> over = EventList(longer, 0);
  // The offer still succeeds, unlike one that meets a full frame: the first 2048 messages are kept
  // and only the 0xFC is lost, which shows in the count alone.
  EXPECT_TRUE(worker.Offer(3, over.data()));
  worker.Publish(128);
  EXPECT_EQ(worker.XrunCount(), 1u);

  worker.Start();
  // 4 + 2 x 2048 = 4100; the dropped 0xFC is not awaited.
  const size_t total = 4 + 2 * panic.size();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return sent.size() == total;
  }));
  ASSERT_TRUE(WaitFor([&] { return reports.load() == 1; }));
  EXPECT_EQ(worker.Stop(), 0);
  // Offsets 5, 10, 10, 12 within the first frame; the two panics follow in the order they were
  // published, each in its list's order.
  std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 0xB1}, {0, 0xA1}, {1, 0xB2}, {0, 0xA2}};
  for (uint32_t message : panic) expected.emplace_back(2, message);
  for (uint32_t message : panic) expected.emplace_back(3, message);
  std::lock_guard lock(mutex);
  EXPECT_EQ(sent, expected);
}

TEST(MidiOutputWorker, EachStartTakesTheLatencyAndRateOfTheDocumentsAudioFormat) {
  MidiEngineRig rig;
  AUDIO_TOKEN format;
  format.frame_size = 64;
  format.frame_count = 3;
  format.sample_rate = 96000;
  // Hands out the address of the local format, so the changes made in the loop below are what the
  // next Start reads.
  rig.core.Serve(CCB_GET_AUDIO_TOKEN, [&]() -> AUDIO_TOKEN* { return &format; });
  TZN_MIDIWorker& worker = *rig.engine->Worker();
  struct Expected {
    uint32_t frames, buffers, rate;
    uint32_t latency;  // (buffers - 1) x frames
  };
  for (const Expected& e :
       {Expected{64, 3, 96000, 128}, Expected{32, 4, 44100, 96}, Expected{256, 1, 48000, 0}}) {
    format.frame_size = e.frames;
    format.frame_count = e.buffers;
    format.sample_rate = e.rate;
    worker.Start();
    // Latency and rate are read only once the worker reports that it runs.
    ASSERT_TRUE(WaitFor([&] { return worker.IsRunning(); }));
    EXPECT_EQ(worker.Latency(), e.latency);
    EXPECT_EQ(worker.SampleRate(), e.rate);
    // An assertion, because the next round needs a stopped worker to start afresh with its new
    // format.
    ASSERT_EQ(worker.Stop(), 0);
  }
}

TEST(MidiOutputEngine, StatusDumpAndOutputFlagsFollowTheCommands) {
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  EXPECT_EQ(engine.StopMIDIInDevices(), 0);  // never started
  EXPECT_EQ(engine.DisableRouting(), 0);
  EXPECT_EQ(engine.StartMIDIOutput(), 0);  // nothing opened: nothing to start
  EXPECT_FALSE(engine.OutStarted());
  EXPECT_FALSE(engine.IsFeedbackConfigured());
  // Indexes count from 0 and names from 1; index 8 is past the last sink and gives null.
  EXPECT_EQ(engine.Sink(0)->name, "MIDI Output Sink 1");
  EXPECT_EQ(engine.Sink(7)->name, "MIDI Output Sink 8");
  EXPECT_EQ(engine.Sink(8), nullptr);
  EXPECT_EQ(engine.Sink(3)->flags, 0x572u);

  // The process id keeps test programs running side by side out of each other's logs.
  const auto folder = std::filesystem::temp_directory_path() / ("midi_dump_" + std::to_string(getpid()));
  ASSERT_TRUE(TDELWIN::StartLogs(folder));
  const auto port = rig.UIntPort(0, 127);
  for (uint32_t controller : {7u, 8u, 9u})
    ASSERT_EQ(engine.CreateMapping(nullptr, port.get(), 0, MCM_LINEAR, MMK_CONTROL_CHANGE, controller), 0);
  engine.StatusDump();
  // Cleared after the dump, which must still count three, and while `port` exists: it is destroyed
  // before the rig whose engine was given its raw pointer.
  engine.ClearMappings();
  // The spacing inside the labels is part of the text.
  TiXmlBase::SetCondenseWhiteSpace(false);
  const auto log = ReadLog(LOG_GENERAL);
  // The setting is static in TinyXML and holds for the whole process, so it is put back straight
  // after the read.
  TiXmlBase::SetCondenseWhiteSpace(true);
  TDELWIN::StopLogs();
  // Cleaned up before the log is checked, so that a failed read leaves no folder behind.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(log);
  std::vector<std::string> lines;
  for (const auto& item : log->items)
    if (item.type == "info") lines.push_back(item.text);
  const auto dump = std::find(lines.begin(), lines.end(), "[MIDI-ENGINE - STATUS DUMP]");
  // Must stop the test here, since `dump + 1` below would step past the end if the heading were
  // missing.
  ASSERT_NE(dump, lines.end());
  // Compares everything after the heading, so an extra info line, even one written after the dump,
  // fails the test.
  EXPECT_THAT(std::vector<std::string>(dump + 1, lines.end()),
              testing::ElementsAre("OPENED (I)  : FALSE", "OPENED (O)  : FALSE", "STARTED (I) : FALSE",
                                   "STARTED (O) : FALSE", "LEARNING    : FALSE", "MAPPINGS    : 3"));
}

}  // namespace
}  // namespace kd::test
