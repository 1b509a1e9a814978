// The live file's "keyboard-mappings" section: its key maps, and in each the mappings of its used slots.
#include <tinyxml.h>

#include <algorithm>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "midi/keyboard/kbd_mapper.h"

using Gate = TXMLGate;
using kd::keys::KeyPosition;

namespace {

constexpr const char* kLoadMappingFailure = "KBDM COULDN'T LOAD MAPPING FROM XML";

// The file stores a port as its position in the module's list, so a saved index finds the same
// port only while the order of that list holds.
template <typename Ports>
std::optional<uint32_t> IndexOf(const Ports& ports, const TMod_CPORT* port) {
  for (uint32_t k = 0; k < ports.size(); ++k) {
    if (ports[k].get() == port) return k;
  }
  return std::nullopt;
}

// Null when the module has no clock or a clock of another type.
TMod_CLOCK* ClockOf(const TModule& module) { return dynamic_cast<TMod_CLOCK*>(module.clock.get()); }

// The values a type can carry: a bank or a digit picks one of ten, a note is a MIDI note.
bool ValueFits(uint32_t type, uint32_t value) {
  switch (type) {
    case KMT_SELECT_BANK:
    case KMT_SELECT_PRESET:
      return value <= 9;
    case KMT_SEND_NOTE:
      return value <= 127;
    default:
      // Other known types pass with whatever value they carry; a type number out of range fails.
      return type < kKeyMappingTypeCount;
  }
}

// A map counts as its own descendant. The walk ends because ResolveSubMapLinks adds no parent link
// that would close a loop.
bool Descends(const TZN_KBDMap* map, const TZN_KBDMap* ancestor) {
  for (const TZN_KBDMap* at = map; at; at = at->parent) {
    if (at == ancestor) return true;
  }
  return false;
}

}  // namespace

// Replaces all maps with those of the section. Modules are looked up by their ids here, so they
// have to exist before this runs. A failed mapping is counted and skipped, while an exception
// discards what was loaded and leaves the lone root map of Reset.
int TZN_KBDMapper::LoadMappingsXML(const TiXmlElement& section) {
  try {
    FreeAllMaps();
    max_map_index_ = 0;
    uint32_t lock = ZN_NONE;
    Gate::GetUIntAttrOrNoneDef(&section, "focus-lock", lock, ZN_NONE);
    SetFocusLock(lock == ZN_NONE ? nullptr : core_(kd::CCB_FIND_MODULE_BY_UID, lock));

    int failed = 0;
    for (const TiXmlElement* element = Gate::FirstChild(&section, "key-map"); element;
         element = Gate::NextSibling(element, "key-map")) {
      auto map = std::make_unique<TZN_KBDMap>(KMK_MAIN);
      uint32_t kind = KMK_MAIN;
      Gate::GetUIntAttrDef(element, "type", kind, KMK_MAIN);
      map->kind = kind < kKeyMapKindCount ? kind : KMK_CUSTOM;
      Gate::GetUIntAttrDef(element, "id", map->id, 0);
      // Only kept on the map: ResolveSubMapLinks rebuilds the tree from the sub-map keys and does
      // not read it.
      Gate::GetUIntAttrDef(element, "parent", map->parentId, 0);
      Gate::GetStringAttrDef(element, "name", map->name, std::string(KeyMapKindName(map->kind)));
      // The next free index ends one above the highest id read: ids 0, 3 and 1 leave it at 4.
      if (map->id >= max_map_index_ && map->id != ZN_NONE) max_map_index_ = map->id + 1;
      maps_.push_back(std::move(map));
      // The first map in the file becomes the root, whatever its id or parent says.
      if (!root_) root_ = maps_.front().get();
      for (const TiXmlElement* mapping = Gate::FirstChild(element, "key-mapping"); mapping;
           mapping = Gate::NextSibling(mapping, "key-mapping")) {
        failed += LoadKeyMappingXML(*mapping, *maps_.back());
      }
    }
    // Has to wait until every map is read, since a key may open a map that comes later in the
    // file.
    ResolveSubMapLinks();
    // current_ is still null here, so this only blanks the cells; the root map is drawn onto them
    // below.
    if (state_ == KBDM_CALIBRATING) {
      if (view_) view_->HideWindow();
      AbandonCalibration();
    }
    if (!root_) {
      Reset();
    } else {
      max_map_index_ = std::max<uint32_t>(max_map_index_, 1);
      keysActive = true;
      SetCurrentMap(root_, true);
    }
    return failed;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("KBDM COULDN'T LOAD FROM XML");
    Reset();
    return 1;
  }
}

