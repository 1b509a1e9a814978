// The four-channel masters: two independent stereo pairs a side, each with its volume and balance, and a
// master clock; or four mono channels a side with a volume each and no clock. The family's implementation is
// TChannelMaster.
#pragma once

#include "modules/masters/multichannel_masters.h"

class TMaster_QUADMUSE final : public TChannelMaster {
 public:
  explicit TMaster_QUADMUSE(const MASTER_CONSTRUCTION& record);
};

class TMaster_QUADCLKFREE final : public TChannelMaster {
 public:
  explicit TMaster_QUADCLKFREE(const MASTER_CONSTRUCTION& record);
};
