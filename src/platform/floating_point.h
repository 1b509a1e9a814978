// The floating-point mode of the calling thread: flush-to-zero for the audio threads, so that decaying
// signals never fall into the slow denormal range, and masked exceptions, so that a division by zero gives
// inf rather than a signal. Each call acts on the calling thread only.
#pragma once

#include <cstdint>

namespace kd::platform {

// Results and operands below the normal range become zero. False where the processor has no such mode.
bool EnableFlushToZero() noexcept;
bool FlushToZeroEnabled() noexcept;

// Every floating-point exception is masked (the mode the program runs in).
void MaskFPUExceptions() noexcept;

// Whether every exception that MaskFPUExceptions masks still is: a read of the control registers, a few
// cycles, so that a caller about to run code that may have unmasked some (a plug-in) need not mask again
// when nothing changed.
inline bool FPUExceptionsMasked() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t control;
  uint32_t vector_control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  __asm__ volatile("stmxcsr %0" : "=m"(vector_control));
  return (control & 0x3F) == 0x3F && (vector_control & 0x1F80) == 0x1F80;
#elif defined(__aarch64__)
  return (__builtin_aarch64_get_fpcr64() & 0x9F00) == 0;
#else
  return false;
#endif
}

// The same asked of the x87 control word alone, where storing MXCSR costs several times as much: the C
// library's changes of the mode (feenableexcept, fesetenv, fesetround) write both words, so that only code
// that loads MXCSR itself (a plug-in, whose calls are guarded and put the words back) changes one without
// the other. Elsewhere the same as FPUExceptionsMasked.
inline bool FPUExceptionsMaskedCheaply() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return (control & 0x3F) == 0x3F;
#else
  return FPUExceptionsMasked();
#endif
}

// The whole mode, to be put back at exit.
struct FloatingPointMode {
  uint64_t control = 0;
  uint32_t vector_control = 0;
};
FloatingPointMode SaveFloatingPointMode() noexcept;
void RestoreFloatingPointMode(const FloatingPointMode& mode) noexcept;

}  // namespace kd::platform
