// The MIDI layer and the engine against a private jackd, with outside gear written on libjack.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "base/config.h"
#include "base/log.h"
#include "platform/sound/jack_clients.h"
#include "platform/sound/jack_driver.h"
#include "support/base/log_reader.h"
#include "support/midi/jack_midi_gear.h"
#include "support/midi/midi_engine_rig.h"
#include "support/platform/child_process.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(MidiPorts, PackOnlyWholeShortMessagesWithSevenBitData) {
  struct Case {
    Bytes bytes;
    std::optional<uint32_t> packed;
  };
  const Case cases[] = {
      {{0x90, 60, 100}, 0x643C90},
      {{0xC5, 3}, 0x03C5},
      {{0xF8}, 0xF8},
      {{0x90, 60}, std::nullopt},
      {{0x90, 0x80, 1}, std::nullopt},
      {{0x3C, 1, 2}, std::nullopt},
      {{0xF0, 1, 0xF7}, std::nullopt},
      {{0xF2, 1, 2}, 0x0201F2},
  };
  for (const Case& c : cases) EXPECT_EQ(midi::PackShortMessage(c.bytes), c.packed);
  EXPECT_EQ(midi::StablePortName("Midi Through:Midi Through Port-0 14:0"),
            "Midi Through:Midi Through Port-0");
  EXPECT_EQ(midi::StablePortName("gear:out"), "gear:out");
}

// What an input hands on, whole messages as bytes, recorded from the input's thread.
class Heard {
 public:
  midi::MidiInputPort::ShortHandler Short() {
    return [this](uint32_t m, double) {
      Bytes bytes{uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16)};
      bytes.resize(midi::ShortMessageLength(uint8_t(m)));
      Add(std::move(bytes));
    };
  }
  midi::MidiInputPort::SysexHandler Sysex() {
    return [this](std::span<const uint8_t> s, double) { Add(Bytes(s.begin(), s.end())); };
  }
  std::vector<Bytes> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  void Add(Bytes bytes) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(bytes));
  }
  std::mutex mutex_;
  std::vector<Bytes> messages_;
};

class JackMidi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(gear_.Open());
  }
  // Once what the gear was given has left, a closing message goes until it is heard (a busy machine may make
  // the input miss a cycle): what was heard before it, in `messages`.
  bool HeardBeforeTheEnd(Heard& heard, std::vector<Bytes>& messages) {
    const Bytes end{0xB0, 20, 1};
    if (!WaitFor([&] { return gear_.Sent(); })) return false;
    const bool ended = WaitFor([&] {
      messages = heard.Messages();
      if (!messages.empty() && messages.back() == end) return true;
      if (gear_.Sent()) gear_.Send({end});
      return false;
    });
    std::erase(messages, end);
    return ended;
  }

  JackServerRig server_;
  JackMidiGear gear_;
};

TEST_F(JackMidi, InputPortDeliversWholeMessagesByteForByteInOrder) {
  const midi::MidiPortLists ports = midi::ListPorts();
  EXPECT_THAT(ports.inputs, Contains("gear:out"));
  EXPECT_THAT(ports.outputs, Contains("gear:in"));

  Heard heard;
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open("gear:out", heard.Short(), heard.Sysex()), midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  Bytes long_sysex(513, 0x11);
  long_sysex.front() = 0xF0;
  long_sysex.back() = 0xF7;
  // A system exclusive message may come in pieces, with real-time bytes between them.
  const std::vector<Bytes> valid = {
      {0x90, 60, 100}, {0xF0, 0x7E, 0x01, 0xF7}, {0xB3, 7, 127}, {0xC0, 5}, {0xF8},
      {0xFE},          {0xF0, 1, 2, 3, 0xF7}};
  gear_.Send({valid[0],
              valid[1],
              {0x90, 0x80, 0x01},
              valid[2],
              long_sysex,
              valid[3],
              valid[4],
              {0xF0, 1},
              {0xFE},
              {2},
              {3, 0xF7}});
  ASSERT_TRUE(WaitFor([&] { return heard.Messages().size() >= valid.size() && input.RejectedCount() >= 2; }));
  EXPECT_THAT(heard.Messages(), ElementsAreArray(valid));
}

