// The preset requests that modules, panels and the presets popup send: storing a module's current state
// as one of its presets, on the engine thread between two blocks, and deleting one, which the engine
// thread carries out when it meets the preset's number. Both tell the user when they fail. GUI thread.
#pragma once

#include <functional>

#include "base/requests.h"

class TZN_MetaSequencer;

namespace kd::presets {

void ServePresetRequests(kd::CoreCallback& core, const kd::MasterCallback& master,
                         std::function<TZN_MetaSequencer*()> meta_sequencer);

}  // namespace kd::presets
