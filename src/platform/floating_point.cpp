#include "platform/floating_point.h"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace kd::platform {
namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr uint32_t kFlushToZero = 0x8000;     // MXCSR.FTZ
constexpr uint32_t kDenormalsAreZero = 0x40;  // MXCSR.DAZ
constexpr uint32_t kExceptionMasks = 0x1F80;  // MXCSR.IM..PM
#elif defined(__aarch64__)
constexpr uint64_t kFlushToZero = uint64_t{1} << 24;  // FPCR.FZ
constexpr uint64_t kTrapEnables = 0x9F00;             // FPCR.IOE..IXE and IDE
#endif

}  // namespace

bool EnableFlushToZero() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
  return true;
#elif defined(__aarch64__)
  __builtin_aarch64_set_fpcr64(__builtin_aarch64_get_fpcr64() | kFlushToZero);
  return true;
#else
  return false;
#endif
}

bool FlushToZeroEnabled() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  return (_mm_getcsr() & (kFlushToZero | kDenormalsAreZero)) == (kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
  return (__builtin_aarch64_get_fpcr64() & kFlushToZero) != 0;
#else
  return false;
#endif
}

void MaskFPUExceptions() noexcept {
  fedisableexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | kExceptionMasks);
#elif defined(__aarch64__)
  __builtin_aarch64_set_fpcr64(__builtin_aarch64_get_fpcr64() & ~kTrapEnables);
#endif
}

FloatingPointMode SaveFloatingPointMode() noexcept {
  FloatingPointMode mode;
#if defined(__x86_64__) || defined(__i386__)
  mode.vector_control = _mm_getcsr();
  mode.control = static_cast<uint64_t>(fegetexcept());
#elif defined(__aarch64__)
  mode.control = __builtin_aarch64_get_fpcr64();
#else
  mode.control = static_cast<uint64_t>(fegetexcept());
#endif
  return mode;
}

void RestoreFloatingPointMode(const FloatingPointMode& mode) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  fedisableexcept(FE_ALL_EXCEPT);
  feenableexcept(static_cast<int>(mode.control));
  _mm_setcsr(mode.vector_control);
#elif defined(__aarch64__)
  __builtin_aarch64_set_fpcr64(mode.control);
#else
  fedisableexcept(FE_ALL_EXCEPT);
  feenableexcept(static_cast<int>(mode.control));
#endif
}

}  // namespace kd::platform
