/*
 * Builds and edits the tree of key maps and keeps the grid cells, the view and the control focus
 * in step with it. Reset makes a lone root map and AddKeyMap hangs further ones below it;
 * SetCurrentMap turns a map's slots into cells and hands the map to the view. maps_ owns the maps,
 * while root_, current_, parent and submap are plain pointers to them, so a map is unlinked before
 * it is erased. RefreshKeys has to run before ShowMapOnCells, which learns from the cells which
 * keys exist and which lie in the space row.
 */
#include "midi/keyboard/kbd_mapper.h"

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "midi/keyboard/virtual_keys.h"

using kd::ControlValue;
using kd::keys::KeyPosition;
namespace config = kd::config;

namespace {

std::string_view ModuleName(const TModule* module) {
  return module ? std::string_view(module->identity.name) : std::string_view("Korvanda");
}

constexpr uint32_t kQuestionOkCancel = MBF_OK_CANCEL | MBF_ICON_QUESTION | MBF_DEFAULT_1;

}  // namespace

// Below KCS_SPACE the pressed states are even, from KCS_SPACE on they are odd: 6 and 11 both give
// true. KCS_ABSENT is 0 and would pass as even, so it is ruled out first.
bool IsPressedCell(uint8_t state) {
  if (state == KCS_ABSENT || state == KCS_LEARNING) return false;
  return state < KCS_SPACE ? state % 2 == 0 : state % 2 == 1;
}

TZN_KBDMapper::TZN_KBDMapper(const kd::CoreCallback& core, const kd::MasterCallback& master,
                             std::filesystem::path translation_file)
    : core_(core),
      master_(master),
      listener_(core,
                [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); }),
      translation_file_(std::move(translation_file)) {
  RefreshKeys(Layout());
  LoadTranslationMap();
}

TZN_KBDMapper::~TZN_KBDMapper() {
  // A calibration still running may have filled the tables only in part, so they are cleared
  // instead of saved.
  if (state_ == KBDM_CALIBRATING) {
    ClearTranslationMap(true);
  } else {
    SaveTranslationMap();
  }
}

uint32_t TZN_KBDMapper::Layout() const {
  return view_ ? view_->Layout() : kd::Config().Get(config::KBDM_KeyboardType);
}

void TZN_KBDMapper::AttachView(KBDMapperView* view) {
  view_ = view;
  if (!view_) return;
  view_->LoadLayout(kd::Config().Get(config::KBDM_KeyboardType));
  RefreshKeys(view_->Layout());
  view_->SetFocusLabels("Module :", "Target :");
  if (current_) SetCurrentMap(current_);
}
// ---- The window ----

void TZN_KBDMapper::ToggleGUI() {
  switch (state_) {
    case KBDM_READY_HIDDEN:
      if (view_) view_->ShowWindow();
      state_ = KBDM_READY_SHOWN;
      break;
    case KBDM_READY_SHOWN:
      if (view_) view_->HideWindow();
      state_ = KBDM_READY_HIDDEN;
      break;
    case KBDM_CALIBRATING:
      if (view_) view_->HideWindow();
      AbandonCalibration();
      break;
    default:
      break;
  }
}

void TZN_KBDMapper::WindowClosed() {
  if (state_ == KBDM_READY_SHOWN) state_ = KBDM_READY_HIDDEN;
  if (state_ == KBDM_CALIBRATING) AbandonCalibration();
}

// The cells are rebuilt from the layout first, which wipes pressed and learning states, and only
// then coloured for the current map. The state ends as KBDM_NOT_CALIBRATED, in which ToggleGUI
// does nothing.
void TZN_KBDMapper::AbandonCalibration() {
  RefreshKeys(Layout());
  if (current_) ShowMapOnCells(current_);
  if (view_) view_->RepaintKeys();
  keysActive = true;
  state_ = KBDM_NOT_CALIBRATED;
}

