// The signal guard around calls into plug-in code: an access violation, bus error, illegal instruction or
// arithmetic trap raised inside a guarded call returns to the guard, which answers that the call faulted,
// instead of ending the program. C++ exceptions thrown through the call are caught as well. Each thread has
// its own guard state and alternate signal stack; guards may nest. After every guarded call the floating-
// point control words are put back to what they were before it, since plug-ins change them.
//
// Nothing between the guard and the plug-in may own resources: a fault leaves the plug-in's frames without
// unwinding them. Any thread; no allocation.
#pragma once

#include <signal.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "modules/vst/guard_jump.h"
#include "modules/vst/plugin_watch.h"

namespace vst {

enum class GuardResult {
  kReturned,  // the call ran to its end
  kThrew,     // a C++ exception left it
  kFaulted,   // a signal was raised inside it
  kHung,      // its watch broke it off (`GuardedWatchedCall`)
};

class WatchedCall;
class FloatingPointScope;

namespace guard_detail {
inline GuardResult RunGuarded(void (*call)(void* context), void* context,
                              WatchedCall* watch = nullptr) noexcept;
// `kWatched`: `watch` is known not to be null.
template <bool kWatched, typename F>
GuardResult Guard(F& call, WatchedCall* watch) noexcept;

// A guarded call under way: where a fault jumps back to.
struct GuardFrame {
  JumpPoint jump;
  GuardFrame* outer;
  sigset_t interrupted;  // the thread's mask when the signal came
};

// The calling thread's innermost guarded call and floating-point scope, and whether its alternate signal
// stack is set up: the program's own thread-local words, reached without a call into the dynamic linker.
extern constinit thread_local __attribute__((tls_model("initial-exec"))) GuardFrame* tls_frame;
extern constinit thread_local __attribute__((tls_model("initial-exec")))
const FloatingPointScope* tls_fp_scope;
extern constinit thread_local __attribute__((tls_model("initial-exec"))) bool tls_stack_ready;
extern std::atomic<bool> installed;

// MXCSR without its sticky exception flags, which say nothing while exceptions are masked. Writing it
// holds back the instructions after it: it is loaded only when a plug-in changed it.
inline constexpr uint32_t kVectorFlags = 0x3F;
inline void RestoreVector(uint32_t mxcsr) noexcept {
  if ((_mm_getcsr() & ~kVectorFlags) != (mxcsr & ~kVectorFlags)) _mm_setcsr(mxcsr & ~kVectorFlags);
}
// Puts MXCSR back without reading it first. Storing the register has to wait for every vector instruction
// before it, whose exception flags it holds: after a plug-in's processing, that is the tail of its work.
// Loading it waits for none of them.
inline void LoadVector(uint32_t mxcsr) noexcept { _mm_setcsr(mxcsr & ~kVectorFlags); }
}  // namespace guard_detail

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
  explicit FloatingPointScope(Vector vector = Vector::kAfterEachCall, uint32_t vector_word = 0) noexcept
      : mxcsr_(vector_word != 0 ? vector_word : _mm_getcsr()),
        settleVector_(vector == Vector::kWhenSettled),
        outer_(guard_detail::tls_fp_scope),
        frame_(guard_detail::tls_frame) {
    __asm__ volatile("fnstcw %0" : "=m"(x87_));
    guard_detail::tls_fp_scope = this;
  }
  ~FloatingPointScope() noexcept {  // settles
    if (unsettled_) guard_detail::RestoreVector(mxcsr_);
    guard_detail::tls_fp_scope = outer_;
  }
  FloatingPointScope(const FloatingPointScope&) = delete;
  FloatingPointScope& operator=(const FloatingPointScope&) = delete;

 private:
  uint32_t mxcsr_;
  uint16_t x87_;
  bool settleVector_;
  mutable bool unsettled_ = false;  // a call returned since the last settling
  const FloatingPointScope* outer_;
  const guard_detail::GuardFrame* frame_;  // the guarded call under way when the scope began, if any
  template <bool kWatched, typename F>
  friend GuardResult guard_detail::Guard(F&, WatchedCall*) noexcept;
  friend void SettleFloatingPointScope() noexcept;
};

