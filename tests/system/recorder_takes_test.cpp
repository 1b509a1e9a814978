// Takes recorded in the real program as a musician records on stage, on a private PulseAudio server and on a
// private jackd: started and stopped with the recorder window's record button and with a key of the PC
// keyboard while the song plays, cut and restarted, in each output format and file mode. The files are read
// apart from the program, by their bytes and with sox: named by the take's date, time and number, whole, in
// the format asked for, and holding the tones of the record group's two taps.
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

constexpr char kRecordKey[] = "q";                  // its calibrated cell: column 3 of the first letter row
constexpr char kCutKey[] = "w";                     // column 4
constexpr char kPlayKey[] = "e", kStopKey[] = "r";  // columns 5 and 6
// The recorder's global ports: "Record Enable" and "Record Cut".
constexpr uint32_t kEnablePort = 20, kCutPort = 21;
// Key mappings: a toggle, and a value set (the cut's 1).
constexpr uint32_t kToggle = 14, kSetValue = 8;
constexpr double kLow = 444.0, kHigh = 550.0;
constexpr char kGroup[] = "Both Tones";

// A key that sets the master clock's "Transport": 1 plays, 0 stops.
std::string Transport(int column, int value) {
  return "<key-mapping x=\"" + std::to_string(column) + "\" y=\"1\" type=\"" + std::to_string(kSetValue) +
         "\" value=\"" + std::to_string(value) + "\" uid=\"0\" clkcpid=\"0\" />";
}

// Two tones, one to each output; the record group holds both tones' outputs, selected; Q toggles the
// recorder, W cuts the take, E plays the master clock and R stops it.
std::string Song() {
  return TwoTonesSong("Takes", kLow, kHigh)
      .Section(std::string("<record-groups gid=\"1\"><record-group name=\"") + kGroup +
               "\"><record-hook-slot uid=\"10\" rhs=\"0\"/><record-hook-slot uid=\"11\" rhs=\"0\"/>"
               "</record-group></record-groups>")
      .Section(KeyMappings("<key-mapping x=\"3\" y=\"1\" type=\"" + std::to_string(kToggle) +
                           "\" value=\"0\" uid=\"none\" cpid=\"" + std::to_string(kEnablePort) +
                           "\" /><key-mapping x=\"4\" y=\"1\" type=\"" + std::to_string(kSetValue) +
                           "\" value=\"1\" uid=\"none\" cpid=\"" + std::to_string(kCutPort) + "\" />" +
                           Transport(5, 1) + Transport(6, 0)))
      .Text();
}

uint64_t Word(const std::string& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// A take file as its bytes tell: finished once the RIFF size and the data chunk's size name the file's own
// length (a take still running has its sizes open).
struct Layout {
  bool finished = false;
  uint64_t data_bytes = 0;
};
Layout LayoutOf(const fs::path& file) {
  Layout layout;
  const std::string bytes = ReadFile(file);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return layout;
  if (Word(bytes, 4, 4) != bytes.size() - 8) return layout;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint64_t size = Word(bytes, at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      layout.data_bytes = size;
      layout.finished = at + 8 + size + (size & 1) == bytes.size();
      return layout;
    }
    at += 8 + size + (size & 1);
  }
  return layout;
}

std::vector<fs::path> Takes() {
  std::vector<fs::path> takes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(RecordingsFolder(), error))
    if (entry.path().extension() == ".wav") takes.push_back(entry.path());
  std::sort(takes.begin(), takes.end());
  return takes;
}

// The names a take started between the two times may have: its local date and minute, its number with
// three digits, and the channel's part when it has one.
bool NamedAt(const std::string& name, std::time_t from, std::time_t to, int take, int channel) {
  for (std::time_t at = from - 60; at <= to + 60; at += 30) {
    std::tm local{};
    localtime_r(&at, &local);
    char expected[80];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d_%02dh%02d_Take_%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, take);
    std::string full = expected;
    if (channel > 0) {
      std::snprintf(expected, sizeof expected, "_Chan_%02d", channel);
      full += expected;
    }
    if (name == full + ".wav") return true;
  }
  return false;
}

