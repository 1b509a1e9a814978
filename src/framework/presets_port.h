// A module's presets port and its preset records. The port's value is the current preset number (127: none)
// and its 128 slots hold the stored presets. The GUI thread fills empty slots (loading, paste) and reads
// slots without locks; while the patch runs only the audio thread takes a record out of a slot, and it hands
// the record back to the GUI thread to be freed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/control_port.h"

struct SAMPLE_TICKET;

inline constexpr uint32_t kPresetSlotCount = 128;
inline constexpr uint32_t kNoPreset = 127;

enum PresetKind : uint32_t {
  PRESET_DELETION_REQUESTED = 0x1,  // set by the GUI thread; the audio thread deletes the record
  PRESET_FULL_STATE = 0x2,          // uses the full-state layout
  PRESET_MARKED = 0x4,              // highlighted in preset lists
};

// One preset: a cell per layout letter. Text cells ('s') and sample tickets ('S') keep their content beside
// the 32-bit cells, at the same position.
struct PRESET_SLOT {
  PRESET_SLOT(uint32_t count, uint32_t id) : cells(count), texts(count), tickets(count, nullptr), id(id) {}

  std::vector<ControlValue> cells;
  std::vector<std::string> texts;
  std::vector<SAMPLE_TICKET*> tickets;
  std::optional<std::string> name;
  std::atomic<uint32_t> kind{0};

  // Takes the deletion request back: true for the one thread (the audio thread carrying it out, or the GUI
  // thread giving up on it) that found it set and cleared it.
  bool ClaimDeletion() {
    return (kind.load(std::memory_order_acquire) & PRESET_DELETION_REQUESTED) &&
           (kind.fetch_and(~uint32_t{PRESET_DELETION_REQUESTED}, std::memory_order_acq_rel) &
            PRESET_DELETION_REQUESTED);
  }

  uint32_t id;  // its slot number, or ZN_NONE
  PRESET_SLOT* retiredNext = nullptr;
};

class TMod_PRESETS : public TMod_CPORT {
 public:
  TMod_PRESETS(const kd::CoreCallback& host, uint32_t presetCount, uint32_t fullStateCount,
               std::string_view typeId);
  ~TMod_PRESETS() override;

  static std::unique_ptr<PRESET_SLOT> NewPresetSlot(uint32_t count, uint32_t id);

  PRESET_SLOT* Slot(uint32_t index) const {
    return index < kPresetSlotCount ? slots[index].load(std::memory_order_acquire) : nullptr;
  }

  // The next or previous filled slot from `index`, posted to the port when `recall` is set; `index` itself
  // when there is none.
  uint32_t SelectNextPreset(uint32_t index, bool recall);
  uint32_t SelectPreviousPreset(uint32_t index, bool recall);

  // Audio thread: takes the record out of its slot and keeps it for the GUI thread to free.
  void RetireSlot(uint32_t index);
  // GUI thread: one record the audio thread took out, or null.
  std::unique_ptr<PRESET_SLOT> TakeRetired();

  void SetPresetLayout(std::string_view layout);
  void SetFullStateLayout(std::string_view layout);

  // Owning: a record leaves its slot only through `TModule::DeletePreset` or the audio thread's unlinking.
  std::array<std::atomic<PRESET_SLOT*>, kPresetSlotCount> slots{};
  std::string typeId;
  std::string presetLayout;
  std::string fullStateLayout;
  uint32_t presetCount;
  uint32_t fullStateCount;

 private:
  std::atomic<PRESET_SLOT*> retired_{nullptr};  // a stack of records taken out by the audio thread
};

// "Preset A0" .. "Preset J9" for slots 0..99; the bank letter goes on past J for higher slots.
std::string PresetName(uint32_t slot);