// Puts MXCSR back to the words of the thread's innermost scope when a call made in it changed it; nothing
// outside a scope, or inside a guarded call made in it.
inline void SettleFloatingPointScope() noexcept {
  const FloatingPointScope* scope = guard_detail::tls_fp_scope;
  if (scope && scope->unsettled_ && scope->frame_ == guard_detail::tls_frame) {
    guard_detail::LoadVector(scope->mxcsr_);
    scope->unsettled_ = false;
  }
}

// Installs the process-wide handlers; called once before the first plug-in is loaded (also done lazily by
// the first guarded call). Signals raised outside a guard keep their previous handling.
void InstallPluginSignalGuard() noexcept;

// Runs `call` as `GuardedWatchedCall` does, in a guard made for it, with the call inline under the guard
// rather than behind a pointer: for the calls a block makes in every block.
template <typename F>
GuardResult GuardedWatchedCallInline(WatchedCall& watch, F&& call) noexcept {
  return guard_detail::Guard<true>(call, &watch);
}

namespace guard_detail {

// A stack overflow inside the plug-in must still find a stack for the handler.
void SetUpAltStack() noexcept;

struct FpState {
  uint32_t mxcsr;
  uint16_t x87;
};

inline FpState SaveFp() noexcept {
  FpState state{};
  state.mxcsr = _mm_getcsr();
  __asm__ volatile("fnstcw %0" : "=m"(state.x87));
  return state;
}

// Writing a control word costs more than the rest of the guard, and most plug-ins leave them alone: each is
// put back only when the plug-in changed it. The sticky exception flags say nothing while exceptions are
// masked. An x87 exception can be left pending only under a control word the plug-in changed, and is
// cleared with it, lest it fire at our next x87 step.
inline void RestoreX87(uint16_t control) noexcept {
  uint16_t x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  if (x87 != control) {
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(control));
  }
}

inline void RestoreFp(const FpState& state) noexcept {
  RestoreX87(state.x87);
  RestoreVector(state.mxcsr);
}

// A fault came back to `frame`: the mask the signal interrupted is put back, as a return from the handler
// would have.
GuardResult FaultedIn(const GuardFrame& frame) noexcept;

// The guard itself; a function of its own, since the jump point keeps the compiler from inlining it.
template <bool kWatched, typename F>
GuardResult Guard(F& call, WatchedCall* watch) noexcept {
  const bool watched = kWatched || watch != nullptr;
  if (!installed.load(std::memory_order_acquire)) InstallPluginSignalGuard();
  if (!tls_stack_ready) SetUpAltStack();
  // Reading the control words is the dearest part of the guard (storing MXCSR alone is a microcoded step).
  const FloatingPointScope* scope = tls_fp_scope;
  const bool in_scope = scope && scope->frame_ == tls_frame;
  const FpState fp = in_scope ? FpState{scope->mxcsr_, scope->x87_} : SaveFp();
  GuardFrame frame;
  frame.outer = tls_frame;
  GuardResult result = GuardResult::kReturned;
  // The mask is not saved here: that would be a system call for every call into a plug-in. A fault puts
  // back the mask that the signal interrupted instead.
  switch (KD_MARK_JUMP_POINT(frame.jump)) {
    case 0:
      tls_frame = &frame;
      if (watched) watch->Begin(&frame.jump);
      try {
        call();
      } catch (...) {
        result = GuardResult::kThrew;
      }
      break;
    case kBreakOffJump:
      // The watch's handler runs under the mask it interrupted, and leaves it so.
      result = GuardResult::kHung;
      break;
    default:
      result = FaultedIn(frame);
  }
  tls_frame = frame.outer;
  if (watched) watch->End();
  if (in_scope && scope->settleVector_ && result == GuardResult::kReturned) {
    RestoreX87(fp.x87);
    scope->unsettled_ = true;
  } else {
    RestoreFp(fp);
  }
  return result;
}

// A call through a function pointer: the guard of every call but those given a guard of their own.
struct PlainCall {
  void (*function)(void* context);
  void* context;
  void operator()() const { function(context); }
};
extern template GuardResult Guard<false, PlainCall>(PlainCall&, WatchedCall*) noexcept;

inline GuardResult RunGuarded(void (*call)(void* context), void* context, WatchedCall* watch) noexcept {
  PlainCall plain{call, context};
  return Guard<false>(plain, watch);
}

}  // namespace guard_detail
}  // namespace vst
