// How the catalogue reads a resource name: its words, numbers and colours, and the families of names that
// other files of the catalogue describe. Internal to the catalogue.
#pragma once

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/skin/catalogue.h"

namespace kd::skin::names {

using std::string_view;

inline bool StartsWith(string_view text, string_view head) { return text.substr(0, head.size()) == head; }
inline bool EndsWith(string_view text, string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
inline bool Contains(string_view text, string_view part) { return text.find(part) != string_view::npos; }

inline std::vector<string_view> Words(string_view name) {
  std::vector<string_view> words;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('_', start), name.size());
    if (end > start) words.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

inline std::optional<int> Number(string_view word) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The trailing number of a name ("KNOBSTRIP_D20_27" -> 27).
inline std::optional<int> LastNumber(const std::vector<string_view>& words) {
  if (words.empty()) return std::nullopt;
  return Number(words.back());
}

// The first colour word of a name, also inside a style word ("BLUE6", "B8FR", "V18G").
inline QColor ColourOf(const std::vector<string_view>& words) {
  for (string_view word : words) {
    if (auto colour = NamedColour(word)) return *colour;
  }
  for (string_view word : words) {
    for (string_view colour : {"LBLUE", "BLUE", "RED", "GREEN", "YELLOW", "ORANGE", "PINK"}) {
      if (StartsWith(word, colour)) return *NamedColour(colour);
    }
  }
  return {};
}

// The colour letters after a style's number ("B8BG" -> BG, "V18G" -> G, "B8FR" -> R).
inline QColor StyleColour(string_view style) {
  const size_t digits = style.find_first_of("0123456789");
  if (digits == string_view::npos) return {};
  const size_t letters = style.find_first_not_of("0123456789", digits);
  if (letters == string_view::npos) return {};
  const string_view tail = style.substr(letters);
  if (auto colour = NamedColour(tail)) return *colour;
  if (auto colour = NamedColour(tail.substr(tail.size() - 1))) return *colour;
  return {};
}

// The buttons' strips, by the table of their geometry.
std::optional<Art> DescribeButton(string_view name, const std::vector<string_view>& words);

// Panels, thumbnails and outlines of modules, masters and wrappers.
std::optional<Art> DescribePanelPiece(string_view name, const std::vector<string_view>& words);

}  // namespace kd::skin::names
