// The scene snapshots of the meta sequencer: taken, recalled and deleted on the engine thread, kept in 128
// slots, saved in the live file's "scene-snapshots" section.
#include <tinyxml.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/xml_gate.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "midi/meta_sequencer.h"

namespace {

// The modules of the patch that a scene holds after the master, in list order.
template <typename F>
void ForEachPatchModule(const TZN_ModuleList& list, const TModule* master, F&& f) {
  // StoreSnapshot counts the modules, CreateSceneSnapshot assigns their uids and TakeSceneSnapshot
  // fills in their presets, all with this same walk. The n-th module visited must therefore be the
  // same one in all three, or a preset lands in the entry of another module.
  for (const auto& element : list) {
    if (element->module && element->module != master) f(*element->module);
  }
}

// A file's "preset" element as text, and back.
std::string PresetText(const TiXmlElement& preset) {
  // Stream printing leaves out indentation and line breaks, so the text kept in an entry is
  // compact and still parses back in PresetElement.
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  preset.Accept(&printer);
  return printer.Str();
}

std::unique_ptr<TiXmlElement> PresetElement(const std::string& text) {
  TiXmlDocument document;
  document.Parse(text.c_str());
  // The parsed tree belongs to the local document and goes with it on return, hence the clone,
  // which the caller owns. Text without a root element gives null, and the save then skips that
  // entry.
  const TiXmlElement* root = document.RootElement();
  return root ? std::unique_ptr<TiXmlElement>(root->Clone()->ToElement()) : nullptr;
}

// What a module that reads no presets kept of a scene, carried over to the scene that replaces it.
void KeepUnread(const SCENE_SNAPSHOT& from, SCENE_SNAPSHOT& to) {
  // Entries are matched by uid and not by index, because a scene read from a file holds only the
  // presets that could be read, and its positions differ from those of a scene laid out from the
  // module list.
  for (const SNAPSHOT_ENTRY& kept : from.entries) {
    if (kept.unread.empty()) continue;
    for (SNAPSHOT_ENTRY& entry : to.entries) {
      if (entry.uid == kept.uid && !entry.preset) entry.unread = kept.unread;
    }
  }
}

}  // namespace

// Hands the work to the engine thread through the master's callback and reads the outcome when
// that call returns. A request still pending by then is reported as abandoned, so a caller never
// gets LAZY_PENDING.
uint32_t TZN_MetaSequencer::RunOnEngine(std::function<int()> work, uint32_t timeout_ms) {
  auto request = LAZY_REQUEST::Make(std::move(work), timeout_ms);
  master_(kd::MCB_ENQUEUE_LAZY_PROCESS, *request);
  const uint32_t status = request->status.load(std::memory_order_acquire);
  return status == LAZY_PENDING ? uint32_t{LAZY_ABANDONED} : status;
}

TModule* TZN_MetaSequencer::FindModule(uint32_t uid) const {
  // Uid 0 is the master's, while ZN_NONE marks an entry that has no module, as OnModuleEvent
  // leaves it. Callers take a null result as "skip this entry".
  if (!document_ || uid == ZN_NONE) return nullptr;
  TModule* master = document_->MasterModule();
  if (uid == 0 && master) return master;
  const TZN_ModuleList* list = document_->ModuleList();
  return list ? list->FindModuleByUID(uid) : nullptr;
}

std::unique_ptr<SCENE_SNAPSHOT> TZN_MetaSequencer::CreateSceneSnapshot(uint32_t sid, uint32_t count,
                                                                       std::string_view name) const {
  // Lays out count entries without presets. Entry 0 gets the master's uid 0 and the patch modules
  // follow in list order. With sid ZN_NONE, as DuplicateSnapshot passes it, or without a module
  // list, the uids are left for the caller to fill in.
  if (count == 0) return nullptr;
  auto record = std::make_unique<SCENE_SNAPSHOT>();
  record->sid = sid;
  record->name = name;
  record->entries.resize(count);
  if (sid == ZN_NONE || !document_ || !document_->ModuleList()) return record;
  record->entries[0].uid = 0;
  size_t i = 1;
  ForEachPatchModule(*document_->ModuleList(), document_->MasterModule(), [&](TModule& module) {
    // The list may hold more modules than count allows for: with a count of 4, the master and the
    // first three patch modules get an entry and the rest are passed over.
    if (i < record->entries.size()) record->entries[i++].uid = module.identity.uniqueId;
  });
  return record;
}

