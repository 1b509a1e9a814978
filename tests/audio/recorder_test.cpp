// The recorder driven block by block as the engine drives it: hooks inside the block, the pass after it, the
// enable and cut ports' events at their frames, the take files read back with libsndfile.
#include <gmock/gmock.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "audio/hook_rig.h"
#include "audio/recorder.h"
#include "audio/take_readback.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"
#include "framework/clock/clock.h"
#include "platform/clocks.h"
#include "support/base/log_reader.h"
#include "support/platform/full_disk.h"

namespace kd::audio {
namespace {

namespace fs = std::filesystem;
using test::Delivery;
using test::Ramp;
using test::TapModule;
using test::WaitFor;
constexpr uint32_t kFrames = 32;

class Recorder : public ::testing::Test {
 protected:
  Recorder() {
    acu.Serve(core, master);
    core.Serve(CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
      return uid == stereo.identity.uniqueId ? &stereo : nullptr;
    });
    Config().ResetToDefaults();
    Config().Set(config::REC_DitherIntOutput, false);
    recorder.SetHookHost(&host);
    HookGroupList groups;
    groups.push_back(std::make_unique<HOOK_GROUP>(HOOK_GROUP{"Stereo", {&stereo.Slot()}}));
    recorder.Sources().ReplaceGroups(std::move(groups), {}, {});
  }
  ~Recorder() override {
    recorder.Disconnect();
    WaitFor([&] { return Finished(); });
    Config().ResetToDefaults();
  }

  // One block at the running position: the tap plays the ramp, the hooks run, then the pass with the
  // events given for this block.
  void Block(std::initializer_list<std::tuple<TMod_CPORT*, uint32_t, uint32_t>> events = {}) {
    Delivery delivery;
    for (auto [port, offset, value] : events) delivery.Add(*port, offset, ControlValue::FromUInt(value));
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t i = 0; i < kFrames; ++i) stereo.buffers[c][i] = Ramp(block_ * kFrames + i, c);
    ASSERT_EQ(host.RunHooks(token), 0);
    ASSERT_EQ(recorder.LazyProcess(token), 0);
    ++block_;
  }
  // Enables at frame `at` and runs blocks until the take records; the first recorded frame.
  uint64_t StartTake(uint32_t at) {
    Block({{&recorder.EnablePort(), at, 1}});
    EXPECT_EQ(recorder.Status(), RECORDER_OPENING);
    EXPECT_TRUE(WaitFor([&] { return recorder.AllTakeFilesOpen(); }));
    Block();
    EXPECT_EQ(recorder.Status(), RECORDER_ARMED);
    const uint64_t first = block_ * kFrames;
    Block();
    EXPECT_EQ(recorder.Status(), RECORDER_RECORDING);
    return first;
  }
  bool Finished() const {
    for (uint32_t i = 0; i < recorder.RecordingCount(); ++i)
      if (recorder.Recording(i).state.load() != RS_FINISHED) return false;
    return true;
  }
  std::vector<fs::path> Takes() const {
    std::vector<fs::path> paths;
    for (uint32_t i = 0; i < recorder.RecordingCount(); ++i)
      if (fs::exists(recorder.Recording(i).write_job.path))
        paths.push_back(recorder.Recording(i).write_job.path);
    return paths;
  }
  // The file holds the ramp of stream frames [from, to) on `channels` interleaved channels.
  void ExpectRamp(const fs::path& path, uint64_t from, uint64_t to, uint32_t first_channel, uint32_t count) {
    const test::ReadBack back = test::Read(path);
    const std::vector<float>& samples = back.samples;
    ASSERT_EQ(back.channels, static_cast<int>(count));
    ASSERT_EQ(samples.size(), (to - from) * count) << path;
    for (uint64_t f = from; f < to; ++f)
      for (uint32_t c = 0; c < count; ++c)
        ASSERT_NEAR(samples[(f - from) * count + c], Ramp(f, first_channel + c), 2e-3) << "frame " << f;
  }

