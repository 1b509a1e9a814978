/*
 * Runs wave engines without audio hardware through start, processing, stop and failure, and checks
 * the buffer, format, latency, error-text and log rules they share. A thread test makes a Rig,
 * whose callbacks count finished blocks and failures, has ReadyEngine wire up an engine, installs
 * a processing closure and then waits on atomics for the engine's thread; plain data is read once
 * Stop has returned. The format tests call a FormatEngine directly and do not start it. Settings
 * live in one process-wide configuration, which the tests that change it put back at their end.
 */
#include "engines/wave_engine.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <semaphore>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "engines/engine_catalogue.h"
#include "engines/no_audio_engine.h"
#include "midi/engine_links.h"
#include "support/base/log_reader.h"

namespace {

using namespace std::chrono_literals;

// Waits for a condition, failing the test after a generous limit rather than hanging it.
template <typename F>
bool WaitFor(F&& condition) {
  // The steady clock ignores changes of the system time, so the limit can be neither cut short nor
  // stretched. A false answer fails nothing by itself: the callers wrap the call in ASSERT_TRUE or
  // EXPECT_TRUE.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Records what the engine thread asks of the sequencer, so that block parity can be checked.
class RecordingSequencer final : public EngineSequencerLink {
 public:
  void Start() override { running = true; }
  void Stop() override { running = false; }
  bool IsRunning() const override { return running; }
  void TakeTimeStamps() override {}
  void RefineTimeStamps() override {}
  void RebaseTimeStamps() override {}
  // Adds one entry to each vector per step, so equal indices describe the same step. The atomic
  // counter goes up last, once both entries are in place.
  void NextBlock(const AUDIO_TOKEN& token, bool recalibrate) override {
    positions.push_back(token.sample_position);
    recalibrations.push_back(recalibrate);
    ++blocks;
  }

  std::atomic<bool> running{false};
  std::atomic<int> blocks{0};
  std::vector<StreamPosition> positions;  // engine thread only, read after the run
  std::vector<bool> recalibrations;
};

// Answers the engine's MIDI calls with 0 for success. Setting fail_start makes EngineStart answer
// 1, which the engine has to report as WE_MIDI_START; it is a plain bool, so set it before the
// engine's Start.
class MidiLink final : public EngineMidiLink {
 public:
  int EngineStart() override { return fail_start ? 1 : 0; }
  int EngineStop() override { return 0; }
  bool fail_start = false;
};

// Holds the callbacks an engine reports through. The core is declared before the master because
// the master is built on it, and a test declares its Rig before its engine so that the engine,
// destroyed first, can still call these handlers while it shuts down.
struct Rig {
  Rig() : master(core) {
    master.Serve(kd::MCB_AUDIO_BLOCK_DONE, [this] { ++blocks_done; });
    master.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { ++failures; });
    // Stop sends this tick while it waits for a run to end. Nothing needs doing on it by default;
    // a test can serve a handler of its own instead.
    master.Serve(kd::MCB_GUI_REFRESH_TICK, [] {});
  }
  kd::CoreCallback core;
  kd::MasterCallback master;
  std::atomic<int> blocks_done{0};
  std::atomic<int> failures{0};
};

// A no-audio engine made ready as the core's pre-connect would.
WaveEnginePtr ReadyEngine(Rig& rig, AUDIO_TOKEN& token, RecordingSequencer& sequencer, MidiLink& midi) {
  WaveEnginePtr engine = MakeWaveEngine<TWE_NO_AUDIO>(rig.master);
  // The engine's thread comes up in its own time, so nothing else is set until it is alive. EXPECT
  // is used here because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(WaitFor([&] { return engine->IsAlive(); }));
  // The grid must be in place before PrepareBuffers, which lays out the channels from its flags.
  // The engine takes ownership of the grid, but gets plain pointers to the sequencer, the MIDI
  // link and the token, so the caller has to keep those three alive longer than the engine.
  engine->SetConnectionGrid(std::make_unique<CONNECTION_GRID>());
  engine->SetSequencer(&sequencer);
  engine->SetMidiEngine(&midi);
  EXPECT_EQ(engine->OpenDevices(), WE_OK);
  EXPECT_EQ(engine->PrepareBuffers(), WE_OK);
  engine->SetToken(&token);
  return engine;
}

class NoAudioEngine : public testing::Test {
 protected:
  // The expected positions in these tests are multiples of this block size: 0, 32, 64 and so on.
  void SetUp() override { kd::Config().Set(kd::config::NOA_fsize, 32u); }
  // Resets the whole configuration, not just the block size, so a test in this fixture may change
  // other settings without restoring them.
  void TearDown() override { kd::Config().ResetToDefaults(); }
};

TEST_F(NoAudioEngine, RunsThePatchOnceABlockWithOneSequencerStepEach) {
  Rig rig;
  AUDIO_TOKEN token;
  RecordingSequencer sequencer;
  MidiLink midi;
  WaveEnginePtr engine = ReadyEngine(rig, token, sequencer, midi);
  std::vector<StreamPosition> seen;
  std::atomic<int> calls{0};
  engine->SetProcessing([&](AUDIO_TOKEN& t) {
    // The entry is stored before the count goes up, so once the test sees 50 calls the first 50
    // positions are there. The limit also keeps the vector from growing while the engine runs on
    // until Stop.
    if (calls < 50) seen.push_back(t.sample_position);
    ++calls;
    return 0;
  });

  ASSERT_EQ(engine->Start(), WE_OK);
  ASSERT_TRUE(WaitFor([&] { return calls >= 50; }));
  // The counts below can be compared only after this: until Stop returns, the engine's thread may
  // be between a sequencer step and the block that belongs to it.
  ASSERT_EQ(engine->Stop(), WE_OK);
  EXPECT_FALSE(engine->IsRunning());

  // The pre-rolled block, then one block a period; each is preceded by exactly one sequencer step.
  ASSERT_GE(seen.size(), 50u);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(seen[i], static_cast<StreamPosition>(32 * i)) << i;
  // The pre-rolled block is included in all three counts. If the engine stops after 53 calls,
  // there must be 53 sequencer steps and 53 block-done callbacks.
  EXPECT_EQ(sequencer.blocks.load(), calls.load());
  EXPECT_EQ(rig.blocks_done.load(), calls.load());
  EXPECT_FALSE(sequencer.running);
  // The last block ran at 32 x (calls - 1); the pause moves the position on by one more block.
  EXPECT_EQ(token.sample_position, 32 * static_cast<StreamPosition>(calls.load()));
  // The pre-roll's step and the start's do not re-calibrate the sequencer's clock; every later one does.
  ASSERT_GE(sequencer.recalibrations.size(), 3u);
  // Three steps must therefore give false, false, true. The size check above makes sure that at
  // least one re-calibrating step is looked at.
  for (size_t i = 0; i < sequencer.recalibrations.size(); ++i)
    EXPECT_EQ(sequencer.recalibrations[i], i >= 2) << i;
}

// The pre-rolled block is frame 0; the blocks of the run then alternate, from frame 1. While running, the
// engine's position is the token's less one block.
TEST_F(NoAudioEngine, ThePreRolledBlockIsFrameZeroAndTheRunAlternatesFromOne) {
  // Logging starts before the engine is made, because the first line expected below is written
  // when its thread is created.
  ASSERT_TRUE(TDELWIN::StartLogs());
  Rig rig;
  AUDIO_TOKEN token;
  RecordingSequencer sequencer;
  MidiLink midi;
  WaveEnginePtr engine = ReadyEngine(rig, token, sequencer, midi);
  std::atomic<int> calls{0};
  std::atomic<int> wrong_positions{0};
  engine->SetProcessing([&](AUDIO_TOKEN& t) {
    // In the pre-rolled block the token stands at 0 and the engine one block before it; in the
    // next, the token is at 32 and the engine at 0. Mismatches are counted on the engine's thread
    // and judged after Stop.
    if (engine->GetSamplePosition() != t.sample_position - 32) ++wrong_positions;
    ++calls;
    return 0;
  });
  ASSERT_EQ(engine->Start(), WE_OK);
  // Five calls are the pre-rolled block and four blocks of the run. The four give the CURRENT
  // FRAME lines that, with the four lines before them, make up the eight compared below.
  ASSERT_TRUE(WaitFor([&] { return calls >= 5; }));
  ASSERT_EQ(engine->Stop(), WE_OK);
  EXPECT_EQ(wrong_positions.load(), 0);

  std::vector<std::string> lines;
  const auto log = kd::test::ReadLog(LOG_DSP);
  ASSERT_TRUE(log.has_value());
  for (const kd::test::LoggedItem& item : log->items) {
    // Finding the prefix at index 0 means the text starts with it. The pre-roll's success line
    // carries another prefix, so it is picked by its full text.
    if (item.text.rfind("[NOA]", 0) == 0 || item.text == "[OK] BUFFERS PRE-ROLLED")
      lines.push_back(item.text);
  }
  TDELWIN::StopLogs();
  // Without this check, building the range of eight from a shorter list would run past its end.
  ASSERT_GE(lines.size(), 8u);
  const std::vector<std::string> first(lines.begin(), lines.begin() + 8);
  EXPECT_THAT(first, testing::ElementsAre("[NOA] THREAD CREATED", "[NOA] PRE-ROLLING BUFFERS...",
                                          "[OK] BUFFERS PRE-ROLLED", "[NOA] ENGINE STARTED",
                                          "[NOA] CURRENT FRAME :1", "[NOA] CURRENT FRAME :0",
                                          "[NOA] CURRENT FRAME :1", "[NOA] CURRENT FRAME :0"));
  // Stop returns after the run has ended, so the pause is already logged and no frame line may
  // follow it.
  EXPECT_EQ(lines.back(), "[NOA] ENGINE PAUSED");
}

TEST_F(NoAudioEngine, StartAndStopAnswerTheirCodes) {
  Rig rig;
  AUDIO_TOKEN token;
  RecordingSequencer sequencer;
  MidiLink midi;
  // Made without ReadyEngine on purpose: this engine has no grid, devices or buffers, which is
  // what WE_NOT_PREPARED reports. The wait for its thread comes first so that a Start made too
  // early is not answered with WE_THREAD_NOT_ALIVE.
  WaveEnginePtr engine = MakeWaveEngine<TWE_NO_AUDIO>(rig.master);
  ASSERT_TRUE(WaitFor([&] { return engine->IsAlive(); }));
  EXPECT_EQ(engine->Start(), WE_NOT_PREPARED);
  EXPECT_EQ(engine->Stop(), WE_NOT_RUNNING);

  // The new engine is complete before the assignment destroys the old one, so for a moment both
  // are bound to the same master.
  engine = ReadyEngine(rig, token, sequencer, midi);
  ASSERT_EQ(engine->Start(), WE_OK);
  EXPECT_EQ(engine->Start(), WE_ALREADY_RUNNING);
  EXPECT_EQ(engine->Stop(), WE_OK);
  EXPECT_EQ(engine->Stop(), WE_NOT_RUNNING);
}

// What the rest of the program asks of a running engine: its run flag stays up until the thread has left
// the run, but a failed engine or one that is being stopped no longer counts as running.
TEST_F(NoAudioEngine, IsActiveOnlyWhileRunningHealthyAndNotAskedToStop) {
  Rig rig;
  AUDIO_TOKEN token;
  RecordingSequencer sequencer;
  MidiLink midi;
  WaveEnginePtr engine = ReadyEngine(rig, token, sequencer, midi);
  // The two semaphores hold the engine inside a block: in_block tells the test that the block has
  // been entered, and go_on lets it finish.
  std::binary_semaphore in_block{0}, go_on{0};
  std::atomic<bool> held{false};
  engine->SetProcessing([&](AUDIO_TOKEN&) {
    // exchange returns the former value, so the first block waits and later ones pass. Start has
    // to return while this block is held, since the tick sent during Stop is what releases it.
    if (!held.exchange(true)) {
      in_block.release();
      go_on.acquire();
    }
    return 0;
  });
  // Both flags begin as the opposite of the expected answer, so a handler that did not run cannot
  // make the checks pass.
  std::atomic<bool> checked{false}, running_while_stopping{false}, active_while_stopping{true};
  rig.master.Serve(kd::MCB_GUI_REFRESH_TICK, [&] {
    // Stop may tick more than once. A later tick must not overwrite the answers, nor release go_on
    // again, because raising a binary semaphore above 1 is undefined behaviour.
    if (checked.exchange(true)) return;
    running_while_stopping = engine->IsRunning();
    active_while_stopping = engine->IsActive();
    go_on.release();
  });
  ASSERT_EQ(engine->Start(), WE_OK);
  in_block.acquire();
  EXPECT_TRUE(engine->IsActive());
  EXPECT_EQ(engine->Stop(), WE_OK);  // ticks while the held block keeps the run going
  EXPECT_TRUE(running_while_stopping.load());
  EXPECT_FALSE(active_while_stopping.load());
  EXPECT_FALSE(engine->IsActive());

  std::atomic<bool> running_at_failure{false}, active_at_failure{true};
  // The flags are read inside the callback because that is the short moment of interest: the
  // engine has recorded its failure but its thread has not yet left the run. Afterwards the run
  // flag would be down as well.
  rig.master.Serve(kd::MCB_NOTIFY_WE_FAIL, [&] {
    running_at_failure = engine->IsRunning();
    active_at_failure = engine->IsActive();
  });
  engine->SetProcessing([](AUDIO_TOKEN&) { return 1; });
  ASSERT_EQ(engine->Start(), WE_OK);
  // The failure callback comes before the end of the thread, so once the engine is no longer alive
  // both flags have been written.
  ASSERT_TRUE(WaitFor([&] { return !engine->IsAlive(); }));
  EXPECT_TRUE(running_at_failure.load());
  EXPECT_FALSE(active_at_failure.load());
}

TEST_F(NoAudioEngine, AFailingPatchEndsTheEngineForGood) {
  struct Case {
    const char* what;
    TWaveEngine::BlockClosure processing;
    uint32_t code;
  };
  // The two ways a patch can fail need different codes. An exception that left the engine's thread
  // would end the process through std::terminate, so the engine has to catch it and turn it into
  // WE_UNEXPECTED.
  const Case cases[] = {
      {"non-zero result", [](AUDIO_TOKEN&) { return 1; }, WE_DSP_PROCESSING},
      {"exception", [](AUDIO_TOKEN&) -> int { throw std::runtime_error("broken"); }, WE_UNEXPECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own rig and engine: a failed engine cannot be started again, and the
    // failure count must begin at 0.
    Rig rig;
    AUDIO_TOKEN token;
    RecordingSequencer sequencer;
    MidiLink midi;
    WaveEnginePtr engine = ReadyEngine(rig, token, sequencer, midi);
    engine->SetProcessing(c.processing);
    // Start succeeds in both cases, since the closure fails later on the engine's thread. The
    // failure shows in LastError, in one callback and in the refusal of the next Start.
    ASSERT_EQ(engine->Start(), WE_OK);
    ASSERT_TRUE(WaitFor([&] { return !engine->IsAlive(); }));
    EXPECT_EQ(engine->LastError(), c.code);
    EXPECT_EQ(rig.failures.load(), 1);
    EXPECT_EQ(engine->Start(), WE_THREAD_NOT_ALIVE);
  }
}

TEST_F(NoAudioEngine, MidiThatCannotStartFailsTheEngine) {
  ASSERT_TRUE(TDELWIN::StartLogs());
  Rig rig;
  AUDIO_TOKEN token;
  RecordingSequencer sequencer;
  MidiLink midi;
  midi.fail_start = true;
  WaveEnginePtr engine = ReadyEngine(rig, token, sequencer, midi);
  // The MIDI link's refusal does not reach the caller of Start, which still gets WE_OK; it ends
  // the thread and is left in LastError.
  ASSERT_EQ(engine->Start(), WE_OK);
  ASSERT_TRUE(WaitFor([&] { return !engine->IsAlive(); }));
  EXPECT_EQ(engine->LastError(), WE_MIDI_START);
  const auto log = kd::test::ReadLog(LOG_DSP);
  TDELWIN::StopLogs();
  ASSERT_TRUE(log.has_value());
  std::vector<std::string> errors;
  for (const kd::test::LoggedItem& item : log->items) {
    if (item.type == "error") errors.push_back(item.text);
  }
  EXPECT_THAT(errors, testing::Contains("[ERROR] COULD NOT START MIDI ENGINE"));
}

TEST_F(NoAudioEngine, StartStopAndDestructionNeverHang) {
  for (int round = 0; round < 100; ++round) {
    Rig rig;
    AUDIO_TOKEN token;
    RecordingSequencer sequencer;
    MidiLink midi;
    // The engine is declared last and so destroyed first, while the sequencer, link and token its
    // thread may still be using exist. A hang shows as a test that does not end, and the many
    // rounds vary the moment at which the stop meets the thread.
    WaveEnginePtr engine = ReadyEngine(rig, token, sequencer, midi);
    ASSERT_EQ(engine->Start(), WE_OK);
    // Odd rounds stop first; even rounds destroy a running engine.
    if (round % 2) {
      ASSERT_EQ(engine->Stop(), WE_OK);
    }
  }
}

// An engine whose formats and sizes a test sets, for the format record.
class FormatEngine final : public TWaveEngine {
 public:
  FormatEngine(const kd::MasterCallback& master, uint32_t frames, uint32_t rate) : TWaveEngine(master) {
    // Sets just the output side. The input fields keep the base class's defaults, which the status
    // dump shows as a block size of 32 and a sample rate of 0.
    output_buffer_size_ = frames;
    output_sample_rate_ = rate;
  }
  uint32_t OpenDevices() override { return WE_OK; }
  uint32_t CloseDevices() override { return WE_OK; }
  void SetConnectionGrid(std::unique_ptr<CONNECTION_GRID> grid) override { grid_ = std::move(grid); }
  StreamPosition GetSamplePosition() const override { return 0; }
  uint32_t DoConfig() override { return WE_OK; }
  uint32_t EndConfig(bool) override { return WE_OK; }
  float GetInputLatencyMs(bool) const override { return 0; }
  float GetOutputLatencyMs(bool) const override { return 0; }
  uint32_t GetInputLatency(bool) const override { return input_latency; }
  uint32_t GetOutputLatency(bool) const override { return output_latency; }
  uint32_t GetADCLatency() const override { return adc_latency; }
  uint32_t GetDACLatency() const override { return dac_latency; }
  uint32_t GetInputBufferSize(bool) const override { return input_buffer_size_; }
  uint32_t GetOutputBufferSize(bool) const override { return output_buffer_size_; }
  uint32_t GetInputBufferCount(bool) const override { return 2; }
  uint32_t GetOutputBufferCount(bool) const override { return 2; }
  uint32_t GetInputSampleRate(bool) const override { return output_sample_rate_; }
  uint32_t GetOutputSampleRate(bool) const override { return output_sample_rate_; }
  uint32_t GetInputSampleFormat(bool) const override { return 2; }
  uint32_t GetOutputSampleFormat(bool) const override { return 3; }
  using TWaveEngine::ComputeFrameDuration;
  // Gives the reset test write access to the base class's states, so that it can spoil them first.
  DITHER_STATE& Dither(int channel) { return dither_[channel]; }

  uint32_t input_latency = 0, output_latency = 0, adc_latency = 0, dac_latency = 0;

 private:
  // These overrides are needed to make the class concrete; as no test starts a FormatEngine, no
  // run calls them.
  uint32_t PreRollBuffers() override { return WE_OK; }
  uint32_t ProcessBlock() override { return WE_OK; }
  Wait WaitForDevice() override { return Wait::OnTime; }
};

TEST(WaveEngineFormat, ControlPeriodFollowsTheReferenceRate) {
  // Worked rows: 100 frames at 44100 Hz give a block rate of 441, doubled once to 882, so the
  // period is 100 / 2 = 50. 256 frames at 48000 Hz give 187; four times that is 748, still below
  // 800, so k is 8 and the period 32. With a reference of 100000, k stops at the frame size of 32
  // and the period is 1.
  struct Case {
    uint32_t frames, rate, reference, period;
  };
  // From the rule: the smallest power of two k with block rate x k >= reference; period = frames / k, >= 1.
  const Case cases[] = {
      {32, 44100, 800, 32},   {512, 44100, 800, 32},  {100, 44100, 800, 50},
      {256, 48000, 800, 32},  {32, 44100, 0, 32},     {32, 44100, 1378, 32},
      {32, 44100, 100000, 1}, {32768, 22050, 800, 1},  // block rate 0: doubling stops at the frame size
  };
  Rig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.rate << " Hz, reference " << c.reference);
    // The reference has to be set before SetToken, which works out the control period and writes
    // it to the token.
    kd::Config().Set(kd::config::SYNC_CtrlRateReference, c.reference);
    FormatEngine engine(rig.master, c.frames, c.rate);
    AUDIO_TOKEN token;
    engine.SetToken(&token);
    EXPECT_EQ(token.control_period, c.period);
    EXPECT_EQ(token.frame_size, c.frames);
    EXPECT_EQ(token.noise_floor, 144u);  // INT24PACK
    EXPECT_EQ(token.sample_format, kSampleFormatReal);
  }
  kd::Config().ResetToDefaults();
}