// The gear's own messages, sent while its time code runs, reach what listens to it, each once, between the
// quarter frames, which keep their frames and their order: a buffer refuses an event earlier than the one
// before it, so one written at frame 0 after a quarter frame later in the cycle would be lost.
TEST_F(JackMidi, GearSendsWhatItIsGivenBetweenTheQuarterFramesOfItsTimecode) {
  JackMidiGear listener;
  ASSERT_TRUE(listener.Open());
  jack_status_t status;
  jack_client_t* patch = jack_client_open("patch", JackNoStartServer, &status);
  ASSERT_NE(patch, nullptr);
  ASSERT_EQ(jack_connect(patch, "gear:out", (listener.Name() + ":in").c_str()), 0);
  sound::CloseClient(patch);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected() && listener.InConnected(); }));

  // A quarter frame in nearly every cycle of the server's 128 frames, each at another frame.
  gear_.StartTimecode(131.3, 108000, {});
  constexpr uint8_t kCount = 24;
  for (uint8_t i = 0; i < kCount; ++i) {
    gear_.Send({{0xB0, 20, i}});
    ASSERT_TRUE(WaitFor([&] { return gear_.Sent(); }));
  }
  gear_.StopClock({});
  ASSERT_TRUE(WaitFor([&] { return !gear_.Ticking(); }));
  const std::vector<jack_nframes_t> ticks = gear_.Ticks();
  const auto heard = [&] {
    std::vector<uint8_t> values;
    for (const auto& m : listener.ReceivedAt())
      if (m.bytes.size() == 3 && m.bytes[0] == 0xB0) values.push_back(m.bytes[2]);
    return values;
  };
  WaitFor([&] { return heard().size() >= kCount; });
  std::vector<uint8_t> sent(kCount);
  for (uint8_t i = 0; i < kCount; ++i) sent[i] = i;
  EXPECT_THAT(heard(), ElementsAreArray(sent));

  // The quarter frames came at the frames the gear gives for them, the pieces in turn.
  ASSERT_TRUE(WaitFor([&] {
    size_t quarters = 0;
    for (const auto& m : listener.ReceivedAt()) quarters += m.bytes.size() == 2 && m.bytes[0] == 0xF1;
    return quarters >= ticks.size();
  }));
  size_t k = 0;
  for (const auto& m : listener.ReceivedAt()) {
    if (m.bytes.size() != 2 || m.bytes[0] != 0xF1) continue;
    ASSERT_LT(k, ticks.size());
    EXPECT_EQ(m.frame, ticks[k]) << k;
    EXPECT_EQ(m.bytes[1] >> 4, k % 8) << k;
    ++k;
  }
}

// The time code's quarter frames, each told how long ago it came in: a handler that holds the port's thread
// for 100 ms now and then has the ones behind it come late, yet each, gone back by what it was told, came in
// at the gear's frame for it. (A cycle the port misses on a busy machine loses its quarter frame: the piece
// numbers tell how many of the gear's lie between two that came.)
TEST_F(JackMidi, InputPortTellsHowLongAgoEachMessageCameIn) {
  constexpr size_t kQuarters = 160;
  constexpr double kPeriod = 400.0;  // frames between two quarter frames
  struct Came {
    double us;  // on the server's clock
    int piece;
  };
  std::mutex mutex;
  std::vector<Came> came;
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open(
                "gear:out",
                [&](uint32_t m, double late) {
                  if ((m & 0xFF) != 0xF1) return;
                  size_t n = 0;
                  {
                    std::lock_guard lock(mutex);
                    came.push_back({static_cast<double>(jack_get_time()) - late * 1e6, int(m >> 12 & 0x7)});
                    n = came.size();
                  }
                  if (n % 40 == 10) {
                    const jack_nframes_t from = gear_.FrameTime();
                    WaitFor([&] { return gear_.FrameTime() - from >= 4800; }, 5.0);
                  }
                },
                [](std::span<const uint8_t>, double) {}),
            midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  gear_.StartTimecode(kPeriod, 108000, {});
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return came.size() >= kQuarters;
  }));
  ASSERT_TRUE(WaitFor([&] { return gear_.Ticks().size() >= kQuarters + 8; }));
  gear_.StopClock({});
  input.Close();
  const std::vector<jack_nframes_t> ticks = gear_.Ticks();
  const double rate = gear_.SampleRate();
  ASSERT_GE(ticks.size(), kQuarters + 8);
  // Each step from one quarter frame to the next is the gear's, give or take what a busy machine holds up
  // the server's own cycles by (its frames then drift from its clock, over a longer run too).
  size_t j = static_cast<size_t>(came[0].piece);  // the first quarter frames go out in turn
  double widest = 0.0;
  for (size_t k = 1; k < kQuarters; ++k) {
    const size_t step = static_cast<size_t>((came[k].piece - came[k - 1].piece + 7) % 8 + 1);
    ASSERT_LT(j + step, ticks.size());
    const double expected = (double(ticks[j + step]) - double(ticks[j])) / rate * 1e6;
    j += step;
    const double off = came[k].us - came[k - 1].us - expected;
    widest = std::max(widest, std::abs(off));
    EXPECT_NEAR(off, 0.0, 50000.0) << "quarter frame " << k;
  }
  std::printf("the quarter frames came in within %.2f ms of the gear's steps\n", widest / 1000.0);
}

// A handler that now and then holds the port's thread for a few cycles, as a loaded machine does: the gear
// goes on writing its buffer every cycle meanwhile. Each message is numbered, and none may come twice.
TEST_F(JackMidi, InputPortDeliversNoMessageTwiceWhenItsHandlerOutlastsCycles) {
  constexpr int kMessages = 40000;
  constexpr int kEnd = kMessages;  // the number of the message that closes the run
  auto numbered = [](int n) {
    return Bytes{0xF0, 0x7D, uint8_t(n >> 14 & 0x7F), uint8_t(n >> 7 & 0x7F), uint8_t(n & 0x7F), 0xF7};
  };
  std::mutex mutex;
  std::vector<int> heard_times(kEnd + 1, 0);
  std::atomic<bool> ended{false};
  std::atomic<int> held{0};
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open(
                "gear:out", [](uint32_t, double) {},
                [&](std::span<const uint8_t> s, double) {
                  if (s.size() != 6 || s[1] != 0x7D) return;
                  const int n = s[2] << 14 | s[3] << 7 | s[4];
                  {
                    std::lock_guard lock(mutex);
                    if (n <= kEnd) ++heard_times[static_cast<size_t>(n)];
                  }
                  if (n == kEnd) ended = true;
                  // Now and then the thread is held for three periods of the server's clock.
                  if (n % 100 == 50) {
                    ++held;
                    const jack_nframes_t from = gear_.FrameTime();
                    WaitFor([&] { return gear_.FrameTime() - from >= 3 * 128; }, 5.0);
                  }
                }),
            midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  std::vector<Bytes> messages;
  for (int n = 0; n < kMessages; ++n) messages.push_back(numbered(n));
  gear_.Send(std::move(messages));
  // What a held cycle loses is lost; the closing message goes again until it is heard.
  ASSERT_TRUE(WaitFor([&] {
    if (!ended && gear_.Sent()) gear_.Send({numbered(kEnd)});
    return ended.load();
  }));
  input.Close();
  int twice = 0, once = 0;
  for (int n = 0; n < kMessages; ++n) {
    if (heard_times[static_cast<size_t>(n)] > 1) ++twice;
    if (heard_times[static_cast<size_t>(n)] == 1) ++once;
  }
  EXPECT_GT(held.load(), 0);
  EXPECT_GT(once, 0);
  EXPECT_EQ(twice, 0) << once << " messages heard once, " << held.load() << " holds";
}

