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

// The vector control word (MXCSR) of the calling thread; 0 elsewhere than on x86. Reading it is a
// microcoded step (several nanoseconds): read it once where several answers need it.
inline uint32_t VectorControlWord() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t word;
  __asm__ volatile("stmxcsr %0" : "=m"(word));
  return word;
#else
  return 0;
#endif
}

// FPUExceptionsMasked with the vector word as VectorControlWord just read it.
inline bool FPUExceptionsMasked(uint32_t vector_word) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return (control & 0x3F) == 0x3F && (vector_word & 0x1F80) == 0x1F80;
#else
  (void)vector_word;
  return FPUExceptionsMasked();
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

// The vector control word (MXCSR) of the calling thread as a patch's walk found it at the start of the
// block under way, for code in the block that puts the word back after foreign code (a plug-in) changed
// it: reading the register is a microcoded step, dearer than the rest of such a guard. 0 outside a walk's
// block, which no mode of the program's is (it unmasks every exception). Only code that loads the word
// itself changes it without the x87 word; the walk masks the exceptions again before each module when
// the x87 word shows a change.
inline thread_local uint32_t tls_block_vector_word = 0;
inline uint32_t BlockVectorWord() noexcept { return tls_block_vector_word; }

// Holds the calling thread's vector word as the block's while it lives. Elsewhere than on x86 it holds
// nothing.
class BlockVectorScope {
 public:
  BlockVectorScope() noexcept : outer_(tls_block_vector_word) {
#if defined(__x86_64__) || defined(__i386__)
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    tls_block_vector_word = word;
#endif
  }
  // The same with the word as VectorControlWord just read it.
  explicit BlockVectorScope(uint32_t word) noexcept : outer_(tls_block_vector_word) {
#if defined(__x86_64__) || defined(__i386__)
    tls_block_vector_word = word;
#else
    (void)word;
#endif
  }
  ~BlockVectorScope() { tls_block_vector_word = outer_; }
  BlockVectorScope(const BlockVectorScope&) = delete;
  BlockVectorScope& operator=(const BlockVectorScope&) = delete;

 private:
  uint32_t outer_;
};

// The whole mode, to be put back at exit.
struct FloatingPointMode {
  uint64_t control = 0;
  uint32_t vector_control = 0;
};
FloatingPointMode SaveFloatingPointMode() noexcept;
void RestoreFloatingPointMode(const FloatingPointMode& mode) noexcept;

}  // namespace kd::platform
