// The virtual keyboard's pixel layout, shared by its artwork and its window: the side plates, the octave
// tiles of seven white keys and five sharps, and where the sharps sit in a tile. Pure data.
#pragma once

#include <array>

namespace kd::skin::keyboard {

inline constexpr int kHeight = 128;       // every picture and the window's client area
inline constexpr int kLeftWidth = 77;     // the plate left of the keys, with the spins and the note name
inline constexpr int kRightWidth = 24;    // the plate right of the keys, with the power light
inline constexpr int kOctaveWidth = 140;  // one tile: seven white keys
inline constexpr int kWhiteWidth = 20;
inline constexpr int kSharpWidth = 12;
inline constexpr int kSharpTop = 4;  // sharps cover y 4..83
inline constexpr int kSharpBottom = 84;
inline constexpr int kSharpSetWidth = 5 * kSharpWidth;  // one set of the lit sharps' picture

// The left edge of sharp j in its tile; in alternate-coloured tiles sharp 1 sits one pixel further left.
inline constexpr std::array<int, 5> kSharpOffsets{12, 37, 71, 94, 117};
constexpr int SharpOffset(int j, bool alternate) { return j == 1 && alternate ? 36 : kSharpOffsets[j]; }

}  // namespace kd::skin::keyboard
