/*
 * Answers from one constant table which cells of a layout hold a key, and computes where a key
 * sits on the picture. KeyPresent and FirstPresentColumn both go through KeyboardLayoutOf, so a
 * type past the table shows up there as null and comes back as false or 0. KeyPictureOrigin takes
 * no type, since the positions are the same for all five layouts.
 */
#include "midi/keyboard/key_layouts.h"

#include <array>

namespace kd::keys {
namespace {

constexpr std::array<KeyboardLayout, kLayoutCount> kLayouts{{
    {"Standard Laptop layout",
     "KBDM_LAYOUT_LAPTOP_1",
     "KBDM_LAYOUT_LAPTOP_1_MINI",
     589,
     {{3, 14}, {3, 15}, {3, 13}, {4, 13}}},
    {"Standard USA layout",
     "KBDM_LAYOUT_STD_US_1",
     "KBDM_LAYOUT_STD_US_1_MINI",
     589,
     {{2, 14}, {3, 15}, {3, 13}, {4, 13}}},
    {"Standard Euro layout",
     "KBDM_LAYOUT_STD_EUR_1",
     "KBDM_LAYOUT_STD_EUR_1_MINI",
     599,
     {{2, 14}, {3, 14}, {3, 14}, {3, 13}}},
    {"Alternative layout 1",
     "KBDM_LAYOUT_ALT_1",
     "KBDM_LAYOUT_ALT_1_MINI",
     589,
     {{2, 14}, {3, 14}, {3, 13}, {4, 13}}},
    {"Alternative layout 2",
     "KBDM_LAYOUT_ALT_2",
     "KBDM_LAYOUT_ALT_2_MINI",
     599,
     {{2, 14}, {3, 14}, {3, 14}, {4, 13}}},
}};

}  // namespace

const KeyboardLayout* KeyboardLayoutOf(uint32_t type) {
  return type < kLayouts.size() ? &kLayouts[type] : nullptr;
}

bool KeyPresent(uint32_t type, KeyPosition position) {
  const KeyboardLayout* layout = KeyboardLayoutOf(type);
  // OnGrid limits the row to 0 to 4 and the space row returns next, so `rows`, which has four
  // entries, is not read past its end.
  if (!layout || !position.OnGrid()) return false;
  if (position.row == kSpaceRow) return position.column == kSpaceColumn;
  const KeyboardLayout::Range range = layout->rows[position.row];
  return position.column >= range.first && position.column <= range.last;
}

PicturePoint KeyPictureOrigin(KeyPosition key) {
  // Each row starts further right, as on a keyboard; the fourth row's offset is one key less 47 pixels.
  constexpr int kRowLeft[4] = {1, 20, 33, 47 - kKeyFaceSize};
  if (key.row >= kSpaceRow) return {kSpaceBarLeft, 161};
  // The cast comes before the subtraction because an unsigned column below 2 would wrap. Column 3
  // on row 3 gives x = 39 * 1 + 8 = 47 and y = 1 + 120 = 121.
  return {kKeyFaceSize * (static_cast<int>(key.column) - 2) + kRowLeft[key.row],
          1 + 40 * static_cast<int>(key.row)};
}

uint32_t FirstPresentColumn(uint32_t type, uint32_t row) {
  const KeyboardLayout* layout = KeyboardLayoutOf(type);
  if (!layout || row >= kRows) return 0;
  return row == kSpaceRow ? kSpaceColumn : layout->rows[row].first;
}

}  // namespace kd::keys
