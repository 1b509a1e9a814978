// A full disk for tests, as the file system of a test cannot be made small without privileges: while a
// FullDisk lives, a file under its folder cannot grow past `room` bytes. The write that would pass it writes
// what fits, the next one fails with ENOSPC, as a disk that has filled up answers. It stands in for the
// system's write calls of the whole program (write, pwrite), so the program's own code meets it as it would
// meet the disk; what the C library writes through its own streams is not held back.
//
// The same writes are loaded into a real program as a library (KORVANDA_FULL_DISK_LIBRARY), the folder and
// the room then coming from the environment that FullDiskEnvironment gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kd::test {

class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& folder, uint64_t room = 0);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
};

std::vector<std::string> FullDiskEnvironment(const std::filesystem::path& folder, uint64_t room = 0);

}  // namespace kd::test
