/*
 * Describes two four-channel masters as constant layouts and passes each to TChannelMaster, whose
 * constructor does all the work.
 */
#include "modules/masters/dual_stereo_masters.h"

namespace {

// Two groups of a stereo pair make 2 x 2 = 4 channels a side.
constexpr MASTER_LAYOUT kDualStereoMuse = {
    .classId = "QUADMUSE",
    .shortName = "QUADMUSE",
    .guiName = "QUADMUSE",
    .description =
        "Standard dual-stereo Master module with a simple clock, stereo pan and main volume parameters.",
    .groups = 2,
    .pairs = true,
    .clock = true,
    .lights = MasterLights::InputPanel,
    .lightCount = 8,
    .firstLight = 6,
};

// Four groups of one channel each; .pairs and .clock are not named here, so they take the defaults
// of MASTER_LAYOUT.
constexpr MASTER_LAYOUT kQuadClockFree = {
    .classId = "QUADCLKFREE",
    .shortName = "QUADCLKFREE",
    .guiName = "QUADCLKFREE",
    .description =
        "This Master module has got no internal clock. It is used for audio patches without a "
        "centralized clock source.",
    .groups = 4,
    .lights = MasterLights::BothPanels,
    .lightCount = 6,
    .firstLight = 4,
};

}  // namespace

TMaster_QUADMUSE::TMaster_QUADMUSE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kDualStereoMuse) {}
TMaster_QUADCLKFREE::TMaster_QUADCLKFREE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kQuadClockFree) {}
