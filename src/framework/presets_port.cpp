/*
 * Keeps a module's preset records in atomic slots and passes them between the audio and GUI
 * threads without locks. RetireSlot empties a slot and pushes its record onto a linked stack, from
 * which TakeRetired later pops it with ownership. The next and previous searches read the same
 * slots.
 */
#include "framework/presets_port.h"

#include <string>

#include "base/log.h"

// Both layouts start as one 'A' per cell, so a count of 3 gives "AAA" and the layout length equals
// the count from the start.
TMod_PRESETS::TMod_PRESETS(const kd::CoreCallback& host, uint32_t presetCount, uint32_t fullStateCount,
                           std::string_view typeId)
    : TMod_CPORT(host, CPT_PRESETS),
      typeId(typeId),
      presetLayout(presetCount, 'A'),
      fullStateLayout(fullStateCount, 'A'),
      presetCount(presetCount),
      fullStateCount(fullStateCount) {
  Register();
}

TMod_PRESETS::~TMod_PRESETS() {
  // The module deletes its records with what their cells hold before it drops the port; what is left here
  // has nothing to release but itself.
  for (auto& slot : slots) delete slot.exchange(nullptr);
  // Each record popped is a temporary owner, freed before the next turn.
  while (TakeRetired()) {
  }
}

void TMod_PRESETS::RetireSlot(uint32_t index) {
  // The exchange empties the slot and takes its record in one step, so no two callers can retire
  // the same record.
  PRESET_SLOT* record = slots[index].exchange(nullptr, std::memory_order_acq_rel);
  if (!record) return;
  PRESET_SLOT* head = retired_.load(std::memory_order_relaxed);
  do {
    // Set again on every attempt, because a failed exchange reloads head. The release order makes
    // this link visible to TakeRetired's acquire.
    record->retiredNext = head;
  } while (
      !retired_.compare_exchange_weak(head, record, std::memory_order_release, std::memory_order_relaxed));
}

std::unique_ptr<PRESET_SLOT> TMod_PRESETS::TakeRetired() {
  // Only the GUI thread pops, so a record cannot come back between the load and the exchange.
  PRESET_SLOT* head = retired_.load(std::memory_order_acquire);
  while (head && !retired_.compare_exchange_weak(head, head->retiredNext, std::memory_order_acquire)) {
  }
  if (head) head->retiredNext = nullptr;
  return std::unique_ptr<PRESET_SLOT>(head);
}

// Answers null after logging when the allocation throws, so callers must test the result.
std::unique_ptr<PRESET_SLOT> TMod_PRESETS::NewPresetSlot(uint32_t count, uint32_t id) {
  try {
    return std::make_unique<PRESET_SLOT>(count, id);
  } catch (...) {
    TDELWIN::LogUXError("COULD NOT CREATE PRESET");
    return nullptr;
  }
}

// Layout and count change together; records already in the slots are not resized.
void TMod_PRESETS::SetPresetLayout(std::string_view layout) {
  presetLayout = layout;
  presetCount = static_cast<uint32_t>(layout.size());
}

void TMod_PRESETS::SetFullStateLayout(std::string_view layout) {
  fullStateLayout = layout;
  fullStateCount = static_cast<uint32_t>(layout.size());
}

// Stops at the port's user upper bound or 99, whichever is lower. From 3 with the next filled slot
// at 5, it answers 5, but with an upper bound of 4 it answers 3 and posts nothing.
uint32_t TMod_PRESETS::SelectNextPreset(uint32_t index, bool recall) {
  if (index >= 100) return index;
  uint32_t i = index + 1;
  while (i <= 100 && !Slot(i)) ++i;
  const uint32_t upper_bound = UserUpper().AsUInt();
  const uint32_t limit = upper_bound < 99 ? upper_bound : 99;
  if (i > limit) return index;
  if (recall) Post(kPostNow, ControlValue::FromUInt(i));
  return i;
}

uint32_t TMod_PRESETS::SelectPreviousPreset(uint32_t index, bool recall) {
  if (index >= 100) return index;
  // Signed, so that stepping down from slot 0 gives -1 and ends the search.
  int32_t i = static_cast<int32_t>(index) - 1;
  while (i >= 0 && !Slot(static_cast<uint32_t>(i))) --i;
  if (i < 0) return index;
  if (recall) Post(kPostNow, ControlValue::FromUInt(static_cast<uint32_t>(i)));
  return static_cast<uint32_t>(i);
}

// Slot 57 gives "Preset F7" and slot 127 gives "Preset M7".
std::string PresetName(uint32_t slot) {
  std::string name = "Preset ";
  name += static_cast<char>('A' + slot / 10);
  name += static_cast<char>('0' + slot % 10);
  return name;
}
