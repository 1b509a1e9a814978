// The entry of every test program: a private home, so that tests run side by side and never see the user's
// files, display or sound servers.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <linux/capability.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tests run as an ordinary user's program does: without the right to real-time scheduling or to raise
// priorities, also in the programs they start. Run as root, every test's engine thread and clock calibration
// would take real-time priority on the first processor and starve the tests running beside it. Tests that
// run their own jackd keep the right (KORVANDA_TEST_REALTIME), as a JACK user has it.
void GiveUpPriorityRights() {
  prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  const unsigned bit = 1u << (CAP_SYS_NICE % 32);
  auto& word = data[CAP_SYS_NICE / 32];
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  syscall(SYS_capset, &header, data);
}

// JACK servers of one user share a table in /dev/shm, eight places long, and a System V lock over it, and one
// that goes can break another's clients. Where the program may (run as root), it takes a mount and an IPC
// namespace of its own with an empty /dev/shm, and the servers it starts and the programs they serve see only
// each other; its jackd rigs then need not take turns with other test programs. Anything less than the whole
// is undone: a private lock over the shared table would guard nothing.
// The program measures its clocks on the lowest-numbered processor it may run on, busy for seconds at each
// start; test programs side by side would all measure on the machine's first processor and queue there. Each
// test program leaves out a share of the lowest processors, chosen by its process id from the lower half, and
// the programs it starts inherit its mask: their measurements spread over that half.
void SpreadFirstProcessor() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  std::vector<int> processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
  }
  const size_t half = processors.size() / 2;
  if (half < 2) return;
  const size_t first = static_cast<size_t>(getpid()) % half;
  cpu_set_t spread;
  CPU_ZERO(&spread);
  for (size_t i = first; i < processors.size(); ++i) CPU_SET(processors[i], &spread);
  sched_setaffinity(0, sizeof spread, &spread);
}

bool TakeOwnSharedMemory() {
  const int mounts = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  const int ipc = open("/proc/self/ns/ipc", O_RDONLY | O_CLOEXEC);
  bool own = false;
  if (mounts >= 0 && ipc >= 0 && unshare(CLONE_NEWNS | CLONE_NEWIPC) == 0) {
    own = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
          mount("korvanda-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
    if (!own && (setns(mounts, CLONE_NEWNS) != 0 || setns(ipc, CLONE_NEWIPC) != 0)) {
      std::perror("cannot return to the machine's namespaces");
      std::exit(EXIT_FAILURE);
    }
  }
  if (mounts >= 0) close(mounts);
  if (ipc >= 0) close(ipc);
  return own;
}

// CTest ends a test that hangs at its time limit with nothing to show where it stood. The build gives each
// test its limit (KORVANDA_TEST_TIME_LIMIT, seconds); shortly before it, a watcher prints the stacks of the
// test's threads and of the programs it started, and aborts the test. The watcher is a shell of its own,
// not a thread: a thread would make every fork of a death test one of a multi-threaded process. It waits on
// a pipe that only this process holds open, so that it ends with the test.
constexpr const char* kWatcher = R"watcher(
read -t "$2" _
[ $? -gt 128 ] || exit 0
test=$1
descendants() {
  for child in $(cat /proc/$1/task/*/children 2>/dev/null); do
    [ "$child" = "$$" ] || { echo "$child"; descendants "$child"; }
  done
}
stacks() {
  echo
  echo "--- process $1: $(tr '\0' ' ' < /proc/$1/cmdline)"
  for task in /proc/$1/task/*; do
    echo "thread ${task##*/} ($(cat $task/comm)) waits in $(cat $task/wchan)"
  done
  gdb -batch -nx -p "$1" -ex "thread apply all bt" 2>&1 || echo "(no debugger to print the stacks with)"
}
started=$(descendants "$test")
echo
echo "=== the test has run for $2 s and is taken to hang; where its threads stand:"
stacks "$test"
for child in $started; do stacks "$child"; done
echo "=== end of the stacks"
kill -ABRT "$test"
)watcher";

void WatchForAHang() {
  const char* limit = std::getenv("KORVANDA_TEST_TIME_LIMIT");
  const double seconds = limit ? std::atof(limit) : 0;
  if (seconds <= 0) return;
  // A debugger takes a while to read a large test program's symbols, more so for each program it started.
  const double margin = seconds >= 600 ? 150 : seconds / 5;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::string test = std::to_string(getpid());
  const std::string after = std::to_string(static_cast<int>(seconds - margin));
  const char* argv[] = {"bash", "-c", kWatcher, "korvanda-watcher", test.c_str(), after.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t watcher;
  if (posix_spawnp(&watcher, "bash", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
    std::fprintf(stderr, "no watcher for a hang: %s\n", std::strerror(errno));
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  // The write end stays open, unused, for the life of the process.
}

}  // namespace

int main(int argc, char** argv) {
  SpreadFirstProcessor();
  if (TakeOwnSharedMemory()) setenv("KORVANDA_TEST_OWN_SHM", "1", 1);
  if (!std::getenv("KORVANDA_TEST_REALTIME")) GiveUpPriorityRights();
  testing::InitGoogleMock(&argc, argv);
  WatchForAHang();

  std::string home = (fs::temp_directory_path() / "korvanda-XXXXXX").string();
  if (!mkdtemp(home.data())) {
    std::perror("mkdtemp");
    return EXIT_FAILURE;
  }
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR"}) setenv(name, home.c_str(), 1);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
                           "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    unsetenv(name);
  }
  setenv("JACK_DEFAULT_SERVER", fs::path(home).filename().c_str(), 1);
  // The widgets are drawn offscreen, where the patch bay has no OpenGL; on a display of the caller's
  // (KORVANDA_TEST_DISPLAY, such as a private Xvfb) they run as the program does on X, the bay on OpenGL.
  if (const char* display = std::getenv("KORVANDA_TEST_DISPLAY")) {
    setenv("DISPLAY", display, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return result;
}