TEST(WaveEngineFormat, FrameDurationIsTruncatedAndAtLeastOneMillisecond) {
  Rig rig;
  // 512 frames at 44100 Hz last 11.6 ms and give 11; 4096 at 48000 Hz last 85.3 and give 85; 32 at
  // 44100 Hz last 0.7 and are raised to 1. A rate of 0 must also give 1 and not divide by zero.
  const std::array<std::array<uint32_t, 3>, 5> cases = {
      {{32, 44100, 1}, {512, 44100, 11}, {4096, 48000, 85}, {32, 0, 1}, {32, 12345, 1}}};
  for (const auto& [frames, rate, ms] : cases) {
    FormatEngine engine(rig.master, frames, rate);
    engine.ComputeFrameDuration();
    EXPECT_EQ(engine.FrameDuration(), ms) << frames << " @ " << rate;
  }
}

// The totals the program counts: the device's latency plus the converter's, moved by the fine adjustment of
// its side and never below 0.
TEST(WaveEngineFormat, TotalLatenciesTakeTheFineAdjustments) {
  namespace cfg = kd::config;
  // The current adjustments are read first and written back at the end. The checks between are
  // EXPECTs, so a mismatch does not skip the restoring.
  const int32_t adc = kd::Config().Get(cfg::SYNC_FineADCLatency);
  const int32_t dac = kd::Config().Get(cfg::SYNC_FineDACLatency);
  Rig rig;
  FormatEngine engine(rig.master, 64, 44100);
  engine.input_latency = 100;
  engine.output_latency = 200;
  engine.adc_latency = 20;
  engine.dac_latency = 30;
  // The limit of 0 applies to the converter's part, not to the sum. With -5 the input is 100 + (20
  // - 5) = 115; with -50 the converter's 20 would become -30, counts as 0, and leaves the device's
  // 100. An output adjustment of -31 on 30 leaves 200 in the same way.
  const struct {
    int32_t adc, dac;
    uint32_t input, output;
  } cases[] = {{0, 0, 120, 230}, {-5, 7, 115, 237}, {-50, -30, 100, 200}, {-19, -31, 101, 200}};
  for (const auto& c : cases) {
    kd::Config().Set(cfg::SYNC_FineADCLatency, c.adc);
    kd::Config().Set(cfg::SYNC_FineDACLatency, c.dac);
    EXPECT_EQ(engine.GetTotalInputLatency(), c.input) << c.adc;
    EXPECT_EQ(engine.GetTotalOutputLatency(), c.output) << c.dac;
  }
  kd::Config().Set(cfg::SYNC_FineADCLatency, adc);
  kd::Config().Set(cfg::SYNC_FineDACLatency, dac);
}