void TZN_KBDMapper::RefreshKeys(uint32_t layout) {
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    const KeyPosition key{slot % kd::keys::kColumns, slot / kd::keys::kColumns};
    cells_[slot] = !kd::keys::KeyPresent(layout, key) ? KCS_ABSENT
                   : key.row == kd::keys::kSpaceRow   ? KCS_SPACE
                                                      : KCS_BLANK;
  }
}

// Recolours the present keys for `map` and keeps their pressed state. A pressed value is one above
// its released value, so a held space-row key that opens a sub-map becomes 12 + 1 = 13. A null map
// turns the keys blank.
void TZN_KBDMapper::ShowMapOnCells(const TZN_KBDMap* map) {
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    const uint8_t cell = cells_[slot];
    if (cell == KCS_ABSENT) continue;
    const bool space = cell >= KCS_SPACE;
    const uint8_t pressed = IsPressedCell(cell) ? 1 : 0;
    const KEY_MAPPING* mapping = map ? map->slots[slot].get() : nullptr;
    uint8_t kind = space ? KCS_SPACE : KCS_BLANK;
    if (mapping) {
      kind = mapping->type == KMT_SUBMAP ? (space ? KCS_SPACE_SUBMAP : KCS_SUBMAP)
                                         : (space ? KCS_SPACE_MAPPED : KCS_MAPPED);
    }
    cells_[slot] = kind + pressed;
  }
}

// Writes the released state whatever the cell showed before, unlike ShowMapOnCells. Absent keys
// stay absent.
void TZN_KBDMapper::SetKeyCell(KeyPosition key, const KEY_MAPPING* mapping) {
  const bool space = Cell(key) >= KCS_SPACE;
  if (Cell(key) == KCS_ABSENT) return;
  if (!mapping) {
    SetCell(key, space ? KCS_SPACE : KCS_BLANK);
  } else if (mapping->type == KMT_SUBMAP) {
    SetCell(key, space ? KCS_SPACE_SUBMAP : KCS_SUBMAP);
  } else {
    SetCell(key, space ? KCS_SPACE_MAPPED : KCS_MAPPED);
  }
}

// ---- Key maps ----

void TZN_KBDMapper::FreeAllMaps() {
  held_notes_ = {};
  maps_.clear();
  root_ = current_ = nullptr;
}

void TZN_KBDMapper::Reset() {
  FreeAllMaps();
  auto root = std::make_unique<TZN_KBDMap>(KMK_MAIN);
  root_ = current_ = root.get();
  maps_.push_back(std::move(root));
  max_map_index_ = 1;
  down_counter_ = 0;
  posted_step_ = {};
  // ClearFocus returns early while a module is locked, so the lock has to go first.
  locked_ = nullptr;
  ClearFocus();
  keysActive = true;
  // current_ is the new root already; without the force flag this call would return before drawing
  // it.
  SetCurrentMap(root_, true);
}

// Builds a map with the default keys of its kind, but does not enter it in maps_ or give it an id
// or a parent; AddKeyMap does that. A kind without a case gets no keys.
std::unique_ptr<TZN_KBDMap> TZN_KBDMapper::NewKeyMap(uint32_t kind) const {
  auto map = std::make_unique<TZN_KBDMap>(kind);
  const auto put = [&map](uint32_t column, uint32_t row, uint32_t type, uint32_t value) {
    auto mapping = std::make_unique<KEY_MAPPING>();
    mapping->type = type;
    mapping->value = value;
    map->slots[KeyPosition{column, row}.Slot()] = std::move(mapping);
  };
  switch (kind) {
    case KMK_CONTROLS:
      // Ten keys cover the full range in steps of 11: 0, 11, 22 and so on to 88, then 100 in place
      // of 99.
      for (uint32_t k = 0; k < 10; ++k) put(3 + k, 0, KMT_SET_PERCENT, k == 9 ? 100 : 11 * k);
      put(13, 0, KMT_DECREMENT_PERCENT, 10);
      put(14, 0, KMT_INCREMENT_PERCENT, 10);
      break;
    case KMK_PRESETS:
      for (uint32_t k = 0; k < 10; ++k) {
        put(3 + k, 0, KMT_SELECT_BANK, k);
        put(3 + k, 1, KMT_SELECT_PRESET, k);
      }
      put(13, 0, KMT_PREVIOUS_PRESET, 0);
      put(14, 0, KMT_NEXT_PRESET, 0);
      break;
    case KMK_KEYS: {
      // Notes count up from 40 over the present keys, left to right and row by row. An absent key
      // uses up no number, and keys past note 127 stay unmapped.
      uint32_t note = 40;
      for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t column = 0; column < kd::keys::kColumns; ++column) {
          if (kd::keys::KeyPresent(Layout(), {column, row}) && note <= 127)
            put(column, row, KMT_SEND_NOTE, note++);
        }
      }
      break;
    }
    default:
      break;
  }
  return map;
}

