// The bank panel shared by the presets popup and the snapshots popup: a small stay-on-top tool window that
// shows 100 numbered records (0 to 99) as ten bank lights A to J and ten lights 0 to 9 for the bank shown,
// a name field and Previous / Next keys. From it the user recalls, stores, renames, clears, copies, cuts and
// pastes single records and whole banks; a periodic refresh follows changes made elsewhere (MIDI and key
// mappings, links, panels), held for two to four seconds after each command of the user.
//
// The base holds the panel, the menus, the hover and rename rules and the command flows; a derived popup
// says what its slots hold, how a record is stored, deleted and duplicated, and when audio is ready.
// GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/module_events.h"
#include "base/requests.h"
#include "base/types.h"

class QAction;
class QLineEdit;
class QMenu;
class QTimer;
class TGUI_GClickBtn;
class TMod_CPORT;
struct MOUSE_INPUT;

namespace kd::presets {

inline constexpr uint32_t kNone = 127;        // no record, no bank
inline constexpr uint32_t kShownSlots = 100;  // banks A..J of ten
inline constexpr uint32_t kBanks = 10;
inline constexpr uint32_t kDeletionTimeoutMs = 5000;
inline constexpr uint32_t kDeletionStepMs = 30;
inline constexpr int kRefreshHoldMs = 2000;

// The bank of a number: 0..9 for the numbers shown, none above.
inline uint32_t BankOf(uint32_t number) { return number < kShownSlots ? number / 10 : kNone; }
// "C3" for 23.
std::string SlotLabel(uint32_t number);
// The copy rule: " (copy)" appended unless the name already says so.
std::string CopyName(const std::string& name);
// Waits in steps while the engine runs and `pending` holds, at most the deletion time-out, running a GUI
// refresh tick at each step.
void WaitWhilePending(const kd::MasterCallback& master, const std::function<bool()>& pending,
                      bool ask_engine_each_step);

// Entries of a popup's clipboard: the bank copy, the single copy, and the record kept while a store runs.
enum ClipEntry : uint32_t { CLIP_BANK_FIRST = 0, CLIP_SINGLE = 10, CLIP_BACKUP = 11, CLIP_ENTRIES = 12 };

class TZNGUI_BankPopup : public QWidget {
 public:
  using VisibilityCallback = std::function<void(uint32_t window_id, bool visible)>;

  static constexpr QSize kClientSize{258, 75};

  ~TZNGUI_BankPopup() override;

  void SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback);
  void SetWindowVisible(bool visible);
  void PowerOn();
  void PowerOff();
  // The GUI refresh tick.
  void OnRefreshTimer();
  // Frees what was copied.
  void ClearClipboard();

  // What tests and the gallery look at.
  uint32_t CurrentNumber() const { return current_; }
  uint32_t DisplayedBank() const { return bank_; }
  bool BankHasRecords(uint32_t bank) const { return bank < kBanks && bank_has_[bank]; }
  bool LedLit(bool bank_row, uint32_t column) const;
  bool LedEmpty(bool bank_row, uint32_t column) const;
  QLineEdit& NameField() const { return *ed_PNAME; }
  QMenu& RecordMenu() const { return *record_menu_; }
  QMenu& BankMenu() const { return *bank_menu_; }
  QAction& Item(const char* name) const;
  TGUI_GClickBtn& PreviousButton() const { return *previous_; }
  TGUI_GClickBtn& NextButton() const { return *next_; }
  bool RefreshHeld() const { return hold_; }
  bool RefreshActive() const { return refresh_active_; }
  bool ClipboardHolds(ClipEntry entry) const { return ClipHeld(entry); }
  bool ClipboardHoldsBank() const { return clip_bank_; }
  bool ClipboardIsCut() const { return clip_cut_; }
  // How a menu opens; tests replace it to choose an item instead.
  std::function<void(QMenu& menu, QPoint global)> open_menu;

  // The commands of the menus, on the number or bank the menu was opened for.
  void Recall(uint32_t n);
  void Store(uint32_t n);
  bool Clear(uint32_t n);
  void Copy(uint32_t n);
  void Cut(uint32_t n);
  void Paste(uint32_t n);
  bool ClearBank(uint32_t b);
  void CopyBank(uint32_t b);
  void CutBank(uint32_t b);
  void PasteBank(uint32_t b);

 protected:
  // `kind` names the menu items ("PRESET" gives mit_RECALL_PRESET ...); `none_text` is the name field's
  // text without a current record; `with_cancel` adds the "Revert" (hidden) and "Cancel" items.
  TZNGUI_BankPopup(const kd::CoreCallback& core, const kd::MasterCallback& master, const char* kind,
                   std::string none_text, bool with_cancel);

