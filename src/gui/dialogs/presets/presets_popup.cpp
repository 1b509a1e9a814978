/*
 * Connects the general bank panel to the presets port of one module: the overrides turn the
 * panel's slot numbers into records of port_, and storing and deleting go out as core requests.
 * SelectModule binds a port and ReleaseModule unbinds it; without a port, lookups find no record
 * and commands fail. Copied records belong to the module that made them, so clip_module_ is kept
 * apart from module_, and module events drop either pointer before its module is gone.
 */
#include "gui/dialogs/presets/presets_popup.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "base/core_requests.h"
#include "framework/module.h"

using namespace kd::presets;

namespace {
constexpr const char* kNoModuleCaption = "Presets : click a module to select";
}  // namespace

TZNGUI_PresetsPopup::TZNGUI_PresetsPopup(const kd::CoreCallback& core, const kd::MasterCallback& master)
    : TZNGUI_RecordsPopup(core, master, "PRESET", "  =[ NO PRESET ]=", true) {
  SetCaption(kNoModuleCaption);
  ReleaseModule();
  // The handler captures this, so the subscription must not outlive the popup; the destructor
  // resets it.
  events_.emplace(
      core_, [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); });
  // At the left of the first monitor, half-way down; the floating-window records may move it later.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect monitor = screen->geometry();
    move(monitor.left() + 70, monitor.top() + monitor.height() / 2 - height() / 2);
  }
}

// The records are freed here, not left to the base class: FreeRecord is an override that needs
// module_ and clip_module_, and neither is available once the base destructor runs.
TZNGUI_PresetsPopup::~TZNGUI_PresetsPopup() {
  ClearClipboard();
  Free(CLIP_BACKUP);
  events_.reset();
}

void TZNGUI_PresetsPopup::SetCaption(const std::string& text) {
  setWindowTitle(QString::fromStdString(text));
}

TMod_CPORT* TZNGUI_PresetsPopup::Port() const { return port_; }

PRESET_SLOT* TZNGUI_PresetsPopup::Record(uint32_t n) const { return port_ ? port_->Slot(n) : nullptr; }

bool TZNGUI_PresetsPopup::Held(uint32_t n) const { return Record(n) != nullptr; }

// A record whose deletion is requested still occupies its slot, so Held stays true for it while
// Shown is already false.
bool TZNGUI_PresetsPopup::Shown(uint32_t n) const {
  const PRESET_SLOT* record = Record(n);
  return record && !(record->kind.load(std::memory_order_acquire) & PRESET_DELETION_REQUESTED);
}

std::string TZNGUI_PresetsPopup::DisplayName(uint32_t n) const {
  const PRESET_SLOT* record = Record(n);
  if (!record) return {};
  const bool marked = record->kind.load(std::memory_order_acquire) & PRESET_MARKED;
  return (marked ? "(*) " : "") + record->name.value_or(std::string());
}

std::optional<std::string> TZNGUI_PresetsPopup::RecordName(uint32_t n) const {
  const PRESET_SLOT* record = Record(n);
  return record ? record->name : std::nullopt;
}

void TZNGUI_PresetsPopup::Rename(uint32_t n, const std::string& name) {
  if (PRESET_SLOT* record = Record(n)) record->name = name;
}

bool TZNGUI_PresetsPopup::Ready() const {
  return module_ && module_->powered.load(std::memory_order_acquire) && Powered();
}

// A pinned popup recalls even the number that is already current, then closes. Unpinned, a click
// on the current number posts nothing.
void TZNGUI_PresetsPopup::ClickRecall(uint32_t n, bool changed) {
  if (Ready() && Shown(n) && (pinned_ || changed)) Post(n);
  if (pinned_) Cancel(false);
}

bool TZNGUI_PresetsPopup::DeleteRecord(uint32_t n) {
  return module_ && core_(kd::CCB_DELETE_PRESET, *module_, n) == 0 && !Held(n);
}

// A kept name replaces the one the new record came with; without one, the stored record's name
// stands.
bool TZNGUI_PresetsPopup::StoreRecord(uint32_t n, const std::optional<std::string>& kept_name) {
  if (!module_ || core_(kd::CCB_STORE_PRESET, *module_, n) != 0) return false;
  PRESET_SLOT* record = Record(n);
  if (!record) return false;
  if (kept_name) record->name = kept_name;
  return true;
}

bool TZNGUI_PresetsPopup::Duplicate(uint32_t n, ClipEntry entry) {
  const PRESET_SLOT* record = Record(n);
  if (!module_ || !record) return false;
  std::unique_ptr<PRESET_SLOT> copy = module_->CopyPreset(*record);
  if (!copy) return false;
  // The old entry goes only after the copy has succeeded, so a failure leaves it intact. It must
  // also go before clip_module_ changes below, because FreeRecord returns it to the module that
  // made it.
  Free(entry);
  clip_[entry] = std::move(copy);
  if (entry != CLIP_BACKUP) {
    clip_module_ = module_;
    clip_type_ = port_->typeId;
    clip_layout_ = port_->presetLayout;
    clip_full_layout_ = port_->fullStateLayout;
  }
  return true;
}

