/*
 * Gives a configuration test an empty folder of its own, whole-file reading and writing, and logs
 * that run as long as one object lives. TestFolder names the folder after the running test, so it
 * must be called from within one. ScopedLogs starts the logs when made and stops them when
 * destroyed, and TakeGeneral is for the time between.
 */
#include "base/config_rig.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/log.h"
#include "support/base/log_reader.h"

namespace kd::test {

std::filesystem::path TestFolder() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Names of parameterised tests hold slashes, which would otherwise make nested folders.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const char* home = std::getenv("HOME");
  const std::filesystem::path folder = std::filesystem::path(home ? home : "/tmp") / "tests" / name;
  // Clears what an earlier run left; a second call in the same test empties the folder too.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScopedLogs::ScopedLogs(const std::filesystem::path& folder) { EXPECT_TRUE(TDELWIN::StartLogs(folder)); }

ScopedLogs::~ScopedLogs() { TDELWIN::StopLogs(); }

std::vector<std::string> ScopedLogs::TakeGeneral() {
  std::vector<std::string> texts;
  if (const auto contents = ReadLog(LOG_GENERAL)) {
    for (const LoggedItem& item : contents->items) texts.push_back(item.text);
  }
  // Starting the log anew makes the next call return just what was logged after this one.
  TDELWIN::StartLog(LOG_GENERAL);
  return texts;
}

}  // namespace kd::test
