/*
 * Turns a typed transport location into the fixed 14-character text of its mode, or refuses it.
 * NormalizeLocation picks the reader for the mode; the reader decides from the separators which
 * fields were typed, cuts and checks them, and fills the rest with zeros. Small helpers without
 * shared state do the cutting, padding, splitting and parsing. SnapLocation counts on the fixed
 * positions of a canonical text, so it belongs after normalizing.
 */
#include "gui/console/location_text.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kd::location {
namespace {

// The index is the mode, in the same order as the switch in NormalizeLocation and the table in
// SnapLocation. A zero legend must stand exactly where the text has its separator. The default
// texts are themselves valid, which is why bar and beat start at 1.
constexpr std::array<LAYOUT, 5> kLayouts{{
    {"0000001.01.000", {'B', 'B', 'B', 'B', 'B', 'B', 'B', 0, 'b', 'b', 0, 's', 's', 's'}},
    {"0000:00:00.000", {'H', 'H', 'H', 'H', 0, 'M', 'M', 0, 'S', 'S', 0, 's', 's', 's'}},
    {"00:00:00:00.00", {'H', 'H', 0, 'M', 'M', 0, 'S', 'S', 0, 'F', 'F', 0, 'f', 'f'}},
    {"00000000000.00", {'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 0, 's', 's'}},
    {"0000000000.000", {'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 0, 'q', 'q', 'q'}},
}};

// Keeps the last n characters, so surplus leading digits go: "12345" cut to 2 is "45".
std::string CutLast(std::string_view field, size_t n) {
  return std::string(field.size() > n ? field.substr(field.size() - n) : field);
}
std::string CutFirst(std::string_view field, size_t n) { return std::string(field.substr(0, n)); }
// Fills on the left, which leaves the value of a whole number alone; a longer field is not cut.
std::string Pad(std::string field, size_t n) {
  if (field.size() < n) field.insert(0, n - field.size(), '0');
  return field;
}
// Fills on the right, as a fraction needs: "5" becomes "500", not "005".
std::string RightPad(std::string field, size_t n) {
  if (field.size() < n) field.append(n - field.size(), '0');
  return field;
}

// Digits only: a sign would leave a canonical text that the clock cannot read back.
std::optional<uint64_t> Integer(std::string_view field) {
  if (field.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : field) {
    // The limit is tested before multiplying, so the value stays near ten times the limit at most
    // and cannot overflow 64 bits.
    if (c < '0' || c > '9' || value > 1'000'000'000'000ULL) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Digits with at most one '.', blanks allowed around them; no sign and no exponent, for the same reason.
std::optional<double> Decimal(std::string_view field) {
  const size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view number = field.substr(first, field.find_last_not_of(' ') - first + 1);
  bool digit = false;
  bool point = false;
  for (const char c : number) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone "." has no digit and is refused, while "5." and ".5" pass.
  if (!digit) return std::nullopt;
  return std::strtod(std::string(number).c_str(), nullptr);
}

// With UINT64_MAX as the highest value this checks just that the field is a number.
bool IntegerIn(std::string_view field, uint64_t highest) {
  const std::optional<uint64_t> value = Integer(field);
  return value && *value <= highest;
}
// No lower bound is needed, because Decimal accepts no sign.
bool DecimalBelow(std::string_view field, double limit) {
  const std::optional<double> value = Decimal(field);
  return value && *value < limit;
}

// The fields of a text split at each ':'; an empty field in front of a ':' counts as 0.
struct Fields {
  std::string_view parts[3];
  std::string_view last;  // what follows the last split, further ':' included
  size_t count = 0;       // the splits made
};
// At most `most` splits, which must not exceed the three places in `parts`. With two splits
// "1:2:3.5" gives "1", "2" and the rest "3.5"; ":30" split once gives "0" and "30". The parts are
// views into the caller's text and must not outlive it.
Fields SplitColons(std::string_view text, size_t most) {
  Fields fields;
  while (fields.count < most) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    const std::string_view part = text.substr(0, colon);
    fields.parts[fields.count++] = part.empty() ? std::string_view("0") : part;
    text.remove_prefix(colon + 1);
  }
  fields.last = text;
  return fields;
}
size_t Colons(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), ':'));
}

// A seconds or frames part with a fraction, before validation: the digits in front of the '.' padded or cut
// to two, and the whole cut to `width`.
std::string FractionPart(std::string_view part, size_t width) {
  // The part must contain a '.', since substr throws when given npos. With width 6, "5.25" becomes
  // "05.25" and "123.4567" becomes "23.456".
  const size_t point = part.find('.');
  std::string whole = CutLast(Pad(std::string(part.substr(0, point)), 2), 2);
  return CutFirst(whole + std::string(part.substr(point)), width);
}

// The seconds (width 6, ".000") or frames (width 5, ".00") part of a linear time or a timecode.
struct SecondsRule {
  size_t width;
  const char* zeros;
};
// An empty part counts as 0, and "7" becomes "07.000" under the seconds rule. Frames are held
// below 60 as well; the timecode format is not known here, so its frame rate plays no part in the
// check.
std::optional<std::string> Seconds(std::string_view part, const SecondsRule& rule) {
  if (part.find('.') != std::string_view::npos) {
    const std::string prepared = FractionPart(part, rule.width);
    if (!DecimalBelow(prepared, 60.0)) return std::nullopt;
    return RightPad(prepared, rule.width);
  }
  const std::string prepared = CutLast(part.empty() ? std::string_view("0") : part, 2);
  if (!DecimalBelow(prepared, 60.0)) return std::nullopt;
  return Pad(prepared, 2) + rule.zeros;
}

// A text without '.' is a bar alone: "12" gives "0000012.01.000". Otherwise the first '.' ends the
// bar and the rest is read as a decimal beat, so "3.2.48" gives "0000003.02.480".
std::optional<std::string> Musical(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) {
    const std::string bar = CutLast(text, 7);
    // The number check comes first, because Integer gives no value to dereference for a malformed
    // bar. Bar 0 is refused, as counting starts at 1.
    if (!IntegerIn(bar, UINT64_MAX) || *Integer(bar) == 0) return std::nullopt;
    return Pad(bar, 7) + ".01.000";
  }
  const std::string bar = CutLast(text.substr(0, point), 7);
  const std::string rest = CutFirst(text.substr(point + 1), 6);
  const std::optional<double> beat = Decimal(rest);
  // The beat has two digits in the layout, hence the limit of 100. The time signature is not known
  // here, so the beats in a bar are not checked.
  if (!IntegerIn(bar, UINT64_MAX) || *Integer(bar) == 0 || !beat || *beat < 1.0 || *beat >= 100.0) {
    return std::nullopt;
  }
  std::string rebuilt;
  const size_t sub = rest.find('.');
  if (sub == std::string::npos) {
    rebuilt = CutLast(rest.size() == 1 ? "0" + rest : rest, 2) + ".000";
  } else {
    // Pads the beat on the left and its fraction on the right: "2.48" becomes "02.48", then
    // "02.480".
    rebuilt = RightPad(CutFirst(CutLast(Pad(rest.substr(0, sub), 2), 2) + rest.substr(sub), 6), 6);
  }
  return Pad(bar, 7) + "." + rebuilt;
}

// The number of colons tells which fields were typed. A single number is minutes, two are minutes
// and seconds, three add hours: "5" gives "0000:05:00.000", "5:30" gives "0000:05:30.000" and
// "1:2:3.5" gives "0001:02:03.500".
std::optional<std::string> Linear(std::string_view text) {
  constexpr SecondsRule kRule{6, ".000"};
  switch (Colons(text)) {
    case 0: {
      const std::string minutes = CutLast(text, 2);
      if (!IntegerIn(minutes, 59)) return std::nullopt;
      return "0000:" + Pad(minutes, 2) + ":00.000";
    }
    case 1: {
      const Fields fields = SplitColons(text, 1);
      const std::optional<std::string> seconds = Seconds(fields.last, kRule);
      // The minutes are checked before they are cut to two digits, so "105:00" is refused instead
      // of becoming 5 minutes.
      if (!IntegerIn(fields.parts[0], 59) || !seconds) return std::nullopt;
      return "0000:" + CutLast(Pad(std::string(fields.parts[0]), 2), 2) + ":" + *seconds;
    }
    default: {
      const Fields fields = SplitColons(text, 2);
      const std::string hours = CutLast(fields.parts[0], 4);
      const std::string minutes = CutLast(fields.parts[1], 2);
      const std::optional<std::string> seconds = Seconds(fields.last, kRule);
      if (!IntegerIn(hours, 9999) || !IntegerIn(minutes, 59) || !seconds) return std::nullopt;
      return Pad(hours, 4) + ":" + Pad(minutes, 2) + ":" + *seconds;
    }
  }
}

// Reads short entries like Linear, with a number alone meaning minutes. Frames are expected only
// from the third colon on: "1:2:3" gives "01:02:03:00.00" and "1:2:3:4.5" gives "01:02:03:04.50".
std::optional<std::string> Timecode(std::string_view text) {
  constexpr SecondsRule kRule{5, ".00"};
  const size_t colons = Colons(text);
  if (colons == 0) {
    const std::string minutes = CutLast(text, 2);
    if (!IntegerIn(minutes, 59)) return std::nullopt;
    return "00:" + Pad(minutes, 2) + ":00:00.00";
  }
  if (colons == 1) {
    const Fields fields = SplitColons(text, 1);
    const std::string seconds = CutLast(fields.last.empty() ? std::string_view("0") : fields.last, 2);
    if (!IntegerIn(fields.parts[0], 59) || !DecimalBelow(seconds, 60.0)) return std::nullopt;
    return "00:" + CutLast(Pad(std::string(fields.parts[0]), 2), 2) + ":" + Pad(seconds, 2) + ":00.00";
  }
  const Fields fields = SplitColons(text, colons == 2 ? 2 : 3);
  const std::string hours = CutLast(fields.parts[0], 2);
  const std::string minutes = CutLast(fields.parts[1], 2);
  // With two colons the seconds are what remains after the last split; with three they are a part
  // of their own and the frames remain.
  const std::string_view seconds_field = colons == 2 ? fields.last : fields.parts[2];
  const std::string seconds = CutLast(seconds_field.empty() ? std::string_view("0") : seconds_field, 2);
  if (!IntegerIn(hours, 23) || !IntegerIn(minutes, 59) || !IntegerIn(seconds, 59)) return std::nullopt;
  const std::string head = Pad(hours, 2) + ":" + Pad(minutes, 2) + ":" + Pad(seconds, 2) + ":";
  if (colons == 2) return head + "00.00";
  const std::optional<std::string> frames = Seconds(fields.last, kRule);
  if (!frames) return std::nullopt;
  return head + *frames;
}

// A plain number with `width` digits before the '.' and `decimals` after it. In mode 3 "48000"
// gives "00000048000.00"; in mode 4 "1.5" gives "0000000001.500".
std::optional<std::string> Count(std::string_view text, size_t width, size_t decimals) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) {
    const std::string number = CutLast(text, 14);
    if (!Decimal(number)) return std::nullopt;
    return Pad(CutLast(number, width), width) + "." + std::string(decimals, '0');
  }
  const std::string whole = CutLast(text.substr(0, point), width);
  const std::string fraction = CutFirst(text.substr(point + 1), decimals);
  // Both sides are checked joined together, so one of them may be empty: ".5" and "5." pass, "."
  // does not.
  if (!Decimal(whole + "." + fraction)) return std::nullopt;
  return Pad(whole, width) + "." + RightPad(fraction, decimals);
}

}  // namespace

