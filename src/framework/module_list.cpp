/*
 * Keeps the elements in a vector in the order they were added and answers lookups by scanning it,
 * so the first match wins. Adding and removing keep the counts by type in step with the vector.
 * Unique id, weight and name are read from the module's identity at the time of the call, not
 * copied, so a module must outlive its element. Elements without a module may stand in the list;
 * searches that read the identity pass over them.
 */
#include "framework/module_list.h"

#include <algorithm>

#include "framework/clock/clock.h"
#include "framework/module.h"

int TZN_ModuleList::AddModule(TModule* module, uint32_t type, std::string_view className, uint32_t classId) {
  auto element = std::make_unique<MODLIST_ELEM>();
  element->type = type;
  element->className = className;
  element->classId = classId;
  element->module = module;
  elements_.push_back(std::move(element));
  if (type < kModuleListTypes) ++counts_[type];
  return 0;
}

int TZN_ModuleList::RemoveModule(uint32_t uid) {
  auto found = std::find_if(elements_.begin(), elements_.end(), [uid](const auto& element) {
    return element->module && element->module->identity.uniqueId == uid;
  });
  if (found == elements_.end()) return 1;
  // Must come before the erase, which destroys the element and moves later ones down a position.
  // The type test mirrors AddModule: a type of 4 or more is listed but not counted.
  if ((*found)->type < kModuleListTypes) --counts_[(*found)->type];
  elements_.erase(found);
  return 0;
}

void TZN_ModuleList::Clear() {
  elements_.clear();
  counts_.fill(0);
}

bool TZN_ModuleList::Contains(const TModule* module) const {
  return std::any_of(elements_.begin(), elements_.end(),
                     [module](const auto& element) { return element->module == module; });
}

MODLIST_ELEM* TZN_ModuleList::FindElemByUID(uint32_t uid) const {
  for (const auto& element : elements_) {
    if (element->module && element->module->identity.uniqueId == uid) return element.get();
  }
  return nullptr;
}

TModule* TZN_ModuleList::FindModuleByUID(uint32_t uid) const {
  const MODLIST_ELEM* element = FindElemByUID(uid);
  return element ? element->module : nullptr;
}

TModule* TZN_ModuleList::FindModuleByPort(const TMod_CPORT* port) const {
  if (!port) return nullptr;
  for (const auto& element : elements_) {
    TModule* module = element->module;
    if (!module) continue;
    if (module->presets.get() == port) return module;
    // The cut port needs no test of its own, as it is an entry of controlPorts.
    for (const auto& own : module->controlPorts) {
      if (own.get() == port) return module;
    }
    for (const auto& own : module->notePorts) {
      if (own.get() == port) return module;
    }
    // A clock's ports (tempo, transport, ...) belong to the module that carries it.
    if (const auto* clock = dynamic_cast<const TMod_CLOCK*>(module->clock.get())) {
      for (const auto& own : clock->Ports()) {
        if (own.get() == port) return module;
      }
    }
  }
  return nullptr;
}

// To visit further matches, call again with the last answer plus one.
size_t TZN_ModuleList::FindElemByExecIndex(uint32_t index, size_t from) const {
  for (size_t i = from; i < elements_.size(); ++i) {
    if (elements_[i]->execIndex == index) return i;
  }
  return npos;
}

size_t TZN_ModuleList::FindModuleInRing(uint32_t ring, uint32_t weight, size_t from) const {
  for (size_t i = from; i < elements_.size(); ++i) {
    const MODLIST_ELEM& element = *elements_[i];
    if (element.ringLevel == ring && element.module && element.module->identity.executionWeight == weight) {
      return i;
    }
  }
  return npos;
}

uint32_t TZN_ModuleList::GetMaxOrderInRing(uint32_t ring) const {
  uint32_t highest = ZN_NONE;
  for (const auto& element : elements_) {
    if (element->ringLevel != ring || !element->module) continue;
    const uint32_t weight = element->module->identity.executionWeight;
    // ZN_NONE marks "nothing found yet" and is tested by itself, so the first weight is taken
    // whatever it is.
    if (highest == ZN_NONE || weight > highest) highest = weight;
  }
  return highest;
}

uint32_t TZN_ModuleList::GetMaxUID() const {
  uint32_t highest = 9;
  for (const auto& element : elements_) {
    if (element->module) highest = std::max(highest, element->module->identity.uniqueId);
  }
  return highest;
}

std::string TZN_ModuleList::MakeUniqueName(const TModule* module, std::string_view name) const {
  auto taken = [&](std::string_view candidate) {
    return std::any_of(elements_.begin(), elements_.end(), [&](const auto& element) {
      // The module itself is left out, so it can keep the name it has. With "Echo" and "Echo (2)"
      // borne by others, "Echo" becomes "Echo (3)".
      return element->module && element->module != module && element->module->identity.name == candidate;
    });
  };
  if (!taken(name)) return std::string(name);
  for (uint32_t n = 2;; ++n) {
    std::string candidate = std::string(name) + " (" + std::to_string(n) + ")";
    if (!taken(candidate)) return candidate;
  }
}

std::string TZN_ModuleList::SanitizeName(std::string_view name) {
  std::string clean(name);
  for (char& c : clean) {
    // Plain char may be signed, which would make bytes from 0x80 up negative. Replacement goes by
    // byte: a two-byte UTF-8 character becomes "__".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7F) c = '_';
  }
  return clean;
}