// What sox reads of a file: its header, and each channel's rough frequency, counted past a band-pass that
// keeps the 8-bit formats' dither from crossing zero.
struct SoxView {
  int channels = 0, bits = 0;
  double rate = 0;
  std::string encoding;
  std::vector<double> hertz;
};

class RecorderTakes : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-takes-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "takes.kdl") << Song();
    EmptyUserFolder();
    fs::remove_all(RecordingsFolder());
    CalibrateLetterKeys();
  }
  void TearDown() override {
    EndProgram(program_);
    fs::remove_all(folder_);
  }

  // Starts the program powered on the song, the recorder window up where the user left it, with the
  // recorder's settings and the driver's.
  void Start(const std::string& settings) {
    WriteConfiguration(driver_ + "<GUI-DisableSaveConfirmations bool=\"1\"/>" + settings +
                       "<GUI-FloatingWindows><GUI-FloatingWindow fwid=\"6\" xpos=\"40\" ypos=\"520\" "
                       "visible=\"1\"/></GUI-FloatingWindows>");
    program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", (folder_ / "takes.kdl").string()},
                     folder_ / ("program" + std::to_string(++runs_) + ".txt"));
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(WaitReady(*program_, [&] { return !Window("^Screens \\[").empty() && !Recorder().empty(); }))
        << Log();
  }
  std::string Log() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml") +
           ReadFile(DataFolder() / "dio_log.xml") + (program_ ? program_->Output() : std::string());
  }
  std::string Window(const char* title) { return VisibleWindow(server_, program_->Pid(), title); }
  std::string Recorder() { return Window((std::string("^Audio Recorder : ") + kGroup + "$").c_str()); }

  // The record button of the recorder window, pressed and let go.
  void PressRecord() { ClickIn(server_, Recorder(), 18, 50); }
  void PressKey(const char* key) { SendKeys(server_, Window("^Screens \\["), {key}); }

  // The n-th take (from 1) has come and its disk writes have begun.
  bool TakeRuns(size_t n) {
    return WaitPatiently([&] {
             const auto takes = Takes();
             return (takes.size() >= n && fs::file_size(takes[n - 1]) > 100'000) || program_->Ended();
           }) &&
           !program_->Ended();
  }
  // Every take is finished.
  bool AllFinished() {
    return WaitPatiently([&] {
             const auto takes = Takes();
             return std::all_of(takes.begin(), takes.end(),
                                [](const fs::path& take) { return LayoutOf(take).finished; }) ||
                    program_->Ended();
           }) &&
           !program_->Ended();
  }

  SoxView Sox(const fs::path& file) {
    SoxView view;
    const auto number = [&](const char* option) { return server_.Output({"soxi", option, file.string()}); };
    view.channels = std::atoi(number("-c").c_str());
    view.bits = std::atoi(number("-b").c_str());
    view.rate = std::atof(number("-r").c_str());
    view.encoding = number("-e");
    view.encoding.erase(view.encoding.find_last_not_of("\n ") + 1);
    for (int channel = 1; channel <= view.channels; ++channel) {
      const std::string stat = server_.Output(
          {"sh", "-c",
           "sox '" + file.string() + "' -n remix " + std::to_string(channel) + " sinc 200-1000 stat 2>&1"});
      const size_t at = stat.find("Rough   frequency:");
      view.hertz.push_back(at == std::string::npos ? 0.0 : std::atof(stat.c_str() + at + 18));
    }
    return view;
  }

  void FollowTheClock();
  void WholeTones(float volume);
  void TakeWithACut(uintmax_t bytes_after_cut, fs::path& take);

  PulseServerRig sound_;
  std::string driver_ = "<SMME-woDeviceID id=\"0\"/>";  // the sound server's engine
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
  int runs_ = 0;
};

bool Near(double hertz, double expected) { return std::abs(hertz - expected) < 6.0; }

// The two tones, one on each of a take's channels (the hooks run in the patch's order, either first).
testing::Matcher<const std::vector<double>&> BothTones() {
  return testing::UnorderedElementsAre(testing::Truly([](double f) { return Near(f, kLow); }),
                                       testing::Truly([](double f) { return Near(f, kHigh); }));
}

