#include "support/platform/server_rigs.h"

#include <gmock/gmock.h>
#include <jack/jack.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/platform/slowdown.h"

extern char** environ;

namespace kd::test {

bool WaitForCondition(bool (*probe)(void*), void* context, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kSlowdown);
  for (;;) {
    if (probe(context)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

std::string LogOf(const std::string& program) {
  const char* home = std::getenv("XDG_RUNTIME_DIR");
  return std::string(home ? home : "/tmp") + "/" + program + ".log";
}

// The end of a server's log, for the message of a test that it failed.
std::string Tail(const std::string& program) {
  std::ifstream file(LogOf(program));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

bool ServerProcess::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  Stop();
  std::vector<std::string> variables = environment;
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  // The server's complaints go to a log in the test's private home, where a failing test can be looked into.
  const std::string log = LogOf(argv[0]);
  // A test program that dies without its destructors (a sanitizer's abort, a crash) takes its servers
  // with it: left behind, they would fill the machine's table of JACK servers for every later test.
  const pid_t parent = getpid();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(errno);
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    const int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null >= 0) dup2(null, STDIN_FILENO), dup2(null, STDOUT_FILENO);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
    execvpe(args[0], args.data(), envp.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = pid_ < 0 ? errno : 0;
  if (pid_ > 0 && read(report[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error)) {
    waitpid(pid_, nullptr, 0);
  }
  close(report[0]);
  if (pid_ < 0 || error != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
    return false;
  }
  return true;
}

bool ServerProcess::Alive() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void ServerProcess::End(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void ServerProcess::Stop() { End(SIGTERM); }
void ServerProcess::Kill() { End(SIGKILL); }

PulseServerRig::PulseServerRig(std::vector<std::string> extra_modules) : modules_(std::move(extra_modules)) {}

bool PulseServerRig::Start() {
  std::vector<std::string> argv = {"pulseaudio",
                                   "-n",
                                   "--daemonize=no",
                                   "--exit-idle-time=-1",
                                   "-L",
                                   "module-native-protocol-unix",
                                   "-L",
                                   "module-null-sink sink_name=c norewinds=1"};
  for (const std::string& module : modules_) {
    argv.push_back("-L");
    argv.push_back(module);
  }
  if (!process_.Spawn(argv, {})) return false;
  // Ready when sink "c" takes a stream: the socket is up and the modules loaded.
  const bool ready = WaitFor([this] {
    if (!process_.Alive()) return true;
    const pa_sample_spec sample_format{PA_SAMPLE_S16LE, 44100, 2};
    pa_simple* probe = pa_simple_new(nullptr, "probe", PA_STREAM_PLAYBACK, "c", "probe", &sample_format,
                                     nullptr, nullptr, nullptr);
    if (!probe) return false;
    pa_simple_free(probe);
    return true;
  });
  if (!ready || !process_.Alive()) {
    ADD_FAILURE() << "pulseaudio did not come up:\n" << Tail("pulseaudio");
    return false;
  }
  return true;
}

JackServerRig::~JackServerRig() {
  process_.Stop();
  if (lock_ >= 0) close(lock_);
}

bool JackServerRig::Lock() {
  if (lock_ >= 0) return true;
  lock_ = open("/tmp/korvanda-jackd.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_ < 0) {
    ADD_FAILURE() << "cannot open the jackd lock: " << std::strerror(errno);
    return false;
  }
  constexpr double kLockMinutes = 4;
  if (!WaitFor([this] { return flock(lock_, LOCK_EX | LOCK_NB) == 0; }, kLockMinutes * 60)) {
    ADD_FAILURE() << "another test kept jackd for " << kLockMinutes * kSlowdown << " minutes";
    return false;
  }
  return true;
}

bool JackServerRig::Start() {
  if (!Lock()) return false;
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  if (!name) {
    ADD_FAILURE() << "JACK_DEFAULT_SERVER is not set";
    return false;
  }
  const std::string ports = std::to_string(channels_);
  if (!process_.Spawn(
          {"jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "128", "-C", ports, "-P", ports},
          {"JACK_NO_AUDIO_RESERVATION=1"})) {
    return false;
  }
  const bool ready = WaitFor([this] {
    if (!process_.Alive()) return true;
    jack_status_t status;
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
    if (!probe) return false;
    jack_client_close(probe);
    return true;
  });
  if (!ready || !process_.Alive()) {
    ADD_FAILURE() << "jackd did not come up:\n" << Tail("jackd");
    return false;
  }
  return true;
}

}  // namespace kd::test
