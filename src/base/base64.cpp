/*
 * Turns bytes into Base64 text and back. The encoder takes three bytes at a time and writes four
 * characters for them, then pads what is left over. The decoder gathers six bits per character
 * into a group until four have come, using a table computed at compile time from the encoder's own
 * alphabet. The text variant wraps the encoder and reports a failed allocation as a return code.
 */
#include "base/base64.h"

#include <array>
#include <new>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t kSkip = -2;
constexpr int8_t kBad = -1;

constexpr std::array<int8_t, 256> MakeValues() {
  std::array<int8_t, 256> values{};
  values.fill(kBad);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  // White space needs a mark of its own, because the decoder gives up on kBad.
  for (const char space : {' ', '\t', '\r', '\n'}) values[static_cast<unsigned char>(space)] = kSkip;
  return values;
}
constexpr std::array<int8_t, 256> kValues = MakeValues();

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: the single byte 0x4D gives "TQ==".
    const uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t group = 0;
  int count = 0;    // sextets in the current quantum
  int padding = 0;  // '=' seen; only more padding and white space may follow
  for (const char c : text) {
    const int8_t value = kValues[static_cast<unsigned char>(c)];
    if (value == kSkip) continue;
    if (c == '=') {
      if (count < 2 || count + padding >= 4) return std::nullopt;
      ++padding;
      continue;
    }
    if (value == kBad || padding > 0) return std::nullopt;
    group = group << 6 | static_cast<uint32_t>(value);
    if (++count == 4) {
      bytes.push_back(static_cast<uint8_t>(group >> 16));
      bytes.push_back(static_cast<uint8_t>(group >> 8));
      bytes.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // Padding, once begun, must complete the quantum: "TQ" and "TQ==" pass, "TQ=" does not.
  if (padding > 0 && count + padding != 4) return std::nullopt;
  switch (count) {
    case 0:
      break;
    case 2:
      // Two sextets are 12 bits, of which the low 4 are dropped unchecked: "TQ" is 19 * 64 + 16 =
      // 1232, and 1232 >> 4 = 77 = 0x4D.
      bytes.push_back(static_cast<uint8_t>(group >> 4));
      break;
    case 3:
      bytes.push_back(static_cast<uint8_t>(group >> 10));
      bytes.push_back(static_cast<uint8_t>(group >> 2));
      break;
    default:  // a single sextet holds no whole byte
      return std::nullopt;
  }
  return bytes;
}

int Base64EncodeText(std::string_view text, std::string& encoded) {
  try {
    // The text is complete before the assignment, so a failed allocation leaves the old one in
    // place.
    encoded = Base64Encode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}