  TZN_ACU acu{Config()};
  CoreCallback core;
  MasterCallback master{core};
  TZN_DIOthread disk;
  static fs::path FreshFolder() {
    const fs::path folder = fs::temp_directory_path() / ("recorder-" + std::to_string(::getpid())) / "";
    fs::remove_all(folder);
    return folder;
  }
  fs::path folder = FreshFolder();
  TZN_AudioRecorder recorder{core, disk, folder};
  test::HookRig host;
  TapModule stereo{core, 1, 2, kFrames};
  AUDIO_TOKEN token{.frame_size = kFrames, .sample_rate = 48000};
  uint64_t block_ = 0;
};

TEST_F(Recorder, ARecordedRampHasItsCutAndStopAtTheirFrames) {
  for (const bool per_channel : {false, true}) {
    SCOPED_TRACE(per_channel ? "a file per channel" : "one file");
    Config().Set(config::REC_OneFilePerChannel, per_channel);
    Config().Set(config::REC_OutputBitdepth, static_cast<uint32_t>(SAMPLE_FORMAT::INT16));
    ASSERT_EQ(recorder.Connect(token, nullptr), 0);
    Block({{&recorder.SelectionPort(), 0, 1}});
    EXPECT_EQ(recorder.Status(), RECORDER_READY);
    const uint32_t files_before = recorder.RecordingCount();
    StartTake(5);
    Block();
    const uint64_t cut = block_ * kFrames + 20;
    Block({{&recorder.CutPort(), 20, 1}});
    Block();
    const uint64_t stop = block_ * kFrames + 7;
    Block({{&recorder.EnablePort(), 7, 0}});
    EXPECT_EQ(recorder.Status(), RECORDER_READY);
    ASSERT_TRUE(WaitFor([&] { return Finished(); }));
    std::vector<fs::path> takes;
    for (uint32_t i = files_before; i < recorder.RecordingCount(); ++i)
      takes.push_back(recorder.Recording(i).write_job.path);
    ASSERT_EQ(takes.size(), per_channel ? 2u : 1u);
    for (uint32_t f = 0; f < takes.size(); ++f) ExpectRamp(takes[f], cut, stop, f, per_channel ? 1 : 2);
    // The take is named after the local date of its start.
    const platform::CalendarTime now = platform::LocalTime();
    EXPECT_THAT(takes[0].filename().string(), ::testing::StartsWith(std::to_string(now.year) + "-"));
    EXPECT_EQ(recorder.Disconnect(), 0);
  }
}

TEST_F(Recorder, AFullDiskEndsTheTakeWithTheIoErrorAndTellsTheUser) {
  // The logs lie beside the takes' folder, not in it: only the takes' disk fills up, so that the report
  // reaches the log whenever its writer gets to it.
  const fs::path logs = folder.parent_path().string() + "-logs";
  ASSERT_TRUE(TDELWIN::StartLogs(logs));
  Config().Set(config::REC_OutputBitdepth, static_cast<uint32_t>(SAMPLE_FORMAT::INT16));
  ASSERT_EQ(recorder.Connect(token, nullptr), 0);
  Block({{&recorder.SelectionPort(), 0, 1}});
  StartTake(0);
  const fs::path take = recorder.Recording(recorder.RecordingCount() - 1).write_job.path;
  {
    // Room for the header and about a twelfth of a second.
    test::FullDisk full(folder, 4096 + 8000);
    ASSERT_TRUE(WaitFor([&] {
      Block();
      return recorder.Status() == RECORDER_READY;
    }));
    EXPECT_TRUE(recorder.IOErrorIndicator());
    ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  }
  // What was written stays readable.
  const test::ReadBack back = test::Read(take);
  EXPECT_GT(back.frames, 1000);
  // One line in the general log that the log window brings up, with the file and the disk's reason.
  TDELWIN::Flush();
  std::vector<std::string> told;
  if (const auto general = test::ReadLog(LOG_GENERAL))
    for (const test::LoggedItem& item : general->items)
      if (item.type == "ux-error") told.push_back(item.text);
  TDELWIN::StopLogs();
  fs::remove_all(logs);
  EXPECT_THAT(told,
              ::testing::ElementsAre(::testing::AllOf(::testing::HasSubstr(take.string()),
                                                      ::testing::HasSubstr("No space left on device"))));
  // The next take starts afresh.
  Block({{&recorder.EnablePort(), 0, 1}});
  EXPECT_FALSE(recorder.IOErrorIndicator());
  EXPECT_EQ(recorder.Disconnect(), 0);
}