// Single controller messages, each sent once the one before it was heard, while the handler now and then
// holds on for a few of the server's periods: a message that comes meanwhile, or in the cycle after, is
// still heard, once and in its place (a controller that switches a song is sent once). A busy machine may
// make the client miss a cycle now and then, so a message not heard in time goes again; a handler that
// held up the cycles would need that for every message sent while it held on.
TEST_F(JackMidi, InputPortLosesNoSingleMessageWhileItsHandlerOutlastsCycles) {
  constexpr int kMessages = 120;
  std::mutex mutex;
  std::vector<int> heard;
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open(
                "gear:out",
                [&](uint32_t m, double) {
                  const int n = int(m >> 8 & 0x7F) << 7 | int(m >> 16 & 0x7F);
                  {
                    std::lock_guard lock(mutex);
                    heard.push_back(n);
                  }
                  if (n % 4 == 1) {
                    const jack_nframes_t from = gear_.FrameTime();
                    WaitFor([&] { return gear_.FrameTime() - from >= 3 * 128; }, 5.0);
                  }
                },
                [](std::span<const uint8_t>, double) {}),
            midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return heard.size();
  };
  int sent_again = 0;
  for (int n = 0; n < kMessages; ++n) {
    bool heard_n = false;
    for (int tries = 0; tries < 3 && !heard_n; ++tries) {
      if (tries > 0) ++sent_again;
      gear_.Send({{0xB0, uint8_t(n >> 7 & 0x7F), uint8_t(n & 0x7F)}});
      heard_n = WaitFor([&] { return count() > size_t(n); }, 2.0);
    }
    if (!heard_n) break;
  }
  input.Close();
  std::vector<int> expected(kMessages);
  for (int n = 0; n < kMessages; ++n) expected[size_t(n)] = n;
  EXPECT_EQ(heard, expected);
  EXPECT_LE(sent_again, kMessages / 20);
}

// A source that falls behind sends a note's off and on at frame 0 of one cycle, and again in the cycle after:
// the same events at the same frames, which its input, woken only when each held cycle ends, reads some
// periods apart. Both pairs are the player's and are heard. The queued call that follows each held cycle
// wakes the input a second time to the very same buffer, which hands nothing on again.
TEST_F(JackMidi, InputPortTellsALaterCycleOfTheSameEventsFromTheBufferReadAgain) {
  constexpr int kRounds = 10;
  const Bytes off{0x80, 60, 64}, on{0x90, 60, 100};
  Heard heard;
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open("gear:out", heard.Short(), heard.Sysex()), midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  gear_.SendHeld(std::vector<std::vector<Bytes>>(2 * kRounds, {off, on}), 3);
  std::vector<Bytes> messages;
  ASSERT_TRUE(HeardBeforeTheEnd(heard, messages));
  input.Close();
  std::vector<Bytes> expected;
  for (int n = 0; n < 2 * kRounds; ++n) expected.insert(expected.end(), {off, on});
  EXPECT_EQ(messages, expected) << messages.size() << " messages heard";
}

// A source held up between taking an event's place in its buffer and writing the event's bytes leaves the
// place holding what it held in the cycle before, and the input may copy the buffer then, twice alike.
// Each round's messages are its own: every one is heard once, in order, and none of the cycle before again.
// In every other pair of rounds the source, once it has written the bytes, holds on for three periods more,
// so that the input's wake-up to the finished buffer comes as late as a loaded machine makes it.
TEST_F(JackMidi, InputPortHearsNoEventTwiceWhoseBytesItsSourceIsStillToWrite) {
  constexpr int kRounds = 12;
  const auto message = [](int round, int n) { return Bytes{uint8_t(0xB0 | n), 21, uint8_t(round)}; };
  Heard heard;
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open("gear:out", heard.Short(), heard.Sysex()), midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  std::vector<Bytes> expected;
  for (int round = 0; round < kRounds; ++round) {
    // One place torn, or the last of three.
    const int size = round % 2 == 0 ? 1 : 3;
    const int late = round / 2 % 2 == 0 ? 0 : 3;
    std::vector<Bytes> before, torn;
    for (int n = 0; n < size; ++n) {
      before.push_back(message(2 * round, n));
      torn.push_back(message(2 * round + 1, n));
    }
    expected.insert(expected.end(), before.begin(), before.end());
    expected.insert(expected.end(), torn.begin(), torn.end());
    gear_.SendHeld({before}, 3);
    gear_.SendHeld({torn}, 3, true, late);
  }
  std::vector<Bytes> messages;
  ASSERT_TRUE(HeardBeforeTheEnd(heard, messages));
  input.Close();
  const auto differ = std::mismatch(messages.begin(), messages.end(), expected.begin(), expected.end());
  EXPECT_EQ(messages, expected) << messages.size() << " messages heard, the first wrong one at "
                                << differ.first - messages.begin();
}

