// The callback engines against a private jackd on the dummy driver: what they play reaches another program
// on the server, what it plays reaches them, and the supervision ends a run that the server no longer
// serves.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "dsp/acu/acu.h"
#include "engines/asio/asio_detection.h"
#include "engines/asio/asio_engine.h"
#include "engines/engine_catalogue.h"
#include "platform/sound/jack_clients.h"
#include "platform/sound/server_callback.h"

#include "support/base/log_reader.h"
#include "support/engines/jack_peer.h"
#include "support/platform/server_rigs.h"

namespace {

namespace key = kd::config;
using kd::test::JackPeer;
using kd::test::PeerSample;
using kd::test::WaitFor;
using namespace std::chrono_literals;

constexpr uint32_t kPeriod = 128;  // the rig's server runs 128-frame periods at 48000 Hz

struct Served {
  std::atomic<int> failures{0};
  std::atomic<int> resets{0};
  std::atomic<int> tuned{0};
  std::atomic<int> untuned{0};
  std::atomic<int> power_offs{0};
  std::vector<MESSAGE_BOX_PARAMS> boxes;
};

// The process's open sockets, by descriptor. They are told by the links of /proc, not by asking the
// descriptors themselves: the client library's threads open and close theirs meanwhile, and a look at one of
// them would race its close.
std::set<int> OpenSockets() {
  std::set<int> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    std::from_chars(name.data(), name.data() + name.size(), fd);
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (fd >= 0 && !gone && target.starts_with("socket:")) sockets.insert(fd);
  }
  return sockets;
}

class AsioEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    master_.Serve(kd::MCB_AUDIO_BLOCK_DONE, [] {});
    master_.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { ++served_.failures; });
    master_.Serve(kd::MCB_NOTIFY_WE_RESET, [this] { ++served_.resets; });
    master_.Serve(kd::MCB_NOTIFY_GUI_REFRESH, [] {});
    master_.Serve(kd::MCB_GUI_REFRESH_TICK, [] {});
    master_.Serve(kd::MCB_REPORT_INPUT_XRUN, [] {});
    master_.Serve(kd::MCB_REPORT_OUTPUT_XRUN, [] {});
    master_.Serve(kd::MCB_SET_THREAD_PRIORITIES, [this](TunedThread) { return ++served_.tuned, 0; });
    master_.Serve(kd::MCB_RESTORE_THREAD_PRIORITIES, [this](TunedThread) { return ++served_.untuned, 0; });
    master_.Serve(kd::MCB_POWER_OFF, [this](bool) {
      ++served_.power_offs;
      engine_.reset();
      return 0;
    });
    core_.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { served_.boxes.push_back(box); });
    core_.Serve(kd::CCB_MESSAGE_BOX, [this](MESSAGE_BOX_PARAMS& box) { served_.boxes.push_back(box); });
    master_.Serve(kd::MCB_GET_INPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectInputConverter(static_cast<int32_t>(format));
    });
    master_.Serve(kd::MCB_GET_OUTPUT_CONVERTER, [](uint32_t format) {
      return TZN_ACU::SelectOutputConverter(static_cast<int32_t>(format));
    });
    ASSERT_EQ(DetectASIODevices(master_), 0);
    kd::Config().Set(key::ASIO_wxDeviceName, std::string("JACK"));
  }
  void TearDown() override {
    engine_.reset();
    kd::Config().ResetToDefaults();
    kd::Config().AudioDrivers(ASIO_DRIVERS).clear();
  }

  // Builds the engine of that name over a grid and prepares it; the patch plays the signal on its outputs
  // and notes whether the signal came in on input 0.
  TWaveEngine_ASIO& Prepare(const char* name, std::vector<int> outputs, std::vector<int> inputs = {}) {
    engine_ = FindEngineEntry(name)->make(master_);
    blocks_ = 0;
    auto& engine = static_cast<TWaveEngine_ASIO&>(*engine_);
    EXPECT_TRUE(WaitFor([&] { return engine.IsAlive(); }));
    auto grid = std::make_unique<CONNECTION_GRID>();
    for (int c : outputs) grid->output_flags[c] = kGridUsed;
    for (int c : inputs) grid->input_flags[c] = kGridUsed;
    engine.SetConnectionGrid(std::move(grid));
    EXPECT_EQ(engine.OpenDevices(), WE_OK);
    EXPECT_EQ(engine.PrepareBuffers(), WE_OK);
    engine.SetToken(&token_);
    const auto channels = static_cast<int>(outputs.size());
    engine.SetProcessing([this, &engine, channels, has_input = !inputs.empty()](AUDIO_TOKEN& t) {
      ++blocks_;
      const auto first = static_cast<uint64_t>(t.sample_position);
      for (int k = 0; k < channels; ++k) {
        float* out = engine.OutputChannel(k);
        for (uint32_t s = 0; s < t.frame_size; ++s) out[s] = PeerSample(first + s, k);
      }
      if (has_input) {
        const float* in = engine.InputChannel(0);
        bool signal = true;
        for (uint32_t s = 1; s < t.frame_size && signal; ++s) {
          signal = in[s] != 0.0f && std::fabs(std::fabs(in[s]) - std::fabs(in[s - 1])) < 2.0f / 8192.0f;
        }
        if (signal) recorded_ = true;
      }
      return 0;
    });
    return engine;
  }

  // A failed run: one failure report with its code, the thread ends, and the driver is released cleanly.
  void ExpectFailedAndReleased(TWaveEngine_ASIO& engine, uint32_t code) {
    EXPECT_TRUE(WaitFor([&] { return served_.failures.load() == 1; }));
    EXPECT_EQ(engine.LastError(), code);
    EXPECT_TRUE(WaitFor([&] { return !engine.IsAlive(); }));
    engine.Stop();
    EXPECT_EQ(engine.UnprepareBuffers(), WE_OK);
    EXPECT_EQ(engine.CloseDevices(), WE_OK);
    EXPECT_FALSE(TWaveEngine_ASIO::DriverHeld());
  }

  kd::test::JackServerRig server_;
  kd::CoreCallback core_;
  kd::MasterCallback master_{core_};
  Served served_;
  WaveEnginePtr engine_;
  AUDIO_TOKEN token_;
  std::atomic<int> blocks_{0};
  std::atomic<bool> recorded_{false};
};