TEST_F(Recorder, StatusFollowsEnableAndSelection) {
  ASSERT_EQ(recorder.Connect(token, nullptr), 0);
  EXPECT_EQ(recorder.Status(), RECORDER_NO_SOURCE);
  Block({{&recorder.EnablePort(), 0, 1}});  // no source: nothing starts
  EXPECT_EQ(recorder.Status(), RECORDER_NO_SOURCE);
  EXPECT_EQ(recorder.RecordingCount(), 0u);

  Block({{&recorder.SelectionPort(), 0, 1}});
  EXPECT_EQ(recorder.Status(), RECORDER_READY);
  EXPECT_EQ(host.hooks.size(), 1u);
  Block();  // metering only: the block's largest sample at 0 dB
  EXPECT_NEAR(recorder.DisplayedPeak(), 0.75f, 3e-3);

  // Enabled again while opening: nothing new. Disabled while opening: the half-opened take is dropped.
  Block({{&recorder.EnablePort(), 3, 1}});
  Block({{&recorder.EnablePort(), 0, 1}});
  EXPECT_EQ(recorder.RecordingCount(), 1u);
  Block({{&recorder.EnablePort(), 9, 0}});
  EXPECT_EQ(recorder.Status(), RECORDER_READY);
  ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  EXPECT_TRUE(Takes().empty());

  // A value that selects nothing ends the running take but keeps the group hooked.
  const uint64_t first = StartTake(0);
  Block({{&recorder.SelectionPort(), 0, 200}});
  EXPECT_EQ(recorder.Status(), RECORDER_READY);
  EXPECT_EQ(host.hooks.size(), 1u);
  ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  ASSERT_EQ(Takes().size(), 1u);
  ExpectRamp(Takes()[0], first, block_ * kFrames, 0, 2);

  // No source: unhooked, and the status says so.
  Block({{&recorder.SelectionPort(), 0, 0}});
  EXPECT_EQ(recorder.Status(), RECORDER_NO_SOURCE);
  EXPECT_TRUE(host.hooks.empty());
}

// The record volume scales what is metered and written; a change glides by the one-pole step
// y = c1 x + c2 y (c1 = T / (T + tau), tau = 1/120 s), sample by sample, alike on every channel.
TEST_F(Recorder, TheVolumeScalesTheTakeAndAChangeGlidesAlikeOnEveryChannel) {
  const double g = std::pow(10.0, -6.0 / 20.0);
  Config().Set(config::REC_Volume, -6.0f);
  recorder.LoadVolume();
  ASSERT_EQ(recorder.Connect(token, nullptr), 0);
  Block({{&recorder.SelectionPort(), 0, 1}});
  Block();
  EXPECT_NEAR(recorder.DisplayedPeak(), 0.75 * g, 3.5e-3 * 0.75 * g);
  const uint64_t first = StartTake(0);
  Block();
  const uint64_t glide = (block_ + 1) * kFrames;  // the hooks of the block after the change glide
  Delivery change;
  change.Add(recorder.VolumePort(), 0, ControlValue::FromFloat(0.0f));
  Block();
  change.Clear();
  for (int i = 0; i < 3; ++i) Block();
  const uint64_t stop = block_ * kFrames;
  Block({{&recorder.EnablePort(), 0, 0}});
  ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  ASSERT_EQ(Takes().size(), 1u);

  const test::ReadBack back = test::Read(Takes()[0]);
  ASSERT_EQ(back.channels, 2);
  ASSERT_EQ(back.samples.size(), (stop - first) * 2);
  const double c1 = 1.0 / 48000 / (1.0 / 48000 + 1.0 / 120), c2 = 1.0 - c1;
  double y = g;
  for (uint64_t f = first; f < stop; ++f) {
    if (f >= glide) y = c1 * 1.0 + c2 * y;
    for (uint32_t c = 0; c < 2; ++c) {
      const double expected = Ramp(f, c) * y;
      ASSERT_NEAR(back.samples[(f - first) * 2 + c], expected, 3.5e-3 * std::fabs(expected) + 1e-6)
          << "frame " << f << " channel " << c;
    }
  }
  EXPECT_GT(y, g + 0.1);  // the take holds a good part of the glide
}

