/*
 * Checks locked memory, shared libraries, system identification and processor load on the running
 * Linux system, comparing answers with a second source where there is one, such as mincore, the
 * kernel's release file or a fixed text. The tests share no state, and the one that changes the
 * memory-lock limit does so in a child process.
 */
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "platform/clocks.h"
#include "platform/library.h"
#include "platform/locked_memory.h"
#include "platform/processor_load.h"
#include "platform/system_info.h"
#include "support/platform/unprivileged_child.h"

namespace kd::platform {
namespace {

using ::testing::HasSubstr;

TEST(LockedMemory, RegionsAreWholeZeroedPages) {
  const size_t page = MemoryPageSize();
  ASSERT_GE(page, 4096u);
  // One byte over a page must round up to two: with 4096-byte pages, 4097 becomes 8192.
  LockedRegion region = LockedRegion::Allocate(page + 1);
  ASSERT_TRUE(region);
  EXPECT_EQ(region.size(), 2 * page);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(region.data()) % page, 0u);
  for (std::byte b : region.bytes()) ASSERT_EQ(b, std::byte{0});
  region.bytes().back() = std::byte{7};

  // The source must come out empty, so that one object owns the pages; the 7 in the last byte
  // shows that the same contents moved.
  LockedRegion moved = std::move(region);
  EXPECT_FALSE(region);
  EXPECT_EQ(moved.bytes().back(), std::byte{7});
  EXPECT_FALSE(LockedRegion::Allocate(0));
  // Rounding this size up to whole pages would wrap round to a small number, so it has to be
  // refused.
  EXPECT_FALSE(LockedRegion::Allocate(SIZE_MAX));
}

TEST(LockedMemory, ALockedRegionIsResident) {
  LockedRegion region = LockedRegion::Allocate(16 * MemoryPageSize());
  ASSERT_TRUE(region);
  if (!region.Lock()) GTEST_SKIP() << "this process may lock no memory";
  EXPECT_EQ(region.LockedBytes(), region.size());
  std::vector<unsigned char> resident(16);
  // mincore fills one byte per page, hence 16 of them, and defines only the lowest bit of each.
  ASSERT_EQ(mincore(region.data(), region.size(), resident.data()), 0);
  for (unsigned char page : resident) EXPECT_TRUE(page & 1);
  region.Unlock();
  EXPECT_EQ(region.LockedBytes(), 0u);
}

TEST(LockedMemory, TheLimitIsRaisedAsFarAsItsMaximumAndARefusalIsReported) {
  const int status = testing::RunInUnprivilegedChild([] {
    const uint64_t page = MemoryPageSize();
    // The current limit is one page and the maximum 64, the highest an unprivileged process may
    // raise it to. Each failing step returns its own number, so the final status tells which one
    // it was.
    const rlimit limit{page, 64 * page};
    if (setrlimit(RLIMIT_MEMLOCK, &limit) != 0) return 2;
    if (QueryMemoryLockLimit().current != page) return 3;

    LockedRegion region = LockedRegion::Allocate(8 * page);
    if (region.Lock() || region.LockedBytes() != 0) return 4;  // beyond the limit
    region.bytes().front() = std::byte{1};                     // still usable

    if (RaiseMemoryLockLimit(16 * page).current != 16 * page) return 5;
    if (!region.Lock() || region.LockedBytes() != 8 * page) return 6;
    const MemoryLockLimit capped = RaiseMemoryLockLimit(1024 * page);
    if (capped.current != 64 * page || capped.maximum != 64 * page) return 7;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(Library, LoadsAndFindsWithTheSystemsReasonOnFailure) {
  std::string error;
  const SharedLibrary maths = SharedLibrary::Open("libm.so.6", &error);
  ASSERT_TRUE(maths) << error;
  auto* cosine = maths.Find<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);

  EXPECT_EQ(maths.Symbol("kd_no_such_symbol", &error), nullptr);
  EXPECT_THAT(error, HasSubstr("kd_no_such_symbol"));
  EXPECT_FALSE(SharedLibrary::Open("/nonexistent/plugin.so", &error));
  EXPECT_THAT(error, HasSubstr("/nonexistent/plugin.so"));
  // A null handle means the default search to dlsym, which might find cos; an unopened library
  // must find nothing.
  EXPECT_EQ(SharedLibrary().Symbol("cos"), nullptr);
}

TEST(SystemInfo, TheVersionIsTheKernelsRelease) {
  const SystemVersion version = CurrentSystemVersion();
  EXPECT_EQ(version.name, "Linux");
  std::ifstream osrelease("/proc/sys/kernel/osrelease");
  std::string release;
  std::getline(osrelease, release);
  EXPECT_EQ(version.release, release);
  // Cuts the release at its second dot: "6.8.0-45" gives "6.8".
  EXPECT_EQ(std::to_string(version.major) + "." + std::to_string(version.minor),
            release.substr(0, release.find('.', release.find('.') + 1)));
}

TEST(ProcessorLoad, SystemTimesFromTheFirstLineOfProcStat) {
  const auto times = ParseSystemTimes("cpu  100 20 30 400 50 6 7 8 9 10\ncpu0 1 2 3 4 5 6 7 8 0 0\n");
  ASSERT_TRUE(times);
  // 100+20+30+400+50+6+7+8 is 621; taking off 400 idle and 50 iowait leaves 171 busy.
  EXPECT_EQ(times->total, 621u);  // guest time is already part of user time
  EXPECT_EQ(times->busy, 171u);   // all but idle and iowait
  EXPECT_EQ(ParseSystemTimes("cpu 1 2 3 4")->busy, 6u);
  for (const char* bad : {"", "cpu 1 2 3", "cpu0 1 2 3 4", "cpu  a b c d", "intr 5 6 7 8"}) {
    EXPECT_FALSE(ParseSystemTimes(bad)) << bad;
  }
}

TEST(ProcessorLoad, SamplesAreShares) {
  SystemLoadMeter system;
  const auto first = system.Sample();
  ASSERT_TRUE(first);
  EXPECT_LE(*first, 100u);
  // A missing sample turns into 101 and so fails the bound.
  EXPECT_LE(system.Sample().value_or(101), 100u);

  EXPECT_GE(LogicalProcessorCount(), 1u);
  EXPECT_FALSE(ProcessorModel().empty());
}

}  // namespace
}  // namespace kd::platform
