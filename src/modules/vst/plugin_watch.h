// The watch over plug-in calls that never return. A plug-in call that is still running after its watch's
// ticks (`kHangTicks` on the audio thread, `kGuiHangTicks` on the GUI thread) of the watch's own thread (a
// tick is `kTickMs` ms of that thread's time, so a process that was stopped as a whole is not taken for a
// hung call) is broken off: the watch signals the thread that made the call, and its handler jumps back to
// where the call began. The call then answers that it hung, and the module that made it never calls that
// plug-in again.
//
// As with a fault, the plug-in's frames are left without being unwound, with whatever they held: the call
// is given up, not undone.
//
// A `WatchedCall` belongs to one module and one of its threads; it is registered with the watch while it
// lives (GUI thread). `Run` is called by one thread at a time; it does not allocate or lock.
#pragma once

#include <pthread.h>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "modules/vst/guard_jump.h"

namespace vst {

inline constexpr uint32_t kTickMs = 100;
inline constexpr uint32_t kHangTicks = 20;
// Opening a plug-in, its state or its editor may rightly take some seconds of the GUI thread, and a plug-in
// may wait there for the user to answer a window of its own.
inline constexpr uint32_t kGuiHangTicks = 300;
// What the jump that breaks a hung call off returns: no signal's number.
inline constexpr int kBreakOffJump = 0x10000;

class WatchedCall;
// The call under the watch on this thread, if any: the program's own thread-local word, reached without a
// call into the dynamic linker.
extern constinit thread_local __attribute__((tls_model("initial-exec"))) WatchedCall* tls_watched;
// The calling thread's id, asked of the C library once a thread (0 before).
extern constinit thread_local __attribute__((tls_model("initial-exec"))) pthread_t tls_thread;
inline pthread_t CurrentThread() noexcept {
  if (tls_thread == pthread_t{}) tls_thread = pthread_self();
  return tls_thread;
}

class WatchedCall {
 public:
  explicit WatchedCall(uint32_t hang_ticks = kHangTicks);
  ~WatchedCall();
  WatchedCall(const WatchedCall&) = delete;
  WatchedCall& operator=(const WatchedCall&) = delete;

  // Runs `call` under the watch; false when it was broken off as hung. An exception thrown by the call
  // passes through, its call ended.
  template <typename F>
  bool Run(F&& call) {
    auto trampoline = [](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); };
    return RunWatched(trampoline, &call);
  }

  // For a guard that runs the call under a jump of its own (`GuardedWatchedCall`): the call's beginning,
  // with the jump that breaks it off, which returns `kBreakOffJump`; and its end, however it ended.
  void Begin(JumpPoint* jump) noexcept {
    outer_ = tls_watched;
    thread_.store(CurrentThread(), std::memory_order_relaxed);
    breakTo_ = jump;
    tls_watched = this;
    CountCall();
  }
  void End() noexcept {
    CountCall();
    tls_watched = outer_;
  }

  // The call was left without returning, by a fault caught by a guard around it: it is over, and is not to
  // be taken for a hung call. The calling thread, after the guard has come back.
  void Abandon() noexcept;
  // Whether a call is under way.
  bool InCall() const noexcept { return (calls_.load(std::memory_order_acquire) & 1) != 0; }

  // For the watch's thread.
  void Tick();

 private:
  bool RunWatched(void (*call)(void* context), void* context);
  // A call's beginning or end. Only the calling thread writes the count, so that a store does what a
  // locked addition would, at a fraction of its cost.
  void CountCall() noexcept {
    calls_.store(calls_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  friend void OnHangSignal(int);

  // What every call writes comes first, in one line with the fields of its owner before it; the jump of
  // `Run` after them.
  JumpPoint* breakTo_ = &jump_;   // where a hang breaks the call off to
  WatchedCall* outer_ = nullptr;  // the call under way on this thread when this one began
  std::atomic<pthread_t> thread_{};
  // Odd while a call runs: each call adds one as it begins and one as it ends.
  std::atomic<uint64_t> calls_{0};
  // The call to break off (its odd count), 0 when none; read by the signal handler.
  std::atomic<uint64_t> break_off_{0};
  JumpPoint jump_;
  // The watch's thread only.
  const uint32_t hangTicks_;
  uint64_t seen_ = 0;
  uint32_t ticks_ = 0;
};

}  // namespace vst