TEST_F(Recorder, AnEnableAndACutAtOneFrameLeaveTheCutOut) {
  ASSERT_EQ(recorder.Connect(token, nullptr), 0);
  Block({{&recorder.SelectionPort(), 0, 1}});
  const uint64_t first = StartTake(0);
  Block();
  const uint64_t stop = block_ * kFrames + 12;
  Block({{&recorder.EnablePort(), 12, 0}, {&recorder.CutPort(), 12, 1}});
  ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  ASSERT_EQ(Takes().size(), 1u);
  ExpectRamp(Takes()[0], first, stop, 0, 2);
}

TEST_F(Recorder, FollowingTheClockAnArmedTakeStartsAndStopsWithTheTransport) {
  core.Serve(CCB_GET_TIMECODE_FORMAT, [] { return TIMECODE_FORMAT{3, 0.0}; });
  core.Serve(CCB_REGISTER_CLOCK, [](TMod_CLOCK&) {});
  core.Serve(CCB_UNREGISTER_CLOCK, [](TMod_CLOCK&) {});
  TMod_CLOCK clock(core);
  ASSERT_EQ(clock.Connect(token), 0);
  Config().Set(config::REC_FollowClockMode, true);
  ASSERT_EQ(recorder.Connect(token, &clock), 0);
  // The clock runs first in a block, with the transport's events, and the recorder reads its records.
  auto clock_block = [&](std::optional<std::pair<uint32_t, ClockTransport>> transport) {
    Delivery delivery;
    clock.ClearEvents();
    if (transport)
      delivery.Add(clock.Port(CLOCK_TRANSPORT), transport->first, ControlValue::FromUInt(transport->second));
    clock.Process(token);
    delivery.Clear();
    Block();
  };
  Block({{&recorder.SelectionPort(), 0, 1}});
  Block({{&recorder.EnablePort(), 0, 1}});
  ASSERT_TRUE(WaitFor([&] { return recorder.AllTakeFilesOpen(); }));
  for (int i = 0; i < 3; ++i) {
    clock_block(std::nullopt);
    EXPECT_EQ(recorder.Status(), RECORDER_ARMED);  // the stopped clock holds the take back
  }
  const uint64_t start = block_ * kFrames + 9;
  clock_block({{9, TRANSPORT_PLAY}});
  EXPECT_EQ(recorder.Status(), RECORDER_RECORDING);
  clock_block(std::nullopt);
  const uint64_t stop = block_ * kFrames + 21;
  clock_block({{21, TRANSPORT_STOP}});
  EXPECT_EQ(recorder.Status(), RECORDER_READY);
  ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  ASSERT_EQ(Takes().size(), 1u);
  ExpectRamp(Takes()[0], start, stop, 0, 2);
  EXPECT_EQ(recorder.Disconnect(), 0);
}

