// Every test of a program starts from the default settings. The configuration is the process's own, and its
// file is the one every program started from the test shares: a test that changes a setting (or a window
// that stores its size on closing, a program that saves its configuration as it ends) would otherwise change
// the start of every test run after it in the same program, and a test would pass or fail by the order of
// the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "base/config.h"

namespace {

class FreshSettings : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    TZN_ConfigObject& config = kd::Config();
    for (size_t i = 0; i < kd::config::kKeyCount; ++i)
      config.ClearRunOverride(static_cast<kd::config::KeyId>(i));
    config.ResetToDefaults();
    std::error_code ignored;
    std::filesystem::remove(config.ConfigFilePath(), ignored);
    std::filesystem::remove(config.CrashConfigFilePath(), ignored);
  }
};

// Appended before the test entry reads its arguments, so that it also serves tests run by a filter.
const bool appended = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
  return true;
}();

}  // namespace
