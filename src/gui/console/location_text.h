// The texts of the location dialog: the 14-character layout of each location mode, which of its characters
// are digits and what the legend under each digit reads, the rule that turns whatever the user typed into
// the canonical layout (or judges it invalid), and the snap of an opening location to its coarse grid. Pure
// functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kd::location {

inline constexpr int kTextLength = 14;

// The layout of a location mode (0 to 4): the default text, and per character the legend letter of a digit
// or '\0' for a separator. Null for any other mode.
struct LAYOUT {
  const char* defaultText;
  char legends[kTextLength];
};
const LAYOUT* LayoutOf(uint32_t mode);

// The canonical text of a typed entry in a mode; none when the entry is not valid there.
std::optional<std::string> NormalizeLocation(uint32_t mode, std::string_view text);

// The canonical text with its finest field set to zero; other modes give the text unchanged.
std::string SnapLocation(uint32_t mode, std::string_view text);

// One character stepped up or down, without carry: '0'-'8' up to the next digit, '9' or a separator to '0';
// '1'-'9' down to the previous, '0' or a separator to '9'.
char StepDigit(char digit, bool up);

}  // namespace kd::location
