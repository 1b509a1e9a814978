#include "support/gui/x_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "support/platform/child_process.h"
#include "support/platform/sanitizer_options.h"
#include "support/platform/slowdown.h"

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
  std::vector<std::string> own = extra;
  own.push_back("DISPLAY=" + display);
  return EnvironmentWith(own);
}

// Servers and the window manager shut down on SIGTERM; a program run to its end has nothing to keep.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            std::vector<std::pair<int, int>> descriptors = {}, int death_signal = SIGKILL) {
  return StartChild({argv, environment, std::move(descriptors), death_signal});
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
  constexpr double kEndSeconds = 10;
  EndChild(pid, kEndSeconds * kSlowdown);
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
  for (const char* program : {"openbox", "xprop", "xdotool"}) {
    if (options.window_manager && !Installed(program)) {
      ADD_FAILURE() << program << " is not installed (packages.txt lists it)";
      return;
    }
  }
  // The server writes its display number to the pipe once it accepts clients.
  const std::string screen =
      std::to_string(options.screen.width()) + "x" + std::to_string(options.screen.height()) + "x24";
  std::vector<std::string> argv = {"Xvfb",      "-displayfd", "3",        "-screen",    "0",    screen,
                                   "-nolisten", "tcp",        "-noreset", "+extension", "RANDR"};
  if (!options.key_repeat) argv.push_back("-r");
  // Servers starting side by side compile their keymaps into one folder of the machine, and one may read
  // another's while it is being written ("XKB: Failed to compile keymap") and end at once: a server that
  // ends before naming its display is started again, twice at most. One that stays without naming it is not.
  constexpr int kStarts = 3;
  std::string number;
  for (int start = 1; start <= kStarts && number.empty(); ++start) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    server_ = Spawn(argv, Environment("", {}), {{pipe_ends[1], 3}}, SIGTERM);
    close(pipe_ends[1]);
    if (server_ <= 0) {
      close(pipe_ends[0]);
      ADD_FAILURE() << "Xvfb did not start";
      return;
    }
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
    if (!number.empty()) break;
    // A server that closed the pipe without a number is on its way out.
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(5 * kSlowdown);
    while (!ended && std::chrono::steady_clock::now() < end) {
      int status = 0;
      ended = waitpid(server_, &status, WNOHANG) == server_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended) server_ = -1;
    if (!ended || start == kStarts) break;
    std::fprintf(stderr, "Xvfb ended before naming a display; starting it again\n");
  }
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
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);  // xrandr reports what it did there
    std::vector<std::pair<int, int>> descriptors;
    if (quiet >= 0) descriptors.push_back({quiet, 1});
    const pid_t xrandr =
        Spawn({"xrandr", "--setmonitor", "M" + std::to_string(i + 1), geometry, i == 0 ? "screen" : "none"},
              Environment(display_, {}), descriptors);
    if (quiet >= 0) close(quiet);
    const int status = xrandr > 0 ? Wait(xrandr) : -1;
    EXPECT_EQ(status, 0) << "xrandr could not make monitor " << i + 1;
  }
  if (options.window_manager) {
    // The first key sent through the test extension switches the server's keyboard to that extension's
    // device, and every client is told that the keyboard map changed. The window manager then lets go of its
    // keys and takes them again, one at a time; a key of its own (alt+F4) that arrives in between goes to the
    // focused window instead and is lost. A key pressed here, before the window manager starts, makes that
    // switch while nobody holds a key.
    if (Run({"xdotool", "key", "shift"}) != 0) {
      ADD_FAILURE() << "xdotool could not press a key on the server";
      return;
    }
    window_manager_ = Spawn({"openbox", "--sm-disable"}, Environment(display_, {}), {}, SIGTERM);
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

std::string XServer::Output(const std::vector<std::string>& argv) const { return Capture(argv).output; }

XServer::Outcome XServer::Capture(const std::vector<std::string>& argv) const {
  Outcome outcome;
  int output_ends[2];
  int error_ends[2];
  if (display_.empty() || pipe2(output_ends, O_CLOEXEC) != 0) return outcome;
  if (pipe2(error_ends, O_CLOEXEC) != 0) {
    close(output_ends[0]);
    close(output_ends[1]);
    return outcome;
  }
  const pid_t pid = Spawn(argv, Environment(display_, {}), {{output_ends[1], 1}, {error_ends[1], 2}});
  close(output_ends[1]);
  close(error_ends[1]);
  // Both pipes at once: a program that fills one while the other is read would wait for ever.
  pollfd ends[2] = {{output_ends[0], POLLIN, 0}, {error_ends[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.output, &outcome.errors};
  for (int open_ends = 2; open_ends > 0;) {
    if (poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int e = 0; e < 2; ++e) {
      if (ends[e].fd < 0 || ends[e].revents == 0) continue;
      char buffer[256];
      const ssize_t got = read(ends[e].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[e]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ends[e].fd = -1;
        --open_ends;
      }
    }
  }
  close(output_ends[0]);
  close(error_ends[0]);
  if (pid > 0) outcome.status = Wait(pid);
  return outcome;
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