// Nothing enters `map` until all checks have passed, so a refused element leaves the slot as it
// was. Position and type are required; the other attributes have defaults.
int TZN_KBDMapper::LoadKeyMappingXML(const TiXmlElement& element, TZN_KBDMap& map) {
  try {
    KeyPosition key;
    uint32_t type = 0, value = 0;
    uint32_t uid = ZN_NONE, cpid = ZN_NONE, clkcpid = ZN_NONE, npid = ZN_NONE;
    bool valid = Gate::GetUIntAttr(&element, "x", key.column) == 0 &&
                 Gate::GetUIntAttr(&element, "y", key.row) == 0 &&
                 Gate::GetUIntAttr(&element, "type", type) == 0;
    Gate::GetUIntAttrDef(&element, "value", value, 0);
    Gate::GetUIntAttrOrNoneDef(&element, "uid", uid, ZN_NONE);
    Gate::GetUIntAttrOrNoneDef(&element, "cpid", cpid, ZN_NONE);
    Gate::GetUIntAttrOrNoneDef(&element, "clkcpid", clkcpid, ZN_NONE);
    Gate::GetUIntAttrOrNoneDef(&element, "npid", npid, ZN_NONE);
    valid = valid && key.OnGrid() && !key.IsNone() && ValueFits(type, value);

    auto mapping = std::make_unique<KEY_MAPPING>();
    mapping->type = type;
    mapping->value = value;
    // A sub-map key carries only the id of its map in `value`; ResolveSubMapLinks turns that into
    // a pointer later.
    if (valid && type != KMT_SUBMAP) {
      TModule* module = uid == ZN_NONE ? nullptr : core_(kd::CCB_FIND_MODULE_BY_UID, uid);
      mapping->module = module;
      // A port index without a module id means a global port.
      if (uid == ZN_NONE && cpid != ZN_NONE) {
        mapping->target = core_(kd::CCB_GET_GLOBAL_PORT, cpid);
        valid = mapping->target != nullptr;
      } else if (module) {
        if (cpid != ZN_NONE) {
          valid = cpid < module->controlPorts.size();
          if (valid) mapping->target = module->controlPorts[cpid].get();
        } else if (clkcpid != ZN_NONE) {
          TMod_CLOCK* clock = ClockOf(*module);
          valid = clock && clkcpid < kClockPortCount;
          if (valid) mapping->target = &clock->Port(clkcpid);
        } else if (npid != ZN_NONE) {
          valid = npid < module->notePorts.size();
          if (valid) mapping->target = module->notePorts[npid].get();
        } else if (type != KMT_SELECT_MODULE) {
          mapping->target = module->presets.get();
        }
      }
    }
    if (!valid) {
      TDELWIN::LogUXError(kLoadMappingFailure);
      return 1;
    }
    std::unique_ptr<KEY_MAPPING>& slot = map.slots[key.Slot()];
    // A sub-map that the replaced key owned stays in the document, reached by no key.
    for (const auto& other : maps_) {
      if (slot && other->parentKey == slot.get()) {
        other->parentKey = nullptr;
        other->parent = nullptr;
      }
    }
    // When two elements name the same cell, the later one wins.
    slot = std::move(mapping);
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError(kLoadMappingFailure);
    return 1;
  }
}

// A map's parent is the map of the first key that opens it, unless that would make it its own ancestor;
// later keys that open it only lead there. A key whose id names no map opens the root.
void TZN_KBDMapper::ResolveSubMapLinks() {
  // Old links go first, because the ownership test and Descends below both read them.
  for (const auto& map : maps_) {
    map->parent = nullptr;
    map->parentKey = nullptr;
  }
  for (const auto& holder : maps_) {
    for (const auto& mapping : holder->slots) {
      if (!mapping || mapping->type != KMT_SUBMAP) continue;
      const auto found = std::find_if(maps_.begin(), maps_.end(),
                                      [&](const auto& map) { return map->id == mapping->value; });
      TZN_KBDMap* target = found == maps_.end() ? root_ : found->get();
      mapping->submap = target;
      // Example: A is read before B, a key of A opens B and a key of B opens A. B gets A as its
      // parent; for the second key Descends(B, A) is true, so A is not placed under B and that key
      // merely leads there.
      if (target != root_ && !target->parentKey && !Descends(holder.get(), target)) {
        target->parent = holder.get();
        target->parentKey = mapping.get();
      }
    }
  }
}

