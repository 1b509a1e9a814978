// What the program records about the system it runs on at start-up, for its log and its status dump. Any
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace kd::platform {

// The platform family word: 1 would be the Windows 9x family, whose memory could not be locked; this
// system is never that.
inline constexpr uint32_t kPlatformFamily = 2;

struct SystemVersion {
  std::string name;     // "Linux"
  std::string release;  // the kernel's, such as "6.1.0-18-amd64"
  int major = 0;
  int minor = 0;
};
SystemVersion CurrentSystemVersion();

}  // namespace kd::platform
