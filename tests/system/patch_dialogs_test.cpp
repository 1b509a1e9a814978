// The patch's execution order, the threads' priorities, the status dump and the screens' dispatch, as a user
// reaches them in the real program on a private PulseAudio server: the order changed in its dialog and seen
// in the order in which the running patch's modules fail, kept in the saved song; a priority chosen in the
// settings and read off the running threads, kept across a restart; the status dump written by the
// error-log mailing, read against the program file's own checksum; the panels hidden after the question and
// placed again by the automatic dispatch.
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/system/module_show.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"
#include "support/system/songs.h"

namespace fs = std::filesystem;

namespace kd::test {
namespace {

// A thread of the program as the kernel schedules it.
struct ThreadState {
  std::string name;
  int nice = 0;
  int policy = 0;  // 0 normal, 1 FIFO, 2 round robin
  int realtime = 0;
};

// The program's threads by id, read from /proc.
std::map<pid_t, ThreadState> Threads(pid_t pid) {
  std::map<pid_t, ThreadState> threads;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const std::string stat = ReadFile(entry.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ThreadState state;
    state.name = stat.substr(open + 1, close - open - 1);
    // Fields after the name, from the third (state) on: nice is the 19th, rt_priority the 40th, policy the
    // 41st.
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> fields{""};
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 40) continue;
    state.nice = std::stoi(fields[19 - 2]);
    state.realtime = std::stoi(fields[40 - 2]);
    state.policy = std::stoi(fields[41 - 2]);
    threads[std::stoi(entry.path().filename().string())] = state;
  }
  return threads;
}

std::string Describe(const std::map<pid_t, ThreadState>& threads) {
  std::string text;
  for (const auto& [tid, state] : threads)
    text += std::to_string(tid) + " " + state.name + " nice " + std::to_string(state.nice) + " policy " +
            std::to_string(state.policy) + " rt " + std::to_string(state.realtime) + "\n";
  return text;
}

class PatchDialogsOnPulse : public ModuleShowOnPulse {
 protected:
  // The program of the normal priority class, as a user's program is: its threads' priorities then lie
  // either side of the normal one.
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    Prepare("<SMME-woDeviceID id=\"0\"/><CORE-ProcessPriority uint=\"32\"/>");
  }
  // The program started on the song in the patch view, its engine on.
  void StartPowered(const fs::path& song, const std::vector<std::string>& environment = {}) {
    fs::remove(DataFolder() / "error_log.xml");
    program_.emplace(server_, std::vector<std::string>{"-POWER", song.string()},
                     folder_ / ("program" + std::to_string(++runs_) + ".txt"), ProgramPath(), environment);
    ASSERT_GT(program_->Pid(), 0);
    ASSERT_TRUE(WaitReady(*program_)) << Log();
    main_ = windows_->WaitForWindow("^Korvanda - ", [&] { return Ended(); });
    ASSERT_FALSE(main_.empty()) << Log();
  }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
  std::string Window(const std::string& title) {
    return windows_->WaitForWindow(title, [&] { return Ended(); });
  }
  bool Gone(const std::string& id) {
    return WaitPatiently([&] { return !windows_->Shown(id) || Ended(); }) && !Ended();
  }
  void Keys(const std::string& window, const std::vector<std::string>& keys) {
    SendKeys(server_, window, keys);
  }
  void Click(const std::string& window, int x, int y) { ClickIn(server_, window, x, y); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  std::optional<WindowAnswerer> windows_;
  std::string main_;
};

// The nice value of a thread of this program's normal priority class: the class's base 8 and the thread's
// priority make the thread's base, 6 for "Lowest priority", 7 for "Below normal" and 8 for "Normal",
// which the kernel's nice values 5, 2 and 0 stand for.
constexpr int kLowestNice = 5, kBelowNormalNice = 2;

// The threads of the program with this nice value, other than the GUI thread.
std::vector<ThreadState> WorkersAt(pid_t pid, int nice) {
  std::vector<ThreadState> found;
  for (const auto& [tid, state] : Threads(pid))
    if (tid != pid && state.nice == nice && state.policy == 0) found.push_back(state);
  return found;
}

// The tests run without the right to raise a priority, so the priorities chosen here are lowered ones. That
// holds only for a program started at the normal nice value 0: started lower (under "nice -n 10", say), each
// of them would be a raise, refused, and every wait below would run out.
TEST_F(PatchDialogsOnPulse, AThreadPriorityChosenInTheSettingsReachesTheRunningThreadsAndIsKept) {
  errno = 0;
  const int started_at = getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && started_at > 0)
    GTEST_SKIP() << "started at nice " << started_at << ": the nice values " << kBelowNormalNice << " and "
                 << kLowestNice << " would be raises, which the tests have no right to";
  const fs::path song = folder_ / "song.kdl";
  TwoTonesSong("Priorities", 220, 440).Write(song);
  windows_.emplace(server_);
  ASSERT_NO_FATAL_FAILURE(StartPowered(song));
  const pid_t pid = program_->Pid();
  // The disk thread runs below normal from the start, as its default says.
  EXPECT_TRUE(WaitPatiently([&] {
    for (const auto& [tid, state] : Threads(pid))
      if (state.name == "Korvanda DIO" && state.nice == kBelowNormalNice) return true;
    return Ended();
  })) << Describe(Threads(pid));
  EXPECT_TRUE(WorkersAt(pid, kLowestNice).empty()) << Describe(Threads(pid));

