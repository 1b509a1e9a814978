// A million random MIDI messages from outside gear on a private jackd, through the input layer and the
// engine's input path, while another thread asks the GUI thread, through its queue, to create, change and
// delete mappings on the chains being walked. Whole, broken and running-status messages, system exclusive
// of every length and real-time bytes are mixed in. Nothing may crash, hang or race, every value that
// reaches a port must be one it can take, and the state must stay within its ranges.
#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "base/config.h"
#include "framework/note_port.h"
#include "platform/midi/midi_ports.h"
#include "support/midi/jack_midi_gear.h"
#include "support/midi/midi_engine_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

using Bytes = std::vector<uint8_t>;

// What the GUI thread runs for other threads, in the order they were posted.
class GuiQueue {
 public:
  void Post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    ready_.notify_one();
  }
  // Runs what is queued; waits a little for work when there is none.
  void RunPending() {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lock(mutex_);
      ready_.wait_for(lock, std::chrono::milliseconds(2), [this] { return !work_.empty(); });
      batch.swap(work_);
    }
    for (auto& work : batch) work();
  }
  bool Empty() {
    std::lock_guard lock(mutex_);
    return work_.empty();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
};

// The synchronisation side of the input: counts what it is handed and what it should never be handed.
class CheckingSync final : public MidiSyncReceiver {
 public:
  void ProcessSyncMessage(uint32_t, uint32_t message, StreamPosition) override {
    ++sync;
    if ((message & 0xFF) < 0xF0 || (message & 0x8080'00) != 0) ++bad;
  }
  void ProcessFirstNote(uint32_t, uint32_t message, StreamPosition) override {
    if ((message & 0xF0) != 0x90) ++bad;
  }
  void ProcessControlSysex(uint32_t, std::span<const uint8_t> data, StreamPosition) override {
    ++sysex;
    bool whole = data.size() >= 2 && data.size() <= midi::kMaxSysexBytes && data.front() == 0xF0 &&
                 data.back() == 0xF7;
    for (size_t i = 1; whole && i + 1 < data.size(); ++i) whole = data[i] < 0x80;
    if (!whole) ++bad;
  }
  std::atomic<uint64_t> sync{0}, sysex{0}, bad{0};
};

// One message of the flood: mostly channel messages on a few channels and numbers, so that the chains are
// busy, and then everything the wire may carry.
Bytes RandomMessage(std::mt19937& random) {
  auto data = [&random] { return static_cast<uint8_t>(random() & 0x7F); };
  auto few = [&random] { return static_cast<uint8_t>(random() % 4); };
  const uint32_t pick = random() % 100;
  if (pick < 70) {
    const uint8_t status = static_cast<uint8_t>(0x80 | (random() % 7) << 4 | (random() % 4));
    const uint8_t first =
        status >= 0xB0 && status < 0xC0 ? static_cast<uint8_t>(random() % 2 ? few() : data()) : few();
    if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) return {status, first};
    return {status, first, data()};
  }
  if (pick < 80) return {data(), data()};  // running status: data bytes without their status
  if (pick < 86) {
    static constexpr uint8_t kSystem[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 0xF6};
    return {kSystem[random() % std::size(kSystem)]};
  }
  if (pick < 90) {
    static constexpr uint8_t kCommon[] = {0xF1, 0xF2, 0xF3};
    const uint8_t status = kCommon[random() % std::size(kCommon)];
    if (status == 0xF2) return {status, data(), data()};
    return {status, data()};
  }
  if (pick < 92) {
    // System exclusive of 2 to 600 bytes: the longest are refused.
    Bytes sysex(2 + random() % 599);
    for (uint8_t& byte : sysex) byte = data();
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    if (sysex.size() >= 6) {
      sysex[1] = 0x7F;  // now and then a real-time message to every device
      sysex[2] = static_cast<uint8_t>(random() % 2 ? 0x7F : data());
    }
    return sysex;
  }
  // Broken: 8-bit data, cut short, stray end of exclusive, undefined status.
  switch (random() % 4) {
    case 0:
      return {static_cast<uint8_t>(0x90 | few()), 0x80, data()};
    case 1:
      return {static_cast<uint8_t>(0xB0 | few())};
    case 2:
      return {0xF7};
    default:
      return {static_cast<uint8_t>(random() % 2 ? 0xF4 : 0xF5), data()};
  }
}

class MidiStressJack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(gear_.Open());
  }
  void TearDown() override { Config().ResetToDefaults(); }
  JackServerRig server_;
  JackMidiGear gear_;
};

