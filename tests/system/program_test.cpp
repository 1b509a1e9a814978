// The real program under a private X server and a private home: start, a second instance, a clean quit.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_launcher.h"
#include "base/base64.h"
#include "support/base/log_reader.h"
#include "support/gui/x_server.h"
#include "support/platform/server_rigs.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Generous: the machine is shared, and a start that never comes fails the test rather than hanging it.
constexpr auto kPatience = 90s;

fs::path ProgramPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "Korvanda"; }

fs::path DataFolder() {
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/tmp") / ".local/share/Ostrel/KD/data";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One run of the program, its output in a file.
class Program {
 public:
  Program(const kd::test::XServer& server, const std::vector<std::string>& arguments, const fs::path& output)
      : output_(output) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0) {
        environment.emplace_back(*entry);
      }
    }
    environment.push_back("DISPLAY=" + server.Display());
    std::vector<std::string> argv = {ProgramPath().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args, env;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The program starts as from a desktop: no signal blocked or ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }
  std::string Output() const { return ReadFile(output_); }

  // Whether the program has ended (its exit code is then kept).
  bool Ended() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_.has_value();
  }

  // The exit code once the program has ended; nullopt when it is still running after the patience.
  std::optional<int> Wait() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!Ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return status_;
  }

 private:
  fs::path output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Writes the configuration the program starts with. Unless a test is about plug-ins, the system's plug-in
// folders are left unscanned: probing every plug-in there at a first start takes long on a loaded machine.
void WriteConfiguration(const std::string& entries) {
  const fs::path folder = DataFolder().parent_path() / "config";
  fs::create_directories(folder);
  std::ofstream(folder / "KD_config.xml")
      << "<KD-config-document version=\"1\"><VST-AutoScanPlugins bool=\"0\"/>" << entries
      << "</KD-config-document>\n";
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(Program, StartsAloneAndQuitsWithCleanLogs) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-system-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path log = DataFolder() / "error_log.xml";
  WriteConfiguration("");

  Program first(server, {}, folder / "first.txt");
  ASSERT_GT(first.Pid(), 0);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("[GUI] READY") != std::string::npos; }))
      << first.Output();

  // A second start in the same home says so and ends with 0, leaving the first alone.
  Program second(server, {}, folder / "second.txt");
  ASSERT_GT(second.Pid(), 0);
  const std::string pid = std::to_string(second.Pid());
  // Its box is answered with Return, as a user would (the box may take a moment to come up).
  ASSERT_TRUE(WaitFor([&] {
    server.Run({"xdotool", "search", "--onlyvisible", "--pid", pid, "--name", ".", "windowactivate", "--sync",
                "%1", "key", "Return"});
    return second.Ended();
  })) << second.Output();
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_THAT(second.Output(), testing::HasSubstr("Already running"));

  // Asked to end from outside, the program goes through its ordered exit.
  kill(first.Pid(), SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  for (int index = 0; index < 4; ++index) {
    const std::optional<kd::test::LogContents> contents = kd::test::ReadLogFile(
        DataFolder() / (const char*[]){"error_log.xml", "dio_log.xml", "dsp_log.xml", "midi_log.xml"}[index]);
    ASSERT_TRUE(contents) << index;
    if (index != 0) continue;
    // Nothing the user would have been shown went wrong.
    for (const kd::test::LoggedItem& item : contents->items) EXPECT_NE(item.type, "ux-error") << item.text;
    ASSERT_FALSE(contents->items.empty());
    EXPECT_EQ(contents->items.back().text, "[LAUNCHER] [OK] EXIT COMPLETE");
  }
  EXPECT_TRUE(fs::exists(DataFolder().parent_path() / "config" / "KD_config.xml"));
  fs::remove_all(folder);
}