TEST_F(AsioEngines, DetectionListsTheServerWithItsChannelsAndNothingWithoutIt) {
  const AudioDriverList& drivers = kd::Config().AudioDrivers(ASIO_DRIVERS);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].name, "JACK");
  EXPECT_EQ(drivers[0].device_id, 0u);
  EXPECT_EQ(drivers[0].input_channels, 8u);
  EXPECT_EQ(drivers[0].output_channels, 8u);
  EXPECT_EQ(drivers[0].input_channel_names[2], "system:capture_3");
  EXPECT_EQ(drivers[0].output_channel_names[7], "system:playback_8");

  // A rescan while an engine holds the driver powers off first.
  Prepare("Zeruz Azur ERAD", {0, 1});
  ASSERT_EQ(DetectASIODevices(master_), 0);
  EXPECT_EQ(served_.power_offs.load(), 1);
  EXPECT_FALSE(TWaveEngine_ASIO::DriverHeld());

  server_.Stop();
  ASSERT_EQ(DetectASIODevices(master_), 0);
  EXPECT_TRUE(drivers.empty());
  // Without a driver the engine activates nothing and refuses to open.
  engine_ = FindEngineEntry("Zeruz Azur ERAD")->make(master_);
  auto grid = std::make_unique<CONNECTION_GRID>();
  grid->output_flags[0] = kGridUsed;
  engine_->SetConnectionGrid(std::move(grid));
  EXPECT_EQ(engine_->OpenDevices(), WE_UNEXPECTED);
}