// A source held up in the middle of writing a cycle, for longer than two of the server's periods, as a
// loaded machine holds it: the input, woken meanwhile, hands on the events already there, and when the whole
// cycle comes, only those after them. Every message is heard once, in order.
TEST_F(JackMidi, InputPortHearsACycleItFoundHalfWrittenOnce) {
  constexpr int kRounds = 6;
  const auto message = [](int round, int n) { return Bytes{uint8_t(0xB0 | n), 22, uint8_t(round)}; };
  Heard heard;
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open("gear:out", heard.Short(), heard.Sysex()), midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  std::vector<Bytes> expected;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Bytes> first, rest;
    for (int n = 0; n < 5; ++n) (n < 2 ? first : rest).push_back(message(round, n));
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), rest.begin(), rest.end());
    gear_.SendSplit(first, rest, 3, 5);
  }
  std::vector<Bytes> messages;
  ASSERT_TRUE(HeardBeforeTheEnd(heard, messages));
  input.Close();
  EXPECT_EQ(messages, expected) << messages.size() << " messages heard";
}

// A flood that comes while the handler is held up fills the input's queue: what finds no room is dropped
// and counted, and what is handed on comes in order, none twice.
TEST_F(JackMidi, InputPortCountsWhatAFullQueueDrops) {
  constexpr int kMessages = 16000;  // numbers of 14 bits
  constexpr int kEnd = kMessages;   // the number of the message that closes the run
  auto numbered = [](int n) {
    // Long enough that the flood is more than the queue holds.
    Bytes message(24, uint8_t(n & 0x7F));
    message[0] = 0xF0;
    message[1] = 0x7D;
    message[2] = uint8_t(n >> 7 & 0x7F);
    message.back() = 0xF7;
    return message;
  };
  std::mutex mutex;
  std::vector<int> heard;
  std::atomic<bool> ended{false}, held{false};
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open(
                "gear:out", [](uint32_t, double) {},
                [&](std::span<const uint8_t> s, double) {
                  if (s.size() != 24 || s[1] != 0x7D) return;
                  const int n = s[2] << 7 | s[3];
                  if (n == kEnd) ended = true;
                  {
                    std::lock_guard lock(mutex);
                    if (n < kEnd) heard.push_back(n);
                  }
                  // The first message heard holds the thread until the whole flood has left the gear.
                  if (!held.exchange(true)) WaitFor([&] { return gear_.Sent(); });
                }),
            midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  std::vector<Bytes> flood;
  for (int n = 0; n < kMessages; ++n) flood.push_back(numbered(n));
  gear_.Send(std::move(flood));
  ASSERT_TRUE(WaitFor([&] {
    if (!ended && gear_.Sent()) gear_.Send({numbered(kEnd)});
    return ended.load();
  }));
  input.Close();
  std::lock_guard lock(mutex);
  EXPECT_GT(input.RejectedCount(), 0u);
  EXPECT_LT(heard.size(), size_t(kMessages));
  EXPECT_TRUE(std::adjacent_find(heard.begin(), heard.end(), std::greater_equal<int>()) == heard.end());
}

// A port closed while its handler runs lets the handler end: a handler stopped half-way would leave what
// it had begun (a lock, a count, a queue's cell) for ever, and the show waits on it.
TEST_F(JackMidi, ClosingAnInputLetsTheHandlerInsideItEnd) {
  std::atomic<bool> inside{false}, closing{false}, ended{false};
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open(
                "gear:out",
                [&](uint32_t, double) {
                  if (inside.exchange(true)) return;
                  WaitFor([&] { return closing.load(); });
                  // Held on for a hundred of the server's periods once the close has begun.
                  const jack_nframes_t from = gear_.FrameTime();
                  WaitFor([&] { return gear_.FrameTime() - from >= 100 * 128; }, 5.0);
                  ended = true;
                },
                [](std::span<const uint8_t>, double) {}),
            midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  ASSERT_TRUE(WaitFor([&] {
    if (!inside && gear_.Sent()) gear_.Send({{0xB0, 20, 1}});
    return inside.load();
  }));
  closing = true;
  input.Close();
  EXPECT_TRUE(ended);
}

// The gear closed while a cycle of its own runs lets that cycle end: the client library stops the process
// thread where it stands, and a cycle stopped half-way takes the test program down with it or leaves what it
// held (its lock, the sanitizer's state) for ever, and the close waits for good.
TEST_F(JackMidi, GearClosedInTheMiddleOfItsCycleLetsTheCycleEnd) {
  gear_.SendHeld({{{0xB0, 20, 1}}}, 1000);
  ASSERT_TRUE(WaitFor([&] { return gear_.Holding(); }));
  gear_.Close();
  EXPECT_TRUE(gear_.Sent()) << "the held cycle was stopped half-way";
}

