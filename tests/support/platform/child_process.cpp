#include "support/platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

extern char** environ;

namespace kd::test {

namespace {

// The child's command line, for the test's output.
std::string CommandOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!line.empty() && line.back() == '\0') line.pop_back();
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

}  // namespace

pid_t StartChild(const CHILD_START& start) {
  if (start.argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args, env;
  for (const std::string& arg : start.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& entry : start.environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  // The child writes the errno of a failed exec here; the pipe closes unread when the exec succeeds.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  // Above the numbers the child's descriptors take, so that placing them cannot close it.
  if (const int high = fcntl(report[1], F_DUPFD_CLOEXEC, 64); high >= 0) {
    close(report[1]);
    report[1] = high;
  }
  const pid_t parent = getpid();
  // No handler of the test may run in the child before its signals are back to their defaults.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, start.death_signal);
    if (getppid() != parent) _exit(127);
    for (const auto& [from, to] : start.descriptors) {
      // dup2 onto itself would keep the close-on-exec flag.
      if (from == to ? fcntl(to, F_SETFD, 0) != 0 : dup2(from, to) < 0) {
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
      }
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) {
      if (number != SIGKILL && number != SIGSTOP) sigaction(number, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(args[0], args.data(), env.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(report[1]);
  int error = pid < 0 ? fork_error : 0;
  if (pid > 0) {
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof error)) error = 0;
    if (error != 0) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(report[0]);
  if (pid < 0 || error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& own) {
  const auto name = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    bool replaced = false;
    for (const std::string& mine : own) replaced = replaced || name(mine) == name(*entry);
    if (!replaced) environment.emplace_back(*entry);
  }
  // An entry without "=" only removes the variable.
  for (const std::string& mine : own) {
    if (mine.find('=') != std::string::npos) environment.push_back(mine);
  }
  return environment;
}

int EndChild(pid_t pid, double seconds) {
  kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return status;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::fprintf(stderr, "pid %d (%s) did not end within %.0f s of SIGTERM and was killed\n",
               static_cast<int>(pid), CommandOf(pid).c_str(), seconds);
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // "pid (name) state ...": the name may hold spaces and parentheses, the state follows the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace kd::test