// A scene marked for deletion already counts as gone here, although its record still sits in the
// slot until the engine thread retires it. Code that has to reach such a record uses SlotRecord.
const SCENE_SNAPSHOT* TZN_MetaSequencer::Snapshot(uint32_t slot) const {
  const SCENE_SNAPSHOT* record =
      slot < kSnapshotSlots ? snapshots_[slot].load(std::memory_order_acquire) : nullptr;
  return record && !(record->flags.load(std::memory_order_acquire) & SNAPSHOT_DELETE_REQUESTED) ? record
                                                                                                : nullptr;
}

SCENE_SNAPSHOT* TZN_MetaSequencer::SlotRecord(uint32_t slot) const {
  return slot < kSnapshotSlots ? snapshots_[slot].load(std::memory_order_acquire) : nullptr;
}

void TZN_MetaSequencer::RequestSnapshotDeletion(uint32_t slot) {
  SCENE_SNAPSHOT* record = SlotRecord(slot);
  if (!record) return;
  // The mark goes on before the post. ProcessSnapshotEvents tells a deletion from a recall by this
  // flag alone, so an event that arrived ahead of it would recall the scene.
  record->flags.fetch_or(SNAPSHOT_DELETE_REQUESTED, std::memory_order_acq_rel);
  SceneSnapshotsPort().Post(kPostNow, ControlValue::FromUInt(slot));
}

bool TZN_MetaSequencer::WithdrawSnapshotDeletion(uint32_t slot) {
  // Both this and the engine thread clear the flag with fetch_and, and only one of them finds it
  // still set. True therefore means that the deletion was called off in time; false means that it
  // was already claimed, or that there was nothing to withdraw.
  SCENE_SNAPSHOT* record = SlotRecord(slot);
  return record && (record->flags.fetch_and(~uint32_t{SNAPSHOT_DELETE_REQUESTED}, std::memory_order_acq_rel) &
                    SNAPSHOT_DELETE_REQUESTED);
}

std::unique_ptr<SCENE_SNAPSHOT> TZN_MetaSequencer::TakeSlot(uint32_t slot) {
  // Empties the slot and passes its record to the caller, null if there was none. The slot number
  // is not checked here and must be below kSnapshotSlots.
  return std::unique_ptr<SCENE_SNAPSHOT>(snapshots_[slot].exchange(nullptr, std::memory_order_acq_rel));
}

int TZN_MetaSequencer::StoreSnapshot(uint32_t slot, std::string_view name) {
  FreeRetiredSnapshots();
  return kd::GuardedStepOr(
      "METASEQ SCENE SNAPSHOT TAKE FAILURE",
      [&] {
        TModule* master = document_ ? document_->MasterModule() : nullptr;
        const TZN_ModuleList* list = document_ ? document_->ModuleList() : nullptr;
        if (!master || !list || slot >= kNoSnapshot) return 1;
        // Starts at 1 for the master, which the walk below leaves out.
        uint32_t count = 1;
        ForEachPatchModule(*list, master, [&](TModule&) { ++count; });
        auto record = CreateSceneSnapshot(slot, count, name);
        if (!record) return 1;
        // Stored over: the stand-ins keep what the scene there held of their modules.
        if (const SCENE_SNAPSHOT* replaced = Snapshot(slot)) KeepUnread(*replaced, *record);

        // The engine thread puts the record into the slot; until it has taken the request the record is ours.
        SCENE_SNAPSHOT* taking = record.get();
        auto request =
            LAZY_REQUEST::Make([this, taking] { return TakeSceneSnapshot(*taking); }, kSnapshotTimeoutMs);
        master_(kd::MCB_ENQUEUE_LAZY_PROCESS, *request);
        // Once taken, the record ends up in its slot or on the retired list whether the work
        // succeeds or fails, so ownership has passed on even when the status is not LAZY_DONE. If
        // it was not taken, the unique_ptr frees it here.
        if (request->taken.load(std::memory_order_acquire)) record.release();
        return request->status.load(std::memory_order_acquire) == LAZY_DONE ? 0 : 1;
      },
      1);
}

