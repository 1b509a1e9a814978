/*
 * Keeps lists of module tap points and places audio-thread hooks on the list that the selection
 * port names. The GUI side fills a group and posts its number; FollowSelection picks up the
 * delivered number on the audio thread, unhooks the old group, hooks the new one and then
 * publishes it as current. Attach takes entries from a fixed pool and keeps them sorted by their
 * place in the execution list, and Detach gives them back. Replacing the whole list goes through a
 * release request that asks the audio thread to let go first. The saved form names a tap by module
 * id and slot index.
 */
#include "audio/hook_groups.h"

#include <tinyxml.h>

#include <algorithm>

#include "base/core_requests.h"
#include "base/xml_gate.h"
#include "framework/audio_port.h"
#include "framework/control_port.h"

namespace kd::audio {
namespace {

constexpr const char* kSingleSourceName = "Live Source";

bool IsSingleSource(uint32_t value) { return value >= kSingleSourceA; }

// The slot at `index` of the module with unique id `uid`, or null.
MONITOR_HOOK_SLOT* ResolveSlot(const CoreCallback& core, uint32_t uid, uint32_t index) {
  TModule* module = core(CCB_FIND_MODULE_BY_UID, ModuleUid{uid});
  if (!module || index >= module->hookSlots.size()) return nullptr;
  return module->hookSlots[index].get();
}

// The index written to the live file, which ResolveSlot turns back into a slot on loading. The
// slot's module must be set; a slot missing from its module's list gives ZN_NONE.
uint32_t SlotIndex(const MONITOR_HOOK_SLOT& slot) {
  const auto& slots = slot.module->hookSlots;
  for (uint32_t i = 0; i < slots.size(); ++i)
    if (slots[i].get() == &slot) return i;
  return ZN_NONE;
}

void WriteSlot(TiXmlElement* element, const GROUP_XML_NAMES& names, const MONITOR_HOOK_SLOT& slot) {
  TXMLGate::SetUIntAttr(element, "uid", slot.module->identity.uniqueId);
  TXMLGate::SetUIntAttr(element, names.slot_attribute, SlotIndex(slot));
}

std::string SingleSourceName(const MONITOR_HOOK_SLOT& slot) {
  return slot.name + " - " + (slot.module ? slot.module->identity.name : std::string());
}

}  // namespace

void RefreshSlotBuffers(HookHost& host, MONITOR_HOOK_SLOT& slot, HOOK_LINK_ENTRY& entry) {
  if (slot.group != ZN_NONE && slot.module) {
    const auto& ports = host.SlotPorts(slot);
    size_t first = 0;
    if (slot.group != kAllPorts) {
      for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] && ports[i]->group == slot.group) {
          first = i;
          break;
        }
      }
    }
    // Starting from null matters: an unconnected port, or a channel past the end of the port list,
    // must leave a null here and not the pointer of an earlier connection.
    slot.channels.assign(slot.channelCount, nullptr);
    for (uint32_t k = 0; k < slot.channelCount && first + k < ports.size(); ++k) {
      const TMod_APORT* port = ports[first + k].get();
      if (port && port->Connected()) slot.channels[k] = port->Buffer();
    }
  }
  // Two numbers are needed because the buffers may have gaps: with channels 0 and 2 filled out of
  // 4, `used` is 2 and `highest` is 3.
  entry.used = 0;
  entry.highest = 0;
  for (uint32_t k = 0; k < slot.channelCount && k < slot.channels.size(); ++k) {
    if (!slot.channels[k]) continue;
    ++entry.used;
    entry.highest = k + 1;
  }
}

// The pool is allocated once and its entries stay where they are, since each placed hook holds a
// pointer to its entry as data.
HookSources::HookSources(const CoreCallback& core, TMod_CPORT& selection, const GROUP_XML_NAMES& names,
                         HookFunction routine, void* owner, std::function<void(HOOK_LINK_ENTRY&)> attached,
                         std::function<void()> cleared)
    : core_(core),
      selection_(selection),
      names_(names),
      routine_(routine),
      owner_(owner),
      attached_(std::move(attached)),
      cleared_(std::move(cleared)),
      pool_(std::make_unique<HOOK_LINK_ENTRY[]>(kMaxHooks)) {
  for (auto& group : single_) group.name = kSingleSourceName;
}

