// The grid that keys are addressed on, and the five keyboard layouts: which cells of the 16 x 5 grid hold a
// key, the layout's picture and the width of the mapper window that shows it. Plain tables; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kd::keys {

inline constexpr uint32_t kColumns = 16;
inline constexpr uint32_t kRows = 5;
inline constexpr uint32_t kSlots = kColumns * kRows;
inline constexpr uint32_t kSpaceRow = 4;
inline constexpr uint32_t kSpaceColumn = 5;
inline constexpr uint32_t kLayoutCount = 5;

// A cell of the grid; (0, 0) is no position (columns 0 and 1 never hold a key).
struct KeyPosition {
  uint32_t column = 0;
  uint32_t row = 0;
  constexpr bool IsNone() const { return column == 0 && row == 0; }
  constexpr bool OnGrid() const { return column < kColumns && row < kRows; }
  constexpr uint32_t Slot() const { return row * kColumns + column; }
  friend constexpr bool operator==(KeyPosition, KeyPosition) = default;
};

struct KeyboardLayout {
  std::string_view item;       // its name in the keyboard type list
  std::string_view picture;    // the full picture the mapper window shows
  std::string_view miniature;  // the 300 x 100 picture of the keyboard type dialog
  uint32_t formWidth;
  struct Range {
    uint32_t first, last;  // inclusive columns
  } rows[4];
};

// Null for a type outside 0 to 4.
const KeyboardLayout* KeyboardLayoutOf(uint32_t type);

// Whether the layout has a key at the cell: the ranges of rows 0 to 3, the space bar on row 4.
bool KeyPresent(uint32_t type, KeyPosition position);
// The first present column of a row, 0 when the row holds none.
uint32_t FirstPresentColumn(uint32_t type, uint32_t row);

// Where a key sits on the layout's picture: its top-left corner, in pixels, and the size of its face.
inline constexpr int kKeyFaceSize = 39;
inline constexpr int kSpaceBarLeft = 175;
inline constexpr int kSpaceBarWidth = 218;
struct PicturePoint {
  int x, y;
};
PicturePoint KeyPictureOrigin(KeyPosition key);

}  // namespace kd::keys
