// The real program under a private X server and a private home: start, a second instance, a clean quit.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_launcher.h"
#include "support/base/log_reader.h"
#include "support/gui/x_server.h"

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