  // What the derived popup shows.
  virtual bool Bound() const = 0;                         // a port or the document's snapshots are shown
  virtual TMod_CPORT* Port() const = 0;                   // its value is the current number
  virtual bool Held(uint32_t n) const = 0;                // slot n holds a record, pending deletion or not
  virtual bool Shown(uint32_t n) const = 0;               // ... one not pending deletion
  virtual std::string DisplayName(uint32_t n) const = 0;  // the name field's text for it
  virtual std::optional<std::string> RecordName(uint32_t n) const = 0;
  virtual void Rename(uint32_t n, const std::string& name) = 0;
  // Audio is ready for the commands that need the engine.
  virtual bool Ready() const = 0;
  // A left click chose n: recalls when the popup's rule says so.
  virtual void ClickRecall(uint32_t n, bool changed) = 0;
  // Deletes the record in slot n; true when the slot is empty afterwards (failures are told).
  virtual bool DeleteRecord(uint32_t n) = 0;
  // Stores the current state into the empty slot n, under the kept name when there is one; failures told.
  virtual bool StoreRecord(uint32_t n, const std::optional<std::string>& kept_name) = 0;
  // The clipboard: a duplicate of slot n into an entry; the entry into the empty slot n, itself (moved)
  // or a duplicate named by the copy rule; whether an entry holds a record; freeing an entry.
  virtual bool Duplicate(uint32_t n, ClipEntry entry) = 0;
  virtual bool Place(ClipEntry entry, uint32_t n, bool move) = 0;
  virtual bool ClipHeld(ClipEntry entry) const = 0;
  virtual void Free(ClipEntry entry) = 0;
  // The clipboard was made by something the shown slots can take (always, for snapshots).
  virtual bool ClipboardFits() const = 0;
  // Previous / Next: the number found and posted, or the current one.
  virtual uint32_t Step(bool next) = 0;
  // After a recall, a store or a step: the pinned presets popup closes.
  virtual void AfterCommand() {}
  // The menus' "Cancel", or the window closed (`from_window`).
  virtual void Cancel(bool from_window) { (void)from_window; }

  // Shared state changes.
  void ShowNumber(uint32_t current);  // current number and displayed bank from it
  void RecountBanks();
  void RefreshLEDs() { update(); }
  void RefreshNameDisplay(bool force);
  void ResetPanel();  // no record, no bank, nothing edited, every light empty
  void BindButtons(TMod_CPORT* port);
  void EndNameEdit();
  void ClearHover() { hover_ = false; }
  void HoldRefresh();
  void Post(uint32_t n);
  void Notify(uint32_t flags, const char* text, const char* caption) const;
  bool Powered() const { return powered_; }
  void SetRefreshActive(bool active) { refresh_active_ = active; }
  uint32_t WindowId() const { return window_id_; }
  const VisibilityCallback& Visibility() const { return visibility_; }

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The caption is also the window's tool tip: the popup keeps its narrow designed width, where the title bar
  // cuts a long module name, and the tip shows it whole.
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  const kd::CoreCallback& core_;
  const kd::MasterCallback& master_;
  std::array<bool, kBanks> bank_has_{};
  uint32_t current_ = kNone;
  uint32_t bank_ = kNone;
  bool clip_bank_ = false;
  bool clip_cut_ = false;

 private:
  void BuildMenus(const char* kind, bool with_cancel);
  void OpenMenu(QMenu& menu, QPoint global);
  void StepClicked(TGUI_GClickBtn& button, bool next, const MOUSE_INPUT& input);
  void NameFieldEntered();
  void ShowHover(const QString& text);
  void DropHover();
  bool BankHeld(uint32_t b) const;

  std::string none_text_;
  QLineEdit* ed_PNAME = nullptr;
  int name_tag_ = -1;  // the number whose name is edited
  TGUI_GClickBtn* previous_ = nullptr;
  TGUI_GClickBtn* next_ = nullptr;
  QMenu* record_menu_ = nullptr;
  QMenu* bank_menu_ = nullptr;
  uint32_t record_tag_ = kNone;
  uint32_t bank_tag_ = kNone;
  QTimer* refresh_enable_ = nullptr;
  VisibilityCallback visibility_;
  uint32_t window_id_ = ZN_NONE;
  bool editing_ = false;
  bool hover_ = false;
  bool hold_ = false;
  bool rearm_ = false;
  bool refresh_active_ = false;
  bool powered_ = false;
};

// A bank popup whose clipboard holds detached records of one kind; the popup hands each one back to
// whoever made it when it frees the entry.
template <typename Record>
class TZNGUI_RecordsPopup : public TZNGUI_BankPopup {
 protected:
  using TZNGUI_BankPopup::TZNGUI_BankPopup;

  bool ClipHeld(ClipEntry entry) const final { return clip_[entry] != nullptr; }
  void Free(ClipEntry entry) final {
    if (std::unique_ptr<Record> record = std::move(clip_[entry])) FreeRecord(entry, std::move(record));
  }
  virtual void FreeRecord(ClipEntry entry, std::unique_ptr<Record> record) = 0;

  std::array<std::unique_ptr<Record>, CLIP_ENTRIES> clip_;
  // The module events the popup follows, for as long as it lives.
  std::optional<kd::ModuleEventSubscription> events_;
};

}  // namespace kd::presets
