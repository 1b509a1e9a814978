// The server's answer to the update check, read: the path of updates from the running version to the
// newest, and the update description ("beacon.xml") that the updater follows. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/program_version.h"

// The version this program is, as the update server knows it.
struct UPDATE_VERSION {
  int32_t hi = kProgramVersionHi;
  int32_t lo = kProgramVersionLo;
  int32_t build = kProgramBuild;
};
inline constexpr UPDATE_VERSION kRunningVersion{};
inline constexpr const char* kUpdateProduct = "KD";

// What the server's answer says about the running version.
enum class UpdatePathOutcome {
  SpecialRelease,  // the answer does not list the running version (or is no XML at all)
  UpToDate,        // it is listed without a next update
  Found,           // a complete path to the newest version: the beacon was built
  Error,           // a bad number, a missing element, a path that does not reach its end
};

struct UPDATE_PATH {
  UpdatePathOutcome outcome = UpdatePathOutcome::SpecialRelease;
  std::string beacon;         // the text of "beacon.xml" when Found
  std::string release_notes;  // the notes of every version after the running one, newest first
  std::string last_version;   // "hi.lo<tag> (build n)" of the newest version
};

// Walks the answer from the running version along its chain of next updates.
UPDATE_PATH WalkUpdatePath(std::string_view answer, UPDATE_VERSION running = kRunningVersion);
