/*
 * Repeats a scenario while its runs are spoiled, up to a fixed number of runs. The second function
 * passes the first a wrapper that collects the scenario's gtest results and judges the run by them
 * and by the growth of the overrun count. Only the latest results are kept, to be reported once
 * the loop ends.
 */
#include "support/system/overrun_rounds.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kd::test {

namespace {
constexpr int kRuns = 3;
}  // namespace

bool RunUntilNoOverrunSpoilsIt(const std::function<void(int run)>& start,
                               const std::function<bool()>& scenario) {
  for (int run = 0; run < kRuns; ++run) {
    start(run);
    if (testing::Test::HasFatalFailure()) return true;
    // A fatal failure also gives true, so true does not mean that the scenario passed.
    if (!scenario() || testing::Test::HasFatalFailure()) return true;
  }
  return false;
}

void RunUntilNoOverrunSpoilsTheChecks(const JackMidiGear& gear, const std::function<void(int run)>& start,
                                      const std::function<void()>& scenario) {
  std::vector<testing::TestPartResult> held;
  uint64_t overruns = 0;
  int run = 0;
  const bool stood = RunUntilNoOverrunSpoilsIt(start, [&] {
    const uint64_t before = gear.Xruns();
    testing::TestPartResultArray results;
    {
      // The inner scope puts the former reporter back before the results are read.
      const testing::ScopedFakeTestPartResultReporter holder(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      scenario();
    }
    held.clear();
    for (int i = 0; i < results.size(); ++i) held.push_back(results.GetTestPartResult(i));
    overruns = gear.Xruns() - before;
    std::printf("run %d: %zu failures, the server told %llu overruns\n", run++ + 1, held.size(),
                static_cast<unsigned long long>(overruns));
    // With 2 failures and 0 overruns, or none held and 5 overruns, the run stands.
    return !held.empty() && overruns > 0;
  });
  // If a later start fails fatally, the spoiled run before it is still held and reported here.
  for (const testing::TestPartResult& result : held) {
    if (!result.failed()) continue;
    GTEST_MESSAGE_AT_(result.file_name() ? result.file_name() : "unknown file", result.line_number(),
                      result.message(), result.type());
  }
  if (!stood)
    ADD_FAILURE() << "each of " << kRuns << " runs failed while the server told overruns (" << overruns
                  << " in the last)";
}

}  // namespace kd::test
