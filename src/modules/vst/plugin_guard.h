// The signal guard around calls into plug-in code: an access violation, bus error, illegal instruction or
// arithmetic trap raised inside a guarded call returns to the guard, which answers that the call faulted,
// instead of ending the program. C++ exceptions thrown through the call are caught as well. Each thread has
// its own guard state and alternate signal stack; guards may nest. After every guarded call the floating-
// point control words are put back to what they were before it, since plug-ins change them.
//
// Nothing between the guard and the plug-in may own resources: a fault leaves the plug-in's frames without
// unwinding them. Any thread; no allocation.
#pragma once

#include <cstdint>
#include <utility>

namespace vst {

enum class GuardResult {
  kReturned,  // the call ran to its end
  kThrew,     // a C++ exception left it
  kFaulted,   // a signal was raised inside it
  kHung,      // its watch broke it off (`GuardedWatchedCall`)
};

class WatchedCall;

namespace guard_detail {
GuardResult RunGuarded(void (*call)(void* context), void* context, WatchedCall* watch = nullptr) noexcept;
}

// Runs `call` under the guard.
template <typename F>
GuardResult GuardedPluginCall(F&& call) noexcept {
  auto trampoline = [](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); };
  return guard_detail::RunGuarded(trampoline, &call);
}

// Runs `call` under the guard and under `watch` with one jump for both: a call that never returns is
// broken off to the guard, which answers kHung. The watch's call is over when this returns.
template <typename F>
GuardResult GuardedWatchedCall(WatchedCall& watch, F&& call) noexcept {
  auto trampoline = [](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); };
  return guard_detail::RunGuarded(trampoline, &call, &watch);
}

// A stretch of host code between guarded calls into one plug-in (a module's block) that leaves the floating-
// point control words alone: the guarded calls made in it take the words read when it began as the ones to
// put back, instead of reading them again before each call. A call nested in one of them (the plug-in asks
// the host, which calls the plug-in) puts back the words the plug-in had, as outside a scope. Scopes may
// nest; one thread.
//
// Putting MXCSR back is the dearest step of the guard: reading it is microcoded, and loading it holds back
// the instructions after it. A scope whose host code between its calls does no floating-point arithmetic (it
// only moves values and pointers) may leave MXCSR as a plug-in set it until `SettleFloatingPointScope`, which
// reads it once for all of them and loads it back only when a call changed it; the x87 word is still put back
// after each call, and a call that faults or throws puts back both at once.
class FloatingPointScope {
 public:
  enum class Vector { kAfterEachCall, kWhenSettled };
  // `vector_word`, when not 0, is taken for the MXCSR of the scope's start without reading it.
  explicit FloatingPointScope(Vector vector = Vector::kAfterEachCall, uint32_t vector_word = 0) noexcept;
  ~FloatingPointScope() noexcept;  // settles
  FloatingPointScope(const FloatingPointScope&) = delete;
  FloatingPointScope& operator=(const FloatingPointScope&) = delete;

 private:
  uint32_t mxcsr_;
  uint16_t x87_;
  bool settleVector_;
  mutable bool unsettled_ = false;  // a call returned since the last settling
  const FloatingPointScope* outer_;
  const void* frame_;  // the guarded call under way when the scope began, if any
  friend GuardResult guard_detail::RunGuarded(void (*)(void*), void*, WatchedCall*) noexcept;
  friend void SettleFloatingPointScope() noexcept;
};

// Puts MXCSR back to the words of the thread's innermost scope when a call made in it changed it; nothing
// outside a scope, or inside a guarded call made in it.
void SettleFloatingPointScope() noexcept;

// Installs the process-wide handlers; called once before the first plug-in is loaded (also done lazily by
// the first guarded call). Signals raised outside a guard keep their previous handling.
void InstallPluginSignalGuard() noexcept;

}  // namespace vst
