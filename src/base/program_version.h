// The version of this program, in one place: its title, its credits and the update check read it from here.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int32_t kProgramVersionHi = 1;
inline constexpr int32_t kProgramVersionLo = 1;
inline constexpr int32_t kProgramBuild = 1;
// hi.lo, as the windows print it.
inline constexpr const char* kProgramVersion = "1.1";

static_assert(std::string_view(kProgramVersion).size() == 3 &&
                  kProgramVersion[0] == '0' + kProgramVersionHi && kProgramVersion[1] == '.' &&
                  kProgramVersion[2] == '0' + kProgramVersionLo,
              "the version text is hi.lo");
