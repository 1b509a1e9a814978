// How much longer waits may take in this build. The sanitizers' checks make a program two to ten times
// slower, so a bound that is generous in an optimised build is not in theirs; every bounded wait of the
// rigs is multiplied by this.
#pragma once

namespace kd::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 4;
#else
inline constexpr int kSlowdown = 1;
#endif

}  // namespace kd::test
