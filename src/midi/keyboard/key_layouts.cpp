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
  if (!layout || !position.OnGrid()) return false;
  if (position.row == kSpaceRow) return position.column == kSpaceColumn;
  const KeyboardLayout::Range range = layout->rows[position.row];
  return position.column >= range.first && position.column <= range.last;
}

uint32_t FirstPresentColumn(uint32_t type, uint32_t row) {
  const KeyboardLayout* layout = KeyboardLayoutOf(type);
  if (!layout || row >= kRows) return 0;
  return row == kSpaceRow ? kSpaceColumn : layout->rows[row].first;
}

}  // namespace kd::keys
