// The real-time guard sees what a marked thread does, and only that thread.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "support/base/rt_guard.h"

namespace kd::test {
namespace {

TEST(PatchGuard, CountsAllocationsFreesAndLocksOfTheMarkedThreadOnly) {
  RtGuard guard;
  // Through a volatile pointer, so that the compiler cannot leave the pair out.
  int* volatile value = new int(1);
  delete value;
  std::mutex mutex;
  { std::lock_guard lock(mutex); }
  EXPECT_EQ(guard.Counts(), (RtCounts{1, 1, 1}));
  // Another thread's guard counts its own thread alone (starting a thread allocates here).
  std::thread([] {
    RtGuard other;
    int* volatile value = new int(3);
    delete value;
    EXPECT_EQ(other.Counts(), (RtCounts{1, 1, 0}));
    other.Reset();
  }).join();
  guard.Reset();
}

TEST(PatchGuard, IsSilentForArithmetic) {
  RtGuard guard;
  volatile float x = 1.0f;
  for (int i = 0; i < 100; ++i) x = x * 0.5f + 1.0f;
  EXPECT_EQ(guard.Counts(), RtCounts{});
}

}  // namespace
}  // namespace kd::test