// Records what reaches a sound server's source, with its own client, as 16-bit stereo at 44100 Hz.
class Tape {
 public:
  Tape(const kd::test::XServer& server, const fs::path& file) : file_(file) {
    process_.Spawn({"parec", "-d", "c.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                    "--file-format=raw", file.string()},
                   {"DISPLAY=" + server.Display()});
  }
  // The frequency of the tone on each channel, measured over the longest stretch of sound taped so far;
  // none until a stretch of half a second has come. A machine under load may drop a block now and then:
  // that gap ends a stretch, it does not bend the pitch.
  std::optional<std::pair<double, double>> Tone() const {
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> taped(bytes.size() / 2);
    std::memcpy(taped.data(), bytes.data(), taped.size() * 2);
    const size_t frames = taped.size() / 2;
    constexpr size_t kQuiet = 64;  // frames of silence that end a stretch
    constexpr int kSound = 500;    // what is louder than a noise floor
    size_t best_start = 0, best_length = 0, start = 0, quiet = 0;
    for (size_t f = 0; f < frames; ++f) {
      const bool sound = std::abs(taped[2 * f]) >= kSound || std::abs(taped[2 * f + 1]) >= kSound;
      quiet = sound ? 0 : quiet + 1;
      if (quiet > kQuiet) start = f + 1;
      if (f + 1 - start > best_length) best_start = start, best_length = f + 1 - start;
    }
    if (best_length < 44100 / 2) return std::nullopt;
    double crossings[2] = {0, 0};
    for (size_t f = best_start + 1; f < best_start + best_length; ++f) {
      for (size_t c = 0; c < 2; ++c) {
        if ((taped[2 * (f - 1) + c] < 0) != (taped[2 * f + c] < 0)) crossings[c] += 0.5;  // two a period
      }
    }
    const double seconds = static_cast<double>(best_length - 1) / 44100.0;
    return std::make_pair(crossings[0] / seconds, crossings[1] / seconds);
  }

 private:
  fs::path file_;
  kd::test::ServerProcess process_;
};

// The demo is opened and powered from the command line, its tone reaches the sound server, it is saved
// with the keyboard shortcut and the program quits cleanly.
TEST(Program, PlaysTheDemoSavesItAndQuits) {
  kd::test::PulseServerRig sound;
  ASSERT_TRUE(sound.Start());
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-demo-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path demo = folder / "demo.kdl";
  fs::copy_file(fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "demo.kdl", demo);
  const fs::path log = DataFolder() / "error_log.xml";
  // The first devices the server lists, as the automatic configuration would choose them.
  WriteConfiguration("<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>");

  Tape tape(server, folder / "tape.raw");
  Program program(server, {"-POWER", demo.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitFor([&] { return (tone = tape.Tone()).has_value() || program.Ended(); }))
      << program.Output() << ReadFile(log);
  ASSERT_TRUE(tone) << program.Output() << ReadFile(log);
  // 444 Hz on both sides (the server's resampling may smear a crossing or two).
  EXPECT_NEAR(tone->first, 444.0, 4.0);
  EXPECT_NEAR(tone->second, 444.0, 4.0);

  const auto saved_before = fs::last_write_time(demo);
  const std::string pid = std::to_string(program.Pid());
  // The demo's comments are shown once it is open; Return on "Done" closes them.
  ASSERT_TRUE(WaitFor([&] {
    server.Run({"xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "Korvanda - Comments",
                "windowactivate", "--sync", "%1", "key", "Return"});
    return server.Run({"xdotool", "search", "--onlyvisible", "--name", "Korvanda - Comments"}) != 0;
  })) << ReadFile(log);
  ASSERT_TRUE(WaitFor([&] {
    server.Run({"xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "Korvanda", "windowactivate",
                "--sync", "%1", "key", "ctrl+s"});
    return fs::last_write_time(demo) != saved_before;
  })) << ReadFile(log);
  const std::string saved = ReadFile(demo);
  EXPECT_THAT(saved, testing::HasSubstr("cname=\"SINTESTGEN1\""));
  EXPECT_THAT(saved,
              testing::HasSubstr("<patch-link src_uid=\"0\" spin=\"1\" dest_uid=\"10\" dpin=\"0\" />"));

  // Asked to end from outside with a document open, the program asks whether to save it: Return saves.
  kill(program.Pid(), SIGTERM);
  EXPECT_TRUE(WaitFor([&] {
    server.Run({"xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "Save confirmation",
                "windowactivate", "--sync", "%1", "key", "Return"});
    return program.Ended();
  }));
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  const std::optional<kd::test::LogContents> contents = kd::test::ReadLogFile(log);
  ASSERT_TRUE(contents);
  for (const kd::test::LoggedItem& item : contents->items) EXPECT_NE(item.type, "ux-error") << item.text;
  fs::remove_all(folder);
}

// A live-set of three songs opens from the command line: its first song plays, the caption names the set,
// and the set (not its song) enters the recent files.
TEST(Program, OpensALiveSetAndPlaysItsFirstSong) {
  kd::test::PulseServerRig sound;
  ASSERT_TRUE(sound.Start());
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-liveset-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path demo =
      fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "demo.kdl";
  std::string files;
  for (const char* song : {"one.kdl", "two.kdl", "three.kdl"}) {
    fs::copy_file(demo, folder / song);
    std::string encoded;
    ASSERT_EQ(Base64EncodeText((folder / song).string(), encoded), 0);
    files += "<live-file base64=\"" + encoded + "\"/>";
  }
  const fs::path set = folder / "show.kds";
  std::ofstream(set) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
                     << files << "</live-files><mappings mode=\"0\"/></KDS-document>";
  const fs::path log = DataFolder() / "error_log.xml";
  // Asked to end, the program then quits without a question, saving nothing.
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");

  Tape tape(server, folder / "tape.raw");
  Program program(server, {"-POWER", set.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitFor([&] { return (tone = tape.Tone()).has_value() || program.Ended(); }))
      << program.Output() << ReadFile(log);
  ASSERT_TRUE(tone) << program.Output() << ReadFile(log);
  const std::string pid = std::to_string(program.Pid());
  EXPECT_TRUE(WaitFor([&] {
    return server.Run(
               {"xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "one.kdl \\(show.kds\\)"}) == 0;
  })) << ReadFile(log);
  EXPECT_THAT(ReadFile(log), testing::HasSubstr("[OK] LOADED DOCUMENT SET"));

  // Live > Live-set manager opens on the set; Escape cancels it and the song plays on.
  EXPECT_TRUE(WaitFor([&] {
    server.Run({"xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "show.kds\\)", "windowactivate",
                "--sync", "%1", "key", "ctrl+l"});
    return server.Run({"xdotool", "search", "--onlyvisible", "--name", "Live-set Manager - show.kds"}) == 0;
  })) << ReadFile(log);
  EXPECT_TRUE(WaitFor([&] {
    server.Run({"xdotool", "search", "--onlyvisible", "--name", "Live-set Manager - show.kds",
                "windowactivate", "--sync", "%1", "key", "Escape"});
    return server.Run({"xdotool", "search", "--onlyvisible", "--name", "Live-set Manager"}) != 0;
  })) << ReadFile(log);
  EXPECT_TRUE(WaitFor([&] { return tape.Tone().has_value(); }));

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  const std::string configuration = ReadFile(DataFolder().parent_path() / "config" / "KD_config.xml");
  EXPECT_THAT(configuration, testing::HasSubstr("show.kds"));
  EXPECT_THAT(configuration, testing::Not(testing::HasSubstr("one.kdl")));
  fs::remove_all(folder);
}

TEST(Program, CommandLine) {
  const CommandLine line = TZN_AppLauncher::ParseCommandLine(
      {"-POWER", "/shows/Tour.KDL", "-PERF", "-START", "-EDIT", "-PROMPT", "x"});
  EXPECT_EQ(line.file, "/shows/Tour.KDL");
  EXPECT_TRUE(line.power && line.perform && line.start && line.edit && line.prompt);
  EXPECT_THAT(line.ignored, testing::ElementsAre("x"));
  for (const char* file : {"a.kds", "b.znl", "c.ZNS"})
    EXPECT_EQ(TZN_AppLauncher::ParseCommandLine({file}).file, file);
  EXPECT_FALSE(TZN_AppLauncher::ParseCommandLine({"-power"}).power);  // switches are written in capitals
}

}  // namespace
