/*
 * Acquire takes an exclusive flock without waiting and hands the descriptor to an InstanceLock,
 * which holds the lock until it is destroyed or assigned over. InstanceRunning tests the same file
 * through a descriptor of its own, so it sees the lock even from inside the holding process. A
 * file that exists but is not locked counts as not running.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/folders.h"

namespace kd::platform {

std::filesystem::path InstanceLockPath() { return UserFolder(UserFolderKind::Root, true) / "KD_INSTANCE"; }

InstanceLock InstanceLock::Acquire(const std::filesystem::path& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = path.string() + ": " + std::strerror(errno);
    return {};
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (error)
      *error = errno == EWOULDBLOCK ? "already running" : path.string() + ": " + std::strerror(errno);
    close(fd);
    return {};
  }
  return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    // The source is left at -1, so only one object ever closes the descriptor.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool InstanceRunning(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // no file: nobody ever held it here
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace kd::platform
