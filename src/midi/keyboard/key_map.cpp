/*
 * Turns mapping types and key map kinds into text by indexing two constant tables; a number
 * outside a table gets a fixed fallback instead of a read past the end.
 */
#include "midi/keyboard/key_map.h"

#include <array>

namespace {

// Indexed by KeyMappingType, so a new type needs its text at the matching place, or the later
// texts shift.
constexpr std::array<std::string_view, kKeyMappingTypeCount> kTypeTexts{
    "Special: submap key",
    "Control focus: select module",
    "Control focus: select port",
    "Control focus: select bank number",
    "Control focus: select preset number",
    "Control focus: select next preset",
    "Control focus: select previous preset",
    "Action: send note",
    "Action: set fixed value",
    "Action: increment fixed value",
    "Action: decrement fixed value",
    "Action: set fixed percent",
    "Action: increment fixed percent",
    "Action: decrement fixed percent",
    "Action: switch / toggle",
};

constexpr std::array<std::string_view, kKeyMapKindCount> kKindNames{"MAIN", "CUSTOM", "CONTROLS", "PRESETS",
                                                                    "KEYS"};

}  // namespace

std::string_view KeyMappingTypeText(uint32_t type) {
  return type < kTypeTexts.size() ? kTypeTexts[type] : "";
}

// An unknown kind such as 7 reads as CUSTOM; TZN_KBDMap's constructor takes a new map's name from
// here.
std::string_view KeyMapKindName(uint32_t kind) {
  return kind < kKindNames.size() ? kKindNames[kind] : "CUSTOM";
}
