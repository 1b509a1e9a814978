#include "modules/vst/plugin_guard.h"

#include "modules/vst/plugin_watch.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <xmmintrin.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace vst {
namespace {

constexpr std::array kGuardedSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kAltStackBytes = 64 * 1024;

struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer;
  sigset_t interrupted;  // the thread's mask when the signal came
};

// The program's own thread-local words, reached without a call into the dynamic linker.
#define KD_GUARD_TLS thread_local __attribute__((tls_model("initial-exec")))
KD_GUARD_TLS GuardFrame* tls_frame = nullptr;
KD_GUARD_TLS bool tls_stack_ready = false;
KD_GUARD_TLS const FloatingPointScope* tls_fp_scope = nullptr;
alignas(16) KD_GUARD_TLS char tls_alt_stack[kAltStackBytes];
#undef KD_GUARD_TLS

std::array<struct sigaction, kGuardedSignals.size()> previous_actions{};
std::once_flag install_once;
std::atomic<bool> installed{false};

void ChainToPrevious(int signal, siginfo_t* info, void* context) {
  for (size_t i = 0; i < kGuardedSignals.size(); ++i) {
    if (kGuardedSignals[i] != signal) continue;
    const struct sigaction& previous = previous_actions[i];
    if (previous.sa_flags & SA_SIGINFO) {
      if (previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
      }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
      return;
    }
    // The default action: put it back and let the fault happen again on return.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    return;
  }
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  if (GuardFrame* frame = tls_frame) {
    // Only the kernel's part of the mask is in the frame it built; the rest of glibc's set stays empty.
    sigemptyset(&frame->interrupted);
    std::memcpy(&frame->interrupted, &static_cast<const ucontext_t*>(context)->uc_sigmask, sizeof(uint64_t));
    siglongjmp(frame->jump, signal);
  }
  ChainToPrevious(signal, info, context);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kGuardedSignals.size(); ++i)
    sigaction(kGuardedSignals[i], &action, &previous_actions[i]);
}

// A stack overflow inside the plug-in must still find a stack for the handler.
void EnsureAltStack() noexcept {
  if (tls_stack_ready) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp) {
    tls_stack_ready = true;  // the thread has one of its own already
    return;
  }
  stack_t stack{};
  stack.ss_sp = tls_alt_stack;
  stack.ss_size = kAltStackBytes;
  stack.ss_flags = 0;
  tls_stack_ready = sigaltstack(&stack, nullptr) == 0;
}

struct FpState {
  uint32_t mxcsr;
  uint16_t x87;
};

FpState SaveFp() noexcept {
  FpState state{};
  state.mxcsr = _mm_getcsr();
  __asm__ volatile("fnstcw %0" : "=m"(state.x87));
  return state;
}

// Writing a control word costs more than the rest of the guard, and most plug-ins leave them alone: each is
// put back only when the plug-in changed it. The sticky exception flags say nothing while exceptions are
// masked. An x87 exception can be left pending only under a control word the plug-in changed, and is
// cleared with it, lest it fire at our next x87 step.
void RestoreX87(uint16_t control) noexcept {
  uint16_t x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  if (x87 != control) {
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(control));
  }
}

constexpr uint32_t kVectorFlags = 0x3F;

void RestoreVector(uint32_t mxcsr) noexcept {
  if ((_mm_getcsr() & ~kVectorFlags) != (mxcsr & ~kVectorFlags)) _mm_setcsr(mxcsr & ~kVectorFlags);
}

void RestoreFp(const FpState& state) noexcept {
  RestoreX87(state.x87);
  RestoreVector(state.mxcsr);
}

}  // namespace

FloatingPointScope::FloatingPointScope(Vector vector, uint32_t vector_word) noexcept
    : settleVector_(vector == Vector::kWhenSettled), outer_(tls_fp_scope), frame_(tls_frame) {
  if (vector_word != 0) {
    mxcsr_ = vector_word;
    __asm__ volatile("fnstcw %0" : "=m"(x87_));
  } else {
    const FpState fp = SaveFp();
    mxcsr_ = fp.mxcsr;
    x87_ = fp.x87;
  }
  tls_fp_scope = this;
}

FloatingPointScope::~FloatingPointScope() noexcept {
  if (unsettled_) RestoreVector(mxcsr_);
  tls_fp_scope = outer_;
}

void SettleFloatingPointScope() noexcept {
  const FloatingPointScope* scope = tls_fp_scope;
  if (scope && scope->unsettled_ && scope->frame_ == tls_frame) {
    RestoreVector(scope->mxcsr_);
    scope->unsettled_ = false;
  }
}

void InstallPluginSignalGuard() noexcept {
  if (installed.load(std::memory_order_acquire)) return;
  std::call_once(install_once, InstallHandlers);
  installed.store(true, std::memory_order_release);
}

namespace guard_detail {

GuardResult RunGuarded(void (*call)(void* context), void* context, WatchedCall* watch) noexcept {
  if (!installed.load(std::memory_order_acquire)) InstallPluginSignalGuard();
  EnsureAltStack();
  // Reading the control words is the dearest part of the guard (storing MXCSR alone is a microcoded step).
  const FloatingPointScope* scope = tls_fp_scope;
  const bool in_scope = scope && scope->frame_ == tls_frame;
  const FpState fp = in_scope ? FpState{scope->mxcsr_, scope->x87_} : SaveFp();
  GuardFrame frame;
  frame.outer = tls_frame;
  GuardResult result = GuardResult::kReturned;
  // The mask is not saved here: that would be a system call for every call into a plug-in. A fault puts
  // back the mask that the signal interrupted instead, as a return from the handler would have.
  switch (sigsetjmp(frame.jump, 0)) {
    case 0:
      tls_frame = &frame;
      if (watch) watch->Begin(&frame.jump);
      try {
        call(context);
      } catch (...) {
        result = GuardResult::kThrew;
      }
      break;
    case kBreakOffJump:
      // The watch's handler runs under the mask it interrupted, and leaves it so.
      result = GuardResult::kHung;
      break;
    default:
      pthread_sigmask(SIG_SETMASK, &frame.interrupted, nullptr);
      result = GuardResult::kFaulted;
  }
  tls_frame = frame.outer;
  if (watch) watch->End();
  if (in_scope && scope->settleVector_ && result == GuardResult::kReturned) {
    RestoreX87(fp.x87);
    scope->unsettled_ = true;
  } else {
    RestoreFp(fp);
  }
  return result;
}

}  // namespace guard_detail
}  // namespace vst
