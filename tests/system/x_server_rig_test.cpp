// The private X server types each key the tests send once: a sender held up between a key's press and its
// release on a loaded machine would otherwise have the server repeat it (an extra step down a list, another
// item of a menu). The tests of held keys ask for the repeat.
#include <gmock/gmock.h>

#include "support/gui/x_server.h"

namespace {

TEST(XServerRig, RepeatsAHeldKeyOnlyWhereATestAsks) {
  const kd::test::XServer typing({.screen = {640, 480}});
  ASSERT_TRUE(typing.Running());
  EXPECT_THAT(typing.Output({"xset", "q"}), testing::ContainsRegex("auto repeat: +off"));
  const kd::test::XServer holding({.screen = {640, 480}, .key_repeat = true});
  ASSERT_TRUE(holding.Running());
  EXPECT_THAT(holding.Output({"xset", "q"}), testing::ContainsRegex("auto repeat: +on"));
}

}  // namespace