std::unique_ptr<TiXmlElement> TZN_KBDMapper::SaveKeyMappingXML(const KEY_MAPPING& mapping, uint32_t column,
                                                               uint32_t row) const {
  try {
    auto element = std::make_unique<TiXmlElement>("key-mapping");
    Gate::SetUIntAttr(element.get(), "x", column);
    Gate::SetUIntAttr(element.get(), "y", row);
    Gate::SetUIntAttr(element.get(), "type", mapping.type);
    if (mapping.type == KMT_SUBMAP) {
      // The id comes from the map the key opens now, which differs from the loaded value if that
      // id named no map and the key was sent to the root.
      Gate::SetUIntAttr(element.get(), "value", mapping.submap ? mapping.submap->id : mapping.value);
      return element;
    }
    Gate::SetUIntAttr(element.get(), "value", mapping.value);
    if (mapping.module) Gate::SetUIntAttr(element.get(), "uid", mapping.module->identity.uniqueId);
    if (const TMod_CPORT* target = mapping.target) {
      if (!mapping.module) {
        if (const std::optional<uint32_t> index = core_(kd::CCB_GET_GLOBAL_PORT_INDEX, *target)) {
          Gate::SetUIntAttr(element.get(), "cpid", *index);
        }
      } else {
        if (const auto index = IndexOf(mapping.module->controlPorts, target)) {
          Gate::SetUIntAttr(element.get(), "cpid", *index);
        }
        if (const auto index = IndexOf(mapping.module->notePorts, target)) {
          Gate::SetUIntAttr(element.get(), "npid", *index);
        }
        if (const TMod_CLOCK* clock = ClockOf(*mapping.module)) {
          if (const auto index = IndexOf(clock->Ports(), target))
            Gate::SetUIntAttr(element.get(), "clkcpid", *index);
        }
      }
    }
    return element;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("KBDM COULDN'T SAVE MAPPING TO XML");
    return nullptr;
  }
}

// The section is built apart and linked to `data` last, so an exception on the way leaves `data`
// without a partial section. LinkEndChild takes ownership, hence the release() calls.
void TZN_KBDMapper::SaveMappingsXML(TiXmlElement& data) const {
  try {
    auto section = std::make_unique<TiXmlElement>("keyboard-mappings");
    Gate::SetUIntAttr(section.get(), "kbd-type", kd::Config().Get(kd::config::KBDM_KeyboardType));
    Gate::SetUIntAttrOrNone(section.get(), "focus-lock", locked_ ? locked_->identity.uniqueId : ZN_NONE);
    for (const auto& map : maps_) {
      auto element = std::make_unique<TiXmlElement>("key-map");
      Gate::SetUIntAttr(element.get(), "id", map->id);
      Gate::SetUIntAttr(element.get(), "parent", map->parent ? map->parent->id : 0);
      Gate::SetUIntAttr(element.get(), "type", map->kind);
      Gate::SetStringAttr(element.get(), "name", map->name);
      for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
        const KEY_MAPPING* mapping = map->slots[slot].get();
        // A module taken out of the patch is kept only for undo: the file does not know it. A live-set's
        // own mappings belong to the set, which installs them into every song it loads.
        if (!mapping || (mapping->module && !mapping->bound) || mapping->fixed) continue;
        // A mapping that could not be written gives null and is left out; the rest of the map is
        // still saved.
        if (auto key = SaveKeyMappingXML(*mapping, slot % kd::keys::kColumns, slot / kd::keys::kColumns)) {
          element->LinkEndChild(key.release());
        }
      }
      section->LinkEndChild(element.release());
    }
    data.LinkEndChild(section.release());
  } catch (const std::exception&) {
    TDELWIN::LogUXError("KBDM COULDN'T SAVE TO XML");
  }
}

void TZN_KBDMapper::FixLiveSetMappings(TMod_CPORT* select_port, TMod_CPORT* validate_port) {
  if (!root_) return;
  // Marks the first match on the root map and stops, so further keys for the same port and type
  // stay ordinary and are saved with the song. A null port matches nothing, and no type means any
  // type but a sub-map key.
  const auto fix = [this](const TMod_CPORT* port, std::optional<uint32_t> type) {
    for (const auto& mapping : root_->slots) {
      if (mapping && port && mapping->target == port && mapping->type != KMT_SUBMAP &&
          (!type || mapping->type == *type)) {
        mapping->fixed = true;
        return;
      }
    }
  };
  fix(select_port, KMT_INCREMENT_VALUE);
  fix(select_port, KMT_DECREMENT_VALUE);
  fix(validate_port, std::nullopt);
  // Switches to the root map even if another one was on show, and redraws it if it was current
  // already.
  SetCurrentMap(root_, true);
}
