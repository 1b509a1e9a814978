/*
 * Asks uname for the kernel's name and release and parses the release's leading numbers.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>

#include <charconv>
#include <cstring>

namespace kd::platform {

SystemVersion CurrentSystemVersion() {
  SystemVersion version;
  utsname names{};
  if (uname(&names) != 0) return version;
  version.name = names.sysname;
  version.release = names.release;
  const char* at = names.release;
  const char* const end = at + std::strlen(at);
  at = std::from_chars(at, end, version.major).ptr;
  // "6.1.0-18-amd64" stops the first parse at the dot with 6, then gives 1; a part without digits
  // stays 0.
  if (at < end && *at == '.') std::from_chars(at + 1, end, version.minor);
  return version;
}

}  // namespace kd::platform
