/*
 * Builds one environment entry from the inherited options and the extra ones, with a colon between
 * them only when the former are not empty.
 */
#include "support/platform/sanitizer_options.h"

#include <cstdlib>

namespace kd::test {

std::string AddressSanitizerOptions(std::string_view extra) {
  std::string entry = "ASAN_OPTIONS=";
  if (const char* options = std::getenv("ASAN_OPTIONS"); options && *options)
    entry += std::string(options) + ":";
  entry += extra;
  return entry;
}

}  // namespace kd::test