TEST_F(MidiStressJack, AMillionRandomMessagesWhileTheGuiEditsMappings) {
  Config().MIDIDeviceMap(DEVICE_INPUT)[0].name = "gear:out";
  MIDI_FILTER aftertouch;
  aftertouch.active = true;
  aftertouch.filters[MIDI_CLASS_POLY_AFTERTOUCH] = true;
  Config().SetMIDIFilter(MIDIDeviceFilterIndex(0), aftertouch);

  MidiEngineRig rig;
  CheckingSync sync;
  rig.engine.reset();
  rig.engine = std::make_unique<TZN_MIDIBrain>(rig.master, rig.core, *rig.sequencer,
                                               MIDI_BRAIN_SERVICES{.sync = &sync});
  TZN_MIDIBrain& engine = *rig.engine;

  // Eight ports between 0 and 1 that the edits map and unmap; a value outside the bounds is a fault.
  std::atomic<uint64_t> posts{0}, out_of_range{0}, bad_midi{0}, sentinel{0};
  std::vector<std::unique_ptr<TMod_CPORT>> ports;
  for (int i = 0; i < 8; ++i) {
    ports.push_back(rig.RealPort(0.0f, 1.0f));
    ports.back()->postValue = [&](TMod_CPORT&, PostTime, ControlValue value) {
      ++posts;
      const float v = value.AsFloat();
      if (!(v >= 0.0f && v <= 1.0f)) ++out_of_range;
    };
  }
  // A MIDI port fed whole messages of channel 1: each must be a well-formed short message.
  std::unique_ptr<TMod_MPORT> midi_in = TMod_MPORT::Construct(rig.core, "MIDI input");
  midi_in->postValue = [&](TMod_CPORT&, PostTime, ControlValue value) {
    const uint32_t m = value.AsUInt();
    if ((m & 0x80) == 0 || (m & 0x8080'00) != 0 || (m >> 24) != 0) ++bad_midi;
  };
  // The last message of the flood, on a channel and controller the edits never touch.
  auto last = rig.RealPort(0.0f, 1.0f);
  last->postValue = [&](TMod_CPORT&, PostTime, ControlValue value) {
    if (value.AsFloat() == 1.0f) ++sentinel;
  };

  ASSERT_EQ(TZN_MIDIBrain::DetectDevices(), 0);
  ASSERT_EQ(engine.OpenMIDIInDevices(false), 0);
  ASSERT_EQ(engine.StartMIDIInDevices(), 0);
  ASSERT_EQ(engine.EnableFilters(), 0);
  ASSERT_EQ(engine.CreateMapping(nullptr, last.get(), 15, MCM_LINEAR, MMK_CONTROL_CHANGE, 119), 0);
  ASSERT_EQ(engine.CreateMapping(nullptr, midi_in.get(), 0, MCM_MIDI_PORT_CHANNEL, MMK_CHANNEL_WIDE, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return gear_.OutConnected(); }));

  // The editing thread: each edit runs on the GUI thread, as the mapping dialogs' do.
  GuiQueue gui;
  std::atomic<bool> edits_posted{false};
  std::atomic<int> edits_run{0};
  constexpr int kEdits = 20000;
  std::thread editor([&] {
    std::mt19937 random(3);
    for (int i = 0; i < kEdits; ++i) {
      TMod_CPORT* port = ports[random() % ports.size()].get();
      const uint32_t code = random() % 4, kind = 1 + random() % 8, mode = random() % 9, index = random() % 4;
      const uint32_t choice = random() % 3;
      gui.Post([&, port, code, kind, mode, index, choice] {
        MIDI_MAPPING* mapping = engine.FindMappingForPort(*port);
        if (mapping && choice == 0)
          engine.ChangeMapping(mapping, code, mode, kind, index);
        else if (mapping)
          engine.DeleteMapping(mapping);
        else
          engine.CreateMapping(nullptr, port, code, mode, kind, index);
        ++edits_run;
      });
      // Edits arrive spread over the flood rather than all at once.
      if (i % 64 == 0) std::this_thread::yield();
    }
    edits_posted = true;
  });

  // The flood, in chunks the gear sends one message per frame, with the GUI thread serving its queue.
  constexpr size_t kMessages = 1'000'000;
  constexpr size_t kChunk = 2048;
  std::mt19937 random(7);
  size_t sent = 0;
  uint64_t whole_sysex = 0;  // the most the layer may hand on
  while (sent < kMessages) {
    if (gear_.Sent()) {
      std::vector<Bytes> chunk;
      for (size_t i = 0; i < kChunk && sent < kMessages; ++i, ++sent) {
        chunk.push_back(RandomMessage(random));
        if (chunk.back()[0] == 0xF0 && chunk.back().size() <= midi::kMaxSysexBytes) ++whole_sysex;
      }
      gear_.Send(std::move(chunk));
    }
    gui.RunPending();
  }
  // An end of exclusive closes whatever the system still gathers, then the sentinel; a cycle that a busy
  // machine makes a client miss loses its messages, so the sentinel goes again until it is heard.
  const bool ended = WaitFor([&] {
    gui.RunPending();
    if (sentinel.load() == 0 && gear_.Sent()) gear_.Send({{0xF7}, {0xBF, 119, 127}});
    return sentinel.load() > 0 && edits_posted.load() && gui.Empty();
  });
  editor.join();
  ASSERT_TRUE(ended);
  gui.RunPending();

  EXPECT_EQ(edits_run.load(), kEdits);
  EXPECT_GT(posts.load(), 0u);
  EXPECT_EQ(out_of_range.load(), 0u);
  EXPECT_EQ(bad_midi.load(), 0u);
  EXPECT_GT(sync.sync.load(), 0u);
  // Missed cycles lose messages; nothing is ever made up.
  EXPECT_GT(sync.sysex.load(), 0u);
  EXPECT_LE(sync.sysex.load(), whole_sysex);
  EXPECT_EQ(sync.bad.load(), 0u);
  for (const MIDI_CHANNEL_STATE& channel : engine.InputState(0).channels) {
    for (const MidiStateValue& value : channel.controllers) EXPECT_LE(value.load(), 127);
    for (const MidiStateValue& value : channel.controllers14) EXPECT_LE(value.load(), 16383);
    for (const MidiStateValue& value : channel.velocities) EXPECT_LE(value.load(), 127);
    // Polyphonic aftertouch is filtered out on this device.
    for (const MidiStateValue& value : channel.polyAftertouch) EXPECT_EQ(value.load(), 0);
    EXPECT_LE(channel.pitchBend.load(), 16383);
    EXPECT_LE(channel.nrpnNumber.load(), 16383);
  }

  std::printf(
      "%zu messages, %llu of %llu whole system exclusive, %llu synchronisation, %llu values posted, %d "
      "edits\n",
      sent, static_cast<unsigned long long>(sync.sysex.load()), static_cast<unsigned long long>(whole_sysex),
      static_cast<unsigned long long>(sync.sync.load()), static_cast<unsigned long long>(posts.load()),
      edits_run.load());
  EXPECT_EQ(engine.StopMIDIInDevices(), 0);
  EXPECT_EQ(engine.CloseMIDIInDevices(), 0);
  EXPECT_EQ(engine.ClearMappings(), 0);
  EXPECT_TRUE(engine.Mappings().empty());
}

}  // namespace
}  // namespace kd::test