// An open output carries from the first message on: the opening waits until the new connection runs
// clean cycles, which a slow machine's first cycles are not.
TEST_F(JackMidi, OutputPortSendsByteForByteInOrderFromTheFirstMessage) {
  midi::MidiOutputPort output;
  ASSERT_EQ(output.Open("gear:in"), midi::MidiPortStatus::Ok);
  EXPECT_TRUE(gear_.InConnected());
  // Sent in bursts of kBurst, each once the one before has arrived; messages of three, two and one byte
  // in turn.
  constexpr uint32_t kBurst = 16;
  std::vector<Bytes> sent;
  for (uint32_t i = 0; i < 200; ++i) {
    if (i % 3 == 1)
      sent.push_back({uint8_t(0xC0 | (i % 16)), uint8_t((i * 5) % 128)});
    else if (i % 3 == 2)
      sent.push_back({0xF8});
    else
      sent.push_back({uint8_t(0xB0 | (i % 16)), uint8_t(i % 128), uint8_t((i * 7) % 128)});
    ASSERT_TRUE(output.Send(sent.back()));
    if ((i + 1) % kBurst == 0 || i + 1 == 200) {
      ASSERT_TRUE(WaitFor([&] { return gear_.ReceivedCount() >= sent.size(); }))
          << gear_.ReceivedCount() << " of " << sent.size() << " received";
    }
  }
  EXPECT_THAT(gear_.Received(), ElementsAreArray(sent));
  EXPECT_EQ(output.Open("nobody:in"), midi::MidiPortStatus::NotFound);
  EXPECT_FALSE(output.IsOpen());
}

TEST_F(JackMidi, OutputPortRefusesOnceTheServerIsGone) {
  midi::MidiOutputPort output;
  ASSERT_EQ(output.Open("gear:in"), midi::MidiPortStatus::Ok);
  ASSERT_TRUE(output.SendShort(0x643C90));
  server_.Kill();
  // The client learns of it from the server's socket; from then on nothing is taken.
  EXPECT_TRUE(WaitFor([&] { return !output.SendShort(0x643C90); }));
  output.Close();
  EXPECT_FALSE(output.IsOpen());
}

TEST_F(JackMidi, EngineMapsGearInputAndSendsSinkEventsOnTime) {
  auto& config = Config();
  config.MIDIDeviceMap(DEVICE_INPUT)[0].name = "gear:out";
  config.MIDIDeviceMap(DEVICE_OUTPUT)[0].name = "gear:in";
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  ASSERT_EQ(TZN_MIDIBrain::DetectDevices(), 0);
  EXPECT_TRUE(engine.IsMIDIInConfigured());
  ASSERT_EQ(engine.OpenMIDIInDevices(false), 0);
  ASSERT_EQ(engine.StartMIDIInDevices(), 0);
  auto level = rig.RealPort(0.0f, 1.0f);
  ASSERT_EQ(engine.CreateMapping(nullptr, level.get(), 2, MCM_LINEAR, MMK_CONTROL_CHANGE, 7), 0);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  // The server drops what a cycle that it overran carried: the pair is sent again while the server tells
  // overruns, at most three times; lost with no overrun told, it fails at once.
  bool mapped = false;
  for (int round = 0; round < 3 && !mapped; ++round) {
    const uint64_t overruns = gear_.Xruns();
    rig.recorder.Take();
    gear_.Send({{0xB2, 7, 127}, {0xB2, 7, 0}});
    mapped = WaitFor([&] { return rig.recorder.Count() >= 2; });
    if (!mapped && gear_.Xruns() == overruns) break;
  }
  ASSERT_TRUE(mapped) << rig.recorder.Count() << " mapped, " << gear_.Xruns() << " overruns told";
  const auto posts = rig.recorder.Take();
  EXPECT_EQ(posts[0].bits, ControlValue::FromFloat(1.0f).Bits());
  EXPECT_EQ(posts[1].bits, ControlValue::FromFloat(0.0f).Bits());

  // Output: events posted to sink 1 within one block leave on device 0 in order of their offsets.
  ASSERT_EQ(engine.OpenMIDIOutDevices(false), 0);
  ASSERT_TRUE(WaitFor([&] { return gear_.InConnected(); }));
  rig.Run();
  ASSERT_EQ(engine.StartMIDIOutput(), 0);
  ASSERT_TRUE(WaitFor([&] { return engine.Worker()->IsRunning(); }));
  TMod_CPORT& sink = *engine.Sink(0);
  const StreamPosition block = rig.token.sample_position;
  const std::vector<Bytes> expected = {{0x90, 64, 90}, {0xB0, 1, 2}, {0x80, 64, 64}};
  sink.Post(PostTime(block + 9), ControlValue::FromUInt(*midi::PackShortMessage(expected[1])));
  sink.Post(PostTime(block + 3), ControlValue::FromUInt(*midi::PackShortMessage(expected[0])));
  sink.Post(PostTime(block + 20), ControlValue::FromUInt(*midi::PackShortMessage(expected[2])));
  rig.BeginBlock();
  engine.FlushOutput(rig.token);
  rig.EndBlock();
  ASSERT_TRUE(WaitFor([&] { return gear_.ReceivedCount() >= expected.size(); }));
  EXPECT_THAT(gear_.Received(), ElementsAreArray(expected));

  EXPECT_EQ(engine.StopMIDIOutput(), 0);
  // Closing resets the device: a note-off for every note of every channel, then the sustain pedal up. A
  // reset that an overrun drops on its way goes again, so that the device ends with a whole one.
  std::vector<Bytes> reset;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    for (uint8_t note = 0; note < 128; ++note) reset.push_back({uint8_t(0x80 | channel), note, 64});
    reset.push_back({uint8_t(0xB0 | channel), 64, 0});
  }
