// The monitor's and the recorder's way into the document's patch: places their hooks in the master's
// execution list and names the ports a tap point reads (a master's own engine-side lists). Runs on the
// thread that may change the list: the GUI thread with the engine stopped, else the engine thread.
#pragma once

#include "audio/hook_groups.h"

class TMaster;

class MasterHooks final : public kd::audio::HookHost {
 public:
  void SetMaster(TMaster* master) { master_ = master; }

  std::optional<uint32_t> AddHook(const MONITOR_HOOK_SLOT& slot, kd::audio::HookFunction routine,
                                  void* data) override;
  void RemoveHook(const MONITOR_HOOK_SLOT& slot, kd::audio::HookFunction routine, void* data) override;
  const std::vector<std::unique_ptr<TMod_APORT>>& SlotPorts(const MONITOR_HOOK_SLOT& slot) override;

 private:
  TMaster* master_ = nullptr;
};
