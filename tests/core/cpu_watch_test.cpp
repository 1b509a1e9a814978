/*
 * Feeds load readings to the watch under a clock the test moves by hand, in milliseconds, and
 * counts the alarms; a real sample and a library start-up check follow.
 */
#include "core/cpu_watch.h"

#include <gmock/gmock.h>

#include "base/types.h"
#include "core/data_vault.h"

namespace {

TEST(CpuWatch, FiveSecondsAtFullLoadRaiseTheAlarmOncePerEpisode) {
  uint64_t now = 0;
  int alarms = 0;
  TZN_CPUWatch watch([&] { ++alarms; }, [&] { return now; });
  EXPECT_EQ(watch.SampleLoadFrom(100), 100u);
  now = 4999;
  watch.SampleLoadFrom(100);
  EXPECT_EQ(alarms, 0);
  now = 5000;
  watch.SampleLoadFrom(100);
  EXPECT_EQ(alarms, 1);
  now = 9000;
  watch.SampleLoadFrom(100);
  EXPECT_EQ(alarms, 1);  // the measurement started again at the alarm
  now = 9500;
  // At 9500 only 4500 ms have passed since the alarm, and this reading discards them, so full load
  // at 20000 starts a new measurement.
  watch.SampleLoadFrom(99);
  now = 20000;
  watch.SampleLoadFrom(100);
  EXPECT_EQ(alarms, 1);  // a dip ends the episode
  EXPECT_EQ(watch.SampleLoadFrom(std::nullopt), ZN_NONE);
}

TEST(CpuWatch, SamplesTheRealSystem) {
  TZN_CPUWatch watch({});
  const uint32_t load = watch.SampleLoad();
  EXPECT_TRUE(load <= 100u);
}

TEST(DataVault, StartsAndStopsTheLibrary) {
  TZN_DataVault vault;
  EXPECT_TRUE(vault.IsOpen());
}

}  // namespace
