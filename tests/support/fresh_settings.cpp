// Every test of a program starts from the default settings. The configuration is the process's own: a test
// that changes a setting (or a window that stores its size on closing) would otherwise change the start of
// every test run after it in the same program, and a test would pass or fail by the order of the run.
#include <gtest/gtest.h>

#include "base/config.h"

namespace {

class FreshSettings : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    TZN_ConfigObject& config = kd::Config();
    for (size_t i = 0; i < kd::config::kKeyCount; ++i)
      config.ClearRunOverride(static_cast<kd::config::KeyId>(i));
    config.ResetToDefaults();
  }
};

// Appended before the test entry reads its arguments, so that it also serves tests run by a filter.
const bool appended = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
  return true;
}();

}  // namespace