#if defined(__SANITIZE_THREAD__)
  // Under the thread sanitizer every cycle that carries the whole reset outlasts its period and the gear, in
  // the same slowed process, misses it: the reset's arrival is checked in the other builds.
  EXPECT_EQ(engine.Reset(), 0);
  static_cast<void>(reset);
#else
  gear_.MissNextInput();
  EXPECT_EQ(engine.Reset(), 0);
  const auto ends_with_reset = [&] {
    const std::vector<Bytes> received = gear_.Received();
    return received.size() >= expected.size() + reset.size() &&
           std::equal(reset.begin(), reset.end(), received.end() - std::ssize(reset));
  };
  ASSERT_TRUE(WaitFor(ends_with_reset)) << gear_.ReceivedCount();
  const std::vector<Bytes> received = gear_.Received();
  EXPECT_THAT(std::vector(received.begin(), received.begin() + std::ssize(expected)),
              ElementsAreArray(expected));
  // Before the whole reset, only what is left of those that met an overrun.
  const std::set<Bytes> reset_messages(reset.begin(), reset.end());
  for (auto m = received.begin() + std::ssize(expected); m != received.end() - std::ssize(reset); ++m)
    EXPECT_TRUE(reset_messages.contains(*m)) << testing::PrintToString(*m);
#endif
  config.MIDIDeviceMap(DEVICE_INPUT)[0].name = "none";
  config.MIDIDeviceMap(DEVICE_OUTPUT)[0].name = "none";
}

// What an input drops is told in the log, with the device: at most once a second, and what is left untold
// when the input closes. A message with an 8-bit data byte is dropped as one that finds the queue full.
TEST_F(JackMidi, WhatAnInputDropsIsLoggedWithItsDevice) {
  const auto folder = std::filesystem::temp_directory_path() / ("midi_drops_" + std::to_string(getpid()));
  ASSERT_TRUE(TDELWIN::StartLogs(folder));
  auto& config = Config();
  config.MIDIDeviceMap(DEVICE_INPUT)[0].name = "gear:out";
  MidiEngineRig rig;
  auto& engine = *rig.engine;
  ASSERT_EQ(TZN_MIDIBrain::DetectDevices(), 0);
  ASSERT_EQ(engine.OpenMIDIInDevices(false), 0);
  ASSERT_EQ(engine.StartMIDIInDevices(), 0);
  auto level = rig.RealPort(0.0f, 1.0f);
  ASSERT_EQ(engine.CreateMapping(nullptr, level.get(), 2, MCM_LINEAR, MMK_CONTROL_CHANGE, 7), 0);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  const Bytes broken{0x92, 0x80, 1};
  // Each drop comes before a message that is heard; the second is told within the second or at the close.
  for (uint8_t value : {127, 0}) {
    gear_.Send({broken, {0xB2, 7, value}});
    ASSERT_TRUE(WaitFor([&] { return rig.recorder.Count() > (value == 0 ? 1u : 0u); }));
  }
  EXPECT_EQ(engine.CloseMIDIInDevices(), 0);
  const auto log = ReadLog(LOG_GENERAL);
  TDELWIN::StopLogs();
  std::filesystem::remove_all(folder);
  config.MIDIDeviceMap(DEVICE_INPUT)[0].name = "none";
  ASSERT_TRUE(log);
  std::vector<std::string> warnings;
  for (const auto& item : log->items)
    if (item.type == "warning" && item.text.starts_with("[WARNING] MIDI INPUT"))
      warnings.push_back(item.text);
  EXPECT_THAT(warnings, ElementsAre("[WARNING] MIDI INPUT DROPPED MESSAGES: 1 (gear:out)",
                                    "[WARNING] MIDI INPUT DROPPED MESSAGES: 1 (gear:out)"));
}

// A server that turns clients away while it is busy (here: every client place taken) takes the scan's client
// a moment later: the scan asks again and finds the gear, which the program would otherwise skip without a
// word at its start.
TEST_F(JackMidi, AScanTurnedAwayByABusyServerAsksAgainAndFindsTheGear) {
  // The places are taken by another process: a client of this one closed while it takes note of a thousand
  // others would keep the whole process's client lock.
  int to_fillers[2] = {-1, -1};
  int from_fillers[2] = {-1, -1};
  ASSERT_EQ(::pipe2(to_fillers, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_fillers, O_CLOEXEC), 0);
  const pid_t fillers = test::StartChild({{KORVANDA_JACK_FILLERS},
                                          test::EnvironmentWith({}),
                                          {{to_fillers[0], 0}, {from_fillers[1], 1}},
                                          SIGKILL});
  ::close(to_fillers[0]);
  ::close(from_fillers[1]);
  ASSERT_GT(fillers, 0);
  FILE* told = ::fdopen(from_fillers[0], "r");
  ASSERT_NE(told, nullptr);
  const auto ending = [&] {
    ::close(to_fillers[1]);
    std::fclose(told);
    test::EndChild(fillers, 5.0);
  };
  std::size_t held = 0;
  int refusal = 0;
  if (std::fscanf(told, "%zu %d", &held, &refusal) != 2) {
    ending();
    FAIL() << "the fillers told nothing";
  }
  EXPECT_GT(held, 0u);
  EXPECT_EQ(refusal & (JackServerFailed | JackNameNotUnique), 0) << "the server was reached and refused";
  // One place comes free while the scan is under way.
  std::thread freeing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const char word[] = "free\n";
    if (::write(to_fillers[1], word, sizeof word - 1) != static_cast<ssize_t>(sizeof word - 1))
      ADD_FAILURE() << "the fillers were not told to free a place";
  });
  const midi::MidiPortLists ports = midi::ListPorts();
  freeing.join();
  ending();
  // The gear closes after the fillers' departures, which it takes note of: the server has let them go.
  jack_status_t status{};
  jack_client_t* look = jack_client_open("look", JackNoStartServer, &status);
  ASSERT_NE(look, nullptr);
  std::size_t gone = 0;
  EXPECT_TRUE(WaitFor([&] {
    for (; gone < held; ++gone) {
      char* uuid = jack_get_uuid_for_client_name(look, ("filler" + std::to_string(gone)).c_str());
      if (!uuid) continue;
      jack_free(uuid);
      return false;
    }
    return true;
  }));
  sound::CloseClient(look);
  EXPECT_THAT(ports.inputs, Contains("gear:out"));
  EXPECT_THAT(ports.outputs, Contains("gear:in"));
}

