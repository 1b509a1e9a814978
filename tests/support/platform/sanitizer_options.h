// The address sanitizer's options for a program that a test starts: the test's own, then what that program
// needs besides (a client whose libraries keep caches to the end leaves out the leak check).
#pragma once

#include <string>
#include <string_view>

namespace kd::test {

// "ASAN_OPTIONS=...", an entry for the started program's environment. Builds without the sanitizer ignore it.
std::string AddressSanitizerOptions(std::string_view extra);

}  // namespace kd::test
