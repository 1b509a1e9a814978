// The stage soak: the real program on a private jackd at 128 frames, a patch of a hundred modules spread over
// four screens, driven by MIDI gear for the whole run: a controller on a gain, scene snapshot recalls,
// screen switches and recordings started and stopped. A library loaded into the program watches its audio
// thread from outside: allocations, frees and locks while a process callback runs, and how long each
// of the audio client's callbacks takes. It is long, so it is disabled in the ordinary runs; as JACK users
// do, it keeps the right to real-time priority. In one command line:
//
//   KORVANDA_TEST_REALTIME=1 KORVANDA_SOAK_MINUTES=20 build/bin/system_tests --gtest_also_run_disabled_tests
//       --gtest_filter='StageSoakOnJack.*'
//
// (twenty minutes when the variable is not set). The figures are printed at the end and kept as the test's
// properties. What the first allocation, free or lock of the run was, and where, comes with the failure as
// a symbolised stack (the release build has function names; a build with -g adds the lines); those of the
// settling minute, which are no fault, are printed with the figures.
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/midi/jack_midi_gear.h"
#include "support/platform/resident_memory.h"
#include "support/system/audio_watch_report.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr double kRate = 48000.0;
constexpr double kPeriodMicros = 128 / kRate * 1e6;
constexpr int kGains = 99;  // with the tone, a hundred modules besides the master
constexpr int kScreens = 4;

// The controllers of the first channel, and the global ports they drive.
constexpr uint8_t kGainCC = 7, kScreenCC = 20, kSnapshotCC = 21, kRecordCC = 22;
constexpr uint32_t kScreenPort = 7, kSnapshotPort = 11, kRecordEnablePort = 20;
constexpr uint32_t kLinear = 0, kSwitch = 4;

// The program's own resident heap and stacks (RssAnon): a leak of a snapshot, a take or a screen's panels
// at every recall, recording or switch passes this many times over in twenty minutes.
constexpr long kResidentMarginKiB = 8 * 1024;

std::string Mapping(const std::string& uid, uint32_t port, uint32_t converter, uint8_t controller) {
  return "<MIDI-mapping uid=\"" + uid + "\" cpid=\"" + std::to_string(port) + "\" chan=\"0\" type=\"" +
         std::to_string(converter) + "\" source=\"1\" index=\"" + std::to_string(controller) + "\"/>";
}

// The tone through a chain of gains to both master outputs; four screens of twenty panels; the last gain's
// taps as the recorder's group; two snapshots that set every gain.
std::string SoakPatch() {
  SongBuilder song;
  song.Outputs("11").Module(10, kToneModule, "Tone", 20, 20);
  song.Panel("MO", 0, 0, 0).Panel("MI", 0, 6, 0).Panel("10", 0, 12, 0);
  for (int i = 0; i < kGains; ++i) {
    const int uid = 11 + i;
    song.Module(uid, kAmpGainModule, "Gain " + std::to_string(i + 1), 20 + (i % 10) * 120,
                100 + (i / 10) * 80);
    song.Link(uid, 0, uid - 1, 0);
    // Twenty panels a screen, in cells of six by three; the first screen starts after the master's.
    const int slot = i + 3;
    if (slot < kScreens * 20) song.Panel(std::to_string(uid), slot / 20, (slot % 4) * 6, (slot % 20) / 4 * 3);
  }
  const int last = 10 + kGains;
  song.Link(0, 0, last, 0).Link(0, 1, last, 0);
  std::ostringstream snapshots;
  const char* levels[] = {"0", "-1"};
  for (int sid = 0; sid < 2; ++sid) {
    snapshots << "<scene-snapshot name=\"Level " << sid << "\" sid=\"" << sid << "\" count=\"" << kGains
              << "\">";
    for (int i = 0; i < kGains; ++i)
      snapshots << "<preset uid=\"" << 11 + i << "\"><pdata value=\"" << levels[sid] << "\"/></preset>";
    snapshots << "</scene-snapshot>";
  }
  const std::string mappings = Mapping("11", 0, kLinear, kGainCC) +
                               Mapping("none", kScreenPort, kLinear, kScreenCC) +
                               Mapping("none", kSnapshotPort, kLinear, kSnapshotCC) +
                               Mapping("none", kRecordEnablePort, kSwitch, kRecordCC);
  const std::string tap = "<record-hook-slot uid=\"" + std::to_string(last) + "\" rhs=\"";
  return song.Timecode(3, 3600000)
      .Grid(24, 16, "11110000")
      .Section("<record-groups gid=\"1\"><record-group name=\"Out\">" + tap + "0\"/>" + tap +
               "1\"/></record-group></record-groups>")
      .Section("<scene-snapshots asid=\"127\">" + snapshots.str() + "</scene-snapshots>")
      .Section("<MIDI-mappings kbd-lock=\"none\">" + mappings + "</MIDI-mappings>")
      .Text();
}