TZN_KBDMap* TZN_KBDMapper::AddKeyMap(uint32_t kind) {
  std::unique_ptr<TZN_KBDMap> map = NewKeyMap(kind);
  map->parent = root_;
  map->id = max_map_index_++;
  maps_.push_back(std::move(map));
  return maps_.back().get();
}

// Several keys may open one map, but only the key recorded in its parentKey owns it. Deletion
// follows ownership, so removing a key that merely leads to a map leaves that map in place.
bool TZN_KBDMapper::OwnsSubMap(const TZN_KBDMap& map, const KEY_MAPPING& mapping) {
  return mapping.type == KMT_SUBMAP && mapping.submap && mapping.submap->parentKey == &mapping &&
         mapping.submap->parent == &map;
}

// Removes a map together with the sub-maps its keys own, deepest first. The root and a pointer
// that is not in maps_ are ignored.
void TZN_KBDMapper::DeleteKeyMap(TZN_KBDMap* map) {
  const auto found =
      std::find_if(maps_.begin(), maps_.end(), [map](const auto& m) { return m.get() == map; });
  if (found == maps_.end() || map == root_) return;
  for (std::unique_ptr<KEY_MAPPING>& mapping : map->slots) {
    if (mapping && OwnsSubMap(*map, *mapping)) DeleteKeyMap(mapping->submap);
  }
  // Must come before the erase, as it redirects keys that still point at this map and moves
  // current_ off it. When a nested sub-map is on show, current_ climbs one parent per erased map
  // until it stands outside the deleted branch.
  UnlinkMap(map);
  std::erase_if(maps_, [map](const auto& m) { return m.get() == map; });
}

// Keys of other maps that open `map` (without owning it) open the root from now on.
void TZN_KBDMapper::UnlinkMap(const TZN_KBDMap* map) {
  for (const auto& other : maps_) {
    if (other.get() == map) continue;
    for (std::unique_ptr<KEY_MAPPING>& mapping : other->slots) {
      if (mapping && mapping->type == KMT_SUBMAP && mapping->submap == map) {
        mapping->submap = root_;
        mapping->value = root_ ? root_->id : 0;
      }
    }
  }
  if (current_ == map) SetCurrentMap(map->parent ? map->parent : root_);
}

void TZN_KBDMapper::SetCurrentMap(TZN_KBDMap* map, bool force) {
  if (!map || (map == current_ && !force)) return;
  current_ = map;
  // Pressed states survive the switch, so a key held while the map changes is still drawn pressed.
  ShowMapOnCells(map);
  if (view_) view_->ShowMap(map);
}

KeyPosition TZN_KBDMapper::FindKeyOfMapping(const TZN_KBDMap& map, const KEY_MAPPING& mapping) const {
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    if (map.slots[slot].get() == &mapping) return {slot % kd::keys::kColumns, slot / kd::keys::kColumns};
  }
  return {};
}

TZN_KBDMap* TZN_KBDMapper::FindMapOfMapping(const KEY_MAPPING& mapping) const {
  for (const auto& map : maps_) {
    for (const auto& slot : map->slots) {
      if (slot.get() == &mapping) return map.get();
    }
  }
  return nullptr;
}