// The driver's control panel: power goes off first, and each thing that keeps the panel from opening is told
// in a box of its own.
TEST_F(AsioEngines, TheControlPanelPowersOffFirstAndTellsWhatKeepsItShut) {
  struct Case {
    const char* what;
    int power_off_result;
    const char* device;
    bool server_up;
    const char* caption;
    uint32_t flags;
    const char* text;
  };
  const Case cases[] = {
      {"power stays on", 1, "JACK", true, "Disable power error", 0x41,
       "Power must be disabled to display the ASIO control panel, but there was an error.\r\n\r\n"
       "Please resolve the problem and try again."},
      {"no device mapped", 0, "none", true, "Select an ASIO device first", 0x11,
       "No ASIO device selected in mapping tab."},
      {"another driver", 0, "Other ASIO", true, "Driver load error", 0x41, "Could not load the ASIO driver."},
      {"the panel", 0, "JACK", true, "JACK control panel", 0x11, nullptr},
      {"no server", 0, "JACK", false, "Driver init error", 0x41, "Could not initialize the ASIO driver."},
  };
  // The driver list of a detection with the server running, kept when the server goes.
  AudioDriverList& drivers = kd::Config().AudioDrivers(ASIO_DRIVERS);
  ASSERT_EQ(drivers.size(), 1u);
  drivers.push_back(drivers.front());
  drivers.back().name = "Other ASIO";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.server_up) server_.Stop();
    served_.boxes.clear();
    served_.power_offs = 0;
    master_.Serve(kd::MCB_POWER_OFF, [this, &c](bool) { return ++served_.power_offs, c.power_off_result; });
    kd::Config().Set(key::ASIO_wxDeviceName, std::string(c.device));
    ControlPanelClick(master_);
    EXPECT_EQ(served_.power_offs.load(), 1);
    ASSERT_EQ(served_.boxes.size(), 1u);
    EXPECT_EQ(served_.boxes[0].Caption, c.caption);
    EXPECT_EQ(served_.boxes[0].Flags, c.flags);
    if (c.text) {
      EXPECT_EQ(served_.boxes[0].Text, c.text);
    } else {
      // The server's own figures: the rig runs 48000 Hz and 128-frame periods.
      EXPECT_THAT(served_.boxes[0].Text, testing::HasSubstr("48000 Hz"));
      EXPECT_THAT(served_.boxes[0].Text, testing::HasSubstr("128 frames"));
    }
  }
}

TEST_F(AsioEngines, BothEnginesPlayToAnotherProgramAndRecordFromIt) {
  struct Case {
    const char* name;
    std::vector<int> outputs;
    bool fill;  // fill channels below the used ones shift their driver entries
  };
  for (const Case& c : {Case{"Zeruz Azur ERAD", {0, 1}, false}, Case{"Roder Adedudi ZUZA", {0, 1}, false},
                        Case{"Roder Adedudi ZUZA", {2, 3}, true}, Case{"Zeruz Azur ERAD", {2, 3}, true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.fill ? " with fill channels" : ""));
    kd::Config().Set(key::ASIO_OpenFillChans, c.fill);
    recorded_ = false;
    JackPeer peer(2);
    ASSERT_TRUE(peer.Joined());
    TWaveEngine_ASIO& engine = Prepare(c.name, c.outputs, {0});
    EXPECT_EQ(engine.DeviceOutputChannels(), c.fill ? 4u : 2u);
    EXPECT_EQ(engine.GetOutputBufferSize(false), kPeriod);
    EXPECT_EQ(engine.GetOutputSampleRate(false), 48000u);
    // The engine's ports join the server's graph once it runs: the pre-roll computes the first block before
    // the client is active, and the server's first call is the second block.
    ASSERT_EQ(engine.Start(), WE_OK);
    ASSERT_TRUE(WaitFor([&] { return blocks_.load() > 1; }));
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(peer.Hear("Korvanda:out_" + std::to_string(c.outputs[k] + 1), k));
    }
    ASSERT_TRUE(peer.Feed(0, "Korvanda:in_1"));
    EXPECT_TRUE(WaitFor([&] { return peer.Heard(0, 0, 4 * kPeriod) && peer.Heard(1, 1, 4 * kPeriod); }));
    EXPECT_TRUE(WaitFor([&] { return recorded_.load(); }));
    EXPECT_GE(served_.tuned.load(), 1);
    EXPECT_EQ(engine.Stop(), WE_OK);
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(engine.LastError(), WE_OK);
    EXPECT_EQ(engine.UnprepareBuffers(), WE_OK);
    EXPECT_EQ(engine.CloseDevices(), WE_OK);
    engine_.reset();
  }
}

