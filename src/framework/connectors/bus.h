// The audio bus: a connector that the master inserts wherever several links feed one audio input. It sums
// its inputs into its one output, so that every input of the running patch has exactly one feeder. It has no
// panel and is never saved. Built and deleted by the master on the GUI thread; processed on the audio thread.
#pragma once

#include <cstdint>

#include "framework/module.h"

class TModule_BUS : public TModule {
 public:
  // `inputs` is the number of links that fed the input, at least 2.
  TModule_BUS(const kd::CoreCallback& host, uint32_t inputs);

  int Process(const AUDIO_TOKEN& token) override;
};