// A vanished device is told by a notification and logged by name; opened silently, as at power-on, it is
// only logged, as a user-visible error, the entry that brings the log window up.
TEST_F(JackMidi, AVanishedDeviceGivesItsErrorAndAnAbsentOneIsSkipped) {
  const auto folder = std::filesystem::temp_directory_path() / ("midi_vanished_" + std::to_string(getpid()));
  ASSERT_TRUE(TDELWIN::StartLogs(folder));
  auto& config = Config();
  config.MIDIDeviceMap(DEVICE_INPUT)[0].name = "gear:out";
  config.MIDIDeviceMap(DEVICE_OUTPUT)[0].name = "gear:in";
  MidiEngineRig rig;
  ASSERT_EQ(TZN_MIDIBrain::DetectDevices(), 0);
  gear_.Close();  // gone after the scan
  EXPECT_EQ(rig.engine->OpenMIDIInDevices(false), 1);
  EXPECT_EQ(rig.engine->OpenMIDIOutDevices(false), 1);
  ASSERT_EQ(rig.notifications.size(), 2u);
  EXPECT_EQ(rig.notifications[0].Text, "Invalid MIDI input device configuration.");
  EXPECT_EQ(rig.notifications[0].Caption, "Invalid MIDI input config");
  EXPECT_EQ(rig.notifications[1].Text, "Invalid MIDI output device configuration.");
  EXPECT_FALSE(rig.engine->InOpened());
  EXPECT_EQ(rig.engine->OpenMIDIInDevices(true), 1);
  EXPECT_EQ(rig.engine->OpenMIDIOutDevices(true), 1);
  EXPECT_EQ(rig.notifications.size(), 2u);
  const auto log = ReadLog(LOG_GENERAL);
  TDELWIN::StopLogs();
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(log);
  std::vector<std::string> failures;
  for (const auto& item : log->items)
    if (item.text.find("COULD NOT OPEN") != std::string::npos)
      failures.push_back(item.type + " " + item.text);
  EXPECT_THAT(
      failures,
      ElementsAre("error [ERROR] [MBRAIN] COULD NOT OPEN MIDI-IN DEVICE \"gear:out\" (NO LONGER PRESENT)",
                  "error [ERROR] [MBRAIN] COULD NOT OPEN MIDI-OUT DEVICE \"gear:in\" (NO LONGER PRESENT)",
                  "ux-error [UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-IN DEVICE \"gear:out\" (NO LONGER "
                  "PRESENT)",
                  "ux-error [UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-OUT DEVICE \"gear:in\" (NO LONGER "
                  "PRESENT)"));

  ASSERT_EQ(TZN_MIDIBrain::DetectDevices(), 0);  // the scan no longer finds it: skipped without a word
  EXPECT_FALSE(rig.engine->IsMIDIInConfigured());
  EXPECT_EQ(rig.engine->OpenMIDIInDevices(false), 0);
  EXPECT_EQ(rig.notifications.size(), 2u);
  config.MIDIDeviceMap(DEVICE_INPUT)[0].name = "none";
  config.MIDIDeviceMap(DEVICE_OUTPUT)[0].name = "none";
}

