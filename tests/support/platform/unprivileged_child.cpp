/*
 * Forks, gives up root in the child and carries the step's result back as the exit status that the
 * parent waits for.
 */
#include "support/platform/unprivileged_child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kd::testing {

int RunInUnprivilegedChild(const std::function<int()>& step, const std::function<int()>& prepare) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (prepare) {
      if (const int status = prepare(); status != 0) _exit(status);
    }
    constexpr uid_t kNobody = 65534;
    // The user id goes last: without root, the process could no longer change its groups.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(125);
    }
    // An exit status keeps only the low 8 bits, so a step that returns 256 reads as 0.
    _exit(step());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kd::testing
