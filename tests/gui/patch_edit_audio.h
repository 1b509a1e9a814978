// The power sequence around a patch-edit rig: starts, restarts and stops the rig's engine as the main window
// does, on the silent, clock-paced devices, so that edits and their undo run while blocks go through.
#pragma once

#include <gtest/gtest.h>

#include "core/document.h"
#include "engines/wave_engine.h"
#include "gui/patch_edit_rig.h"
#include "modules/masters/master.h"
#include "support/engines/silent_devices.h"
#include "support/platform/server_rigs.h"

namespace kd::test {

class PatchEditAudio {
 public:
  explicit PatchEditAudio(PatchEditRig& rig) : rig_(rig) {
    rig.host.on_restart = [this] { Restart(); };
    rig.host.on_power_off = [this] {
      Stop();
      return 0;
    };
  }
  ~PatchEditAudio() { Stop(); }
  PatchEditAudio(const PatchEditAudio&) = delete;
  PatchEditAudio& operator=(const PatchEditAudio&) = delete;

  // False when the patch has nothing to play (no master, nothing linked to it), as for the user.
  bool Start() {
    TZarnow& core = rig_.zarnow;
    if (!rig_.Document().master) return false;
    if (const int pre = core.PreConnect(); pre != CORE_OK) {
      if (pre != CORE_NOTHING_TO_RUN) ADD_FAILURE() << "pre-connect " << pre;
      core.Disconnect();
      return false;
    }
    if (core.Connect() != CORE_OK) return false;
    if (rig_.Document().master->PowerOn() != 0) return false;
    rig_.host.running = core.Engine()->Start() == WE_OK;
    return rig_.host.running;
  }
  void Stop() {
    TZarnow& core = rig_.zarnow;
    if (!core.Engine()) return;
    core.StopEngine();
    if (core.Document() && rig_.Document().master) rig_.Document().master->PowerOff();
    core.Disconnect();
    rig_.host.running = false;
  }
  void Restart() {
    if (!rig_.host.running) return;
    Stop();
    rig_.zarnow.WaveEngines().DestroyEngine();
    Start();
  }
  bool Sound() const { return rig_.zarnow.Engine() && rig_.zarnow.Engine()->IsOk(); }
  // Blocks go through: the engine runs and the stream moves on.
  bool Playing() const {
    TZarnow& core = rig_.zarnow;
    const auto blocks = [&] { return core.Engine() ? core.Engine()->BlocksDone() : 0; };
    const uint64_t start = blocks();
    return WaitFor([&] { return core.Engine() && core.Engine()->IsRunning() && blocks() > start; });
  }

 private:
  PatchEditRig& rig_;
  // Without a sound server the devices are the silent, clock-paced one.
  SilentDevices devices_;
};

}  // namespace kd::test
