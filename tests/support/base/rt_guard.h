// Fails a test when a thread that it marks as the audio thread allocates, frees or locks a mutex while the
// mark is on. Programs that use the guard get their own operator new and delete and their own
// pthread_mutex_lock, which count the calls made on marked threads and then do what the originals do.
//
//   {
//     RtGuard guard;  // this thread is the audio thread until the guard goes
//     rig.Step();
//   }                 // the test fails here, naming what happened, when anything was counted
#pragma once

#include <cstdint>

namespace kd::test {

struct RtCounts {
  uint64_t allocations = 0;
  uint64_t frees = 0;
  uint64_t locks = 0;
  bool operator==(const RtCounts&) const = default;
};

class RtGuard {
 public:
  RtGuard();
  ~RtGuard();
  RtGuard(const RtGuard&) = delete;
  RtGuard& operator=(const RtGuard&) = delete;

  // What this thread did since the guard began.
  RtCounts Counts() const;
  // Takes the counts back to zero (for a guard that expects and checks something on purpose).
  void Reset();

 private:
  bool outer_;
};

}  // namespace kd::test
