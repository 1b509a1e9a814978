#include "modules/vst/plugin_guard.h"

#include "modules/vst/guard_jump.h"
#include "modules/vst/plugin_watch.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <xmmintrin.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#if KD_OWN_JUMP_POINT
// The mark keeps what a return from it would give back: the callee-saved registers, the stack pointer as
// the caller has it after the call, and the return address. The jump puts them back and returns there.
__asm__(R"(
  .pushsection .text
  .p2align 4
  .globl kd_vst_mark_jump_point
  .hidden kd_vst_mark_jump_point
  .type kd_vst_mark_jump_point, @function
kd_vst_mark_jump_point:
  movq %rbx, 0(%rdi)
  movq %rbp, 8(%rdi)
  movq %r12, 16(%rdi)
  movq %r13, 24(%rdi)
  movq %r14, 32(%rdi)
  movq %r15, 40(%rdi)
  leaq 8(%rsp), %rdx
  movq %rdx, 48(%rdi)
  movq (%rsp), %rdx
  movq %rdx, 56(%rdi)
  xorl %eax, %eax
  ret
  .size kd_vst_mark_jump_point, .-kd_vst_mark_jump_point

  .p2align 4
  .globl kd_vst_jump_to_point
  .hidden kd_vst_jump_to_point
  .type kd_vst_jump_to_point, @function
kd_vst_jump_to_point:
  movl %esi, %eax
  movq 0(%rdi), %rbx
  movq 8(%rdi), %rbp
  movq 16(%rdi), %r12
  movq 24(%rdi), %r13
  movq 32(%rdi), %r14
  movq 40(%rdi), %r15
  movq 48(%rdi), %rsp
  jmpq *56(%rdi)
  .size kd_vst_jump_to_point, .-kd_vst_jump_to_point
  .popsection
)");
#endif

namespace vst {
namespace guard_detail {

constinit thread_local __attribute__((tls_model("initial-exec"))) GuardFrame* tls_frame = nullptr;
constinit thread_local __attribute__((tls_model("initial-exec"))) const FloatingPointScope* tls_fp_scope =
    nullptr;
constinit thread_local __attribute__((tls_model("initial-exec"))) bool tls_stack_ready = false;
std::atomic<bool> installed{false};

}  // namespace guard_detail

namespace {

using guard_detail::GuardFrame;
using guard_detail::installed;
using guard_detail::tls_frame;
using guard_detail::tls_stack_ready;

constexpr std::array kGuardedSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kAltStackBytes = 64 * 1024;

// The program's own thread-local words, reached without a call into the dynamic linker.
#define KD_GUARD_TLS thread_local __attribute__((tls_model("initial-exec")))
alignas(16) KD_GUARD_TLS char tls_alt_stack[kAltStackBytes];
#undef KD_GUARD_TLS

std::array<struct sigaction, kGuardedSignals.size()> previous_actions{};
std::once_flag install_once;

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
    JumpBack(frame->jump, signal);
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

}  // namespace

void InstallPluginSignalGuard() noexcept {
  if (installed.load(std::memory_order_acquire)) return;
  std::call_once(install_once, InstallHandlers);
  installed.store(true, std::memory_order_release);
}

namespace guard_detail {

void SetUpAltStack() noexcept {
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

__attribute__((noinline, cold)) GuardResult FaultedIn(const GuardFrame& frame) noexcept {
  pthread_sigmask(SIG_SETMASK, &frame.interrupted, nullptr);
  return GuardResult::kFaulted;
}

template GuardResult Guard<false, PlainCall>(PlainCall&, WatchedCall*) noexcept;

}  // namespace guard_detail
}  // namespace vst