TEST_F(AsioEngines, AStopRightAfterTheStartIsNotLost) {
  TWaveEngine_ASIO& engine = Prepare("Roder Adedudi ZUZA", {0, 1});
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(engine.Start(), WE_OK);
    EXPECT_EQ(engine.Stop(), WE_OK);
    EXPECT_FALSE(engine.IsRunning());
  }
  // The engine starts again after its pauses.
  ASSERT_EQ(engine.Start(), WE_OK);
  const int before = blocks_.load();
  EXPECT_TRUE(WaitFor([&] { return blocks_.load() > before + 10; }));
  EXPECT_EQ(engine.Stop(), WE_OK);
  EXPECT_TRUE(engine.IsOk());
}

// The driver's part played by the test on a prepared engine that is not started: the server calls nothing.
TEST_F(AsioEngines, BlocksOutOfStepCountOneInputAndOneOutputXRun) {
  // Long blocks, so that the test's own steps never look late.
  constexpr uint32_t kLong = 2048;
  JackPeer peer(1);
  ASSERT_TRUE(peer.SetPeriod(kLong));
  TWaveEngine_ASIO& engine = Prepare("Zeruz Azur ERAD", {0, 1}, {0});
  ASSERT_EQ(engine.GetOutputBufferSize(false), kLong);
  uint64_t position = 0;
  int half = 0;
  const auto step = [&] {
    engine.BufferSwitch(half, position, true);
    half ^= 1;
    position += kLong;
  };
  step();
  step();
  step();
  EXPECT_EQ(engine.InputXRuns(), 0u);
  EXPECT_EQ(engine.OutputXRuns(), 0u);

  half ^= 1;  // the same half twice
  step();
  EXPECT_EQ(engine.InputXRuns(), 1u);
  EXPECT_EQ(engine.OutputXRuns(), 1u);

  position += 2 * kLong;  // the driver's position jumps
  step();
  EXPECT_EQ(engine.InputXRuns(), 2u);
  EXPECT_EQ(engine.OutputXRuns(), 2u);

  // A gap of more than four block durations.
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * engine.FrameDuration() + 20));
  step();
  EXPECT_EQ(engine.InputXRuns(), 3u);
  EXPECT_EQ(engine.OutputXRuns(), 3u);
  EXPECT_EQ(token_.xrun_count, 3u);

  // Without a driver position the engine's position still moves on one block a block.
  engine.BufferSwitch(half, 0, false);
  half ^= 1;
  const StreamPosition before = engine.GetSamplePosition();
  engine.BufferSwitch(half, 0, false);
  EXPECT_EQ(engine.GetSamplePosition(), before + kLong);
}

// One block that outlasts ten periods: the server tells the x-run, and the engine's own watch sees the late
// callback. It is one x-run, counted once.
TEST_F(AsioEngines, ALateBlockThatTheServerAlsoToldIsCountedOnce) {
  constexpr int kLate = 100, kBlocks = 200;
  // A loaded machine may make a block of its own late beside the one made late here: a run is made again,
  // at most three times, while its count differs. Counted twice, or not at all, every run differs.
  std::vector<uint32_t> found;
  for (int run = 0; run < 3 && (found.empty() || found.back() != 1u); ++run) {
    TWaveEngine_ASIO& engine = Prepare("Zeruz Azur ERAD", {0, 1});
    std::array<std::atomic<uint32_t>, kBlocks> counts{};  // the output x-runs as each block finds them
    engine.SetProcessing([this, &engine, &counts](AUDIO_TOKEN&) {
      const int block = blocks_++;
      if (block < kBlocks) counts[static_cast<size_t>(block)] = engine.OutputXRuns();
      if (block == kLate) std::this_thread::sleep_for(std::chrono::milliseconds(10 * kPeriod / 48));
      return 0;
    });
    ASSERT_EQ(engine.Start(), WE_OK);
    ASSERT_TRUE(WaitFor([&] { return blocks_.load() > kBlocks; }));
    EXPECT_EQ(engine.Stop(), WE_OK);
    EXPECT_EQ(engine.InputXRuns(), engine.OutputXRuns());
    // The few blocks after the late one: the server's word may come with the block after the watch's.
    found.push_back(counts[kLate + 4] - counts[kLate]);
  }
  EXPECT_EQ(found.back(), 1u) << "counted in each run: " << testing::PrintToString(found);
}