int TZN_MetaSequencer::TakeSceneSnapshot(SCENE_SNAPSHOT& record) {
  TModule* master = document_ ? document_->MasterModule() : nullptr;
  const TZN_ModuleList* list = document_ ? document_->ModuleList() : nullptr;
  if (!master || !list) {
    Retire(&record);  // the document went: the GUI thread frees the record
    return 1;
  }
  // Into the slot also when a take fails on the way, with the presets taken so far: the record is the
  // slot's from now on.
  auto place = [&] {
    // The scene being replaced is retired first, since the store below would overwrite the last
    // pointer to it. Its presets are not freed here on the engine thread but later, in
    // FreeRetiredSnapshots.
    RetireSnapshot(record.sid);
    snapshots_[record.sid].store(&record, std::memory_order_release);
  };
  try {
    record.entries[0].preset = master->StorePreset(STORE_SNAPSHOT, ZN_NONE);
    size_t i = 1;
    ForEachPatchModule(*list, master, [&](TModule& module) {
      if (i >= record.entries.size()) return;
      // A module without presets stores nothing but still uses up its index, which keeps the
      // following modules in step with the uids assigned earlier.
      if (module.presets) record.entries[i].preset = module.StorePreset(STORE_SNAPSHOT, ZN_NONE);
      ++i;
    });
  } catch (...) {
    place();
    throw;
  }
  place();
  SceneSnapshotsPort().SetValue(ControlValue::FromUInt(record.sid));
  return 0;
}

int TZN_MetaSequencer::RecallSceneSnapshot(const SCENE_SNAPSHOT& record, StreamPosition position) {
  int failures = 0;
  for (const SNAPSHOT_ENTRY& entry : record.entries) {
    // Entries without a preset are skipped, among them those that only carry the text of an unread
    // one. A module that refuses its preset is counted and the others still get theirs, so a scene
    // can be recalled in part.
    if (!entry.preset) continue;
    TModule* module = FindModule(entry.uid);
    // Only what the patch plays takes the scene.
    if (!module || !module->powered.load(std::memory_order_acquire)) continue;
    if (module->RecallPreset(RECALL_EVENTS, *entry.preset, ZN_NONE, PostTime(position)) != 0) ++failures;
  }
  SceneSnapshotsPort().SetValue(ControlValue::FromUInt(record.sid));
  return failures;
}

void TZN_MetaSequencer::ProcessSnapshotEvents(const AUDIO_TOKEN& token) {
  // Deletions are carried out for each event of the block, but only the last event can recall a
  // scene: with 3 and then 5 posted in one block, scene 5 is recalled and scene 3 is passed over.
  const CPORT_EVENT* last = nullptr;
  for (const CPORT_EVENT* event = SceneSnapshotsPort().events; event; event = event->next) {
    last = event;
    const uint32_t slot = event->value.AsUInt();
    const SCENE_SNAPSHOT* snapshot =
        slot < kSnapshotSlots ? snapshots_[slot].load(std::memory_order_acquire) : nullptr;
    if (snapshot && (snapshot->flags.load(std::memory_order_acquire) & SNAPSHOT_DELETE_REQUESTED)) {
      // Only a request still standing: the GUI thread may have withdrawn it after waiting in vain.
      auto& flags = const_cast<SCENE_SNAPSHOT*>(snapshot)->flags;
      if (flags.fetch_and(~uint32_t{SNAPSHOT_DELETE_REQUESTED}, std::memory_order_acq_rel) &
          SNAPSHOT_DELETE_REQUESTED) {
        RetireSnapshot(slot);
      }
    }
  }
  if (!last) return;
  if (const SCENE_SNAPSHOT* snapshot = Snapshot(last->value.AsUInt())) {
    // The recall keeps the event's place within the block: a block starting at sample 48000 with
    // an offset of 120 gives position 48120.
    RecallSceneSnapshot(*snapshot, token.sample_position + last->offset);
  }
}

void TZN_MetaSequencer::RetireSnapshot(uint32_t slot) noexcept {
  Retire(snapshots_[slot].exchange(nullptr, std::memory_order_acq_rel));
}