HookSources::~HookSources() = default;

void HookSources::PostSelection(uint32_t value) { selection_.Post(kPostNow, ControlValue::FromUInt(value)); }

// Fills the group that was not chosen last, so that the previous choice keeps its slot while it
// may still be hooked. The posted value alternates too, because FollowSelection ignores a value
// equal to the present one: with kSingleSourceA selected this posts kSingleSourceB.
void HookSources::SelectSingleSource(MONITOR_HOOK_SLOT* slot) {
  if (!slot) return;
  single_index_ ^= 1;
  HOOK_GROUP& group = single_[single_index_];
  group.slots.assign(1, slot);
  group.name = SingleSourceName(*slot);
  PostSelection(selection_.Value().AsUInt() == kSingleSourceA ? kSingleSourceB : kSingleSourceA);
}

void HookSources::ClearGroups() { groups_.clear(); }

// current_ is cleared before the groups are freed, so that Current() cannot hand out a destroyed
// group. Hooks are not removed here; that is Detach's work.
void HookSources::Reset() {
  current_.store(nullptr, std::memory_order_release);
  release_.store(false, std::memory_order_release);
  single_index_ = 0;
  selection_.SetValue(ControlValue::FromUInt(0));
  PostSelection(0);
  for (auto& group : single_) {
    group.slots.clear();
    group.name = kSingleSourceName;
  }
  ClearGroups();
  retired_.clear();
}

void HookSources::OnModuleEvent(ModuleEvent event, TModule& module) {
  if (event == MODULE_REMOVED) {
    // Only the selection changes here: the audio thread unhooks at its next block, ending what ran on it.
    HOOK_GROUP* current = Current();
    if ((current == &single_[0] || current == &single_[1]) && !current->slots.empty() && current->slots[0] &&
        current->slots[0]->module == &module) {
      PostSelection(0);
    }
  } else if (event == MODULE_DESTROYING) {
    // Entries are nulled rather than erased, so the list keeps its length and the other slots
    // their places. Attach and the saving code skip null entries.
    auto forget = [&](HOOK_GROUP& group) {
      for (auto& slot : group.slots)
        if (slot && slot->module == &module) slot = nullptr;
    };
    for (auto& group : groups_) forget(*group);
    for (auto& group : single_) forget(group);
  } else if (event == MODULE_RENAMED) {
    OnModuleRenamed(module);
  }
}

void HookSources::OnModuleRenamed(TModule& module) {
  for (auto& group : single_)
    if (!group.slots.empty() && group.slots[0] && group.slots[0]->module == &module)
      group.name = SingleSourceName(*group.slots[0]);
}

