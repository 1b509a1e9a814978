// JACK hands a port's buffer from one client to the next, cycle after cycle, through futexes in memory
// shared with the server, which the thread sanitizer cannot see. A client takes a buffer over before it
// reads or writes it and hands it over when it is done, so that the sanitizer sees the hand-overs that the
// server makes. Nothing is done in other builds. Any client's process thread.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace kd::sound {

inline void TakePortBuffer(const void* buffer) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(buffer));
#else
  (void)buffer;
#endif
}

inline void HandOverPortBuffer(const void* buffer) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(buffer));
#else
  (void)buffer;
#endif
}

}  // namespace kd::sound
