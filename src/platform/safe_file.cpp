#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace kd::platform {
namespace fs = std::filesystem;
namespace {

FileWriteResult Failure(std::string_view step, const fs::path& path, int error) {
  return {false, std::string(step) + " " + path.string() + ": " + std::strerror(error)};
}

// Read rather than set and reset, which would open a window for other threads' files.
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 0666 & ~mask;
}

}  // namespace

FileWriteResult ReplaceFile(const fs::path& link_or_target, std::string_view content) {
  // A link is followed, so that it still leads to the file after the rename.
  std::error_code resolve;
  fs::path target = link_or_target;
  if (fs::is_symlink(link_or_target, resolve)) {
    if (fs::path real = fs::weakly_canonical(link_or_target, resolve); !resolve) target = real;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();

  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return Failure("writing", target, EISDIR);
  const mode_t mode = exists ? existing.st_mode & 07777 : NewFileMode();

  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Failure("creating a file beside", target, errno);

  auto abandon = [&](std::string_view step, int error) {
    close(fd);
    unlink(temporary.c_str());
    return Failure(step, target, error);
  };

  if (fchmod(fd, mode) != 0) return abandon("setting the permissions of", errno);
  for (size_t done = 0; done < content.size();) {
    const ssize_t written = write(fd, content.data() + done, content.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return abandon("writing", errno);
    }
    done += static_cast<size_t>(written);
  }
  if (fsync(fd) != 0) return abandon("syncing", errno);
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return Failure("closing", target, error);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return Failure("renaming over", target, error);
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {true, {}};
}

}  // namespace kd::platform
