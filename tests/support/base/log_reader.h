// Reads a log file back, for tests that check what was logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kd::test {

struct LoggedItem {
  uint64_t id = 0;
  std::string type;  // "info", "warning", "error", "ux-error"
  std::string text;  // with its prefix
};

struct LogContents {
  std::string name;  // the "log" element's name
  std::vector<LoggedItem> items;
};

// The items of a log file; nullopt when the file is not a well-formed log document.
std::optional<LogContents> ReadLogFile(const std::filesystem::path& path);

// Writes what is queued, then reads the log of that index.
std::optional<LogContents> ReadLog(int log);

}  // namespace kd::test