size_t Recordings() {
  size_t count = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(RecordingsFolder(), error))
    count += entry.path().extension() == ".wav";
  return count;
}

class StageSoakOnJack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(jack_.Start());
    ASSERT_TRUE(gear_.Open());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-soak-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "soak.kdl") << SoakPatch();
    WriteConfiguration(
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
        // As the first start configures a machine that grants real-time scheduling, for the stage.
        "<CORE-ProcessPriority uint=\"256\"/><CORE-DSPthreadPriority int=\"2\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>"
        "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
        "feedback=\"none\"/></MIDI-miDeviceMap>");
  }
  void TearDown() override {
    if (program_ && program_->Pid() > 0 && !program_->Ended()) {
      kill(program_->Pid(), SIGTERM);
      program_->Wait();
    }
    program_.reset();
    fs::remove_all(folder_);
  }

  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml") +
           program_->Output();
  }
  void SendCC(uint8_t number, uint8_t value) { gear_.Send({{0xB0, number, value}}); }
  // Whether the program's output carries the tone: a second taped from its ports by an outside client (see
  // RecordOnJack).
  bool Sounding() {
    const fs::path taped = folder_ / "taped.wav";
    fs::remove(taped);
    RecordOnJack(server_, taped, {1, 2});
    const auto tone = ToneOfWave(taped, kRate);
    return tone && std::abs(tone->first - 444.0) < 4.0;
  }

  JackServerRig jack_;
  JackMidiGear gear_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
};