void TZN_MetaSequencer::Retire(SCENE_SNAPSHOT* record) noexcept {
  if (!record) return;
  // A lock-free push onto a linked list. A failed exchange reloads head, so the link has to be set
  // again on each round. The release order makes that link visible to the thread that takes the
  // list.
  SCENE_SNAPSHOT* head = retired_.load(std::memory_order_relaxed);
  do {
    record->retiredNext = head;
  } while (
      !retired_.compare_exchange_weak(head, record, std::memory_order_release, std::memory_order_relaxed));
}

void TZN_MetaSequencer::FreeRetiredSnapshots() {
  // The whole list is detached in one exchange, so records retired meanwhile simply start a new
  // one. The next pointer is read before the record is freed, as it lives inside it.
  for (SCENE_SNAPSHOT* record = retired_.exchange(nullptr, std::memory_order_acquire); record;) {
    SCENE_SNAPSHOT* next = record->retiredNext;
    FreeSnapshot(std::unique_ptr<SCENE_SNAPSHOT>(record));
    record = next;
  }
  // With the engine stopped no block comes to act on the posted deletions, so the marked slots are
  // emptied directly. While it runs they are left to ProcessSnapshotEvents.
  if (events_.IsRunning()) return;
  for (uint32_t slot = 0; slot < kSnapshotSlots; ++slot) {
    const SCENE_SNAPSHOT* record = snapshots_[slot].load(std::memory_order_acquire);
    if (record && (record->flags.load(std::memory_order_acquire) & SNAPSHOT_DELETE_REQUESTED)) {
      FreeSnapshot(TakeSlot(slot));
    }
  }
}

void TZN_MetaSequencer::FreeSnapshot(std::unique_ptr<SCENE_SNAPSHOT> record) {
  if (!record) return;
  // Each preset goes back to the module it came from, because DeletePreset is the module's own. If
  // that module is no longer found, the preset is simply destroyed along with the record.
  for (SNAPSHOT_ENTRY& entry : record->entries) {
    if (!entry.preset) continue;
    if (TModule* module = FindModule(entry.uid)) {
      module->DeletePreset(ZN_NONE, std::move(entry.preset));
    }
  }
}

void TZN_MetaSequencer::DeleteAllSnapshots() {
  for (uint32_t slot = 0; slot < kNoSnapshot; ++slot) {
    if (snapshots_[slot].load(std::memory_order_acquire)) FreeSnapshot(TakeSlot(slot));
  }
  FreeRetiredSnapshots();
  SceneSnapshotsPort().SetValue(ControlValue::FromUInt(kNoSnapshot));
}

int TZN_MetaSequencer::PlaceSnapshot(uint32_t slot, std::unique_ptr<SCENE_SNAPSHOT>& record) {
  if (!record || slot >= kNoSnapshot) return 1;
  record->sid = slot;
  SCENE_SNAPSHOT* expected = nullptr;
  // Succeeds only on an empty slot, so an existing scene is never overwritten. The record is
  // released after the exchange has succeeded; on failure the caller still owns it, though its sid
  // has already been changed to the slot.
  if (!snapshots_[slot].compare_exchange_strong(expected, record.get(), std::memory_order_acq_rel)) return 1;
  record.release();
  return 0;
}

std::unique_ptr<SCENE_SNAPSHOT> TZN_MetaSequencer::DuplicateSnapshot(const SCENE_SNAPSHOT* source) {
  if (!source) return nullptr;
  return kd::GuardedStep("SCENE SNAPSHOT DUPLICATION CRASHED", [&]() -> std::unique_ptr<SCENE_SNAPSHOT> {
    auto copy = CreateSceneSnapshot(ZN_NONE, static_cast<uint32_t>(source->entries.size()), source->name);
    if (!copy) return nullptr;
    for (size_t i = 0; i < source->entries.size(); ++i) {
      const SNAPSHOT_ENTRY& entry = source->entries[i];
      TModule* module = FindModule(entry.uid);
      if (!module) continue;
      // The uid is set before the preset is copied, since FreeSnapshot needs it to find the owning
      // module if a later copy fails. Entries whose module is gone stay blank, so the others keep
      // their positions.
      copy->entries[i].uid = entry.uid;
      copy->entries[i].unread = entry.unread;
      if (!entry.preset) continue;
      copy->entries[i].preset = module->CopyPreset(*entry.preset);
      if (!copy->entries[i].preset) {
        FreeSnapshot(std::move(copy));
        TDELWIN::LogError("SCENE SNAPSHOT DUPLICATION FAILED");
        return nullptr;
      }
    }
    return copy;
  });
}