// The clock started or stopped while the take's files are being opened: the last of them since the enable
// decides whether the take runs as soon as the files are open, and then from the first block the hooks
// write. A start in the enable's block but before its frame came before the take.
TEST_F(Recorder, FollowingTheClockAStartWhileTheFilesOpenIsKeptForTheTake) {
  core.Serve(CCB_GET_TIMECODE_FORMAT, [] { return TIMECODE_FORMAT{3, 0.0}; });
  core.Serve(CCB_REGISTER_CLOCK, [](TMod_CLOCK&) {});
  core.Serve(CCB_UNREGISTER_CLOCK, [](TMod_CLOCK&) {});
  Config().Set(config::REC_FollowClockMode, true);
  using Transport = std::vector<std::pair<uint32_t, ClockTransport>>;
  struct Case {
    const char* name;
    Transport with_enable;  // the clock's events in the block of the enable at frame 4
    bool runs;
  };
  const Case cases[] = {
      {"a start after the enable", {{9, TRANSPORT_PLAY}}, true},
      {"a start at the enable's frame", {{4, TRANSPORT_PLAY}}, true},
      {"a start before the enable", {{2, TRANSPORT_PLAY}}, false},
      {"a start and a stop", {{9, TRANSPORT_PLAY}, {20, TRANSPORT_STOP}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMod_CLOCK clock(core);
    ASSERT_EQ(clock.Connect(token), 0);
    ASSERT_EQ(recorder.Connect(token, &clock), 0);
    const uint32_t files_before = recorder.RecordingCount();
    // The clock runs first in a block, with the transport's events, and the recorder reads its records.
    auto clock_block = [&](const Transport& transport, uint32_t enable_at = kFrames) {
      Delivery delivery;
      clock.ClearEvents();
      for (auto [at, value] : transport)
        delivery.Add(clock.Port(CLOCK_TRANSPORT), at, ControlValue::FromUInt(value));
      clock.Process(token);
      delivery.Clear();
      if (enable_at < kFrames)
        Block({{&recorder.EnablePort(), enable_at, 1}});
      else
        Block();
    };
    Block({{&recorder.SelectionPort(), 0, 1}});
    clock_block({{0, TRANSPORT_STOP}});
    clock_block(c.with_enable, 4);
    ASSERT_TRUE(WaitFor([&] { return recorder.AllTakeFilesOpen(); }));
    if (recorder.Status() == RECORDER_OPENING) clock_block({});
    const uint64_t start = block_ * kFrames;
    EXPECT_EQ(recorder.Status(), c.runs ? RECORDER_RECORDING : RECORDER_ARMED);
    clock_block({});
    EXPECT_EQ(recorder.Status(), c.runs ? RECORDER_RECORDING : RECORDER_ARMED);
    const uint64_t stop = block_ * kFrames + 21;
    clock_block({{21, TRANSPORT_STOP}});
    if (c.runs) {
      EXPECT_EQ(recorder.Status(), RECORDER_READY);
      ASSERT_TRUE(WaitFor([&] { return Finished(); }));
      ASSERT_EQ(recorder.RecordingCount(), files_before + 1);
      ExpectRamp(recorder.Recording(files_before).write_job.path, start, stop, 0, 2);
    } else {
      EXPECT_EQ(recorder.Status(), RECORDER_ARMED);
    }
    EXPECT_EQ(recorder.Disconnect(), 0);
    ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  }
}

TEST_F(Recorder, ModulesLeavingThePatchLeaveNoHookOrSlotBehind) {
  ASSERT_EQ(recorder.Connect(token, nullptr), 0);
  recorder.SelectSingleSource(&stereo.Slot());
  Block({{&recorder.SelectionPort(), 0, kSingleSourceA}});
  EXPECT_EQ(recorder.Status(), RECORDER_READY);
  EXPECT_EQ(recorder.Sources().Current()->name, "All outputs - Tap 1");
  const uint64_t first = StartTake(0);
  // Removing the module posts "no source"; the audio thread ends the take and unhooks.
  recorder.OnModuleEvent(MODULE_REMOVED, stereo);
  EXPECT_NE(recorder.Sources().Current(), nullptr);
  Block({{&recorder.SelectionPort(), 0, 0}});
  EXPECT_EQ(recorder.Status(), RECORDER_NO_SOURCE);
  EXPECT_TRUE(host.hooks.empty());
  ASSERT_TRUE(WaitFor([&] { return Finished(); }));
  ASSERT_EQ(Takes().size(), 1u);
  ExpectRamp(Takes()[0], first, block_ * kFrames, 0, 2);
  // Destroyed for good: its slot leaves every group.
  recorder.OnModuleEvent(MODULE_DESTROYING, stereo);
  EXPECT_EQ(recorder.Sources().Groups()[0]->slots[0], nullptr);
  const auto saved = recorder.SaveXMLState();
  EXPECT_EQ(saved->FirstChildElement("record-group")->FirstChildElement("record-hook-slot"), nullptr);
}

}  // namespace
}  // namespace kd::audio
