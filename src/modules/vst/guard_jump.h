// The jump back to where a guarded or watched call into plug-in code began, taken by the fault and hang
// handlers. The C library's sigsetjmp, even when it saves no mask, is a call through the PLT that mangles
// the pointers it keeps; on x86-64 the point is marked by a routine of our own that keeps the callee-saved
// registers, the stack pointer and the return address, and nothing else (the guard puts back the signal
// mask and the floating-point control words itself). Elsewhere, and in the sanitizers' builds, whose
// run-times follow the C library's jumps to keep their own record of the stack, the C library's is used.
//
// Mark the point with KD_MARK_JUMP_POINT(point), which answers 0 when marked and the value given to
// `JumpBack` when jumped to; the function that marked it must not have returned. Async-signal-safe.
#pragma once

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define KD_OWN_JUMP_POINT 1
#else
#define KD_OWN_JUMP_POINT 0
#include <setjmp.h>
#endif

namespace vst {

#if KD_OWN_JUMP_POINT

struct JumpPoint {
  void* registers[8];  // rbx, rbp, r12 to r15, the stack pointer after the return, the return address
};

namespace guard_detail {
int MarkJumpPoint(JumpPoint* point) noexcept __asm__("kd_vst_mark_jump_point") __attribute__((returns_twice));
[[noreturn]] void JumpToPoint(JumpPoint* point, int value) noexcept __asm__("kd_vst_jump_to_point");
}  // namespace guard_detail

#define KD_MARK_JUMP_POINT(point) (::vst::guard_detail::MarkJumpPoint(&(point)))

// `value` must not be 0.
[[noreturn]] inline void JumpBack(JumpPoint& point, int value) noexcept {
  guard_detail::JumpToPoint(&point, value);
}

#else

struct JumpPoint {
  sigjmp_buf buffer;
};

#define KD_MARK_JUMP_POINT(point) (sigsetjmp((point).buffer, 0))

[[noreturn]] inline void JumpBack(JumpPoint& point, int value) noexcept { siglongjmp(point.buffer, value); }

#endif

}  // namespace vst
