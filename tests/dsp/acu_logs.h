// The logs of one test, in a folder of their own, read back as "type: text" lines.
#pragma once

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/base/log_reader.h"

namespace kd::test {

// Gives one test its own log folder, named from the process id and the test's name, and logs into
// it for as long as the object lives. The destructor stops logging before it deletes the folder,
// so the log files are no longer in use by then.
class AcuLogFolder {
 public:
  AcuLogFolder()
      : folder_(std::filesystem::temp_directory_path() /
                ("acu-logs-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name())) {
    EXPECT_TRUE(TDELWIN::StartLogs(folder_));
  }
  ~AcuLogFolder() {
    TDELWIN::StopLogs();
    std::filesystem::remove_all(folder_);
  }

  std::vector<std::string> Entries(int log) const {
    const std::optional<LogContents> contents = ReadLog(log);
    std::vector<std::string> entries;
    if (!contents) {
      // The failure is recorded without ending the test; the caller just gets an empty list.
      ADD_FAILURE() << "log " << log << " is not a well-formed log";
      return entries;
    }
    for (const auto& item : contents->items) entries.push_back(item.type + ": " + item.text);
    return entries;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace kd::test
