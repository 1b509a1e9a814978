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

// The whole mode, to be put back at exit.
struct FloatingPointMode {
  uint64_t control = 0;
  uint32_t vector_control = 0;
};
FloatingPointMode SaveFloatingPointMode() noexcept;
void RestoreFloatingPointMode(const FloatingPointMode& mode) noexcept;

}  // namespace kd::platform