// A move hands over the entry itself. Otherwise a renamed copy is placed and the entry stays for
// further pastes; a copy that cannot be placed goes back to the module to be freed.
bool TZNGUI_PresetsPopup::Place(ClipEntry entry, uint32_t n, bool move) {
  if (!module_ || !clip_[entry]) return false;
  if (move) return module_->PlacePreset(clip_[entry], n) == 0;
  std::unique_ptr<PRESET_SLOT> copy = module_->CopyPreset(*clip_[entry]);
  if (!copy) return false;
  copy->name = CopyName(copy->name.value_or(std::string()));
  if (module_->PlacePreset(copy, n) == 0) return true;
  module_->DeletePreset(ZN_NONE, std::move(copy));
  return false;
}

void TZNGUI_PresetsPopup::FreeRecord(ClipEntry entry, std::unique_ptr<PRESET_SLOT> record) {
  // The records of the clipboard are the module's that made them; the kept one is the shown module's.
  TModule* owner = entry == CLIP_BACKUP ? module_ : clip_module_;
  if (owner) owner->DeletePreset(ZN_NONE, std::move(record));
}

bool TZNGUI_PresetsPopup::ClipboardFits() const {
  // The type id alone is the same for a plug-in in every presets mode, whose records differ.
  return clip_module_ && port_ && clip_type_ == port_->typeId && clip_layout_ == port_->presetLayout &&
         clip_full_layout_ == port_->fullStateLayout;
}

uint32_t TZNGUI_PresetsPopup::Step(bool next) {
  if (!port_) return current_;
  return next ? port_->SelectNextPreset(current_, true) : port_->SelectPreviousPreset(current_, true);
}

void TZNGUI_PresetsPopup::AfterCommand() {
  if (pinned_) Cancel(false);
}

// Unbinds the module in either case. Only a pinned popup that is not being cancelled from its
// window is hidden here and reported as hidden.
void TZNGUI_PresetsPopup::Cancel(bool from_window) {
  EndNameEdit();
  if (pinned_ && !from_window) {
    SetWindowVisible(false);
    if (Visibility()) Visibility()(WindowId(), false);
  }
  pinned_ = false;
  ReleaseModule();
}

void TZNGUI_PresetsPopup::SelectModule(TMod_PRESETS* port, std::optional<SCREEN_POINT> at) {
  if (!port) {
    ReleaseModule();
    // Set after the release, which puts up its own caption.
    SetCaption("Presets : module has no preset");
    return;
  }
  if (port == port_ && isVisible()) return;
  // Editing and hover end while port_ is still the old port, since the slot numbers they refer to
  // belong to it.
  EndNameEdit();
  ClearHover();
  port_ = port;
  // The module may not be found. The records are then still listed, but Ready is false and
  // storing, deleting and copying fail.
  module_ = port->hostCallback(kd::CCB_FIND_MODULE_BY_PORT, *port);
  SetCaption(module_ ? "Presets : " + module_->identity.name : "Presets : unknown");
  RecountBanks();
  ShowNumber(port->Value().AsUInt());
  RefreshLEDs();
  RefreshNameDisplay(true);
  BindButtons(port);
  SetRefreshActive(Powered());
  if (!isVisible() && at) {
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    // Keeps the popup on the screen: with a width of 300 on a 1920 screen, a click at 1900 is
    // limited to 1600 and the window moves to 1580, ending at 1880.
    const int x = std::min(at->x, screen.width() - (width() + 20));
    const int y = std::min(at->y, screen.height() - (height() + 20));
    move(x - 20, y - 20);
    setWindowTitle(windowTitle() + QStringLiteral(" (pinned)"));
    SetWindowVisible(true);
    pinned_ = true;
    activateWindow();
    if (Visibility()) Visibility()(WindowId(), true);
  }
}

// The pointers are cleared before the panel is reset, so that whatever it looks up again finds no
// port.
void TZNGUI_PresetsPopup::ReleaseModule() {
  SetRefreshActive(false);
  port_ = nullptr;
  module_ = nullptr;
  pinned_ = false;
  ResetPanel();
  BindButtons(nullptr);
  RefreshNameDisplay(true);
  SetCaption(kNoModuleCaption);
}

void TZNGUI_PresetsPopup::OnModuleEvent(kd::ModuleEvent event, TModule& module) {
  switch (event) {
    case kd::MODULE_REMOVED:
      if (&module == module_) ReleaseModule();
      break;
    // The clipboard survives a mere removal and goes only here, while the module that must free
    // its records still exists. The backup is likewise freed before ReleaseModule clears module_.
    case kd::MODULE_DESTROYING:
      if (&module == clip_module_) {
        ClearClipboard();
        clip_module_ = nullptr;
      }
      if (&module == module_) {
        Free(CLIP_BACKUP);
        ReleaseModule();
      }
      break;
    case kd::MODULE_RENAMED:
      if (&module == module_) SetCaption("Presets : " + module.identity.name);
      break;
    default:
      break;
  }
}