TEST(WaveEngineFormat, PreparedBuffersArePackedInChannelOrder) {
  Rig rig;
  FormatEngine engine(rig.master, 64, 44100);
  auto grid = std::make_unique<CONNECTION_GRID>();
  // Channel numbers in the buffer count the channels in use, not the grid's columns. Columns 0, 1
  // and 5 become channels 0, 1 and 2, so channel 2 exists and channel 3 is null; a monitored
  // column takes a buffer like a used one.
  grid->output_flags[0] = kGridUsed;
  grid->output_flags[1] = kGridUsed;
  grid->output_flags[5] = kGridMonitor;
  engine.SetConnectionGrid(std::move(grid));
  ASSERT_EQ(engine.PrepareBuffers(), WE_OK);
  ASSERT_NE(engine.OutputChannel(2), nullptr);
  EXPECT_EQ(engine.OutputChannel(3), nullptr);
  // The difference is counted in floats: each channel begins one block of 64 samples after the one
  // before it.
  EXPECT_EQ(engine.OutputChannel(1) - engine.OutputChannel(0), 64);
  EXPECT_EQ(engine.OutputChannel(2) - engine.OutputChannel(1), 64);
  EXPECT_EQ(engine.InputChannel(0), nullptr);
}

TEST(WaveEngineFormat, ResetClearsTheBuffersInPlaceAndReseedsEveryDitherState) {
  // Generators a and b of output channels 0 to 31.
  constexpr uint32_t kSeeds[32][2] = {
      {267267, 421421}, {7777777, 33333},   {22222, 5555555},    {123456, 654321},  {404, 753159},
      {111111, 303},    {545454, 13},       {50505, 44444},      {88888888, 55679}, {909909, 458957},
      {69, 7777},       {1984, 2005},       {342718, 320794},    {33333, 6666666},  {75005, 35400},
      {1515, 8768623},  {2345567, 4568978}, {12079879, 4578774}, {8907890, 424},    {707574, 8978904},
      {50000, 256},     {4577842, 121304},  {8901466, 780450},   {213, 789797},     {6710879, 21348},
      {267, 2},         {789456, 2135646},  {9812444, 9875551},  {456456, 789789},  {7891111, 7424},
      {212407, 56},     {741236, 987412},
  };
  Rig rig;
  FormatEngine engine(rig.master, 16, 44100);
  auto grid = std::make_unique<CONNECTION_GRID>();
  grid->output_flags[3] = kGridUsed;
  grid->input_flags[7] = kGridUsed;
  engine.SetConnectionGrid(std::move(grid));
  ASSERT_EQ(engine.PrepareBuffers(), WE_OK);
  // Output 3 and input 7 are the sole channels in use, so each is channel 0 of its side. Both are
  // filled with non-zero samples to show that Reset clears them.
  float* output = engine.OutputChannel(0);
  float* input = engine.InputChannel(0);
  std::fill_n(output, 16, 0.5f);
  std::fill_n(input, 16, -0.5f);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(engine.Dither(i).generator_a, kSeeds[i][0]) << "made, channel " << i;
    // No channel is seeded with 1 and 2, and -7 is not the cleared sum, so a state that Reset
    // missed would show.
    engine.Dither(i) = DITHER_STATE{-7, 1, 2};
  }
  ASSERT_EQ(engine.Reset(), WE_OK);
  // The addresses must survive Reset, so a pointer taken after PrepareBuffers remains usable.
  EXPECT_EQ(engine.OutputChannel(0), output);
  EXPECT_EQ(engine.InputChannel(0), input);
  EXPECT_THAT(std::vector<float>(output, output + 16), testing::Each(0.0f));
  EXPECT_THAT(std::vector<float>(input, input + 16), testing::Each(0.0f));
  for (int i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(engine.Dither(i).previous_sum, 0);
    EXPECT_EQ(engine.Dither(i).generator_a, kSeeds[i][0]);
    EXPECT_EQ(engine.Dither(i).generator_b, kSeeds[i][1]);
  }
}