TEST_F(RecorderTakes, ATakeByTheWindowsButtonAndOneByAKeyEachEndWholeInTheirOwnFile) {
  ASSERT_NO_FATAL_FAILURE(Start("<REC-OutputBitdepth bitdepth=\"INT16\"/>"));

  const std::time_t first = std::time(nullptr);
  PressRecord();
  ASSERT_TRUE(TakeRuns(1)) << Log();
  PressRecord();
  ASSERT_TRUE(AllFinished()) << Log();
  ASSERT_EQ(Takes().size(), 1u);

  PressKey(kRecordKey);
  ASSERT_TRUE(TakeRuns(2)) << Log();
  PressKey(kRecordKey);
  ASSERT_TRUE(AllFinished()) << Log();
  const std::time_t last = std::time(nullptr);

  const auto takes = Takes();
  ASSERT_EQ(takes.size(), 2u);
  for (int n = 1; n <= 2; ++n) {
    const fs::path& take = takes[n - 1];
    EXPECT_TRUE(NamedAt(take.filename().string(), first, last, n, 0)) << take;
    const SoxView view = Sox(take);
    EXPECT_EQ(view.channels, 2) << take;
    EXPECT_EQ(view.bits, 16) << take;
    EXPECT_EQ(view.encoding, "Signed Integer PCM") << take;
    EXPECT_THAT(view.hertz, BothTones()) << take;
    // Whole stereo frames.
    EXPECT_GT(LayoutOf(take).data_bytes, 0u) << take;
    EXPECT_EQ(LayoutOf(take).data_bytes % 4, 0u) << take;
  }
}

// The source menu of the recorder window: "None (disabled)" leaves the window compact with no source, and
// the group chosen again brings it back whole, recording.
TEST_F(RecorderTakes, TheWindowsSourceMenuTakesTheGroupOffAndBackOn) {
  ASSERT_NO_FATAL_FAILURE(Start("<REC-OutputBitdepth bitdepth=\"INT16\"/>"));
  const auto choose = [&](const std::string& window, int item) {
    const int height = WindowSize(server_, window).second;
    const std::string menu = NewWindowAfter(
        server_, program_->Pid(), [&] { ClickIn(server_, window, 24, height - 15); },
        [&] { return program_->Ended(); });
    if (menu.empty()) return false;
    std::vector<std::string> keys(item, "Down");
    keys.push_back("Return");
    // The menu holds the keyboard while it is up: the keys go to it as they are.
    std::vector<std::string> arguments = {"key", "--delay", "150"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    Xdotool(server_, arguments);
    return true;
  };
  std::string window = Recorder();
  EXPECT_EQ(WindowSize(server_, window), std::make_pair(306, 111));
  ASSERT_TRUE(choose(window, 1)) << Log();
  ASSERT_TRUE(WaitPatiently([&] {
                return !(window = Window("^Audio Recorder : no source selected$")).empty() ||
                       program_->Ended();
              }) &&
              !program_->Ended())
      << Log();
  EXPECT_TRUE(WaitPatiently([&] { return WindowSize(server_, window) == std::make_pair(306, 30); }));

  ASSERT_TRUE(choose(window, 2)) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return !Recorder().empty() || program_->Ended(); }) && !program_->Ended())
      << Log();
  EXPECT_TRUE(WaitPatiently([&] { return WindowSize(server_, Recorder()) == std::make_pair(306, 111); }));
  PressRecord();
  ASSERT_TRUE(TakeRuns(1)) << Log();
  PressRecord();
  ASSERT_TRUE(AllFinished()) << Log();
  EXPECT_THAT(Sox(Takes()[0]).hertz, BothTones());
}

