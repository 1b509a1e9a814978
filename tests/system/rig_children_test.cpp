// What the rigs start goes with the test program, also when the program dies without its destructors: at
// its time limit, or in a crash.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "support/platform/child_process.h"
#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::WaitPatiently;

// The running children of a process, by pid, with their program names.
std::map<pid_t, std::string> ChildrenOf(pid_t parent) {
  std::map<pid_t, std::string> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces, the fields after it do not.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z') children[std::stoi(name)] = line.substr(open + 1, close - open - 1);
  }
  return children;
}

TEST(RigChildren, GoWithATestProgramKilledWithoutItsDestructors) {
  if (const char* ready = std::getenv("KORVANDA_RIG_PARENT")) {
    // The test program that dies: it starts an X server with its window manager, a sound server and the
    // program, says where its home is once they run, and waits for its end.
    kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
    ASSERT_TRUE(server.Running());
    kd::test::PulseServerRig pulse;
    ASSERT_TRUE(pulse.Start());
    kd::test::WriteConfiguration("");
    kd::test::Program program(server, {}, fs::path(std::getenv("HOME")) / "program.txt");
    ASSERT_GT(program.Pid(), 0);
    std::ofstream(std::string(ready) + ".part") << std::getenv("HOME");
    fs::rename(std::string(ready) + ".part", ready);
    for (;;) pause();
  }

  const fs::path ready = fs::temp_directory_path() / ("korvanda-rig-parent-" + std::to_string(getpid()));
  fs::remove(ready);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  const pid_t parent = kd::test::StartChild(
      {{self, std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()},
       kd::test::EnvironmentWith({"KORVANDA_RIG_PARENT=" + ready.string()}),
       {},
       SIGKILL});
  ASSERT_GT(parent, 0);
  bool started = WaitPatiently([&] { return fs::exists(ready) || kd::test::ProcessGone(parent); });
  started = started && fs::exists(ready);
  const std::map<pid_t, std::string> children = ChildrenOf(parent);
  // Killed as a time limit kills it: no destructor runs.
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  const std::string home = kd::test::ReadFile(ready);
  ASSERT_TRUE(started) << "the rigs did not start in the killed program";

  std::multiset<std::string> names;
  for (const auto& [pid, name] : children) names.insert(name);
  EXPECT_THAT(names, testing::IsSupersetOf({"Xvfb", "openbox", "pulseaudio", "Korvanda"}));
  for (const auto& [pid, name] : children) {
    EXPECT_TRUE(kd::test::WaitFor([pid = pid] { return kd::test::ProcessGone(pid); }, 30))
        << name << " (" << pid << ") outlived the test program that started it";
    if (!kd::test::ProcessGone(pid)) kill(pid, SIGKILL);
  }
  std::error_code ignored;
  if (home.find("korvanda-") != std::string::npos) fs::remove_all(home, ignored);
  fs::remove(ready, ignored);
}

// jackd's table of servers holds eight, and a killed server stays in it: without the rig's tidying, the
// ninth start below fails, and so would every later test's on the machine.
TEST(JackRig, ServersKilledOneAfterAnotherLeaveRoomForTheNext) {
  const std::string base = std::getenv("JACK_DEFAULT_SERVER");
  kd::test::JackServerRig server(2);
  for (int round = 0; round < 10; ++round) {
    setenv("JACK_DEFAULT_SERVER", (base + "-k" + std::to_string(round)).c_str(), 1);
    ASSERT_TRUE(server.Start()) << "round " << round;
    server.Kill();
  }
  setenv("JACK_DEFAULT_SERVER", base.c_str(), 1);
}

// A stalled server keeps SIGTERM pending and never ends of it: the rig that stops it gives it a while and
// then kills it, where a wait without end would hang the test until its time limit.
TEST(JackRig, AServerThatDoesNotEndOnSIGTERMIsKilledAfterAWhile) {
  kd::test::JackServerRig server(2);
  ASSERT_TRUE(server.Start());
  const pid_t pid = server.Pid();
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  server.Stop();
  EXPECT_EQ(server.Pid(), -1);
  EXPECT_TRUE(kd::test::ProcessGone(pid));
}

// A test that queued for another program's jackd says whose lock it waited for: the kernel's list of locks
// names the holder, a lock on another file or none at all names nobody.
TEST(RigLocks, TheHolderOfAFilesLockIsNamedByItsProcessAndCommandLine) {
  const fs::path base = fs::temp_directory_path() / ("korvanda-rig-lock-" + std::to_string(getpid()));
  const fs::path asked = base.string() + "-asked", other = base.string() + "-other";
  std::ofstream(asked).put('\n');
  std::ofstream(other).put('\n');
  const int fd = open(asked.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kd::test::FlockHolder(fd), "");

  // Holders in another process: one of the other file, then one of this file.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    flock(open(other.c_str(), O_RDONLY), LOCK_EX);
    char step = 0;
    if (write(ready[1], &step, 1) != 1) _exit(1);
    if (read(go[0], &step, 1) != 1) _exit(1);
    flock(open(asked.c_str(), O_RDONLY), LOCK_EX);
    if (write(ready[1], &step, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char step = 0;
  ASSERT_EQ(read(ready[0], &step, 1), 1);
  EXPECT_EQ(kd::test::FlockHolder(fd), "") << "a lock of another file";
  ASSERT_EQ(write(go[1], "L", 1), 1);
  ASSERT_EQ(read(ready[0], &step, 1), 1);
  const std::string named = kd::test::FlockHolder(fd);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_THAT(named, testing::StartsWith(std::to_string(holder) + " "));
  EXPECT_THAT(named, testing::HasSubstr("system_tests --gtest_filter=")) << "the arguments, between spaces";
  EXPECT_EQ(kd::test::FlockHolder(fd), "") << "the holder has gone";
  close(fd);
  for (const int end : {ready[0], ready[1], go[0], go[1]}) close(end);
  fs::remove(asked);
  fs::remove(other);
}

}  // namespace