// A patch that throws in the driver's callback: the block fails with its own line, and the run with it.
TEST_F(AsioEngines, AnExceptionInThePatchFailsTheBlockWithItsLine) {
  ASSERT_TRUE(TDELWIN::StartLogs());
  TWaveEngine_ASIO& engine = Prepare("Zeruz Azur ERAD", {0, 1});
  engine.SetProcessing([](AUDIO_TOKEN&) -> int { throw std::runtime_error("a module gave up"); });
  engine.BufferSwitch(0, 0, true);
  EXPECT_EQ(served_.failures.load(), 1);
  EXPECT_EQ(engine.LastError(), WE_UNEXPECTED);
  EXPECT_FALSE(engine.IsOk());
  const auto log = kd::test::ReadLog(LOG_DSP);
  ASSERT_TRUE(log);
  EXPECT_TRUE(std::any_of(log->items.begin(), log->items.end(), [](const kd::test::LoggedItem& item) {
    return item.type == "ux-error" && item.text.find("WAVE ENGINE SUB PROCESS") != std::string::npos;
  }));
  TDELWIN::StopLogs();
}

TEST_F(AsioEngines, NoFirstBlockFailsTheStartAndStalledBlocksFailTheRun) {
  JackPeer peer(1);
  ASSERT_TRUE(peer.Joined());
  TWaveEngine_ASIO& engine = Prepare("Roder Adedudi ZUZA", {0, 1});
  engine.SetWatch({300ms, 400ms, 100ms});

  // The server has frozen: no block comes during the run.
  ASSERT_EQ(engine.Start(), WE_OK);
  ASSERT_TRUE(WaitFor([&] { return blocks_.load() > 10; }));
  ASSERT_EQ(kill(server_.Pid(), SIGSTOP), 0);
  EXPECT_TRUE(WaitFor([&] { return served_.failures.load() == 1; }));
  ASSERT_EQ(kill(server_.Pid(), SIGCONT), 0);
  ExpectFailedAndReleased(engine, WE_UNEXPECTED);

  // The server's blocks no longer fit the engine's buffers: none reaches it after its start.
  TWaveEngine_ASIO& second = Prepare("Roder Adedudi ZUZA", {0, 1});
  second.SetWatch({300ms, 400ms, 100ms});
  served_.failures = 0;
  ASSERT_TRUE(peer.SetPeriod(2 * kPeriod));
  ASSERT_EQ(second.Start(), WE_OK);
  ExpectFailedAndReleased(second, WE_TIME_OUT);
}

TEST_F(AsioEngines, KillingTheServerFailsTheRunAndAudioComesBackWithIt) {
  TWaveEngine_ASIO& engine = Prepare("Zeruz Azur ERAD", {0, 1});
  ASSERT_EQ(engine.Start(), WE_OK);
  ASSERT_TRUE(WaitFor([&] { return blocks_.load() > 10; }));
  server_.Kill();
  ExpectFailedAndReleased(engine, WE_UNEXPECTED);
  engine_.reset();

  ASSERT_TRUE(server_.Start());
  ASSERT_EQ(DetectASIODevices(master_), 0);
  TWaveEngine_ASIO& again = Prepare("Zeruz Azur ERAD", {0, 1});
  ASSERT_EQ(again.Start(), WE_OK);
  EXPECT_TRUE(WaitFor([&] { return blocks_.load() > 10; }));
  EXPECT_EQ(again.Stop(), WE_OK);
}

