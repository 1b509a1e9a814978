// Base64 of RFC 4648 (standard alphabet, '=' padding): how texts and binary blocks travel inside XML
// attributes. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The Base64 text of the bytes.
std::string Base64Encode(std::span<const uint8_t> bytes);

// The bytes of a Base64 text; nullopt when it holds a character outside the alphabet, misplaced padding or a
// cut-off quantum. Padding may be left out; white space is skipped.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

// The Base64 text of a text's bytes into `encoded`; 0, or non-zero (and `encoded` untouched) on failure.
int Base64EncodeText(std::string_view text, std::string& encoded);
