/*
 * Defines write, pwrite and pwrite64 in place of the C library's, so that calls bound to these
 * names pass through Taken before they reach the real function. MakeFull sets the folder and room,
 * either from a FullDisk or from the environment when loaded as a library. There is one limit per
 * process, held in the globals, and it applies while g_full is true: a second FullDisk replaces
 * the first, and the end of either lifts it.
 */
#include "support/platform/full_disk.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kFolderVariable = "KORVANDA_FULL_DISK_FOLDER";
constexpr const char* kRoomVariable = "KORVANDA_FULL_DISK_ROOM";

// Set while no write is held back; read by every write.
std::atomic<bool> g_full{false};
char g_folder[PATH_MAX];  // ends with '/'
size_t g_folder_length = 0;
uint64_t g_room = 0;

void MakeFull(const std::string& folder, uint64_t room) {
  g_full.store(false);
  // The closing slash keeps "/tmp/full" from also matching "/tmp/fuller/x".
  const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
  if (prefix.size() >= sizeof g_folder) return;
  std::memcpy(g_folder, prefix.c_str(), prefix.size() + 1);
  g_folder_length = prefix.size();
  g_room = room;
  // Stored last, so that a write that loads true also sees the folder, length and room set above.
  g_full.store(true);
}

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT finds the definition after this one in the search order; calling write by name would
  // come back here.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The bytes of a write of `count` at `offset` that the disk takes: all of them outside the folder.
ssize_t Taken(int fd, off_t offset, size_t count) {
  if (!g_full.load(std::memory_order_acquire) || count == 0 || fd <= 2) return static_cast<ssize_t>(count);
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path);
  struct stat status {};
  // readlink adds no terminating zero, so only the prefix length is compared. A failed readlink
  // gives -1 and lets the write through, as does anything but a regular file.
  if (length < static_cast<ssize_t>(g_folder_length) || std::memcmp(path, g_folder, g_folder_length) != 0 ||
      fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return static_cast<ssize_t>(count);
  }
  // write passes -1 for its offset: the data then goes to the file's end with O_APPEND, otherwise
  // to the current position.
  if (offset < 0) offset = (fcntl(fd, F_GETFL) & O_APPEND) ? status.st_size : lseek(fd, 0, SEEK_CUR);
  if (offset < 0 || static_cast<uint64_t>(offset) >= g_room) return -1;
  // The room is counted for each file, not for the folder as a whole. With room 100, 20 bytes at
  // offset 90 are cut to 10, and the next write, at 100, gets -1.
  return static_cast<ssize_t>(std::min<uint64_t>(count, g_room - static_cast<uint64_t>(offset)));
}

#ifdef KORVANDA_FULL_DISK_FROM_ENVIRONMENT
__attribute__((constructor)) void FromEnvironment() {
  const char* folder = std::getenv(kFolderVariable);
  const char* room = std::getenv(kRoomVariable);
  // Without a room variable the room is 0, so no file in the folder takes a byte.
  if (folder && *folder) MakeFull(folder, room ? std::strtoull(room, nullptr, 10) : 0);
}
#endif

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t count) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t taken = Taken(fd, -1, count);
  if (taken < 0) {
    errno = ENOSPC;
    return -1;
  }
  // The caller sees a cut write as an ordinary short count and meets ENOSPC when it tries the
  // rest.
  return next(fd, data, static_cast<size_t>(taken));
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const ssize_t taken = Taken(fd, offset, count);
  if (taken < 0) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, data, static_cast<size_t>(taken), offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
  // Callers built with 64-bit file offsets may use this name; forwarding gives them the same
  // limit.
  return pwrite(fd, data, count, offset);
}

namespace kd::test {

FullDisk::FullDisk(const std::filesystem::path& folder, uint64_t room) {
  // /proc/self/fd shows paths with links resolved, so the folder must be resolved too or its
  // prefix would not match.
  MakeFull(std::filesystem::weakly_canonical(folder).string(), room);
}

FullDisk::~FullDisk() { g_full.store(false); }

std::vector<std::string> FullDiskEnvironment(const std::filesystem::path& folder, uint64_t room) {
  auto assignment = [](const char* name, const std::string& value) {
    std::string line(name);
    line += '=';
    line += value;
    return line;
  };
  return {assignment(kFolderVariable, std::filesystem::weakly_canonical(folder).string()),
          assignment(kRoomVariable, std::to_string(room))};
}

}  // namespace kd::test
