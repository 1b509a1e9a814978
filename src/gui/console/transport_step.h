// The fast-rewind and fast-forward steps of the transport bar: where a step in a location mode takes the
// clock, by whether it runs (a relative step) or stands (a target worked out from its position) and whether
// Ctrl or Shift is held. The step is pure; the server hands it to the clock. GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "dsp/timecode/timecode.h"

namespace kd {
class MasterCallback;
}
struct CLOCK_STATE;

namespace kd::transport {

struct STEP_INPUT {
  uint32_t mode = LOCATION_MUSICAL;  // the location mode of the step
  bool forward = true;
  bool key = false;             // Ctrl or Shift held
  uint32_t timecodeFormat = 0;  // the document's
  uint32_t outputLatency = 0;   // frames
};

// The locate request of one step from the clock's state; none when a musical step is not possible (a tempo
// below 0.01) or the mode has no step.
std::optional<CLOCK_LOCATION> TransportStep(const CLOCK_STATE& clock, const STEP_INPUT& input);

// Serves the two step requests of the master callback: the mode a request names, else `bar_mode` (the
// transport bar's location mode).
void ServeTransportSteps(kd::MasterCallback& master, std::function<uint32_t()> bar_mode);

}  // namespace kd::transport