  // Config > ZN..., the Advanced sheet, its thread priorities: the DSP and GUI threads' lists each three
  // steps up from Highest and Normal to Lowest.
  Keys(main_, {"alt+c", "Return"});
  const std::string settings = Window("^Korvanda - Configuration$");
  ASSERT_FALSE(settings.empty()) << Log();
  Click(settings, 380, 41);
  Click(settings, 194, 127);
  const std::string threads = Window("^Korvanda - Threads Configuration$");
  ASSERT_FALSE(threads.empty()) << Log();
  Keys(threads, {"Up", "Up", "Up", "Up", "Tab", "Up", "Up"});
  Shot("thread priorities, lowered");
  Keys(threads, {"Return"});
  ASSERT_TRUE(Gone(threads)) << Log();
  Keys(settings, {"Return"});
  ASSERT_TRUE(Gone(settings)) << Log();

  // The engine, restarted, runs its blocks on a thread of the lowest priority, and the GUI thread takes its
  // own.
  EXPECT_TRUE(WaitPatiently([&] { return WorkersAt(pid, kLowestNice).size() == 1 || Ended(); }))
      << Describe(Threads(pid)) << Log();
  EXPECT_TRUE(WaitPatiently([&] { return Threads(pid)[pid].nice == kLowestNice || Ended(); }))
      << Describe(Threads(pid));

  // The main window takes its keys again: the patch order opens from its menu, and Escape closes it.
  Keys(main_, {"alt+p", "e"});
  const std::string order = Window("^Korvanda - Patch Execution Order$");
  ASSERT_FALSE(order.empty()) << Log();
  Keys(order, {"Escape"});
  ASSERT_TRUE(Gone(order));

  // Started again, the program gives its threads the kept priorities, and the dialog shows them.
  Stop();
  EXPECT_THAT(ReadFile(ConfigurationFile()), testing::HasSubstr("<CORE-DSPthreadPriority int=\"-2\" />"));
  EXPECT_THAT(ReadFile(ConfigurationFile()), testing::HasSubstr("<CORE-GUIthreadPriority int=\"-2\" />"));
  windows_.emplace(server_);
  ASSERT_NO_FATAL_FAILURE(StartPowered(song));
  const pid_t again = program_->Pid();
  EXPECT_TRUE(WaitPatiently([&] { return WorkersAt(again, kLowestNice).size() == 1 || Ended(); }))
      << Describe(Threads(again)) << Log();
  EXPECT_TRUE(WaitPatiently([&] { return Threads(again)[again].nice == kLowestNice || Ended(); }))
      << Describe(Threads(again));
  Keys(main_, {"alt+c", "Return"});
  const std::string reopened = Window("^Korvanda - Configuration$");
  ASSERT_FALSE(reopened.empty()) << Log();
  Click(reopened, 380, 41);
  Click(reopened, 194, 127);
  const std::string shown = Window("^Korvanda - Threads Configuration$");
  ASSERT_FALSE(shown.empty()) << Log();
  Shot("thread priorities, kept");
  Keys(shown, {"Escape"});
  ASSERT_TRUE(Gone(shown));
  Keys(reopened, {"Escape"});
  ASSERT_TRUE(Gone(reopened));
}

