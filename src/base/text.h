// Text as the program stores it: UTF-8. Text read back from a file that is not valid UTF-8 (written by an
// older generation of the program, or by hand in another code page) is taken as Latin-1. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace kd {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes) noexcept;

// Each byte taken as a Latin-1 character, encoded in UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

// The bytes unchanged when they are UTF-8, else read as Latin-1.
std::string TextFromStorage(std::string_view bytes);

// The length of the longest prefix of at most `limit` bytes that does not cut a UTF-8 sequence in two.
size_t Utf8PrefixLength(std::string_view bytes, size_t limit) noexcept;

// The first `characters` characters of a UTF-8 text (the whole text when it is shorter): names that a
// program cuts to a length stay valid UTF-8.
std::string Utf8Left(std::string_view text, size_t characters);

// Equal when compared ASCII letter by letter without case: class ids, extensions.
bool EqualIgnoringCase(std::string_view a, std::string_view b) noexcept;

}  // namespace kd