// The pointer leads into a constant table and stays valid for the whole run.
const LAYOUT* LayoutOf(uint32_t mode) { return mode < kLayouts.size() ? &kLayouts[mode] : nullptr; }

// A canonical text comes back unchanged, so the dialog can normalize again after each step or
// focus change without altering the location.
std::optional<std::string> NormalizeLocation(uint32_t mode, std::string_view text) {
  switch (mode) {
    case 0:
      return Musical(text);
    case 1:
      return Linear(text);
    case 2:
      return Timecode(text);
    case 3:
      return Count(text, 11, 2);
    case 4:
      return Count(text, 10, 3);
    default:
      return std::nullopt;
  }
}

// Keeps the leading characters and appends zeros, always 14 characters for a canonical text: in
// mode 2, "01:02:03:04.50" keeps 8 and becomes "01:02:03:00.00". The text is not validated.
std::string SnapLocation(uint32_t mode, std::string_view text) {
  struct Snap {
    size_t kept;
    const char* zeros;
  };
  static constexpr std::array<Snap, 5> kSnaps{
      {{10, ".000"}, {10, ".000"}, {8, ":00.00"}, {11, ".00"}, {10, ".000"}}};
  if (mode >= kSnaps.size()) return std::string(text);
  return CutFirst(text, kSnaps[mode].kept) + kSnaps[mode].zeros;
}

// A digit wraps within its column, so a field may leave its range; the caller has to normalize
// afterwards.
char StepDigit(char digit, bool up) {
  if (up) return digit >= '0' && digit <= '8' ? static_cast<char>(digit + 1) : '0';
  return digit >= '1' && digit <= '9' ? static_cast<char>(digit - 1) : '9';
}

}  // namespace kd::location