// The names of the modules that failed, in the order in which the audio-processing log names them.
std::vector<std::string> Failures(const std::string& log) {
  static const std::regex failure(R"(MODULE PROCESS (?:UX-)?ERROR \((\w+)\))");
  std::vector<std::string> names;
  for (std::sregex_iterator at(log.begin(), log.end(), failure), end; at != end; ++at)
    names.push_back((*at)[1].str());
  return names;
}

// Two plug-ins that fail in their first block, each fed by a tone of its own, side by side in one ring: the
// one that runs first fails first.
class PatchOrderOnPulse : public PatchDialogsOnPulse {
 protected:
  void SetUp() override {
    PatchDialogsOnPulse::SetUp();
    if (HasFatalFailure()) return;
    plugins_ = folder_ / "vst";
    song_ = folder_ / "song.kdl";
    CopyTestPlugin("crasher", plugins_);
    WritePluginConfiguration(plugins_,
                             "<SMME-woDeviceID id=\"0\"/><CORE-ProcessPriority uint=\"32\"/>"
                             "<GUI-DisableSaveConfirmations bool=\"1\"/>"
                             "<GUI-DisableLoadConfirmations bool=\"1\"/>"
                             "<GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
    SongBuilder("Order")
        .Outputs("11")
        .Module(10, kToneModule, "LowTone", 120, 60)
        .Module(11, kCrasherPlugin, "First", 320, 60)
        .Module(12, kToneModule, "HighTone", 120, 200)
        .Module(13, kCrasherPlugin, "Second", 320, 200)
        .Link(11, 0, 10, 0)
        .Link(0, 0, 11, 0)
        .Link(13, 0, 12, 0)
        .Link(0, 1, 13, 0)
        .Write(song_);
  }
  // Started on the song with its audio-processing log emptied; once both plug-ins have failed and their
  // reports are answered, the names in the order they failed.
  std::vector<std::string> StartAndFail() {
    fs::remove(DataFolder() / "dsp_log.xml");
    windows_.emplace(server_, 0);
    StartPowered(song_, {PluginSearch(plugins_), "KD_TEST_PLUGIN_CRASH=process",
                         "KD_TEST_PLUGIN_CRASH_THROW=1", "KD_TEST_PLUGIN_CRASH_AFTER_MS=0"});
    if (HasFatalFailure()) return {};
    const auto dsp = [] { return ReadFile(DataFolder() / "dsp_log.xml"); };
    EXPECT_TRUE(WaitPatiently([&] { return Failures(dsp()).size() >= 2 || Ended(); })) << Log();
    AnswerReports(Failures(dsp()).size());
    return Failures(dsp());
  }
  // Each failure shows a report of its own, "Audio Processing Error", once its message reaches the window,
  // which may come well after the audio-processing log tells of it: the reports are answered with Return
  // until that many have gone. A report shown over another holds the keys, so the last one found is answered.
  void AnswerReports(size_t reports) {
    std::set<std::string> seen;
    const auto gone = [&] {
      return static_cast<size_t>(std::count_if(
          seen.begin(), seen.end(), [&](const std::string& box) { return !windows_->Shown(box); }));
    };
    EXPECT_TRUE(WaitPatiently([&] {
                  const std::set<std::string> shown =
                      VisibleWindows(server_, program_->Pid(), "^Audio Processing Error$");
                  if (!shown.empty()) {
                    const std::string box = *shown.rbegin();
                    seen.insert(shown.begin(), shown.end());
                    Keys(box, {"Return"});
                    WaitPatiently([&] { return !windows_->Shown(box) || Ended(); });
                  }
                  return (shown.empty() && gone() >= reports) || Ended();
                }) &&
                !Ended())
        << reports << " reports, " << gone() << " answered\n"
        << Log();
  }

  fs::path plugins_;
  fs::path song_;
};

TEST_F(PatchOrderOnPulse, AModuleOfGreaterWeightRunsFirstInItsRingAndKeepsItsWeight) {
  // Of equal weight, the modules run in the patch's order.
  EXPECT_THAT(StartAndFail(), testing::ElementsAre("First", "Second"));
  ASSERT_FALSE(HasFatalFailure());
  const auto restarts = [&] { return Count(Log(), "[MASTER] ORDER"); };

  // Patch > Execution order..., opened and left without a change: nothing restarts.
  const size_t built = restarts();
  Keys(main_, {"alt+p", "e"});
  std::string order = Window("^Korvanda - Patch Execution Order$");
  ASSERT_FALSE(order.empty()) << Log();
  Keys(order, {"Escape"});
  ASSERT_TRUE(Gone(order));

  // Opened again: the ring's last module chosen with the mouse and the keys, its weight raised; Escape closes
  // the dialog and keeps the weight, and the patch is built again.
  Keys(main_, {"alt+p", "e"});
  order = Window("^Korvanda - Patch Execution Order$");
  ASSERT_FALSE(order.empty()) << Log();
  Click(order, 100, 176);
  Keys(order, {"End"});
  Click(order, 47, 479);
  Shot("execution order, second raised");
  Keys(order, {"Escape"});
  ASSERT_TRUE(Gone(order));
  EXPECT_TRUE(WaitPatiently([&] { return restarts() > built || Ended(); })) << Log();
  EXPECT_EQ(restarts(), built + 1) << "the dialog closed without a change restarted the engine too";
  // The patch built again runs both plug-ins once more, the heavier first.
  const auto dsp = [] { return ReadFile(DataFolder() / "dsp_log.xml"); };
  EXPECT_TRUE(WaitPatiently([&] { return Failures(dsp()).size() >= 4 || Ended(); })) << Log();
  EXPECT_THAT(Failures(dsp()), testing::ElementsAre("First", "Second", "Second", "First"));
  AnswerReports(2);

  // Saved with its weight, and opened again, the patch runs the heavier first.
  ASSERT_TRUE(Save(song_)) << Log();
  EXPECT_THAT(ReadFile(song_), testing::ContainsRegex("uname=\"Second\"[^>]*exec_weight=\"1\""));
  EXPECT_THAT(ReadFile(song_), testing::ContainsRegex("uname=\"First\"[^>]*exec_weight=\"0\""));
  Stop();
  EXPECT_THAT(StartAndFail(), testing::ElementsAre("Second", "First"));
  ASSERT_FALSE(HasFatalFailure());
  Keys(main_, {"alt+p", "e"});
  order = Window("^Korvanda - Patch Execution Order$");
  ASSERT_FALSE(order.empty()) << Log();
  Shot("execution order, reopened");
  Keys(order, {"Return"});
  ASSERT_TRUE(Gone(order));
}

// The standard CRC-32 of a file, as zip computes it, from Python's zlib.
std::string ZipCrc(const fs::path& file) {
  const std::string command =
      "python3 -c 'import sys, zlib; print(\"%08X\" % zlib.crc32(open(sys.argv[1], \"rb\").read()))' '" +
      file.string() + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[64];
    while (fgets(line, sizeof line, pipe)) out += line;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Help > Send error logs by mail...: the status dump goes into the error log before the logs are mailed; with
// no support address set the mail is not sent, and the program says so.
TEST_F(PatchDialogsOnPulse, TheStatusDumpBeforeMailingTheLogsNamesTheProgramAndItsChecksum) {
  const fs::path song = folder_ / "song.kdl";
  TwoTonesSong("Dump", 220, 440).Write(song);
  windows_.emplace(server_);
  ASSERT_NO_FATAL_FAILURE(StartPowered(song));
  const std::string crc = ZipCrc(ProgramPath());
  ASSERT_EQ(crc.size(), 8u) << crc;

  // "No", the default, sends nothing and dumps nothing.
  Keys(main_, {"alt+h", "m"});
  ASSERT_TRUE(windows_->Answer("^Confirmation$", "Return", [&] { return Ended(); })) << Log();
  Keys(main_, {"alt+h", "m"});
  ASSERT_TRUE(windows_->Answer("^Confirmation$", "y", [&] { return Ended(); })) << Log();
  const auto error_log = [] { return ReadFile(DataFolder() / "error_log.xml"); };
  EXPECT_TRUE(WaitPatiently([&] { return error_log().find("CRC: ") != std::string::npos || Ended(); }))
      << Log();
  const std::string mail = Window("^Mail error$");
  ASSERT_FALSE(mail.empty()) << Log();
  Shot("status dump, mail error");
  Keys(mail, {"Return"});
  ASSERT_TRUE(Gone(mail));

  const std::string log = error_log();
  EXPECT_EQ(Count(log, "[FULL SYSTEM STATUS DUMP]"), 1u) << log;
  // The dump's parts in their order, each looked for after the one before: one pattern across the whole
  // log would recurse in the library's matcher as deep as the log is long.
  size_t at = log.find("[FULL SYSTEM STATUS DUMP]");
  const auto next = [&](const std::string& part) {
    std::smatch found;
    if (at == std::string::npos ||
        !std::regex_search(log.cbegin() + at, log.cend(), found, std::regex(part))) {
      at = std::string::npos;
      return false;
    }
    at += found.position(0) + found.length(0);
    return true;
  };
  EXPECT_TRUE(next(R"(\[Korvanda v[^\]<]+ - STATUS DUMP\])") && next(R"(DOCUMENT\s+: TRUE)") &&
              next(R"(ENGINE RUNNING\s+: TRUE)") && next(R"(\[EXTENDED INFORMATION\])") &&
              next("CRC: " + crc + "<"))
      << log.substr(log.find("[FULL SYSTEM STATUS DUMP]"));

  // The log folder is shown next; the rig has no file manager, which the program says.
  ASSERT_TRUE(windows_->Answer("^Log files$", "Return", [&] { return Ended(); })) << Log();
  // The main window still answers: the execution order opens from its menu.
  Keys(main_, {"alt+p", "e"});
  const std::string order = Window("^Korvanda - Patch Execution Order$");
  ASSERT_FALSE(order.empty()) << Log();
  Keys(order, {"Return"});
  ASSERT_TRUE(Gone(order));
}

// Every panel hidden and placed again from the screens' popup menu.
class DispatchOnPulse : public ModuleShowOnPulse {
 protected:
  // The song saved again, and whether it places each module's panel on a screen.
  std::vector<bool> Placed(const fs::path& song, const std::vector<int>& uids) {
    EXPECT_TRUE(Save(song)) << Log();
    const std::string saved = ReadFile(song);
    std::vector<bool> placed;
    for (const int uid : uids)
      placed.push_back(saved.find("<module-gui uid=\"" + std::to_string(uid) + "\" screen=\"0\"") !=
                       std::string::npos);
    return placed;
  }
};

TEST_F(DispatchOnPulse, HidingAllPanelsAsksFirstAndTheAutomaticDispatchPlacesThemAgain) {
  const fs::path song = folder_ / "song.kdl";
  TwoTonesSong("Dispatch", 220, 440).Write(song);
  ASSERT_NO_FATAL_FAILURE(Start(song));
  WindowAnswerer windows(server_, program_->Pid());
  ASSERT_FALSE(windows.WaitForWindow("^Screen Container$", [&] { return Ended(); }).empty()) << Log();
  const auto ended = [&] { return Ended(); };

  // "No" leaves every panel where it is.
  ASSERT_TRUE(ChooseOnScreens("h")) << Log();
  ASSERT_TRUE(windows.Answer("^Confirmation$", "n", ended)) << Log();
  EXPECT_THAT(Placed(song, {10, 11}), testing::ElementsAre(true, false));
  // "Yes" hides them all.
  ASSERT_TRUE(ChooseOnScreens("h")) << Log();
  Shot("dispatch, hide all asked");
  ASSERT_TRUE(windows.Answer("^Confirmation$", "y", ended)) << Log();
  EXPECT_THAT(Placed(song, {10, 11}), testing::ElementsAre(false, false));
  // The automatic dispatch places every hidden panel of a powered module.
  ASSERT_TRUE(ChooseOnScreens("a")) << Log();
  Shot("dispatch, placed again");
  EXPECT_THAT(Placed(song, {10, 11}), testing::ElementsAre(true, true));
}

}  // namespace
}  // namespace kd::test
