// The menu's switches of the synchro and transport inputs and outputs: an input goes on only when it is
// configured, after the MIDI input it needs has opened; a failure is shown to the user. GUI thread.
#pragma once

#include "base/requests.h"

class TZN_MIDIBrain;
class TZN_SyncInput;

// Serves the eight enable and disable requests of the master callback.
void ServeSyncSwitches(kd::MasterCallback& master, const kd::CoreCallback& core, TZN_SyncInput& sync,
                       TZN_MIDIBrain& midi);