TEST_F(StageSoakOnJack, DISABLED_TwentyMinutesOnStage) {
  const char* minutes_text = std::getenv("KORVANDA_SOAK_MINUTES");
  const double minutes = minutes_text ? std::atof(minutes_text) : 20.0;
  ASSERT_GT(minutes, 0.0);
  const fs::path watch = folder_ / "watch.txt";
  std::vector<std::string> environment = Preloading(KORVANDA_AUDIO_WATCH_LIBRARY);
  environment.push_back("KORVANDA_AUDIO_WATCH=" + watch.string());
  program_.emplace(server_, std::vector<std::string>{"-POWER", (folder_ / "soak.kdl").string()},
                   folder_ / "program.txt", ProgramPath(), environment);
  ASSERT_TRUE(WaitPatiently([&] { return Sounding() || program_->Ended(); })) << Log();
  ASSERT_FALSE(program_->Ended()) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected(); })) << Log();

  // Settled: a recording made and the first switches done, so that pools and caches have their size.
  using Clock = std::chrono::steady_clock;
  int step = 0;
  bool recording = false;
  const auto play = [&](Clock::duration length) {
    const auto end = Clock::now() + length;
    while (Clock::now() < end && !program_->Ended()) {
      SendCC(kGainCC, static_cast<uint8_t>(64 + (step % 64)));                                // every 20 ms
      if (step % 100 == 0) SendCC(kScreenCC, static_cast<uint8_t>((step / 100) % kScreens));  // every 2 s
      if (step % 150 == 75) SendCC(kSnapshotCC, static_cast<uint8_t>((step / 150) % 2));      // every 3 s
      if (step % 1500 == 0) {                                                                 // every 30 s
        SendCC(kRecordCC, recording ? 0 : 127);
        recording = !recording;
      }
      ++step;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  play(std::chrono::seconds(70));
  ASSERT_FALSE(program_->Ended()) << Log();
  // What happened while the program settled is no fault (it is printed for the curious): the watch keeps
  // the first offences from here on.
  std::optional<WatchReport> settled;
  ASSERT_TRUE(WaitPatiently([&] { return (settled = ReadWatch(watch, "Korvanda")).has_value(); })) << Log();
  ArmWatch(watch);
  ASSERT_TRUE(WaitPatiently([&] { return WatchArmed(watch); })) << Log();
  std::optional<WatchReport> start;
  ASSERT_TRUE(WaitPatiently([&] { return (start = ReadWatch(watch, "Korvanda")).has_value(); })) << Log();
  const long resident_start = ResidentAnonymousKiB(program_->Pid());
  const size_t recordings_start = Recordings();

  play(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60.0)));
  ASSERT_FALSE(program_->Ended()) << Log();
  // The watch writes once a second: a report that has seen more blocks than the last one so far was written
  // after the run, and covers it whole.
  const std::optional<WatchReport> played = ReadWatch(watch, "Korvanda");
  ASSERT_TRUE(played);
  std::optional<WatchReport> end;
  ASSERT_TRUE(WaitPatiently([&] {
    return ((end = ReadWatch(watch, "Korvanda")) && end->blocks > played->blocks) || program_->Ended();
  })) << Log();
  ASSERT_FALSE(program_->Ended()) << Log();
  const long resident_end = ResidentAnonymousKiB(program_->Pid());
  // The run ends on either snapshot, and the second lowers every gain of the chain, where the tape may no
  // longer find the tone: the first brings it back, as the program must still do after twenty minutes.
  SendCC(kSnapshotCC, 0);
  EXPECT_TRUE(WaitPatiently([&] { return Sounding() || program_->Ended(); }) && !program_->Ended()) << Log();

  const double p50 = Percentile(*start, *end, 0.5), p99 = Percentile(*start, *end, 0.99);
  const double p999 = Percentile(*start, *end, 0.999);
  const double worst = Percentile(*start, *end, 1.0);
  const uint64_t blocks = end->blocks - start->blocks;
  std::printf(
      "Stage soak, %.1f minutes on jackd at 128 frames (%.0f us a period):\n"
      "  blocks %llu, recordings made %zu\n"
      "  on the audio thread: allocations %llu, frees %llu, locks %llu (target 0)\n"
      "  block time: median %.0f us, 99th percentile %.0f us, 99.9th %.0f us, longest %.0f us, against half "
      "the\n"
      "  period %.0f us\n"
      "  resident heap (RssAnon): %ld KiB at the start, %ld KiB at the end (margin %ld KiB)\n",
      minutes, kPeriodMicros, static_cast<unsigned long long>(blocks), Recordings() - recordings_start,
      static_cast<unsigned long long>(end->allocations - start->allocations),
      static_cast<unsigned long long>(end->frees - start->frees),
      static_cast<unsigned long long>(end->locks - start->locks), p50, p99, p999, worst, kPeriodMicros / 2,
      resident_start, resident_end, kResidentMarginKiB);
  for (const WatchOffence& offence : settled->offences)
    std::printf("  while the program settled, %s", Described(offence, server_).c_str());
  RecordProperty("blocks", std::to_string(blocks));
  RecordProperty("p999_us", std::to_string(p999));
  RecordProperty("resident_start_kib", std::to_string(resident_start));
  RecordProperty("resident_end_kib", std::to_string(resident_end));

  // The run blocks as the server's clock does: a callback lost now and then to a loaded machine is no fault
  // of ours, but most of them must have come.
  EXPECT_GT(static_cast<double>(blocks), 0.9 * minutes * 60.0 * kRate / 128);
  // Where the first of each went wrong, symbolised now that the run is over.
  const auto where = [&](const char* kind) {
    const WatchOffence* offence = end->Offence(kind);
    return offence ? Described(*offence, server_) : std::string("(the watch kept no stack)\n");
  };
  EXPECT_EQ(end->allocations, start->allocations) << where("allocation");
  EXPECT_EQ(end->frees, start->frees) << where("free");
  EXPECT_EQ(end->locks, start->locks) << where("lock");
  EXPECT_LT(p999, kPeriodMicros / 2);
  EXPECT_LT(resident_end - resident_start, kResidentMarginKiB);
  // A take starts or ends every 30 s: a run of two minutes or more makes new ones.
  if (minutes >= 2) {
    EXPECT_GT(Recordings(), recordings_start);
  }
}

}  // namespace
}  // namespace kd::test
