/*
 * Builds seeds by XORing one clock reading with a scrambled call count.
 */
#include "dsp/blocks/generators.h"

#include <atomic>
#include <chrono>

namespace kd {

uint32_t ClockSeed() {
  static std::atomic<uint32_t> made{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  for (;;) {
    // The odd multiplier keeps successive products distinct, so the retry after 0 succeeds.
    const uint32_t seed = ms ^ (made.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B9u);
    if (seed != 0) return seed;
  }
}

}  // namespace kd