// Of three configured devices, two gone since the scan: each of the two is named, on both sides, and the
// side stays closed, the device that opened included. Opened from the menu, one box tells of the first.
TEST_F(JackMidi, EveryVanishedDeviceOfASideIsNamedAndTheSideStaysClosed) {
  const auto folder = std::filesystem::temp_directory_path() / ("midi_two_gone_" + std::to_string(getpid()));
  ASSERT_TRUE(TDELWIN::StartLogs(folder));
  JackMidiGear second, third;
  ASSERT_TRUE(second.Open());
  ASSERT_TRUE(third.Open());
  const std::string names[] = {"gear", second.Name(), third.Name()};
  auto& config = Config();
  for (uint32_t i = 0; i < 3; ++i) {
    config.MIDIDeviceMap(DEVICE_INPUT)[i].name = names[i] + ":out";
    config.MIDIDeviceMap(DEVICE_OUTPUT)[i].name = names[i] + ":in";
  }
  MidiEngineRig rig;
  ASSERT_EQ(TZN_MIDIBrain::DetectDevices(), 0);
  second.Close();
  third.Close();
  EXPECT_EQ(rig.engine->OpenMIDIInDevices(true), 1);
  EXPECT_EQ(rig.engine->OpenMIDIOutDevices(false), 1);
  EXPECT_FALSE(rig.engine->InOpened());
  EXPECT_FALSE(rig.engine->OutOpened());
  EXPECT_TRUE(WaitFor([&] { return !gear_.OutConnected() && !gear_.InConnected(); }));
  ASSERT_EQ(rig.notifications.size(), 1u);
  EXPECT_EQ(rig.notifications[0].Text, "Invalid MIDI output device configuration.");
  const auto log = ReadLog(LOG_GENERAL);
  TDELWIN::StopLogs();
  std::filesystem::remove_all(folder);
  for (uint32_t i = 0; i < 3; ++i) {
    config.MIDIDeviceMap(DEVICE_INPUT)[i].name = "none";
    config.MIDIDeviceMap(DEVICE_OUTPUT)[i].name = "none";
  }
  ASSERT_TRUE(log);
  std::vector<std::string> failures;
  for (const auto& item : log->items)
    if (item.text.find("COULD NOT OPEN") != std::string::npos) failures.push_back(item.text);
  const std::string gone = " (NO LONGER PRESENT)";
  EXPECT_THAT(failures,
              ElementsAre("[UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-IN DEVICE \"" + names[1] + ":out\"" + gone,
                          "[UX-ERROR] [MBRAIN] COULD NOT OPEN MIDI-IN DEVICE \"" + names[2] + ":out\"" + gone,
                          "[ERROR] [MBRAIN] COULD NOT OPEN MIDI-OUT DEVICE \"" + names[1] + ":in\"" + gone,
                          "[ERROR] [MBRAIN] COULD NOT OPEN MIDI-OUT DEVICE \"" + names[2] + ":in\"" + gone));
}

// Others connect to the audio ports by the program's name: MIDI ports opened before the audio client leave
// it that name.
TEST_F(JackMidi, MidiPortsOpenedFirstLeaveTheProgramsNameToTheAudioClient) {
  struct NoBlocks final : sound::JackDriverListener {
    void OnBlock(int, std::uint64_t, std::uint64_t) override {}
    void OnMessage(sound::DriverMessage, std::uint32_t) override {}
  } listener;
  midi::MidiOutputPort output;
  ASSERT_EQ(output.Open("gear:in"), midi::MidiPortStatus::Ok);
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open(
                "gear:out", [](uint32_t, double) {}, [](std::span<const uint8_t>, double) {}),
            midi::MidiPortStatus::Ok);
  sound::JackDriver audio;
  ASSERT_EQ(audio.Open(&listener), sound::SoundError::kOk);
  const uint32_t first[] = {0};
  ASSERT_EQ(audio.CreateBuffers({}, first), sound::SoundError::kOk);
  jack_status_t status;
  jack_client_t* look = jack_client_open("look", JackNoStartServer, &status);
  ASSERT_NE(look, nullptr);
  EXPECT_NE(jack_port_by_name(look, "Korvanda:out_1"), nullptr);
  sound::CloseClient(look);
}

// A server that goes takes the program's MIDI clients with it at once, as it does the audio client: the
// JACK library frees what a gone server's clients left open when the process opens its next client, and
// the ports closed after that touch nothing it freed. The next server takes the ports again.
TEST_F(JackMidi, PortsOfAGoneServerAreLetGoAtOnceAndOpenOnTheNextServer) {
  struct NoBlocks final : sound::JackDriverListener {
    void OnBlock(int, std::uint64_t, std::uint64_t) override {}
    void OnMessage(sound::DriverMessage, std::uint32_t) override {}
  } listener;
  Heard heard;
  midi::MidiInputPort input;
  ASSERT_EQ(input.Open("gear:out", heard.Short(), heard.Sysex()), midi::MidiPortStatus::Ok);
  midi::MidiOutputPort output;
  ASSERT_EQ(output.Open("gear:in"), midi::MidiPortStatus::Ok);
  server_.Kill();
  ASSERT_TRUE(WaitFor([&] { return !output.SendShort(0x643C90); }));
  // The rig's probe of the next server waits for no close under way, nor for the input's own notice of
  // the end, which may come after the output's.
  ASSERT_TRUE(WaitFor([] { return !sound::ClosesUnderWay(); }));
  gear_.Close();
  ASSERT_TRUE(server_.Start());
  {
    sound::JackDriver audio;
    ASSERT_EQ(audio.Open(&listener), sound::SoundError::kOk);
  }
  input.Close();
  output.Close();

  ASSERT_TRUE(gear_.Open());
  ASSERT_EQ(output.Open("gear:in"), midi::MidiPortStatus::Ok);
  ASSERT_EQ(input.Open("gear:out", heard.Short(), heard.Sysex()), midi::MidiPortStatus::Ok);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));
  ASSERT_TRUE(output.SendShort(0x643C90));
  EXPECT_TRUE(WaitFor([&] { return gear_.Received() == std::vector<Bytes>{{0x90, 0x3C, 0x64}}; }));
  gear_.Send({{0x80, 0x3C, 0x00}});
  EXPECT_TRUE(WaitFor([&] { return heard.Messages() == std::vector<Bytes>{{0x80, 0x3C, 0x00}}; }));
}

}  // namespace
}  // namespace kd::test
