// Replacing a file so that a failure never leaves it half-written: the new content goes to a file beside
// it, is synced to the disk and then renamed over it. On any failure the old file stays whole and the
// reason is reported. A writer holds a lock on its file beside the target while it writes, so a file beside
// that nobody holds was left by a writer that was killed: the next replacement of the target removes it.
// Any thread but the audio thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kd::platform {

struct FileWriteResult {
  bool ok = false;
  std::string error;   // the step and the system's reason, when not ok
  int error_code = 0;  // the system's errno, when not ok
  explicit operator bool() const noexcept { return ok; }
};

// A new file gets the permissions the user's umask allows; a replaced one keeps its own.
FileWriteResult ReplaceFile(const std::filesystem::path& target, std::string_view content);

}  // namespace kd::platform