TEST(WaveEngineErrors, TextsAndHints) {
  EXPECT_EQ(GetWaveEngineErrorText(8, false), "Operation time out");
  EXPECT_EQ(GetWaveEngineErrorText(8, true), "Operation time out\r\n\r\nSolution: try again later.");
  // Codes 7 and 24 have no text of their own and get no hint even when one is asked for. Code 17
  // has a text but no hint, so its answer is the same as without one.
  EXPECT_EQ(GetWaveEngineErrorText(7, true), "Unknown error");
  EXPECT_EQ(GetWaveEngineErrorText(24, true), "Unknown error");
  EXPECT_EQ(GetWaveEngineErrorText(17, true), "DSP processing error");
  EXPECT_EQ(GetWaveEngineErrorText(0, true), "Success");
  // The address is looked up at each call, so the hint follows a change of the setting at once.
  kd::Config().Set(kd::config::CORE_SupportMailAddress, std::string("help@example.org"));
  EXPECT_EQ(GetWaveEngineErrorText(18, true),
            "Incompatible device\r\n\r\nSolution: please send a bug report to help@example.org , and switch "
            "temporarily to another driver type, until we are able to fix the problem.");
  EXPECT_EQ(GetWaveEngineErrorText(18, false), "Incompatible device");
  // Without a support address the request names nobody.
  kd::Config().ResetToDefaults();
  EXPECT_EQ(
      GetWaveEngineErrorText(18, true),
      "Incompatible device\r\n\r\nSolution: please send a bug report, and switch temporarily to another "
      "driver type, until we are able to fix the problem.");
}

