#include "support/platform/server_rigs.h"

#include <gmock/gmock.h>
#include <jack/jack.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/sound/jack_clients.h"
#include "support/platform/child_process.h"
#include "support/platform/slowdown.h"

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

// jackd keeps a table of eight servers in shared memory and takes a server out when it ends. One that is
// killed stays in it, and is taken out only when a server of the same name starts: since every test program
// names its own, eight killed servers fill the table and no jackd starts again on the machine ("Too many
// servers already active"). Before it starts one, the rig takes out the servers whose process is gone, as
// jackd does for its own name, under jackd's lock of the table. A table of another layout is left alone.
void ForgetGoneJackServers() {
  struct Entry {
    pid_t pid;
    char name[257];
  };
  struct Header {
    uint32_t magic;
    uint16_t protocol;
    int32_t type;
    uint32_t size;
    uint32_t header_size;
    uint32_t entry_size;
    Entry servers[8];
  };
  constexpr uint32_t kMagic = 0x4a41434b;  // "JACK"
  constexpr key_t kTableLock = 0x282929;
  const int fd = open("/dev/shm/jack-shm-registry", O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  void* map = fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) >= sizeof(Header)
                  ? mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED) return;
  auto* table = static_cast<Header*>(map);
  const int lock = semget(kTableLock, 1, 0);
  sembuf take{0, -1, SEM_UNDO};
  const bool locked = lock >= 0 && semop(lock, &take, 1) == 0;
  if (locked && table->magic == kMagic && table->header_size == sizeof(Header)) {
    for (Entry& server : table->servers) {
      if (server.pid > 0 && kill(server.pid, 0) != 0 && errno == ESRCH)
        std::memset(&server, 0, sizeof server);
    }
  }
  if (locked) {
    sembuf give{0, 1, SEM_UNDO};
    semop(lock, &give, 1);
  }
  munmap(map, sizeof(Header));
}

}  // namespace

bool ServerProcess::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  Stop();
  // The server's complaints go to a log in the test's private home, where a failing test can be looked into.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int errors = open(LogOf(argv[0]).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  CHILD_START start{argv, EnvironmentWith(environment), {}, SIGTERM};
  if (null >= 0) start.descriptors = {{null, STDIN_FILENO}, {null, STDOUT_FILENO}};
  if (errors >= 0) start.descriptors.push_back({errors, STDERR_FILENO});
  // A test program that dies without its destructors (a sanitizer's abort, a crash, its time limit) takes
  // its servers with it: left behind, they would fill the machine's table of JACK servers for every later
  // test.
  pid_ = StartChild(start);
  const int error = errno;
  for (const int fd : {null, errors}) {
    if (fd >= 0) close(fd);
  }
  if (pid_ < 0) {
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
  if (signal == SIGTERM) {
    // A server ends within moments of SIGTERM; the bound is for one that is stopped or hung.
    constexpr double kEndSeconds = 10;
    EndChild(pid_, kEndSeconds * kSlowdown);
  } else {
    kill(pid_, signal);
    int status;
    waitpid(pid_, &status, 0);
  }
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
  if (lock_ >= 0 || std::getenv("KORVANDA_TEST_OWN_SHM")) return true;
  lock_ = open("/tmp/korvanda-jackd.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_ < 0) {
    ADD_FAILURE() << "cannot open the jackd lock: " << std::strerror(errno);
    return false;
  }
  constexpr double kLockMinutes = 4;
  const auto asked = std::chrono::steady_clock::now();
  std::string holder;
  const bool locked = WaitFor(
      [&] {
        if (flock(lock_, LOCK_EX | LOCK_NB) == 0) return true;
        if (holder.empty()) holder = FlockHolder(lock_);
        return false;
      },
      kLockMinutes * 60);
  if (holder.empty()) holder = "another test program";
  if (!locked) {
    ADD_FAILURE() << "another test kept jackd for " << kLockMinutes * kSlowdown << " minutes, first "
                  << holder;
    return false;
  }
  // The test's time counts the wait: told in its output, a long test is seen to be one that queued behind
  // another program's jackd, on a machine that runs more than one test run.
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - asked;
  if (waited.count() >= 1.0)
    std::fprintf(stderr, "waited %.1f s for the jackd lock, first held by %s\n", waited.count(),
                 holder.c_str());
  return true;
}

std::string FlockHolder(int fd) {
  struct stat file {};
  if (fstat(fd, &file) != 0) return {};
  char place[64];
  std::snprintf(place, sizeof place, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  // "1: FLOCK  ADVISORY  WRITE 5962 fe:00:10955498 0 EOF"; a waiter's line has "->" after the number.
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, pid, where;
    if (!(words >> number >> kind) || kind != "FLOCK") continue;
    if (!(words >> advisory >> mode >> pid >> where) || where != place) continue;
    std::ifstream command("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    return pid + " " + text;
  }
  return {};
}

bool JackServerRig::Start() {
  if (!Lock()) return false;
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  if (!name) {
    ADD_FAILURE() << "JACK_DEFAULT_SERVER is not set";
    return false;
  }
  ForgetGoneJackServers();
  // The probe is the process's next client: the JACK library frees the clients of a gone server that are
  // still open as it opens, under the closes of them that are under way. (A close that hangs is not waited
  // for beyond this.)
  WaitFor([] { return sound::ClosingClients().load() == 0; });
  const std::string ports = std::to_string(channels_);
  if (!process_.Spawn({"jackd", "-n", name, "-d", "dummy", "-r", std::to_string(rate_), "-p",
                       std::to_string(period_), "-C", ports, "-P", ports},
                      {"JACK_NO_AUDIO_RESERVATION=1"})) {
    return false;
  }
  const bool ready = WaitFor([this] {
    if (!process_.Alive()) return true;
    jack_status_t status;
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
    if (!probe) return false;
    sound::CloseClient(probe);
    return true;
  });
  if (!ready || !process_.Alive()) {
    ADD_FAILURE() << "jackd did not come up:\n" << Tail("jackd");
    return false;
  }
  return true;
}

}  // namespace kd::test