// The server stays up and drops the engine's client, as it does with a client whose connection to it breaks:
// the run fails as the server's end does, and a new engine plays on the same server.
TEST_F(AsioEngines, AClientThatTheServerDropsFailsTheRunAndANewEnginePlaysOnTheSameServer) {
  const std::set<int> before = OpenSockets();
  TWaveEngine_ASIO& engine = Prepare("Zeruz Azur ERAD", {0, 1});
  ASSERT_EQ(engine.Start(), WE_OK);
  ASSERT_TRUE(WaitFor([&] { return blocks_.load() > 10; }));
  int dropped = 0;
  for (int fd : OpenSockets()) {
    if (!before.contains(fd) && shutdown(fd, SHUT_RDWR) == 0) ++dropped;
  }
  ASSERT_GT(dropped, 0);
  ExpectFailedAndReleased(engine, WE_UNEXPECTED);
  engine_.reset();
  ASSERT_EQ(kill(server_.Pid(), 0), 0);

  TWaveEngine_ASIO& again = Prepare("Zeruz Azur ERAD", {0, 1});
  ASSERT_EQ(again.Start(), WE_OK);
  EXPECT_TRUE(WaitFor([&] { return blocks_.load() > 10; }));
  EXPECT_EQ(again.Stop(), WE_OK);
  EXPECT_EQ(again.LastError(), WE_OK);
}

// A grid made for a larger card: the rig's server has eight channels a side.
TEST_F(AsioEngines, AGridThatUsesChannelsTheServerLacksIsRefused) {
  struct Case {
    const char* what;
    bool fill;
    int output;
    int input;  // -1: none
  };
  for (const Case& c : {Case{"an output", false, 9, -1}, Case{"an input", false, 0, 8},
                        Case{"an output with fill channels", true, 9, -1}}) {
    SCOPED_TRACE(c.what);
    kd::Config().Set(key::ASIO_OpenFillChans, c.fill);
    engine_ = FindEngineEntry("Roder Adedudi ZUZA")->make(master_);
    auto grid = std::make_unique<CONNECTION_GRID>();
    grid->output_flags[c.output] = kGridUsed;
    if (c.input >= 0) grid->input_flags[c.input] = kGridUsed;
    engine_->SetConnectionGrid(std::move(grid));
    ASSERT_EQ(engine_->OpenDevices(), WE_OK);
    EXPECT_EQ(engine_->PrepareBuffers(), WE_INVALID_CHANNELS);
    EXPECT_EQ(engine_->CloseDevices(), WE_OK);
    EXPECT_FALSE(TWaveEngine_ASIO::DriverHeld());
    engine_.reset();
  }
}

TEST_F(AsioEngines, ACustomRateOtherThanTheServersIsRefusedAndACustomSizeFallsBack) {
  kd::Config().Set(key::ASIO_TLconfOverride, true);
  kd::Config().Set(key::ASIO_TLsrate, 44100u);
  engine_ = FindEngineEntry("Zeruz Azur ERAD")->make(master_);
  auto grid = std::make_unique<CONNECTION_GRID>();
  grid->output_flags[0] = kGridUsed;
  engine_->SetConnectionGrid(std::move(grid));
  EXPECT_EQ(engine_->OpenDevices(), WE_INVALID_FORMAT);
  EXPECT_FALSE(TWaveEngine_ASIO::DriverHeld());
  engine_.reset();

  kd::Config().Set(key::ASIO_TLsrate, 48000u);
  kd::Config().Set(key::ASIO_TLbsize, 300u);
  TWaveEngine_ASIO& engine = Prepare("Zeruz Azur ERAD", {0});
  EXPECT_EQ(engine.GetOutputBufferSize(false), kPeriod);
  ASSERT_EQ(served_.boxes.size(), 1u);
  EXPECT_EQ(served_.boxes[0].Caption, "Custom buffer size unsupported");
  EXPECT_EQ(served_.boxes[0].Flags, 0x11u);
}

TEST_F(AsioEngines, RateChangesBeyondFivePercentAndResetRequestsAskForAReset) {
  TWaveEngine_ASIO& engine = Prepare("Zeruz Azur ERAD", {0, 1});
  ASSERT_EQ(engine.GetOutputSampleRate(false), 48000u);
  TWaveEngine_ASIO::SampleRateDidChange(48000.0 * 1.04);
  TWaveEngine_ASIO::SampleRateDidChange(0.0);
  EXPECT_EQ(served_.resets.load(), 0);
  TWaveEngine_ASIO::SampleRateDidChange(44100.0);
  EXPECT_EQ(served_.resets.load(), 1);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioResetRequest), 1);
  EXPECT_EQ(served_.resets.load(), 2);

  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioOverload), 1);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioResyncRequest), 1);
  EXPECT_EQ(engine.InputXRuns(), 2u);
  EXPECT_EQ(engine.OutputXRuns(), 2u);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioLatenciesChanged), 0);
}

