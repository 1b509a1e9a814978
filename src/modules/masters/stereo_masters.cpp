/*
 * Defines the two-channel masters as layout tables, each handed by its constructor to
 * TChannelMaster, which keeps a reference, so the tables must outlive the masters.
 */
#include "modules/masters/stereo_masters.h"

namespace {

// One pair makes 2 * 1 = 2 channels a side and two control ports: a volume and a balance.
constexpr MASTER_LAYOUT kStereoMuse = {
    .classId = "MASTMUSE",
    .shortName = "STMUSE",
    .guiName = "MASTMUSE",
    .description =
        "Standard stereo Master module with a simple clock, stereo pan and main volume parameters.",
    .groups = 1,
    .pairs = true,
    .clock = true,
    .lights = MasterLights::InputPanel,
    .lightCount = 8,
    .firstLight = 6,
};

// Two groups without pairs or mutes make two channels and two volume ports a side.
constexpr MASTER_LAYOUT kStereoClockFree = {
    .classId = "STCLKFREE",
    .shortName = "STCLKFREE",
    .guiName = "MASTCLKFREE",
    .description =
        "This Master module has got no internal clock. It is used for audio patches without a "
        "centralized clock source.",
    .groups = 2,
    .lights = MasterLights::BothPanels,
    .lightCount = 8,
    .firstLight = 6,
};

}  // namespace

TMaster_STMUSE::TMaster_STMUSE(const MASTER_CONSTRUCTION& record) : TChannelMaster(record, kStereoMuse) {}
TMaster_STCLKFREE::TMaster_STCLKFREE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kStereoClockFree) {}
