// The pitch read off a taping holds when a loaded machine has lost blocks of it: a lost block with no silence
// in its place skips the tone's phase, and a gap of silence ends the stretch that is measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "support/system/program_rig.h"

namespace {

constexpr double kRate = 44100.0;

// A second of interleaved stereo: a sine of `left` Hz on the left, of `right` Hz on the right (0: silence),
// with `lost` frames left out after every `every` frames, and a tenth of a second of silence at `gap` frames
// into the second, where `gap` is not 0.
std::vector<int16_t> Taping(double left, double right, size_t every, size_t lost, size_t gap = 0) {
  std::vector<int16_t> taped;
  for (size_t frame = 0; frame < static_cast<size_t>(kRate); ++frame) {
    if (lost > 0 && frame % (every + lost) >= every) continue;
    const bool silent = gap > 0 && frame >= gap && frame < gap + static_cast<size_t>(kRate / 10);
    for (const double hertz : {left, right}) {
      const double phase = 2 * std::numbers::pi * hertz * static_cast<double>(frame) / kRate;
      taped.push_back(silent ? 0 : static_cast<int16_t>(std::lround(16000 * std::sin(phase))));
    }
  }
  return taped;
}

TEST(ToneReading, LostBlocksAndGapsBendNoPitch) {
  struct Case {
    const char* what;
    size_t every, lost, gap;
  } const cases[] = {
      {"whole", 0, 0, 0},
      {"a block of 256 frames lost in every 5000", 5000, 256, 0},
      {"a block of 64 frames lost in every 1024", 1024, 64, 0},
      {"a tenth of silence after a third", 0, 0, 14700},
  };
  for (const Case& c : cases) {
    const auto tone = kd::test::ToneOf(Taping(444.0, 660.0, c.every, c.lost, c.gap), kRate);
    ASSERT_TRUE(tone) << c.what;
    EXPECT_NEAR(tone->first, 444.0, 0.2) << c.what;
    EXPECT_NEAR(tone->second, 660.0, 0.2) << c.what;
  }
}

TEST(ToneReading, ASilentSideReadsNoPitchAndTooShortASoundNone) {
  const auto tone = kd::test::ToneOf(Taping(444.0, 0.0, 0, 0), kRate);
  ASSERT_TRUE(tone);
  EXPECT_NEAR(tone->first, 444.0, 0.2);
  EXPECT_EQ(tone->second, 0.0);
  // Silence from a third on, then a tenth of sound: the longest stretch is under half a second.
  std::vector<int16_t> short_sound = Taping(444.0, 444.0, 0, 0);
  std::fill(short_sound.begin() + 2 * 14700, short_sound.end() - 2 * 4410, int16_t{0});
  EXPECT_FALSE(kd::test::ToneOf(short_sound, kRate));
}

}  // namespace
