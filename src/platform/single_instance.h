// The single-instance lock: a close-on-exec flock on a file in the per-user folder, held for as long as
// the program runs, so two homes are two instances. Another program (the updater) polls the probe until
// the holder has gone. The system drops the lock when the holder ends, however it ends. GUI thread.
#pragma once

#include <filesystem>
#include <string>

namespace kd::platform {

// The lock file: "KD_INSTANCE" in the per-user root folder.
std::filesystem::path InstanceLockPath();

class InstanceLock {
 public:
  // Refused (an empty lock) when another holder has it or the file cannot be opened; error says which.
  static InstanceLock Acquire(const std::filesystem::path& path, std::string* error = nullptr);
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;

  bool Held() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return Held(); }

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether some process holds the lock now; never takes it for longer than the look.
bool InstanceRunning(const std::filesystem::path& path);

}  // namespace kd::platform
