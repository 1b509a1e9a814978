// One layer of keys and one key's mapping. A key map owns the mappings in its 80 slots; the target, the
// module and the sub-map a mapping names are not owned. GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "midi/keyboard/key_layouts.h"

class TModule;
class TMod_CPORT;
class TZN_KBDMap;

enum KeyMapKind : uint32_t {
  KMK_MAIN = 0,  // the root
  KMK_CUSTOM = 1,
  KMK_CONTROLS = 2,
  KMK_PRESETS = 3,
  KMK_KEYS = 4,
};
inline constexpr uint32_t kKeyMapKindCount = 5;

enum KeyMappingType : uint32_t {
  KMT_SUBMAP = 0,
  KMT_SELECT_MODULE = 1,
  KMT_SELECT_PORT = 2,
  KMT_SELECT_BANK = 3,
  KMT_SELECT_PRESET = 4,
  KMT_NEXT_PRESET = 5,
  KMT_PREVIOUS_PRESET = 6,
  KMT_SEND_NOTE = 7,
  KMT_SET_VALUE = 8,
  KMT_INCREMENT_VALUE = 9,
  KMT_DECREMENT_VALUE = 10,
  KMT_SET_PERCENT = 11,
  KMT_INCREMENT_PERCENT = 12,
  KMT_DECREMENT_PERCENT = 13,
  KMT_TOGGLE = 14,
};
inline constexpr uint32_t kKeyMappingTypeCount = 15;

// The editor's item for each type, in type order.
std::string_view KeyMappingTypeText(uint32_t type);
// "MAIN", "CUSTOM", "CONTROLS", "PRESETS", "KEYS".
std::string_view KeyMapKindName(uint32_t kind);

struct KEY_MAPPING {
  uint32_t type = KMT_SELECT_MODULE;
  uint32_t value = 0;            // by type; for set and step values of a real port a float's bits
  TMod_CPORT* target = nullptr;  // null: follow the control focus (types other than 0)
  TZN_KBDMap* submap = nullptr;  // type 0 only
  TModule* module = nullptr;
  bool bound = true;   // false while the module is out of the patch, kept for undo
  bool fixed = false;  // a live-set's mapping: neither edited nor deleted in the window
};

class TZN_KBDMap {
 public:
  explicit TZN_KBDMap(uint32_t kind) : kind(kind), name(KeyMapKindName(kind)) {}

  KEY_MAPPING* At(kd::keys::KeyPosition key) const {
    return key.OnGrid() ? slots[key.Slot()].get() : nullptr;
  }

  std::array<std::unique_ptr<KEY_MAPPING>, kd::keys::kSlots> slots;
  uint32_t kind;
  uint32_t id = 0;
  uint32_t parentId = 0;  // as a live file gave it; the links come from the sub-map keys
  std::string name;
  TZN_KBDMap* parent = nullptr;            // null for the root
  const KEY_MAPPING* parentKey = nullptr;  // the one sub-map key that owns this map
};
