// What a process holds resident of its own: its heap and stacks (RssAnon), less the files and shared
// segments it maps.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace kd::test {

// KiB, or -1 when the process is gone.
long ResidentAnonymousKiB(pid_t pid = getpid());

}  // namespace kd::test
