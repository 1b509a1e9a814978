// Where a module runs in the built patch, as the core tells the modules that send to others within a block.
#include <gmock/gmock.h>

#include "base/core_requests.h"
#include "core/zarnow.h"
#include "modules/masters/master.h"
#include "support/core/live_file_rig.h"
#include "support/engines/silent_devices.h"

namespace kd::test {
namespace {

class ExecutionSlot : public LiveFileTest {};

TEST_F(ExecutionSlot, FollowsTheSignalThroughTheBuiltPatch) {
  // Input, then the warm gain (uid 10), then the pan (uid 11), then the output; the second pan is unlinked.
  ASSERT_TRUE(rig->Load(LiveFileFixture("current.kdl")).Loaded());
  EXPECT_EQ(rig->core(CCB_GET_EXECUTION_SLOT, 11), std::nullopt) << "no patch built yet";

  SilentDevices devices;
  ASSERT_EQ(rig->zarnow.PreConnect(), CORE_OK);
  ASSERT_EQ(rig->zarnow.Connect(), CORE_OK);
  const std::optional<EXECUTION_SLOT> pan = rig->core(CCB_GET_EXECUTION_SLOT, 11);
  const std::optional<EXECUTION_SLOT> warm = rig->core(CCB_GET_EXECUTION_SLOT, 10);
  const std::optional<EXECUTION_SLOT> master = rig->core(CCB_GET_EXECUTION_SLOT, 0);
  ASSERT_TRUE(pan && warm && master);
  EXPECT_LT(warm->index, pan->index);
  EXPECT_LT(warm->ring, pan->ring);
  EXPECT_EQ(master->ring, kMasterRing);
  EXPECT_EQ(rig->core(CCB_GET_EXECUTION_SLOT, 12), std::nullopt) << "off every path, never run";
  EXPECT_EQ(rig->core(CCB_GET_EXECUTION_SLOT, 99), std::nullopt) << "no such module";
  rig->zarnow.Disconnect();
}

}  // namespace
}  // namespace kd::test
