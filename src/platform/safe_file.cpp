#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

namespace kd::platform {
namespace fs = std::filesystem;
namespace {

FileWriteResult Failure(std::string_view step, const fs::path& path, int error) {
  return {false, std::string(step) + " " + path.string() + ": " + std::strerror(error), error};
}

constexpr size_t kUniqueLength = 6;  // the XXXXXX of the name beside

// The name of a file beside the target: "." + its name + "." + six letters or digits.
bool IsNameBeside(std::string_view name, std::string_view target_name) {
  if (name.size() != target_name.size() + 2 + kUniqueLength || !name.starts_with('.') ||
      name.substr(1, target_name.size()) != target_name || name[target_name.size() + 1] != '.') {
    return false;
  }
  for (const char c : name.substr(target_name.size() + 2)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Removes the files beside the target that no writer holds: what a killed save left. A file held by a
// writer that is still at work, one that is not a plain file of ours, and anything else stay.
void RemoveAbandonedFilesBeside(const fs::path& folder, const std::string& target_name) {
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!IsNameBeside(name, target_name)) continue;
    const int fd = open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == geteuid()) {
      // Unlinked while the lock is held: a writer that took the file just now sees it gone and starts anew.
      unlink(entry->path().c_str());
    }
    close(fd);
  }
}

// Makes the file beside the target and takes its lock; -1 with errno set on failure. A file system without
// locks still gets its save, only without the protection from another program's clean-up.
int CreateFileBeside(const fs::path& folder, const std::string& target_name, std::string& temporary) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temporary = (folder / ("." + target_name + "." + std::string(kUniqueLength, 'X'))).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) != 0) return fd;
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_nlink > 0) return fd;
    close(fd);  // removed by a clean-up in the moment before the lock: another name
  }
  errno = EEXIST;
  return -1;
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
  const std::string target_name = target.filename().string();

  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return Failure("writing", target, EISDIR);
  const mode_t mode = exists ? existing.st_mode & 07777 : NewFileMode();

  RemoveAbandonedFilesBeside(folder, target_name);
  std::string temporary;
  const int fd = CreateFileBeside(folder, target_name, temporary);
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
  // Renamed while its lock is held, so that no clean-up takes the file in between; once synced, its
  // content is on the disk and the close has nothing left to report.
  if (rename(temporary.c_str(), target.c_str()) != 0) return abandon("renaming over", errno);
  close(fd);
  // The rename itself reaches the disk with the folder.
  if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {true, {}};
}

}  // namespace kd::platform