TEST(AsioAnswers, DriverMessagesSampleTypesAndErrorTexts) {
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioSelectorSupported), 1);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioEngineVersion), 2);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioBufferSizeChange), 0);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioSupportsTimeInfo), 1);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(kAsioSupportsTimeCode), 0);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(0), 0);
  EXPECT_EQ(TWaveEngine_ASIO::AsioMessage(16), 0);

  const std::pair<int32_t, uint32_t> types[] = {{16, 2}, {17, 3}, {18, 4},  {19, 5}, {20, 7}, {24, 0},
                                                {25, 0}, {26, 0}, {27, 10}, {0, 0},  {33, 0}};
  for (const auto& [type, format] : types) EXPECT_EQ(TWaveEngine_ASIO::ASIOSampleTypeToFormat(type), format);

  EXPECT_STREQ(TWaveEngine_ASIO::GetASIOErrorText(ASE_NoClock), "Sample clock or rate error");
  EXPECT_STREQ(TWaveEngine_ASIO::GetASIOErrorText(ASE_SUCCESS), "Success");
  EXPECT_STREQ(TWaveEngine_ASIO::GetASIOErrorText(-1), "Unknown error !");
}

}  // namespace

namespace {

// A stall of the server is one gap in the blocks: the engine counts one input and one output x-run for it,
// whether the server's own notice of it comes before the late block, with it or some blocks after it. The
// server tells every client of each x-run once; a loaded machine may add x-runs of its own, which a client
// of the test's hears of as well, and which the engine may take for the same gap: the engine's count grows
// by one at least and by the server's at most, alike on both sides.
TEST_F(AsioEngines, AServerStallCountsOneXRunOfEachSide) {
  jack_status_t status{};
  jack_client_t* listener = jack_client_open("xrun_listener", JackNoStartServer, &status);
  ASSERT_NE(listener, nullptr);
  std::atomic<uint32_t> told{0};
  jack_set_xrun_callback(
      listener,
      [](void* count) {
        kd::sound::ServerCallback([count] { ++*static_cast<std::atomic<uint32_t>*>(count); });
        return 0;
      },
      &told);
  ASSERT_EQ(jack_activate(listener), 0);
  TWaveEngine_ASIO& engine = Prepare("Zeruz Azur ERAD", {0, 1}, {0});
  ASSERT_EQ(engine.Start(), WE_OK);
  ASSERT_TRUE(WaitFor([&] { return blocks_.load() > 100; }));
  for (int stall = 1; stall <= 3; ++stall) {
    SCOPED_TRACE(stall);
    const uint32_t inputs = engine.InputXRuns(), outputs = engine.OutputXRuns(), server = told.load();
    ASSERT_EQ(kill(server_.Pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stall itself
    ASSERT_EQ(kill(server_.Pid(), SIGCONT), 0);
    ASSERT_TRUE(WaitFor([&] { return told.load() > server && engine.OutputXRuns() > outputs; }));
    // A second of blocks, long after the late notice of a double count would have come.
    const int after = blocks_.load();
    ASSERT_TRUE(WaitFor([&] { return blocks_.load() > after + 375; }));
    EXPECT_TRUE(WaitFor([&] {
      const uint32_t x = told.load() - server, counted = engine.OutputXRuns() - outputs;
      return counted >= 1 && counted <= x && engine.InputXRuns() - inputs == counted;
    })) << engine.OutputXRuns() - outputs
        << " output and " << engine.InputXRuns() - inputs << " input x-runs for " << told.load() - server
        << " of the server";
  }
  EXPECT_EQ(engine.Stop(), WE_OK);
  kd::sound::CloseClient(listener);
}

}  // namespace