// A cut drops what the take had and restarts it in the same file, which goes on growing and ends whole.
TEST_F(RecorderTakes, ACutRestartsTheTakeInItsFile) {
  ASSERT_NO_FATAL_FAILURE(Start("<REC-OutputBitdepth bitdepth=\"INT16\"/>"));
  fs::path take;
  ASSERT_NO_FATAL_FAILURE(TakeWithACut(100'000, take));
  ASSERT_EQ(Takes(), std::vector<fs::path>{take});
  EXPECT_THAT(Sox(take).hertz, BothTones());
}

// Following the master clock, an armed take starts with the clock, runs the whole time it plays and ends
// when it stops: the clock is started and stopped once for each take, as soon as the take's file is there
// (its files may still be opening).
void RecorderTakes::FollowTheClock() {
  ASSERT_NO_FATAL_FAILURE(Start("<REC-OutputBitdepth bitdepth=\"INT16\"/><REC-FollowClockMode bool=\"1\"/>"));
  // The n-th take, armed: its file is there and waits for the clock, which is then started once. The take
  // keeps growing for as long as the clock plays (well past a block's worth of frames and then some).
  const auto runs_with_the_clock = [&](size_t n) {
    if (!WaitPatiently([&] { return Takes().size() >= n || program_->Ended(); }) || program_->Ended())
      return false;
    const fs::path take = Takes()[n - 1];
    // Armed, the take writes nothing before the clock plays.
    if (fs::file_size(take) > 100'000) return false;
    PressKey(kPlayKey);
    // A take that ended on its own after some frames is finished with them; it grows no more. (An armed
    // take's empty file looks finished too.)
    const auto ended = [&] { return LayoutOf(take).finished && LayoutOf(take).data_bytes > 0; };
    WaitPatiently([&] { return fs::file_size(take) > 600'000 || ended() || program_->Ended(); });
    EXPECT_FALSE(ended()) << "take " << n << " ended after " << fs::file_size(take) << " bytes";
    EXPECT_EQ(Takes().size(), n);
    return fs::file_size(take) > 600'000 && !program_->Ended() && !ended() && Takes().size() == n;
  };
  PressKey(kRecordKey);
  ASSERT_TRUE(runs_with_the_clock(1)) << Log();
  // The clock's stop ends the take.
  PressKey(kStopKey);
  ASSERT_TRUE(AllFinished()) << Log();
  ASSERT_EQ(Takes().size(), 1u);
  EXPECT_THAT(Sox(Takes()[0]).hertz, BothTones());

  // Armed again from the window, the next take waits for the clock too.
  PressRecord();
  ASSERT_TRUE(runs_with_the_clock(2)) << Log();
  PressKey(kStopKey);
  ASSERT_TRUE(AllFinished()) << Log();
  EXPECT_EQ(Takes().size(), 2u);
  EXPECT_THAT(Sox(Takes()[1]).hertz, BothTones());
}

TEST_F(RecorderTakes, FollowingTheClockATakeStartedOnceRunsWhileTheClockPlays) { FollowTheClock(); }

// The same on a private jackd, whose blocks are a few milliseconds long.
class RecorderTakesOnJack : public RecorderTakes {
 protected:
  void SetUp() override {
    ASSERT_TRUE(jack_.Start());
    driver_ = "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/>";
    RecorderTakes::SetUp();
  }
  JackServerRig jack_;
};

TEST_F(RecorderTakesOnJack, FollowingTheClockATakeStartedOnceRunsWhileTheClockPlays) { FollowTheClock(); }
TEST_F(RecorderTakesOnJack, ATakeHoldsItsTonesWholeAcrossItsBlocksAndACut) { WholeTones(4.5); }

// The float32 samples of a take's channels, as its "fmt " and "data" chunks hold them.
std::vector<std::vector<float>> FloatChannels(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  std::vector<std::vector<float>> channels;
  size_t count = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint64_t size = Word(bytes, at + 4, 4);
    if (bytes.compare(at, 4, "fmt ") == 0) {
      count = Word(bytes, at + 10, 2);
      channels.resize(count);
    } else if (bytes.compare(at, 4, "data") == 0 && count > 0) {
      const size_t end = std::min<size_t>(bytes.size(), at + 8 + size);
      for (size_t i = at + 8, k = 0; i + 4 <= end; i += 4, k = (k + 1) % count) {
        float sample;
        std::memcpy(&sample, bytes.data() + i, 4);
        channels[k].push_back(sample);
      }
      return channels;
    }
    at += 8 + size + (size & 1);
  }
  return channels;
}

// How far a channel strays from one steady sine: its three-term recurrence x[n+1] + x[n-1] = 2 cos(w) x[n],
// with cos(w) fitted to the whole channel, holds to rounding for a whole tone; a frame lost or doubled, or a
// block out of place, leaves a residue of the order of the tone's step from one frame to the next.
struct Seams {
  float amplitude = 0;
  float worst = 0;  // the largest residue
  size_t at = 0;    // its frame
};
Seams SeamsOf(const std::vector<float>& x) {
  Seams seams;
  double cross = 0, square = 0;
  for (size_t n = 1; n + 1 < x.size(); ++n) {
    cross += double(x[n]) * (double(x[n + 1]) + x[n - 1]);
    square += double(x[n]) * x[n];
    seams.amplitude = std::max(seams.amplitude, std::fabs(x[n]));
  }
  const double twice_cos = square > 0 ? cross / square : 0;
  for (size_t n = 1; n + 1 < x.size(); ++n) {
    const float residue = std::fabs(float(double(x[n + 1]) + x[n - 1] - twice_cos * x[n]));
    if (residue > seams.worst) seams = {seams.amplitude, residue, n};
  }
  return seams;
}

// A take started by the key, cut once it holds some 400 kB, grown to `bytes_after_cut` after the cut and
// ended by the key again, finished: its file. The cut comes from the key; pressed again only when it was
// lost on the way.
void RecorderTakes::TakeWithACut(uintmax_t bytes_after_cut, fs::path& take) {
  PressKey(kRecordKey);
  ASSERT_TRUE(TakeRuns(1)) << Log();
  take = Takes()[0];
  ASSERT_TRUE(WaitPatiently([&] { return fs::file_size(take) > 400'000 || program_->Ended(); })) << Log();
  const auto before = fs::file_size(take);
  ASSERT_TRUE(WaitPatiently([&] {
                PressKey(kCutKey);
                return WaitFor([&] { return fs::file_size(take) < before; }, 3.0) || program_->Ended();
              }) &&
              !program_->Ended())
      << Log();
  ASSERT_TRUE(WaitPatiently([&] { return fs::file_size(take) > bytes_after_cut || program_->Ended(); }))
      << Log();
  PressKey(kRecordKey);
  ASSERT_TRUE(AllFinished()) << Log();
}

// A take holds its tones whole from its first frame to its last, also across a cut: in 32-bit float each
// channel is one steady sine at the tone's level, no frame lost or doubled at the block's seams or the take's
// ends. The tones play at -24 dB, and the take holds them at that level moved by the record volume.
void RecorderTakes::WholeTones(float volume) {
  ASSERT_NO_FATAL_FAILURE(Start("<REC-OutputBitdepth bitdepth=\"FLOAT32\"/><REC-Volume real=\"" +
                                std::to_string(volume) + "\"/>"));
  fs::path take;
  ASSERT_NO_FATAL_FAILURE(TakeWithACut(800'000, take));
  const auto channels = FloatChannels(take);
  ASSERT_EQ(channels.size(), 2u);
  const float level = std::pow(10.0f, (-24.0f + volume) / 20.0f);
  for (size_t k = 0; k < channels.size(); ++k) {
    ASSERT_GT(channels[k].size(), 48'000u) << k;
    const Seams seams = SeamsOf(channels[k]);
    EXPECT_NEAR(seams.amplitude, level, level * 0.02) << "channel " << k;
    EXPECT_LT(seams.worst, level * 1e-3) << "channel " << k << " at frame " << seams.at << " of "
                                         << channels[k].size();
  }
}

TEST_F(RecorderTakes, ATakeHoldsItsTonesWholeAcrossItsBlocksAndACut) { WholeTones(0); }
TEST_F(RecorderTakes, ATakeHoldsItsTonesAtTheRecordVolume) { WholeTones(-6); }

// The program ended by the desktop while a take runs: the take is finished whole on the way out, holding
// the tones up to its last frame.
TEST_F(RecorderTakes, ATakeRunningWhenTheProgramEndsIsFinishedWhole) {
  ASSERT_NO_FATAL_FAILURE(Start("<REC-OutputBitdepth bitdepth=\"FLOAT32\"/>"));
  PressKey(kRecordKey);
  ASSERT_TRUE(TakeRuns(1)) << Log();
  const fs::path take = Takes()[0];
  ASSERT_TRUE(WaitPatiently([&] { return fs::file_size(take) > 400'000 || program_->Ended(); })) << Log();
  EndProgram(program_);
  ASSERT_EQ(Takes(), std::vector<fs::path>{take});
  EXPECT_TRUE(LayoutOf(take).finished) << fs::file_size(take);
  const auto channels = FloatChannels(take);
  ASSERT_EQ(channels.size(), 2u);
  for (size_t k = 0; k < channels.size(); ++k) {
    const Seams seams = SeamsOf(channels[k]);
    EXPECT_LT(seams.worst, seams.amplitude * 1e-3) << "channel " << k << " at frame " << seams.at << " of "
                                                   << channels[k].size();
  }
}

// The monitor listening to the same two taps as the recorder, its group chosen off and on again by the keys
// of the song's transport while a take runs: the take goes on through both, its tones whole.
TEST_F(RecorderTakes, TheMonitorChosenOffAndOnOnTheSameTapsLeavesTheTakeWhole) {
  // E chooses the monitor's group off, R chooses it again ("Monitor Group Selection", global port 1).
  const auto monitor_key = [](int column, int value) {
    return "<key-mapping x=\"" + std::to_string(column) + "\" y=\"1\" type=\"" + std::to_string(kSetValue) +
           "\" value=\"" + std::to_string(value) + "\" uid=\"none\" cpid=\"1\" />";
  };
  std::ofstream(folder_ / "takes.kdl")
      << TwoTonesSong("Takes", kLow, kHigh)
             .Section(std::string("<record-groups gid=\"1\"><record-group name=\"") + kGroup +
                      "\"><record-hook-slot uid=\"10\" rhs=\"0\"/><record-hook-slot uid=\"11\" rhs=\"0\"/>"
                      "</record-group></record-groups>")
             .Section("<monitor-groups gid=\"1\"><monitor-group name=\"Both\"><monitor-hook-slot uid=\"10\" "
                      "mhs=\"0\"/><monitor-hook-slot uid=\"11\" mhs=\"0\"/></monitor-group></monitor-groups>")
             .Section(KeyMappings("<key-mapping x=\"3\" y=\"1\" type=\"" + std::to_string(kToggle) +
                                  "\" value=\"0\" uid=\"none\" cpid=\"" + std::to_string(kEnablePort) + "\" />" +
                                  monitor_key(5, 0) + monitor_key(6, 1)))
             .Text();
  ASSERT_NO_FATAL_FAILURE(Start("<REC-OutputBitdepth bitdepth=\"FLOAT32\"/><MON-MonitorMode uint=\"1\"/>"
                                "<MON-OverlayType uint=\"0\"/><MON-Volume real=\"-6\"/>"));
  PressKey(kRecordKey);
  ASSERT_TRUE(TakeRuns(1)) << Log();
  const fs::path take = Takes()[0];
  uintmax_t size = fs::file_size(take);
  // Each key, then the take grown by half a second or more.
  for (const char* key : {kPlayKey, kStopKey, kPlayKey, kStopKey}) {
    PressKey(key);
    ASSERT_TRUE(WaitPatiently([&] { return fs::file_size(take) > size + 400'000 || program_->Ended(); }))
        << Log();
    size = fs::file_size(take);
  }
  PressKey(kRecordKey);
  ASSERT_TRUE(AllFinished()) << Log();
  ASSERT_EQ(Takes(), std::vector<fs::path>{take});
  const auto channels = FloatChannels(take);
  ASSERT_EQ(channels.size(), 2u);
  for (size_t k = 0; k < channels.size(); ++k) {
    const Seams seams = SeamsOf(channels[k]);
    EXPECT_LT(seams.worst, seams.amplitude * 1e-3) << "channel " << k << " at frame " << seams.at << " of "
                                                   << channels[k].size();
  }
  EXPECT_THAT(Log(), testing::Not(testing::HasSubstr("ux-error")));
}

// A server started again at another rate and a period changed under a running take: the take ends whole when
// the engine is set up again for the new period, and every take holds the tones at the server's rate.
TEST_F(RecorderTakesOnJack, TakesFollowTheServersRateAndAPeriodChangeEndsTheRunningTakeWhole) {
  jack_.Kill();
  jack_.SetFormat(44100, 128);
  ASSERT_TRUE(jack_.Start());
  ASSERT_NO_FATAL_FAILURE(Start("<REC-OutputBitdepth bitdepth=\"INT16\"/>"));
  PressRecord();
  ASSERT_TRUE(TakeRuns(1)) << Log();
  ASSERT_EQ(server_.Run({"jack_bufsize", "256"}), 0);
  ASSERT_TRUE(AllFinished()) << Log();
  ASSERT_TRUE(WaitPatiently([&] { return !Recorder().empty() || program_->Ended(); })) << Log();
  PressRecord();
  ASSERT_TRUE(TakeRuns(2)) << Log();
  PressRecord();
  ASSERT_TRUE(AllFinished()) << Log();
  const auto takes = Takes();
  ASSERT_EQ(takes.size(), 2u);
  for (const fs::path& take : takes) {
    const SoxView view = Sox(take);
    EXPECT_EQ(view.rate, 44100.0) << take;
    EXPECT_THAT(view.hertz, BothTones()) << take;
    EXPECT_EQ(LayoutOf(take).data_bytes % 4, 0u) << take;
  }
}

// Each output format and file mode, as the options menu sets them.
struct FormatCase {
  const char* name;
  const char* settings;
  bool per_channel;
  int bits;
  const char* encoding;
};
constexpr FormatCase kFormats[] = {
    {"Float32OneFile", "<REC-OutputBitdepth bitdepth=\"FLOAT32\"/>", false, 32, "Floating Point PCM"},
    {"Int24PerChannel", "<REC-OutputBitdepth bitdepth=\"INT24PACK\"/><REC-OneFilePerChannel bool=\"1\"/>",
     true, 24, "Signed Integer PCM"},
    {"UInt8OneFile", "<REC-OutputBitdepth bitdepth=\"UINT8\"/>", false, 8, "Unsigned Integer PCM"},
    {"Int8PerChannel", "<REC-OutputBitdepth bitdepth=\"INT8\"/><REC-OneFilePerChannel bool=\"1\"/>", true, 8,
     "Unsigned Integer PCM"},
};

class RecorderFormats : public RecorderTakes, public testing::WithParamInterface<FormatCase> {};

TEST_P(RecorderFormats, ATakeIsWrittenInTheFormatAskedFor) {
  const FormatCase& format = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(format.settings));
  const std::time_t from = std::time(nullptr);
  PressKey(kRecordKey);
  ASSERT_TRUE(TakeRuns(format.per_channel ? 2 : 1)) << Log();
  PressKey(kRecordKey);
  ASSERT_TRUE(AllFinished()) << Log();
  const std::time_t to = std::time(nullptr);

  const auto takes = Takes();
  ASSERT_EQ(takes.size(), format.per_channel ? 2u : 1u) << Log();
  std::vector<double> hertz;
  for (size_t i = 0; i < takes.size(); ++i) {
    EXPECT_TRUE(NamedAt(takes[i].filename().string(), from, to, 1, format.per_channel ? int(i) + 1 : 0))
        << takes[i];
    const SoxView view = Sox(takes[i]);
    EXPECT_EQ(view.channels, format.per_channel ? 1 : 2) << takes[i];
    EXPECT_EQ(view.bits, format.bits) << takes[i];
    EXPECT_EQ(view.encoding, format.encoding) << takes[i];
    hertz.insert(hertz.end(), view.hertz.begin(), view.hertz.end());
    const uint64_t frame = uint64_t(view.channels) * format.bits / 8;
    EXPECT_GT(LayoutOf(takes[i]).data_bytes, 0u) << takes[i];
    EXPECT_EQ(LayoutOf(takes[i]).data_bytes % frame, 0u) << takes[i];
  }
  EXPECT_THAT(hertz, BothTones());
}

INSTANTIATE_TEST_SUITE_P(Each, RecorderFormats, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kd::test
