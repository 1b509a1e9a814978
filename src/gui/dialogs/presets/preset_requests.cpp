/*
 * Answers requests to store or delete a module's preset, returning 0 when done and 1 when failed.
 * Storing goes through the meta sequencer. Deleting flags the record, posts its number to the
 * presets port and waits for the slot to empty; a slot still filled after that has its request
 * withdrawn, or gets a short grace period if the withdrawal comes too late.
 */
#include "gui/dialogs/presets/preset_requests.h"

#include <chrono>
#include <thread>

#include "base/core_requests.h"
#include "framework/module.h"
#include "gui/dialogs/presets/bank_popup.h"
#include "midi/meta_sequencer.h"

namespace kd::presets {

namespace {

void Tell(const kd::CoreCallback& core, const char* text, const char* caption) {
  MESSAGE_BOX_PARAMS box;
  box.Flags = MBF_OK | MBF_ICON_WARNING;
  box.Text = text;
  box.Caption = caption;
  core(kd::CCB_NOTIFY, box);
}

// 0 when slot n of the module is empty on return.
int DeletePreset(const kd::CoreCallback& core, const kd::MasterCallback& master, TModule& module,
                 uint32_t n) {
  TMod_PRESETS* presets = module.presets.get();
  if (!presets || n >= kPresetSlotCount) return 1;
  PRESET_SLOT* record = presets->Slot(n);
  if (!record) return 0;
  // The flag goes on before the number is posted, so the engine thread finds the deletion request
  // already set when it meets the number.
  record->kind.fetch_or(PRESET_DELETION_REQUESTED, std::memory_order_acq_rel);
  presets->Post(kPostNow, ControlValue::FromUInt(n));
  // Powering the module off ends the wait too, since the condition needs both power and a filled
  // slot.
  WaitWhilePending(
      master, [&] { return module.powered.load(std::memory_order_acquire) && presets->Slot(n); }, false);
  if (presets->Slot(n)) {
    // Withdrawn, unless the engine thread has just taken it: then it leaves the slot at once.
    if (presets->Slot(n) == record && record->ClaimDeletion()) {
      Tell(core, "The operation timed-out. Try again later.", "Preset deletion time-out");
      return 1;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeletionTimeoutMs);
    while (presets->Slot(n) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (presets->Slot(n)) return 1;
  }
  module.FreeRetiredPresets();
  return 0;
}

}  // namespace

void ServePresetRequests(kd::CoreCallback& core, const kd::MasterCallback& master,
                         std::function<TZN_MetaSequencer*()> meta_sequencer) {
  // The handlers hold core by reference, so it must outlive them. The sequencer is looked up at
  // each request because it may be null.
  core.Serve(kd::CCB_STORE_PRESET, [&core, meta_sequencer](TModule& module, uint32_t n) -> int {
    TZN_MetaSequencer* meta = meta_sequencer();
    // Without an engine no block comes to store it: the request fails.
    if (meta && meta->StoreModulePreset(module, n) == 0 && module.presets && module.presets->Slot(n))
      return 0;
    Tell(core, "The preset could not be saved.", "Preset storing failed");
    return 1;
  });
  core.Serve(kd::CCB_DELETE_PRESET,
             [&core, &master](TModule& module, uint32_t n) { return DeletePreset(core, master, module, n); });
}

}  // namespace kd::presets
