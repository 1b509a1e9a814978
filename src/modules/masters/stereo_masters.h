// The two-channel masters: one stereo pair a side with its volume and balance and a master clock, or two
// mono channels a side with a volume each and no clock. The family's implementation is TChannelMaster.
#pragma once

#include "modules/masters/multichannel_masters.h"

class TMaster_STMUSE final : public TChannelMaster {
 public:
  explicit TMaster_STMUSE(const MASTER_CONSTRUCTION& record);
};

class TMaster_STCLKFREE final : public TChannelMaster {
 public:
  explicit TMaster_STCLKFREE(const MASTER_CONSTRUCTION& record);
};