// What an engine tells the logs: the format record it binds, its x-runs and its state.
TEST(WaveEngineReports, TheTokenTheXRunsAndTheStatusAreLoggedLineByLine) {
  ASSERT_TRUE(TDELWIN::StartLogs());
  Rig rig;
  std::atomic<int> input_reports{0}, output_reports{0};
  rig.master.Serve(kd::MCB_REPORT_INPUT_XRUN, [&] { ++input_reports; });
  rig.master.Serve(kd::MCB_REPORT_OUTPUT_XRUN, [&] { ++output_reports; });
  // The items' texts as written, blanks and all (none of them needs escaping).
  const auto texts = [](int log) {
    // Lines still waiting to be written would be missing from the file without this.
    TDELWIN::Flush();
    std::ifstream file(TDELWIN::LogPath(log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
      // The text runs from the end of the opening tag, two characters after the first match, to
      // the last closing tag. Lines that are not log items are left out.
      const size_t begin = line.find("\">");
      const size_t end = line.rfind("</logItem>");
      if (line.starts_with("<logItem ") && begin != std::string::npos && end != std::string::npos)
        lines.push_back(line.substr(begin + 2, end - begin - 2));
    }
    return lines;
  };
  FormatEngine engine(rig.master, 512, 44100);
  auto grid = std::make_unique<CONNECTION_GRID>();
  grid->output_flags[0] = grid->output_flags[1] = kGridUsed;
  // The monitored channel appears as 0 in the dump's OUTPUT GRID line, and its map entry is left
  // unset.
  grid->output_flags[5] = kGridMonitor;
  grid->output_map[0] = 0;
  grid->output_map[1] = 1;
  grid->input_flags[3] = kGridUsed;
  grid->input_map[3] = 0;
  grid->output_offset = 4;
  engine.SetConnectionGrid(std::move(grid));

  AUDIO_TOKEN token;
  engine.SetToken(&token);
  // 512 frames at 44100 Hz: block rate 86, doubled 16 times to 1376 >= 800, period 32.
  EXPECT_THAT(texts(LOG_GENERAL),
              testing::ElementsAre("[ENGINE] TOKEN FRAME SIZE: 512", "[ENGINE] TOKEN FRAME COUNT: 2",
                                   "[ENGINE] TOKEN SRATE: 44100 Hz", "[ENGINE] TOKEN X-SAMPLING RATIO: 1",
                                   "[ENGINE] TOKEN NOISE FLOOR: 144", "[ENGINE] TOKEN FA CONTROL RATE: 86",
                                   "[ENGINE] REFERENCE RBC CONTROL RATE: 800",
                                   "[ENGINE] EFFECTIVE RBC CONTROL PERIOD: 32",
                                   "[ENGINE] EFFECTIVE RBC CONTROL RATE: 1376"));

  engine.ReportOutputXRun();
  engine.ReportOutputXRun();
  engine.ReportInputXRun();
  // The token counts the two output x-runs; the input one is seen in its own callback and later in
  // the dump's INPUT XRUNS line.
  EXPECT_EQ(token.xrun_count, 2u);
  EXPECT_EQ(token.xrun_snapshot, 0u);
  EXPECT_EQ(output_reports.load(), 2);
  EXPECT_EQ(input_reports.load(), 1);
  // Each x-run is counted and reported; within a second, only the first of each kind is logged, so that a
  // run of x-runs cannot fill the disk.
  EXPECT_THAT(texts(LOG_DSP), testing::ElementsAre("[ENGINE] XO-RUN DETECTED", "[ENGINE] XI-RUN DETECTED"));

  // Restarting the logs gives the dump an empty file, so the token lines from before do not mix
  // with it.
  TDELWIN::StopLogs();
  ASSERT_TRUE(TDELWIN::StartLogs());
  engine.StatusDump(true);
  const std::vector<std::string> brief{"[WAVE-ENGINE - STATUS DUMP]",
                                       "NAME      : Undefined Wave Engine",
                                       "ALIVE     : FALSE",
                                       "PREPARED  : FALSE",
                                       "OPENED    : FALSE",
                                       "RUNNING   : FALSE",
                                       "IS OK     : TRUE"};
  EXPECT_EQ(texts(LOG_GENERAL), brief);

  TDELWIN::StopLogs();
  ASSERT_TRUE(TDELWIN::StartLogs());
  engine.StatusDump(false);
  std::string unmapped;
  // Each unset map entry prints as this number and a blank, 11 characters, so entry c starts at 11
  // * c. The input line below replaces entry 3 and the output line entries 0 and 1.
  for (int c = 0; c < 32; ++c) unmapped += "3735943886 ";
  std::vector<std::string> full = brief;
  for (const char* line :
       {"LASTERROR : 0", "GUI BOUND : FALSE", "INPUT GRID       : 00010000000000000000000000000000"})
    full.emplace_back(line);
  full.push_back("INPUT MAP        : " + unmapped.substr(0, 3 * 11) + "0 " + unmapped.substr(4 * 11));
  // The dump shows the base class's own fields, not what the getters answer: INPUT SRATE is 0
  // although GetInputSampleRate would return 44100.
  for (const char* line :
       {"INPUT OFFSET     : 0", "INPUT SRATE      : 0", "INPUT BITDEPTH   : INVALID", "INPUT BCOUNT     : 0",
        "INPUT BSIZE      : 32", "INPUT XRUNS      : 1", "INPUT LATENCY    : 0", "ADC LATENCY      : 0",
        "OUTPUT GRID      : 11000000000000000000000000000000"})
    full.emplace_back(line);
  full.push_back("OUTPUT MAP       : 0 1 " + unmapped.substr(2 * 11));
  // FRAME DURATION is 0 because ComputeFrameDuration, whose result is at least 1, was not called
  // here.
  for (const char* line : {"OUTPUT OFFSET    : 4", "OUTPUT SRATE     : 44100", "OUTPUT BITDEPTH  : INVALID",
                           "OUTPUT BCOUNT    : 0", "OUTPUT BSIZE     : 512", "OUTPUT XRUNS     : 2",
                           "OUTPUT LATENCY   : 0", "DAC LATENCY      : 0", "IDEAL CPU        : 0",
                           "CPU MASK         : 4294967295", "FRAME DURATION   : 0"})
    full.emplace_back(line);
  EXPECT_EQ(texts(LOG_GENERAL), full);
  TDELWIN::StopLogs();
}

TEST(EngineCatalogue, HasEveryEngineOnceByExactName) {
  EXPECT_EQ(EngineCatalogue().size(), 31u);
  EXPECT_NE(FindEngineEntry("Zeruz Azur ERAD"), nullptr);
  EXPECT_EQ(FindEngineEntry("zeruz azur erad"), nullptr);
  // Comparing addresses also proves the names unique: for a name used twice, the search would
  // return the same entry both times and one comparison would fail.
  for (const ENGINE_ENTRY& entry : EngineCatalogue()) EXPECT_EQ(FindEngineEntry(entry.name), &entry);
}

}  // namespace
