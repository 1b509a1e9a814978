/*
 * Scans the process's status file under /proc for the RssAnon line and parses the number that
 * follows its label.
 */
#include "support/platform/resident_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace kd::test {

long ResidentAnonymousKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

}  // namespace kd::test
