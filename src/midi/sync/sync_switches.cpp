/*
 * Turns the enable and disable requests of the master callback into calls on the sync object.
 * Enabling an input is guarded: it must be configured, and when it uses MIDI the MIDI input must
 * open first; a failed guard shows an error box through the core and returns 1 without touching
 * the switch. The disable requests and the outputs pass straight through. The handlers hold
 * references, so the core callback, the sync object and the MIDI brain must outlive them.
 */
#include "midi/sync/sync_switches.h"

#include <string>

#include "base/core_requests.h"
#include "base/master_requests.h"
#include "base/request_types.h"
#include "midi/engine/midi_brain.h"
#include "midi/sync/sync_input.h"

namespace {

// The MIDI input opened, and started while the engine runs; true when it is ready.
bool OpenMidiInput(const kd::CoreCallback& core, TZN_MIDIBrain& midi) {
  if (!midi.InOpened() && midi.OpenMIDIInDevices(false) != 0) return false;
  // While the engine is stopped the devices stay opened but unstarted, and that still counts as
  // ready.
  if (!midi.InStarted() && core(kd::CCB_IS_ENGINE_RUNNING) && midi.StartMIDIInDevices() != 0) return false;
  return true;
}

void ShowError(const kd::CoreCallback& core, std::string text, std::string caption) {
  MESSAGE_BOX_PARAMS box;
  box.Flags = MBF_ICON_ERROR | MBF_OK;
  box.Text = std::move(text);
  box.Caption = std::move(caption);
  core(kd::CCB_NOTIFY, box);
}

}  // namespace

void ServeSyncSwitches(kd::MasterCallback& master, const kd::CoreCallback& core, TZN_SyncInput& sync,
                       TZN_MIDIBrain& midi) {
  master.Serve(kd::MCB_ENABLE_CONTROL_INPUT, [&core, &sync, &midi]() -> int {
    // The tests short-circuit, so an unconfigured input opens no MIDI device.
    if (!sync.IsControlInputConfigured() ||
        (TZN_SyncInput::ControlInputUsesMIDI() && !OpenMidiInput(core, midi))) {
      ShowError(core, "Could not enable control input.", "Control input error");
      return 1;
    }
    return sync.EnableControlInput();
  });
  master.Serve(kd::MCB_DISABLE_CONTROL_INPUT, [&sync](bool) { return sync.DisableControlInput(); });
  master.Serve(kd::MCB_ENABLE_SYNCHRO_INPUT, [&core, &sync, &midi]() -> int {
    if (!sync.IsSynchroInputConfigured() ||
        (TZN_SyncInput::SynchroInputUsesMIDI() && !OpenMidiInput(core, midi))) {
      ShowError(core, "Could not enable synchro input.", "Synchro input error");
      return 1;
    }
    return sync.EnableSynchroInput();
  });
  master.Serve(kd::MCB_DISABLE_SYNCHRO_INPUT, [&sync](bool) { return sync.DisableSynchroInput(); });
  // The outputs are switches only: no protocol is defined for them.
  master.Serve(kd::MCB_ENABLE_CONTROL_OUTPUT, [&sync] { return sync.EnableControlOutput(); });
  master.Serve(kd::MCB_DISABLE_CONTROL_OUTPUT, [&sync](bool) { return sync.DisableControlOutput(); });
  master.Serve(kd::MCB_ENABLE_SYNCHRO_OUTPUT, [&sync] { return sync.EnableSynchroOutput(); });
  master.Serve(kd::MCB_DISABLE_SYNCHRO_OUTPUT, [&sync](bool) { return sync.DisableSynchroOutput(); });
}