uint32_t TZN_MetaSequencer::SelectNextSnapshot(uint32_t current) {
  if (current >= kWalkedSnapshots) return current;
  // Stops at the first scene found and does not wrap around. With scenes in 2 and 5, going on from
  // 2 posts and returns 5; going on from 5 posts nothing and returns 5.
  for (uint32_t slot = current + 1; slot < kWalkedSnapshots; ++slot) {
    if (Snapshot(slot)) {
      SceneSnapshotsPort().Post(kPostNow, ControlValue::FromUInt(slot));
      return slot;
    }
  }
  return current;
}

uint32_t TZN_MetaSequencer::SelectPreviousSnapshot(uint32_t current) {
  if (current >= kWalkedSnapshots) return current;
  // The test and the decrement are one step, so the unsigned slot never drops below 0 inside the
  // loop: from 3 it tries 2, 1 and 0, and from 0 it tries nothing.
  for (uint32_t slot = current; slot-- > 0;) {
    if (Snapshot(slot)) {
      SceneSnapshotsPort().Post(kPostNow, ControlValue::FromUInt(slot));
      return slot;
    }
  }
  return current;
}

int TZN_MetaSequencer::StoreModulePreset(TModule& module, uint32_t preset) {
  return kd::GuardedStepOr(
      "METASEQ SAVE PRESET FAILURE",
      [&] {
        if (!module.presets || preset >= kPresetSlotCount) return 1;
        TModule* target = &module;
        // Storing and setting the port happen in one piece of work on the engine thread, so no
        // block runs between the two.
        const uint32_t status = RunOnEngine(
            [target, preset] {
              target->StorePreset(STORE_INTO_SLOT, preset);
              target->presets->SetValue(ControlValue::FromUInt(preset));
              return 0;
            },
            kPresetTimeoutMs);
        return status == LAZY_COLLISION || status == LAZY_ABANDONED ? 1 : 0;
      },
      1);
}

void TZN_MetaSequencer::ResetToInitialState(TModule& module) {
  TModule* target = &module;
  RunOnEngine(
      [target] {
        target->RestoreSnapshot();
        return 0;
      },
      kPresetTimeoutMs);
}

void TZN_MetaSequencer::OnModuleEvent(uint32_t event, TModule& module) {
  // A module kept for undo keeps its scenes; the master module is never kept.
  if (event != kd::MODULE_DESTROYING && !(event == kd::MODULE_REMOVED && module.identity.uniqueId == 0))
    return;
  // The presets are handed back while the module still exists to delete them.
  const uint32_t uid = module.identity.uniqueId;
  for (auto& slot : snapshots_) {
    SCENE_SNAPSHOT* record = slot.load(std::memory_order_acquire);
    if (!record) continue;
    for (SNAPSHOT_ENTRY& entry : record->entries) {
      if (entry.uid == uid && (entry.preset || !entry.unread.empty())) {
        // The entry is blanked, not removed, so the indexes of the others stay put. Without its
        // uid it can no longer match a module that later carries the same number.
        entry.uid = ZN_NONE;
        if (entry.preset) module.DeletePreset(ZN_NONE, std::move(entry.preset));
        entry.unread.clear();
        break;
      }
    }
  }
}