// Works backwards through the translation tables: it finds the mapping's cell, then tries the
// codes from 0 up, so the lowest code wins when several lead to that cell.
uint32_t TZN_KBDMapper::FindKeyCodeOfMapping(const KEY_MAPPING& mapping) const {
  const TZN_KBDMap* map = FindMapOfMapping(mapping);
  if (!map) return 256;
  const KeyPosition key = FindKeyOfMapping(*map, mapping);
  for (uint32_t code = 0; code < 256; ++code) {
    if (Translate(code) == key) return code;
  }
  return 256;
}

std::string TZN_KBDMapper::GetKeyName(const KEY_MAPPING& mapping) const {
  return std::string(kd::keys::KeyNameOfVirtualKey(FindKeyCodeOfMapping(mapping)));
}

// Takes the mapping only on success: a refusal returns 1 and leaves it with the caller. An
// occupied slot is refused, not overwritten, so a key must be emptied before it is assigned anew.
int TZN_KBDMapper::AssignMappingToKey(uint32_t row, uint32_t column, std::unique_ptr<KEY_MAPPING>& mapping) {
  const KeyPosition key{column, row};
  if (!current_ || !mapping || !key.OnGrid() || current_->slots[key.Slot()]) return 1;
  current_->slots[key.Slot()] = std::move(mapping);
  SetKeyCell(key, current_->slots[key.Slot()].get());
  Redraw(key);
  return 0;
}

int TZN_KBDMapper::DeleteMappingWithSubMap(const KEY_MAPPING& mapping) {
  TZN_KBDMap* map = FindMapOfMapping(mapping);
  if (!map) return 1;
  // Looked up now because the mapping behind the reference is destroyed below.
  const KeyPosition key = FindKeyOfMapping(*map, mapping);
  if (OwnsSubMap(*map, mapping)) {
    if (Ask(kQuestionOkCancel,
            "There is a SubMap associated with this mapping and its content will be deleted. Continue?",
            "SubMap deletion confirmation") == MBA_CANCEL) {
      return 1;
    }
    // If the sub-map or one nested in it was on show, `map` is current after this call, so the
    // cell update below applies to it.
    DeleteKeyMap(mapping.submap);
  }
  map->slots[key.Slot()].reset();
  if (map == current_) {
    SetKeyCell(key, nullptr);
    Redraw(key);
  }
  return 0;
}

// Goes through the maps in the order of maps_ and through their slots in ascending order, so the
// first of several matches wins.
template <typename Match>
static KEY_MAPPING* FindFirst(const std::vector<std::unique_ptr<TZN_KBDMap>>& maps, Match match) {
  for (const auto& map : maps) {
    for (const auto& mapping : map->slots) {
      if (mapping && match(*mapping)) return mapping.get();
    }
  }
  return nullptr;
}

KEY_MAPPING* TZN_KBDMapper::FindMappingForPort(const TMod_CPORT& port) const {
  return FindFirst(maps_,
                   [&port](const KEY_MAPPING& m) { return m.type != KMT_SUBMAP && m.target == &port; });
}

KEY_MAPPING* TZN_KBDMapper::FindMapping(const TMod_CPORT& port, uint32_t type) const {
  return FindFirst(maps_, [&](const KEY_MAPPING& m) { return m.type == type && m.target == &port; });
}

KEY_MAPPING* TZN_KBDMapper::FindModuleMapping(const TModule& module, uint32_t type) const {
  return FindFirst(maps_, [&](const KEY_MAPPING& m) { return m.type == type && m.module == &module; });
}

// ---- Control focus ----

void TZN_KBDMapper::PushFocusLabels() const {
  if (view_) view_->SetFocusLabels(module_label_, target_label_ + (locked_ ? " (locked)" : ""));
}

void TZN_KBDMapper::ClearFocus() {
  if (locked_) return;
  focus_module_ = nullptr;
  focus_port_ = nullptr;
  module_label_ = "Module :";
  target_label_ = "Target :";
  PushFocusLabels();
}

