/*
 * Stored bytes become UTF-8 text here, and UTF-8 text is cut without splitting a character.
 * TextFromStorage validates the whole input through SequenceLength and converts it from Latin-1 if
 * any sequence is malformed. The cutting functions only tell continuation bytes from the rest, so
 * they expect text that is already valid.
 */
#include "base/text.h"

namespace kd {
namespace {

// Length of the UTF-8 sequence that starts at bytes[i], or 0 when it is malformed.
size_t SequenceLength(std::string_view bytes, size_t i) noexcept {
  // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative.
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // This must precede the reads below, which would otherwise run past a truncated sequence.
  if (i + length > bytes.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) noexcept {
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = SequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte, the low six into the
      // second.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string TextFromStorage(std::string_view bytes) {
  return IsValidUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

size_t Utf8PrefixLength(std::string_view bytes, size_t limit) noexcept {
  if (bytes.size() <= limit) return bytes.size();
  // The early return guarantees that bytes[limit] exists. For 61 C3 A9 and limit 2, the end steps
  // back from A9 to C3 and the result is 1.
  size_t end = limit;
  // Step back over continuation bytes to the start of the sequence that would be cut.
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::string Utf8Left(std::string_view text, size_t characters) {
  size_t end = 0;
  // Only bytes that start a character are counted, and the loop stops at the first one beyond the
  // quota, so the last kept character retains its continuation bytes.
  for (size_t started = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && started++ == characters) break;
  }
  return std::string(text.substr(0, end));
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters fold, independent of locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace kd
