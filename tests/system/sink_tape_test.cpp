// The rig's tape of the sink: it holds as much as its caller asks for, also past the first seconds.
#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include "support/platform/pulse_recorder.h"
#include "support/system/module_show.h"
#include "support/system/song_builder.h"

namespace kd::test {
namespace {

class SinkTapeOnPulse : public ModuleShowOnPulse {};

TEST_F(SinkTapeOnPulse, HoldsAsManySecondsAsAsked) {
  const auto song = folder_ / "quiet.kdl";
  SongBuilder("Quiet").Outputs("11").Write(song);
  Start(song);
  // Three seconds of both sides.
  const size_t asked = size_t{PulseRecorder::kRate} * 2 * 3;
  const std::vector<int16_t> taped = TapeSink(asked);
  ASSERT_FALSE(Ended()) << Log();
  EXPECT_GE(taped.size(), asked);
}

}  // namespace
}  // namespace kd::test
