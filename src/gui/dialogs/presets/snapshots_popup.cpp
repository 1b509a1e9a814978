/*
 * Puts the meta sequencer's scene snapshots behind the bank panel: the overrides turn the panel's
 * requests into calls on meta_, and a recall only posts the slot number to the port. The popup is
 * unbound until RefreshBankState runs, and ReleaseDocument undoes that binding. Copied snapshots
 * live in clip_, apart from the slots, and can hold presets that belong to modules. A module event
 * therefore reaches into clip_ before such a module disappears.
 */
#include "gui/dialogs/presets/snapshots_popup.h"

#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <thread>

#include "base/core_requests.h"
#include "base/master_requests.h"
#include "framework/module.h"

using namespace kd::presets;

TZNGUI_SnapshotPopup::TZNGUI_SnapshotPopup(TZN_MetaSequencer& meta, const kd::CoreCallback& core,
                                           const kd::MasterCallback& master)
    : TZNGUI_RecordsPopup(core, master, "SNAPSHOT", "=[ NO SNAPSHOT ]=", false), meta_(meta) {
  setWindowTitle(QStringLiteral("Scene Snapshots [ Ctrl+Alt+P ]"));
  ReleaseDocument();
  events_.emplace(core_, [this](kd::ModuleEvent event, TModule& module, uintptr_t) {
    if (event == kd::MODULE_DESTROYING) DropModulePresets(module);
  });
  // At the right of the first monitor, half-way down: the presets popup opens at its left.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect monitor = screen->geometry();
    // With a monitor 1920 pixels wide starting at 0 and a popup 300 wide, x is 1920 - 70 - 300 =
    // 1550, which leaves 70 pixels free at the right edge.
    move(monitor.left() + monitor.width() - 70 - width(),
         monitor.top() + monitor.height() / 2 - height() / 2);
  }
}

TZNGUI_SnapshotPopup::~TZNGUI_SnapshotPopup() {
  // The subscription ends first, so no module event can walk clip_ while it is emptied. The
  // emptying belongs in this destructor: once the base destructor runs, virtual calls no longer
  // reach FreeRecord here.
  events_.reset();
  ClearClipboard();
  Free(CLIP_BACKUP);
}

void TZNGUI_SnapshotPopup::RefreshBankState() {
  if (bound_) return;
  EndNameEdit();
  ClearHover();
  RecountBanks();
  ShowNumber(Port()->Value().AsUInt());
  BindButtons(Port());
  // Set before the last two refreshes, so that Bound() already answers true during them.
  bound_ = true;
  RefreshLEDs();
  RefreshNameDisplay(true);
}

void TZNGUI_SnapshotPopup::ReleaseDocument() {
  ClearClipboard();
  ResetPanel();
  BindButtons(nullptr);
  bound_ = false;
}

std::string TZNGUI_SnapshotPopup::DisplayName(uint32_t n) const {
  return RecordName(n).value_or(std::string());
}

// An empty slot gives nullopt, which differs from a record whose name is empty; DisplayName folds
// both into an empty string.
std::optional<std::string> TZNGUI_SnapshotPopup::RecordName(uint32_t n) const {
  const SCENE_SNAPSHOT* record = meta_.SlotRecord(n);
  return record ? std::optional<std::string>(record->name) : std::nullopt;
}

void TZNGUI_SnapshotPopup::Rename(uint32_t n, const std::string& name) {
  if (SCENE_SNAPSHOT* record = meta_.SlotRecord(n)) record->name = name;
}

bool TZNGUI_SnapshotPopup::Ready() const { return core_(kd::CCB_IS_ENGINE_RUNNING); }

void TZNGUI_SnapshotPopup::ClickRecall(uint32_t n, bool changed) {
  // An empty number is posted too: the meta sequencer decides what it means.
  if (Ready() && changed) Post(n);
}

// The engine thread empties the slot, so this posts a request and waits. The wait also ends when
// bound_ turns false. If the slot is still held, a successful withdrawal ends the matter as a
// time-out; a failed one means the request was already taken, and a short second wait follows.
bool TZNGUI_SnapshotPopup::DeleteRecord(uint32_t n) {
  meta_.RequestSnapshotDeletion(n);
  WaitWhilePending(
      master_, [&] { return bound_ && Held(n); }, true);
  if (!Held(n)) return true;
  if (!meta_.WithdrawSnapshotDeletion(n)) {
    // The engine thread took the request just now: it empties the slot without waiting for anything.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeletionTimeoutMs);
    while (Held(n) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (!Held(n)) return true;
  }
  Notify(MBF_OK | MBF_ICON_WARNING, "The operation timed-out. Try again later.",
         "Snapshot deletion time-out");
  return false;
}

bool TZNGUI_SnapshotPopup::StoreRecord(uint32_t n, const std::optional<std::string>& kept_name) {
  const std::string name = kept_name.value_or("Snapshot " + SlotLabel(n));
  if (meta_.StoreSnapshot(n, name) == 0 && Held(n)) return true;
  Notify(MBF_OK | MBF_ICON_WARNING, "The snapshot could not be saved.", "Snapshot storing failed");
  return false;
}

// The copy is made before the old entry is freed, so a failed duplication leaves the clipboard as
// it was.
bool TZNGUI_SnapshotPopup::Duplicate(uint32_t n, ClipEntry entry) {
  std::unique_ptr<SCENE_SNAPSHOT> copy = meta_.DuplicateSnapshot(meta_.SlotRecord(n));
  if (!copy) return false;
  Free(entry);
  clip_[entry] = std::move(copy);
  return true;
}

// A move hands over the clipboard's own record under its old name, while a copy leaves that record
// in place and gets a name from CopyName. A copy that finds no slot is still owned here and goes
// back through FreeSnapshot.
bool TZNGUI_SnapshotPopup::Place(ClipEntry entry, uint32_t n, bool move) {
  if (!clip_[entry]) return false;
  if (move) return meta_.PlaceSnapshot(n, clip_[entry]) == 0;
  std::unique_ptr<SCENE_SNAPSHOT> copy = meta_.DuplicateSnapshot(clip_[entry].get());
  if (!copy) return false;
  copy->name = CopyName(copy->name);
  if (meta_.PlaceSnapshot(n, copy) == 0) return true;
  meta_.FreeSnapshot(std::move(copy));
  return false;
}

void TZNGUI_SnapshotPopup::FreeRecord(ClipEntry, std::unique_ptr<SCENE_SNAPSHOT> record) {
  meta_.FreeSnapshot(std::move(record));
}

uint32_t TZNGUI_SnapshotPopup::Step(bool next) {
  const std::optional<uint32_t> found =
      next ? master_(kd::MCB_NEXT_SNAPSHOT, current_) : master_(kd::MCB_PREV_SNAPSHOT, current_);
  return found.value_or(current_);
}

void TZNGUI_SnapshotPopup::DropModulePresets(TModule& module) {
  const uint32_t uid = module.identity.uniqueId;
  for (auto& record : clip_) {
    if (!record) continue;
    for (SNAPSHOT_ENTRY& entry : record->entries) {
      if (entry.uid == uid && entry.preset) {
        // The preset goes back to the module that owns it. The search then passes to the next
        // record, so one entry per record is handled.
        module.DeletePreset(ZN_NONE, std::move(entry.preset));
        break;
      }
    }
  }
}
