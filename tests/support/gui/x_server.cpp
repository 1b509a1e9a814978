#include "support/gui/x_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "support/platform/sanitizer_options.h"

extern char** environ;

namespace kd::test {
namespace {

// How long a starting server may take to name its display before the rig gives up; a guard against a hang,
// not a measure of anything.
constexpr int kStartGuardMilliseconds = 30000;

bool Installed(const char* program) {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (std::filesystem::exists(std::filesystem::path(folder) / program)) return true;
  }
  return false;
}

// This process's environment with DISPLAY set and the extra "NAME=value" entries in place of their own.
std::vector<std::string> Environment(const std::string& display, const std::vector<std::string>& extra) {
  std::vector<std::string> replaced = extra;
  replaced.push_back("DISPLAY=" + display);
  auto overridden = [&](std::string_view entry) {
    for (const std::string& own : replaced) {
      const size_t name = own.find('=');
      if (entry.substr(0, name + 1) == std::string_view(own).substr(0, name + 1)) return true;
    }
    return false;
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!overridden(*entry)) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), replaced.begin(), replaced.end());
  return environment;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> args, env;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), env.data()) != 0) return -1;
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same, killing the program once `limit` has passed.
int WaitAtMost(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= end) {
      std::fprintf(stderr, "pid %d ran past its limit and was killed\n", static_cast<int>(pid));
      kill(pid, SIGKILL);
      Wait(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  Wait(pid);
  pid = -1;
}

}  // namespace

XServer::XServer(const Options& options) {
  for (const char* program : {"Xvfb", "xrandr"}) {
    if (!Installed(program)) {
      ADD_FAILURE() << program << " is not installed (packages.txt lists it)";
      return;
    }
  }
  for (const char* program : {"openbox", "xprop"}) {
    if (options.window_manager && !Installed(program)) {
      ADD_FAILURE() << program << " is not installed (packages.txt lists it)";
      return;
    }
  }
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // The server writes its display number to the pipe once it accepts clients.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 3);
  const std::string screen =
      std::to_string(options.screen.width()) + "x" + std::to_string(options.screen.height()) + "x24";
  server_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                   "+extension", "RANDR"},
                  Environment("", {}), &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (server_ <= 0) {
    close(pipe_ends[0]);
    ADD_FAILURE() << "Xvfb did not start";
    return;
  }
  std::string number;
  pollfd wait_for{pipe_ends[0], POLLIN, 0};
  while (number.empty() || number.back() != '\n') {
    if (poll(&wait_for, 1, kStartGuardMilliseconds) <= 0) break;
    char buffer[16];
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    ADD_FAILURE() << "Xvfb named no display";
    Stop(server_);
    return;
  }
  display_ = ":" + number;

  for (size_t i = 0; i < options.monitors.size(); ++i) {
    const QRect& m = options.monitors[i];
    const std::string geometry = std::to_string(m.width()) + "/" + std::to_string(m.width()) + "x" +
                                 std::to_string(m.height()) + "/" + std::to_string(m.height()) + "+" +
                                 std::to_string(m.x()) + "+" + std::to_string(m.y());
    // The first monitor takes the server's one output ("screen"), which removes the output's own monitor.
    posix_spawn_file_actions_t quiet;  // xrandr reports what it did on its standard output
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const pid_t xrandr =
        Spawn({"xrandr", "--setmonitor", "M" + std::to_string(i + 1), geometry, i == 0 ? "screen" : "none"},
              Environment(display_, {}), &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    const int status = xrandr > 0 ? Wait(xrandr) : -1;
    EXPECT_EQ(status, 0) << "xrandr could not make monitor " << i + 1;
  }
  if (options.window_manager) {
    window_manager_ = Spawn({"openbox", "--sm-disable"}, Environment(display_, {}));
    if (window_manager_ <= 0) {
      ADD_FAILURE() << "openbox did not start";
      return;
    }
    // Ready once it has announced itself on the root window.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartGuardMilliseconds);
    while (Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") == std::string::npos) {
      if (std::chrono::steady_clock::now() > guard) {
        ADD_FAILURE() << "openbox never took the screen";
        return;
      }
      usleep(20000);
    }
  }
}

std::string XServer::Output(const std::vector<std::string>& argv) const {
  int pipe_ends[2];
  if (display_.empty() || pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  const pid_t pid = Spawn(argv, Environment(display_, {}), &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(got));
  close(pipe_ends[0]);
  if (pid > 0) Wait(pid);
  return output;
}

XServer::~XServer() {
  Stop(window_manager_);
  Stop(server_);
}

int XServer::Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 std::chrono::milliseconds limit) const {
  if (display_.empty()) return -1;
  const pid_t pid = Spawn(argv, Environment(display_, environment));
  if (pid <= 0) return -1;
  return limit > std::chrono::milliseconds::zero() ? WaitAtMost(pid, limit) : Wait(pid);
}

int RunCurrentTestAsClient(const XServer& server, const char* variable) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
  const std::string display = std::string(variable) + "=" + server.Display();
  // The client's X and D-Bus libraries keep caches to the end of the program, which the leak checker of a
  // sanitizer build would count; its own part is checked by the tests that run without a server.
  return server.Run({self, filter}, {display, AddressSanitizerOptions("detect_leaks=0")});
}

}  // namespace kd::test