// Returns 1 only when an exception was caught; a missing section, a slot without its attributes or
// a slot whose module is gone is passed over and still gives 0.
int HookSources::LoadXMLState(const TiXmlElement* section) {
  if (!section) return 0;
  try {
    ClearGroups();
    for (TiXmlElement* element = TXMLGate::FirstChild(section, names_.group); element;
         element = TXMLGate::NextSibling(element, names_.group)) {
      auto group = std::make_unique<HOOK_GROUP>();
      TXMLGate::GetStringAttrDef(element, "name", group->name, "");
      for (TiXmlElement* slot = TXMLGate::FirstChild(element, names_.slot); slot;
           slot = TXMLGate::NextSibling(slot, names_.slot)) {
        uint32_t uid = 0, index = 0;
        if (TXMLGate::GetUIntAttr(slot, "uid", uid) != 0 ||
            TXMLGate::GetUIntAttr(slot, names_.slot_attribute, index) != 0)
          continue;
        if (MONITOR_HOOK_SLOT* resolved = ResolveSlot(core_, uid, index)) group->slots.push_back(resolved);
      }
      // A group is kept even if none of its slots was found: the saved gid is a position in this
      // list, so dropping one would make later numbers select the wrong group.
      groups_.push_back(std::move(group));
    }
    uint32_t gid = 0, uid = ZN_NONE, index = ZN_NONE;
    TXMLGate::GetUIntAttrDef(section, "gid", gid, 0);
    TXMLGate::GetUIntAttrDef(section, "uid", uid, ZN_NONE);
    TXMLGate::GetUIntAttrDef(section, names_.slot_attribute, index, ZN_NONE);
    // Group numbers are 1-based, 0 meaning no source: gid 2 takes groups_[1]. A number beyond the
    // loaded groups selects nothing.
    if (gid >= 1 && gid <= kMaxGroupNumber && gid <= groups_.size()) {
      SetCurrent(groups_[gid - 1].get());
      selection_.SetValue(ControlValue::FromUInt(gid));
      PostSelection(gid);
    } else if (gid > kMaxGroupNumber + 1) {
      if (MONITOR_HOOK_SLOT* slot = ResolveSlot(core_, uid, index)) {
        // Worked out before SelectSingleSource by the same rule it uses, so that the value stored
        // below equals the one posted. FollowSelection then sees no change and does not hook the
        // source anew.
        const uint32_t posted = selection_.Value().AsUInt() == kSingleSourceA ? kSingleSourceB : kSingleSourceA;
        SelectSingleSource(slot);
        // Taken as a group is: current at once and hooked by the connect, so that a song saved before its
        // audio ran still names its source.
        SetCurrent(&single_[single_index_]);
        selection_.SetValue(ControlValue::FromUInt(posted));
      }
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

std::unique_ptr<TiXmlElement> HookSources::SaveXMLState() const {
  auto section = std::make_unique<TiXmlElement>(names_.section);
  const uint32_t gid = selection_.Value().AsUInt();
  TXMLGate::SetUIntAttr(section.get(), "gid", gid);
  // A single source belongs to no group element, so its tap is written on the section itself,
  // where LoadXMLState looks for it.
  if (IsSingleSource(gid)) {
    const HOOK_GROUP& single = single_[single_index_];
    if (!single.slots.empty() && single.slots[0]) WriteSlot(section.get(), names_, *single.slots[0]);
  }
  for (const auto& group : groups_) {
    TiXmlElement* element = TXMLGate::NewElement(section.get(), names_.group);
    TXMLGate::SetStringAttr(element, "name", group->name);
    for (const MONITOR_HOOK_SLOT* slot : group->slots)
      if (slot && slot->module) WriteSlot(TXMLGate::NewElement(element, names_.slot), names_, *slot);
  }
  return section;
}

void HookSources::ReplaceGroups(HookGroupList groups, const std::function<bool()>& engine_running,
                                const std::function<void()>& wait_step) {
  // While this is set, FollowSelection lets go of the current group and returns before it looks at
  // groups_.
  release_.store(true, std::memory_order_release);
  bool let_go = true;
  if (engine_running && engine_running()) {
    let_go = false;
    // At most 100 waits, about 10 s with steps of 100 ms. The wait also ends when the engine
    // stops, as no block would then come to answer the request.
    for (int step = 0; step < 100; ++step) {
      if (!Current() || (engine_running && !engine_running())) {
        let_go = true;
        break;
      }
      if (wait_step) wait_step();
    }
    // The loop tests before it waits, so what happened during the last wait is picked up here.
    if (!let_go && (!Current() || !engine_running())) let_go = true;
  }
  HOOK_GROUP* current = Current();
  current_.store(nullptr, std::memory_order_release);
  selection_.SetValue(ControlValue::FromUInt(0));
  if (let_go || !current) {
    // Nothing uses the old groups any more, so those kept from an earlier timeout can go as well.
    retired_.clear();
    groups_ = std::move(groups);
  } else {
    // The audio thread may still be on the old groups: they live on until the next reset or hand-over.
    for (auto& group : groups_) retired_.push_back(std::move(group));
    groups_ = std::move(groups);
  }
  // Cleared last, once the new list is in place, because from here on a delivered selection may
  // index groups_ again.
  release_.store(false, std::memory_order_release);
}

bool HookSources::IsInCurrentGroup(const MONITOR_HOOK_SLOT* slot) const {
  const HOOK_GROUP* current = Current();
  return current && slot &&
         std::find(current->slots.begin(), current->slots.end(), slot) != current->slots.end();
}

bool HookSources::FollowSelection() {
  if (release_.load(std::memory_order_acquire)) {
    if (!Current()) return false;
    Detach();
    // Current() turning null is the answer ReplaceGroups waits for, so it has to follow the
    // unhooking.
    current_.store(nullptr, std::memory_order_release);
    selection_.SetValue(ControlValue::FromUInt(0));
    return true;
  }
  // Several values may arrive in one block; the last one decides, and the groups chosen in between
  // are never hooked.
  const CPORT_EVENT* delivered = selection_.events;
  if (!delivered) return false;
  while (delivered->next) delivered = delivered->next;
  const uint32_t value = delivered->value.AsUInt();
  if (value == selection_.Value().AsUInt()) return false;
  selection_.SetValue(ControlValue::FromUInt(value));
  HOOK_GROUP* next = nullptr;
  if (value >= 1 && value <= kMaxGroupNumber && value <= groups_.size()) {
    next = groups_[value - 1].get();
  } else if (IsSingleSource(value)) {
    next = &single_[single_index_];
  } else if (value != 0) {
    return true;  // selects nothing new: the current group stays hooked
  }
  Detach();
  // The group becomes current once its hooks and channel counts are in place: readers see both at once.
  if (next) Attach(*next);
  current_.store(next, std::memory_order_release);
  return true;
}

// Adds to the hook list without emptying it, so a caller changing groups runs Detach first. Null
// slots, slots without a module and those beyond kMaxHooks are left out.
void HookSources::Attach(HOOK_GROUP& group) {
  if (!host_) return;
  if (cleared_) cleared_();
  for (MONITOR_HOOK_SLOT* slot : group.slots) {
    if (!slot || !slot->module || hook_count_ == kMaxHooks) continue;
    // A free entry of the pool: the hook list holds every one in use.
    HOOK_LINK_ENTRY* entry = nullptr;
    for (uint32_t i = 0; i < kMaxHooks && !entry; ++i) {
      if (!pool_[i].slot) entry = &pool_[i];
    }
    if (!entry) break;
    *entry = HOOK_LINK_ENTRY{slot, 0, 0, 0, owner_};
    const std::optional<uint32_t> order = host_->AddHook(*slot, routine_, entry);
    if (!order) {
      // A null slot is what marks a pool entry as free, so a refused hook gives its entry back.
      entry->slot = nullptr;
      continue;
    }
    entry->order = *order;
    // Has to come before the `attached_` call, whose receiver reads the channel counts set here.
    RefreshSlotBuffers(*host_, *slot, *entry);
    if (attached_) attached_(*entry);
    uint32_t place = 0;
    while (place < hook_count_ && order_[place]->order < entry->order) ++place;
    // Insertion keeps the list in execution order: with keys 3, 7 and 9 present, a new 8 gets
    // place 2 and the 9 moves up to 3.
    for (uint32_t i = hook_count_; i > place; --i) order_[i] = order_[i - 1];
    order_[place] = entry;
    ++hook_count_;
  }
}

void HookSources::Detach() {
  for (uint32_t i = 0; i < hook_count_; ++i) {
    HOOK_LINK_ENTRY& entry = *order_[i];
    // Removal passes the same routine and entry that Attach placed, which is why the entry is
    // wiped only afterwards.
    if (host_ && entry.slot) host_->RemoveHook(*entry.slot, routine_, &entry);
    entry = HOOK_LINK_ENTRY{};
    order_[i] = nullptr;
  }
  hook_count_ = 0;
  if (cleared_) cleared_();
}

}  // namespace kd::audio