std::unique_ptr<SCENE_SNAPSHOT> TZN_MetaSequencer::LoadSceneSnapshotXML(const TiXmlElement& element) {
  return kd::GuardedStep("SNAPSHOT LOAD ERROR", [&]() -> std::unique_ptr<SCENE_SNAPSHOT> {
    std::string name;
    uint32_t sid = ZN_NONE;
    uint32_t count = 0;
    TXMLGate::GetStringAttrDef(&element, "name", name, "");
    TXMLGate::GetUIntAttr(&element, "sid", sid);
    TXMLGate::GetUIntAttr(&element, "count", count);
    // A count of 0 or none at all makes the scene unreadable. A missing sid stays ZN_NONE and is
    // left for LoadSceneSnapshotsXML to judge.
    if (count == 0) return nullptr;
    auto record = std::make_unique<SCENE_SNAPSHOT>();
    record->sid = sid;
    record->name = name;
    // Entries for the presets present, never more than the count says.
    for (const TiXmlElement* preset = TXMLGate::FirstChild(&element, "preset");
         preset && record->entries.size() < count; preset = TXMLGate::NextSibling(preset, "preset")) {
      uint32_t uid = ZN_NONE;
      if (TXMLGate::GetUIntAttr(preset, "uid", uid) != 0) continue;
      TModule* module = FindModule(uid);
      if (!module) continue;
      // A module that reads no presets keeps the element as text, which SaveSceneSnapshotsXML
      // writes back. Entries are appended as they are read, so entry 0 of a loaded scene need not
      // be the master's.
      if (!module->presets) {
        record->entries.push_back({uid, nullptr, PresetText(*preset)});
      } else if (auto state = module->UnserializePreset(0, *preset)) {
        record->entries.push_back({uid, std::move(state)});
      }
    }
    return record;
  });
}

uint32_t TZN_MetaSequencer::LoadSceneSnapshotsXML(const TiXmlElement& snapshots) {
  try {
    uint32_t current = kNoSnapshot;
    if (TXMLGate::GetUIntAttr(&snapshots, "asid", current) == 0) {
      SceneSnapshotsPort().SetValue(ControlValue::FromUInt(current));
    }
    uint32_t failures = 0;
    for (const TiXmlElement* element = TXMLGate::FirstChild(&snapshots, "scene-snapshot"); element;
         element = TXMLGate::NextSibling(element, "scene-snapshot")) {
      auto record = LoadSceneSnapshotXML(*element);
      if (!record || record->sid >= kNoSnapshot) {
        FreeSnapshot(std::move(record));
        ++failures;
        continue;
      }
      const uint32_t slot = record->sid;
      // If two scenes in the file carry the same sid, the later one wins and the earlier one is
      // freed here, as is a scene that was in the slot before loading.
      std::unique_ptr<SCENE_SNAPSHOT> replaced(snapshots_[slot].exchange(record.release()));
      FreeSnapshot(std::move(replaced));
    }
    return failures;
  } catch (...) {
    return 1;
  }
}

TiXmlElement& TZN_MetaSequencer::SaveSceneSnapshotsXML(TiXmlElement& parent) const {
  TiXmlElement& section = *TXMLGate::NewElement(&parent, kSceneSnapshotsElement);
  TXMLGate::SetUIntAttr(&section, "asid", SceneSnapshotsPort().Value().AsUInt());
  for (uint32_t slot = 0; slot < kNoSnapshot; ++slot) {
    const SCENE_SNAPSHOT* record = Snapshot(slot);
    if (!record) continue;
    TiXmlElement element("scene-snapshot");
    TXMLGate::SetStringAttr(&element, "name", record->name);
    TXMLGate::SetUIntAttr(&element, "sid", slot);
    uint32_t count = 0;
    for (const SNAPSHOT_ENTRY& entry : record->entries) {
      TModule* module = entry.preset || !entry.unread.empty() ? FindModule(entry.uid) : nullptr;
      if (!module) continue;
      auto preset = entry.preset ? module->SerializePreset(0, *entry.preset) : PresetElement(entry.unread);
      if (!preset) continue;
      TXMLGate::SetUIntAttr(preset.get(), "uid", entry.uid);
      // LinkEndChild takes over the element it is given, hence the release. InsertEndChild, used
      // for the whole scene below, adds a copy of the local element instead.
      element.LinkEndChild(preset.release());
      ++count;
    }
    // A snapshot that holds no preset cannot be read back.
    if (count == 0) continue;
    // Counts the presets really written, not the entries of the record, since those without a
    // module or a preset were skipped. The loader reads no more than this number.
    TXMLGate::SetUIntAttr(&element, "count", count);
    section.InsertEndChild(element);
  }
  return section;
}
