/*
 * Forwards hooks to the current master's input or output link entries, as the slot's kind says,
 * and picks the port list that a slot reads.
 */
#include "core/master_hooks.h"

#include "modules/masters/master.h"

// Gives the hook's position, or nothing when there is no master, the slot has no module or the
// master refuses.
std::optional<uint32_t> MasterHooks::AddHook(const MONITOR_HOOK_SLOT& slot, kd::audio::HookFunction routine,
                                             void* data) {
  if (!master_ || !slot.module) return std::nullopt;
  const HookRoutine hook{routine, data};
  const auto ticket = slot.kind == HOOK_INPUTS ? master_->AddInputLinkEntry(slot.module, hook)
                                               : master_->AddOutputLinkEntry(slot.module, hook);
  if (!ticket) return std::nullopt;
  return ticket->position;
}

void MasterHooks::RemoveHook(const MONITOR_HOOK_SLOT& slot, kd::audio::HookFunction routine, void* data) {
  if (!master_ || !slot.module) return;
  // The hook is identified by routine and data: pass the pair given to AddHook.
  const HookRoutine hook{routine, data};
  if (slot.kind == HOOK_INPUTS)
    master_->RemoveInputLinkEntry(slot.module, hook);
  else
    master_->RemoveOutputLinkEntry(slot.module, hook);
}

// The slot's module must be set here.
const std::vector<std::unique_ptr<TMod_APORT>>& MasterHooks::SlotPorts(const MONITOR_HOOK_SLOT& slot) {
  // A master's inputs are the sound card's outputs, and the reverse.
  if (slot.module == master_) return slot.kind == HOOK_INPUTS ? master_->inputPorts : master_->outputPorts;
  return slot.kind == HOOK_INPUTS ? slot.module->audioInputs : slot.module->audioOutputs;
}
