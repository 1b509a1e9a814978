// Runs a step in a child process, as an ordinary user when the tests run as root, so that the system's
// refusals (read-only folders, limits) can be met. The step's result is the child's exit status.
#pragma once

#include <functional>

namespace kd::testing {

// The child's exit status, or -1 when it did not exit normally. The preparation runs in the child before
// it gives up its privileges; a non-zero result ends the child with that status.
int RunInUnprivilegedChild(const std::function<int()>& step, const std::function<int()>& prepare = {});

}  // namespace kd::testing
