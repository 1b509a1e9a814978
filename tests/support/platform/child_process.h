// The one way the rigs start another program: as a child that goes with the test program, whatever ends
// it. A test killed at its time limit or by a crash runs no destructor, and its servers, window manager and
// programs would otherwise stay behind and load the machine for every later test. The child asks the kernel
// for a signal when the thread that started it ends (PR_SET_PDEATHSIG, kept across exec), and gives up at
// once when the test went before it could ask. It starts as from a desktop: no signal blocked or ignored.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace kd::test {

struct CHILD_START {
  std::vector<std::string> argv;         // argv[0] is looked up in PATH
  std::vector<std::string> environment;  // the child's whole environment, "NAME=value"
  // Descriptors of the test placed in the child, in this order: {test's descriptor, child's number}.
  std::vector<std::pair<int, int>> descriptors;
  // What the child gets when the test goes: servers shut down on SIGTERM; a program that would ask what
  // to do with its unsaved work gets SIGKILL.
  int death_signal = SIGTERM;
};

// The child's pid; -1, with errno set, when it could not be started or its program could not be run.
pid_t StartChild(const CHILD_START& start);

// This process's environment with the "NAME=value" entries of `own` in place of those of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& own);

// Ends a child that shuts down on SIGTERM and reaps it. One that has not ended after `seconds` (a server
// that is stopped, or stuck in its shutdown) is killed, and the test's output says so: a wait without end
// would hang the test program until its time limit. The child's wait status.
int EndChild(pid_t pid, double seconds);

// Whether the process has gone: no such process, or one that has ended and waits to be reaped by another.
bool ProcessGone(pid_t pid);

}  // namespace kd::test