void TZN_KBDMapper::SetFocusModule(TModule* module) {
  if (locked_) return;
  // Focus on a single port of the same module does not stop here; it widens back to the whole
  // module.
  if (module == focus_module_ && !focus_port_) return;
  focus_module_ = module;
  focus_port_ = nullptr;
  module_label_ = "Module : " + std::string(ModuleName(module));
  target_label_ = "Target : multi control focus";
  PushFocusLabels();
}

void TZN_KBDMapper::SetFocusLock(TModule* module) {
  if (module == locked_) return;
  // ClearFocus and SetFocusModule do nothing while a lock is set, so the old lock is lifted first
  // and the new one stored only after the focus has moved. The labels are then pushed again to
  // show it.
  locked_ = nullptr;
  if (module) {
    SetFocusModule(module);
  } else {
    ClearFocus();
  }
  locked_ = module;
  PushFocusLabels();
}

// Removal ends the module's held notes and marks its mappings unbound but keeps them, so that
// adding the module again can bind them. Destruction drops them for good.
void TZN_KBDMapper::OnModuleEvent(kd::ModuleEvent event, TModule& module) {
  const auto owned_by = [&module](const TMod_CPORT* port) {
    for (const auto& note : module.notePorts) {
      if (note.get() == port) return true;
    }
    return false;
  };
  switch (event) {
    case kd::MODULE_REMOVED:
      if (locked_ == &module) SetFocusLock(nullptr);
      if (focus_module_ == &module) ClearFocus();
      for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
        if (owned_by(held_notes_[slot].port)) ReleaseNote(slot);
      }
      for (const auto& map : maps_) {
        for (const auto& mapping : map->slots) {
          if (mapping && mapping->module == &module) mapping->bound = false;
        }
      }
      return;
    case kd::MODULE_ADDED:
      for (const auto& map : maps_) {
        for (const auto& mapping : map->slots) {
          if (mapping && mapping->module == &module) mapping->bound = true;
        }
      }
      return;
    case kd::MODULE_DESTROYING:
      if (locked_ == &module) SetFocusLock(nullptr);
      if (focus_module_ == &module) ClearFocus();
      for (HeldNote& held : held_notes_) {
        if (owned_by(held.port)) held = {};
      }
      // Cleared whichever port it names, so that no noted step can refer to a port of this module.
      posted_step_ = {};
      DropMappingsOf(module);
      return;
    case kd::MODULE_RENAMED:
      if (focus_module_ == &module) {
        module_label_ = "Module : " + module.identity.name;
        PushFocusLabels();
      }
      return;
    default:
      return;
  }
}

void TZN_KBDMapper::DropMappingsOf(const TModule& module) {
  for (const auto& map : maps_) {
    for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
      std::unique_ptr<KEY_MAPPING>& mapping = map->slots[slot];
      if (!mapping || mapping->module != &module) continue;
      mapping.reset();
      // Only the current map is on the cells; another map's change shows once SetCurrentMap
      // switches to it.
      if (map.get() == current_) SetKeyCell({slot % kd::keys::kColumns, slot / kd::keys::kColumns}, nullptr);
    }
  }
  if (view_) view_->RepaintKeys();
}

void TZN_KBDMapper::StatusDump() const {
  TDELWIN::LogInfo("[KEYBOARD MAPPER - STATUS DUMP]");
  TDELWIN::LogInfo("STATE            : " + std::to_string(state_));
  TDELWIN::LogInfo("KEYMAP COUNT     : " + std::to_string(maps_.size()));
  TDELWIN::LogInfo("MAX MAP INDEX    : " + std::to_string(max_map_index_));
  TDELWIN::LogInfo("DOWN COUNTER     : " + std::to_string(down_counter_));
}

int TZN_KBDMapper::Ask(uint32_t flags, std::string text, std::string caption) const {
  MESSAGE_BOX_PARAMS box;
  box.Flags = flags;
  box.Text = std::move(text);
  box.Caption = std::move(caption);
  core_(kd::CCB_MESSAGE_BOX, box);
  return box.Answer;
}
