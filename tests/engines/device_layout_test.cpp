// Where the device engines put each grid channel: one device a pair, or one interleaved device.
#include "engines/device/device_layout.h"

#include <gmock/gmock.h>

#include <initializer_list>

namespace {

using ::testing::ElementsAre;

struct Grid {
  std::array<char, kGridChannels> flags = CONNECTION_GRID::Filled(kGridFree);
  std::array<uint32_t, kGridChannels> map = CONNECTION_GRID::Unmapped();
  Grid(std::initializer_list<int> used, char flag = kGridUsed) {
    for (int c : used) flags[c] = flag;
  }
};

std::vector<uint32_t> Slots(const DevicePlan& device) {
  std::vector<uint32_t> slots;
  for (const DeviceChannel& channel : device.used) slots.push_back(channel.slot);
  return slots;
}

uint32_t DeviceOfPair(uint32_t pair) { return 100 + pair; }

TEST(DeviceLayout, InterleavedDevicesHoldTheUsedChannelsInGridOrder) {
  Grid grid({0, 3});
  SideLayout layout = BuildInterleavedLayout(grid.flags, grid.map, {true, false, true}, 7);
  ASSERT_EQ(layout.devices.size(), 1u);
  EXPECT_EQ(layout.devices[0].device_id, 7u);
  EXPECT_EQ(layout.devices[0].channels, 2u);
  EXPECT_EQ(layout.devices[0].mask, 9u);
  EXPECT_THAT(Slots(layout.devices[0]), ElementsAre(0, 1));
  EXPECT_EQ(grid.map[0], 0u);
  EXPECT_EQ(grid.map[3], 1u);
  EXPECT_EQ(layout.left, 0u);
  EXPECT_EQ(layout.right, 3u);

  // With fill, the gap is opened and stays silent.
  Grid filled({0, 3});
  layout = BuildInterleavedLayout(filled.flags, filled.map, {true, true, true}, 7);
  EXPECT_EQ(layout.devices[0].channels, 4u);
  EXPECT_EQ(layout.devices[0].mask, 15u);
  EXPECT_THAT(Slots(layout.devices[0]), ElementsAre(0, 3));
  EXPECT_EQ(filled.flags[1], 'F');
  EXPECT_EQ(filled.flags[2], 'F');
  EXPECT_EQ(filled.map[1], ZN_NONE);
  EXPECT_EQ(filled.map[3], 1u);

  // Without masks the device takes its channels from the first.
  Grid plain({0, 3});
  EXPECT_EQ(BuildInterleavedLayout(plain.flags, plain.map, {true, false, false}, 7).devices[0].mask, 0u);
}

TEST(DeviceLayout, MonitorChannelsCountOnOutputsOnly) {
  Grid outputs({0, 1}, kGridMonitor);
  EXPECT_EQ(BuildInterleavedLayout(outputs.flags, outputs.map, {true, false, true}, 0).channels, 2u);
  Grid inputs({0, 1}, kGridMonitor);
  EXPECT_TRUE(BuildInterleavedLayout(inputs.flags, inputs.map, {false, false, true}, 0).devices.empty());
  EXPECT_EQ(inputs.map[0], ZN_NONE);
}

TEST(DeviceLayout, PairDevicesKeepTheirPairAndEachChannelItsSide) {
  struct Case {
    const char* what;
    std::vector<int> used;
    bool fill;
    std::vector<uint32_t> pairs;     // of the devices, in order
    std::vector<uint32_t> channels;  // of the devices
    std::vector<uint32_t> masks;     // of the devices
    std::vector<uint32_t> slots;     // of the used channels, in grid order
    std::vector<uint32_t> map;       // of the used channels
    uint32_t left, right;
  };
  const Case cases[] = {
      {"a lone left channel, filled", {0}, true, {0}, {2}, {3}, {0}, {0}, 0, ZN_NONE},
      {"channels 0 and 5, filled", {0, 5}, true, {0, 1, 2}, {2, 2, 2}, {3, 0xC, 0x30}, {0, 1}, {0, 1}, 0, 5},
      {"pair 1 in stereo", {2, 3}, false, {1}, {2}, {0xC}, {0, 1}, {0, 1}, 2, 3},
      {"a gap between two pairs",
       {0, 1, 4, 5},
       false,
       {0, 2},
       {2, 2},
       {3, 0x30},
       {0, 1, 0, 1},
       {0, 1, 2, 3},
       0,
       1},
      {"two mono devices", {1, 2}, false, {0, 1}, {1, 1}, {2, 4}, {0, 0}, {0, 1}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid grid({});
    for (int channel : c.used) grid.flags[channel] = kGridUsed;
    const SideLayout layout = BuildPairLayout(grid.flags, grid.map, {true, c.fill, true}, DeviceOfPair);
    std::vector<uint32_t> pairs, channels, masks, slots, map;
    for (const DevicePlan& device : layout.devices) {
      pairs.push_back(device.pair);
      channels.push_back(device.channels);
      masks.push_back(device.mask);
      EXPECT_EQ(device.device_id, 100 + device.pair);
      for (const DeviceChannel& channel : device.used) slots.push_back(channel.slot);
    }
    for (int channel : c.used) map.push_back(grid.map[channel]);
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(masks, c.masks);
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(map, c.map);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.right, c.right);
  }
}

TEST(DeviceLayout, FillMarksOnlyFreeChannelsBelowTheLastPair) {
  Grid grid({0, 5});
  BuildPairLayout(grid.flags, grid.map, {true, true, true}, DeviceOfPair);
  EXPECT_EQ(std::string(grid.flags.begin(), grid.flags.begin() + 8), "1FFFF100");
}

TEST(DeviceLayout, AMonitorChannelAloneOnTheRightGetsItsDevice) {
  Grid grid({});
  grid.flags[3] = kGridMonitor;
  const SideLayout layout = BuildPairLayout(grid.flags, grid.map, {true, false, true}, DeviceOfPair);
  ASSERT_EQ(layout.devices.size(), 1u);
  EXPECT_EQ(layout.devices[0].pair, 1u);
  EXPECT_EQ(grid.map[3], 0u);
}

}  // namespace
