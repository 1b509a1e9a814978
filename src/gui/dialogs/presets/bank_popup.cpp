/*
 * Paints the bank panel and turns mouse, key and menu input into commands on its numbered slots,
 * reaching the records through the virtual methods of the derived popup. A press first ends a
 * running name edit, then sets current_ and bank_, and either recalls or opens a menu whose
 * command reads the number tagged just before. Commands hold the periodic refresh, change slots
 * and then update the cached bank lights, the panel and the name field. Once the hold is over,
 * OnRefreshTimer takes the port's value as the current number again. The name field serves
 * display, hover and renaming in turn, so editing_, hover_ and refresh_active_ decide who may
 * write to it.
 */
#include "gui/dialogs/presets/bank_popup.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/core_requests.h"
#include "base/guard.h"
#include "base/master_requests.h"
#include "framework/control_port.h"
#include "gui/forms/form.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"

namespace kd::presets {

namespace {

// The panel's geometry: ten columns of 25 pixels from x = 4, the bank row and the record row.
constexpr int kLeft = 4;
// The last pixel of the tenth column, inclusive: 4 + 10 * 25 - 1 = 253.
constexpr int kRight = 253;
constexpr int kColumn = 25;
constexpr int kBankTop = 4;
constexpr int kRecordTop = 25;
constexpr int kRecordBottom = 44;
constexpr int kMaxNameLength = 18;
const QColor kNameColour(34, 200, 0);

// Column 2 gives BTNROW_D20_LED_C_19 in the bank row and BTNROW_D20_LED_2_19 in the record row.
// Empty lights of both rows share one picture without a glyph.
std::string LedStrip(bool bank_row, uint32_t column, bool empty) {
  if (empty) return "BTNROW_D20_LED_19";
  const char glyph = static_cast<char>(bank_row ? 'A' + column : '0' + column);
  return std::string("BTNROW_D20_LED_") + glyph + "_19";
}

}  // namespace

// The number is not limited here: 23 gives 'A' + 2 and '0' + 3, but 127, the mark for no record,
// would give "M7". Callers should pass 0 to 99.
std::string SlotLabel(uint32_t number) {
  std::string label;
  label += static_cast<char>('A' + number / 10);
  label += static_cast<char>('0' + number % 10);
  return label;
}

// The mark is looked for anywhere in the name, so "Lead" becomes "Lead (copy)" and a copy of that
// copy keeps the same name.
std::string CopyName(const std::string& name) {
  return name.find("(copy)") == std::string::npos ? name + " (copy)" : name;
}

// Nothing tells the caller why the wait ended, so it has to test its condition again afterwards.
// The calling thread sleeps between the steps. With an engine that is not running at the start, it
// returns at once.
void WaitWhilePending(const kd::MasterCallback& master, const std::function<bool()>& pending,
                      bool ask_engine_each_step) {
  const auto start = std::chrono::steady_clock::now();
  const auto timeout = std::chrono::milliseconds(kDeletionTimeoutMs);
  bool running = master(kd::CCB_IS_ENGINE_RUNNING);
  while (running && pending() && std::chrono::steady_clock::now() - start < timeout) {
    if (master.Served(kd::MCB_GUI_REFRESH_TICK)) master(kd::MCB_GUI_REFRESH_TICK);
    // Without this question the answer from the start stands, and an engine stopping in the middle
    // is not noticed before the time-out.
    if (ask_engine_each_step) running = master(kd::CCB_IS_ENGINE_RUNNING);
    std::this_thread::sleep_for(std::chrono::milliseconds(kDeletionStepMs));
  }
}

// Both callbacks are kept as references, so the caller's objects must outlive the popup.
TZNGUI_BankPopup::TZNGUI_BankPopup(const kd::CoreCallback& core, const kd::MasterCallback& master,
                                   const char* kind, std::string none_text, bool with_cancel)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      core_(core),
      master_(master),
      none_text_(std::move(none_text)) {
  setFixedSize(kClientSize);
  setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 8));
  // Without tracking, Qt sends move events only while a button is down, and the hover names would
  // not appear.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent has to cover the whole client area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);

  ed_PNAME = new QLineEdit(this);
  ed_PNAME->setObjectName(QStringLiteral("ed_PNAME"));
  ed_PNAME->setGeometry(66, 54, 130, 16);
  ed_PNAME->setFrame(false);
  ed_PNAME->setMaxLength(kMaxNameLength);
  // Only a click gives the field the focus. Tabbing does not, which matters because gaining the
  // focus starts a name edit.
  ed_PNAME->setFocusPolicy(Qt::ClickFocus);
  ed_PNAME->setReadOnly(true);
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  mono.setPixelSize(11);
  mono.setFixedPitch(true);
  ed_PNAME->setFont(mono);
  ed_PNAME->setTextMargins(0, 0, 0, 0);
  ed_PNAME->setStyleSheet(
      QStringLiteral("QLineEdit { background: black; color: %1; border: none;"
                     " padding: 0px; selection-background-color: %1; selection-color: black; }")
          .arg(kNameColour.name()));
  ed_PNAME->installEventFilter(this);

  auto key = [&](const char* strip, const char* hint, bool next, QPoint at) {
    auto* button = new TGUI_GClickBtn(strip, &core_, false, 2);
    button->setParent(this);
    button->move(at);
    button->detached = true;  // the keys choose through the popup; they never post a value themselves
    button->SetOptions(CO_CONTROL_POPUP);
    button->setToolTip(QString::fromUtf8(hint));
    // The handler outlives this constructor, so it takes the button and direction by value.
    button->SetMouseDownHandler(
        [this, button, next](const MOUSE_INPUT& input) { StepClicked(*button, next, input); });
    return button;
  };
  previous_ = key("BTNROW_D20_LARROW_19", "Previous", false, {29, 49});
  next_ = key("BTNROW_D20_RARROW_19", "Next", true, {204, 49});

  refresh_enable_ = new QTimer(this);
  refresh_enable_->setInterval(kRefreshHoldMs);
  // A hold needs two timeouts: the first clears rearm_, the second ends it. A command at 0 ms that
  // starts the timer is held until 4000 ms; one more at 1900 ms only sets rearm_ again, so the
  // hold still ends at 4000 ms, 2100 ms after it.
  connect(refresh_enable_, &QTimer::timeout, this, [this] {
    if (rearm_) {
      rearm_ = false;
      return;
    }
    hold_ = false;
    refresh_enable_->stop();
  });
  BuildMenus(kind, with_cancel);
}

TZNGUI_BankPopup::~TZNGUI_BankPopup() = default;

// Items start disabled, and mousePressEvent enables the fitting ones before each opening. The
// commands read record_tag_ and bank_tag_ when triggered, so the tag must be set before the menu
// opens.
void TZNGUI_BankPopup::BuildMenus(const char* kind, bool with_cancel) {
  record_menu_ = new QMenu(this);
  bank_menu_ = new QMenu(this);
  const std::string word(kind);
  auto item = [&](QMenu& menu, const std::string& name, const char* text, std::function<void()> command) {
    QAction* action = menu.addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromStdString(name));
    action->setEnabled(false);
    connect(action, &QAction::triggered, this,
            [name, command] { kd::GuardedAction("[UX-ERROR] POPUP COMMAND " + name, command); });
    return action;
  };
  QAction* recall = item(*record_menu_, "mit_RECALL_" + word, "Recall", [this] { Recall(record_tag_); });
  record_menu_->setDefaultAction(recall);
  if (with_cancel) item(*record_menu_, "mit_REVERT_" + word, "Revert", [] {})->setVisible(false);
  item(*record_menu_, "mit_STORE_" + word, "Store", [this] { Store(record_tag_); });
  item(*record_menu_, "mit_COPY_" + word, "Copy", [this] { Copy(record_tag_); });
  item(*record_menu_, "mit_CUT_" + word, "Cut", [this] { Cut(record_tag_); });
  item(*record_menu_, "mit_PASTE_" + word, "Paste", [this] { Paste(record_tag_); });
  item(*record_menu_, "mit_CLEAR_" + word, "Clear", [this] { Clear(record_tag_); });
  // Enabled once here, because the press code leaves the Cancel items alone.
  if (with_cancel)
    item(*record_menu_, "mit_CANCEL_" + word, "Cancel", [this] { Cancel(false); })->setEnabled(true);
  bank_menu_->setDefaultAction(item(*bank_menu_, "mit_COPY_BANK", "Copy", [this] { CopyBank(bank_tag_); }));
  item(*bank_menu_, "mit_CUT_BANK", "Cut", [this] { CutBank(bank_tag_); });
  item(*bank_menu_, "mit_PASTE_BANK", "Paste", [this] { PasteBank(bank_tag_); });
  item(*bank_menu_, "mit_CLEAR_BANK", "Clear", [this] { ClearBank(bank_tag_); });
  if (with_cancel)
    item(*bank_menu_, "mit_CANCEL_BANK", "Cancel", [this] { Cancel(false); })->setEnabled(true);
}

// The name must match in full, with the kind's word for record items. Bank items have the same
// names in each popup. An unknown name throws instead of returning null.
QAction& TZNGUI_BankPopup::Item(const char* name) const {
  for (QMenu* menu : {record_menu_, bank_menu_}) {
    for (QAction* action : menu->actions()) {
      if (action->objectName() == QLatin1String(name)) return *action;
    }
  }
  throw std::logic_error(std::string("no popup item ") + name);
}

void TZNGUI_BankPopup::SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback) {
  window_id_ = window_id;
  visibility_ = std::move(callback);
}

void TZNGUI_BankPopup::SetWindowVisible(bool visible) {
  setVisible(visible);
  refresh_active_ = visible && powered_;
}

// powered_ has to be set before the name is refreshed, since RefreshNameDisplay returns without
// power. If the window is hidden, the next tick that is not held turns the refresh off again.
void TZNGUI_BankPopup::PowerOn() {
  powered_ = true;
  refresh_active_ = true;
  RefreshNameDisplay(true);
}

void TZNGUI_BankPopup::PowerOff() {
  powered_ = false;
  refresh_active_ = false;
  ed_PNAME->clear();
}

// With 23 current and bank C shown, C and 3 are lit. If the user looks at bank D, 30 + 3 is not 23
// and the record row stays dark.
bool TZNGUI_BankPopup::LedLit(bool bank_row, uint32_t column) const {
  if (bank_row) return column == bank_;
  return bank_ != kNone && 10 * bank_ + column == current_;
}

// The bank row reads the cached bank_has_, while the record row asks the slots at each paint. Code
// that adds or removes records must therefore update the cache too.
bool TZNGUI_BankPopup::LedEmpty(bool bank_row, uint32_t column) const {
  if (bank_row) return !BankHasRecords(column);
  return bank_ == kNone || !Shown(10 * bank_ + column);
}

void TZNGUI_BankPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  painter.drawPixmap(rect(), kd::skin::Pixmap("BMP_DLG_PRESETS_BACK", ratio));
  for (const bool bank_row : {true, false}) {
    const int top = bank_row ? kBankTop : kRecordTop;
    for (uint32_t column = 0; column < 10; ++column) {
      const QPixmap strip = kd::skin::Pixmap(LedStrip(bank_row, column, LedEmpty(bank_row, column)), ratio);
      // The lit frame is the right half; the unlit one is a column narrower, stretched to the same place.
      const QRectF source = LedLit(bank_row, column) ? QRectF(25, 1, 25, 17) : QRectF(0, 1, 24, 17);
      // The source rectangle counts the pixmap's own pixels, so the logical frame is scaled: at a
      // ratio of 2 the lit frame (25, 1, 25, 17) becomes (50, 2, 50, 34).
      const qreal scale = strip.devicePixelRatio();
      const QRectF target(kLeft + kColumn * static_cast<int>(column), top + 2, kColumn, 16);
      painter.drawPixmap(target, strip, QRectF(source.topLeft() * scale, source.size() * scale));
    }
  }
}

// 45 shows bank 4, the letter E. From 100 on the number is kept as it is but the bank becomes
// kNone, which leaves both rows unlit.
void TZNGUI_BankPopup::ShowNumber(uint32_t current) {
  current_ = current;
  bank_ = BankOf(current);
}

// Goes by Held, so a record still pending deletion keeps its bank's light on although its own
// light already shows empty.
void TZNGUI_BankPopup::RecountBanks() {
  for (uint32_t b = 0; b < kBanks; ++b) bank_has_[b] = BankHeld(b);
}

bool TZNGUI_BankPopup::BankHeld(uint32_t b) const {
  for (uint32_t i = 0; i < 10; ++i) {
    if (Held(10 * b + i)) return true;
  }
  return false;
}

void TZNGUI_BankPopup::ResetPanel() {
  current_ = kNone;
  bank_ = kNone;
  editing_ = false;
  hover_ = false;
  name_tag_ = -1;
  ed_PNAME->setReadOnly(true);
  ed_PNAME->clear();
  bank_has_.fill(false);
  update();
}

void TZNGUI_BankPopup::BindButtons(TMod_CPORT* port) {
  previous_->BindPort(port);
  next_->BindPort(port);
}

// Without force a hovered name stays in place. editing_ is not tested here; NameFieldEntered keeps
// the tick from overwriting typed text by turning refresh_active_ off. Only a shown record leaves
// the field writable.
void TZNGUI_BankPopup::RefreshNameDisplay(bool force) {
  if (!Bound() || !powered_) return;
  if (!force && hover_) return;
  const bool shown = current_ != kNone && Shown(current_);
  if (current_ == kNone) {
    ed_PNAME->setText(QString::fromStdString(none_text_));
  } else {
    ed_PNAME->setText(shown ? QString::fromStdString(DisplayName(current_)) : QString());
  }
  ed_PNAME->setReadOnly(!shown);
  // setText puts the cursor at the end, which would scroll a long name; this brings its beginning
  // back into view.
  ed_PNAME->setCursorPosition(0);
}

void TZNGUI_BankPopup::HoldRefresh() {
  hold_ = true;
  rearm_ = true;
  // A running timer is not restarted; rearm_ alone makes it go one more round.
  if (!refresh_enable_->isActive()) refresh_enable_->start();
}

void TZNGUI_BankPopup::Post(uint32_t n) {
  if (TMod_CPORT* port = Port()) port->Post(kPostNow, ControlValue::FromUInt(n));
}

void TZNGUI_BankPopup::Notify(uint32_t flags, const char* text, const char* caption) const {
  MESSAGE_BOX_PARAMS box;
  box.Flags = flags;
  box.Text = text;
  box.Caption = caption;
  core_(kd::CCB_NOTIFY, box);
}

void TZNGUI_BankPopup::OnRefreshTimer() {
  // During a hold the port may still have its old value. Without this test the tick would put
  // current_ back to it right after the user's choice.
  if (hold_ || !refresh_active_) return;
  if (!isVisible()) {
    // SetWindowVisible or PowerOn turns the refresh on again.
    refresh_active_ = false;
    return;
  }
  if (!Bound() || !Port()) return;
  const uint32_t value = Port()->Value().AsUInt();
  if (value != current_) {
    ShowNumber(value);
    // The range test also guards the index: 127 / 10 would be 12, beyond the ten entries. The tick
    // only turns a bank light on, never off.
    if (value < kShownSlots && Shown(value)) bank_has_[value / 10] = true;
    RefreshLEDs();
  }
  RefreshNameDisplay(false);
}

void TZNGUI_BankPopup::OpenMenu(QMenu& menu, QPoint global) {
  if (open_menu) {
    open_menu(menu, global);
  } else {
    kd::forms::RunPopupMenu(menu, global);
  }
}

void TZNGUI_BankPopup::mousePressEvent(QMouseEvent* event) {
  kd::GuardedAction("[UX-ERROR] BANK POPUP MOUSE DOWN", [&] {
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::RightButton) return;
    if (!Bound()) return;
    // Must come before anything below refreshes the name field, or the typed name would be
    // overwritten before Rename gets it.
    EndNameEdit();
    const QPoint at = event->position().toPoint();
    if (at.x() < kLeft || at.x() > kRight) return;
    // x = 54 gives (54 - 4) / 25 = column 2.
    const auto column = static_cast<uint32_t>(std::min((at.x() - kLeft) / kColumn, 9));
    const QPoint global = event->globalPosition().toPoint();
    if (at.y() >= kBankTop && at.y() < kRecordTop) {
      // Stays off until the branch is done, so a tick that runs while the menu is open cannot move
      // the panel, even after the hold has run out.
      refresh_active_ = false;
      HoldRefresh();
      if (column != bank_) {
        // Only the displayed bank changes. current_ stays, and the tick leaves bank_ alone as long
        // as the port's value equals current_.
        bank_ = column;
        RefreshLEDs();
      }
      if (button == Qt::RightButton) {
        const bool ready = Ready();
        for (const char* name : {"mit_CLEAR_BANK", "mit_COPY_BANK", "mit_CUT_BANK"})
          Item(name).setEnabled(ready && bank_has_[column]);
        Item("mit_PASTE_BANK").setEnabled(ready && clip_bank_ && ClipboardFits());
        bank_tag_ = column;
        OpenMenu(*bank_menu_, global);
      }
      refresh_active_ = true;
    } else if (at.y() >= kRecordTop && at.y() <= kRecordBottom) {
      refresh_active_ = false;
      HoldRefresh();
      // With no bank shown the click counts in bank A; otherwise column 3 would give 10 * 127 + 3
      // = 1273.
      if (bank_ == kNone) bank_ = 0;
      const uint32_t n = 10 * bank_ + column;
      // Compared before current_ is overwritten, because ClickRecall needs to know whether the
      // click chose another number.
      const bool changed = n != current_;
      // Selecting posts nothing. If 23 is right-clicked while the port stays at 7, the tick shows
      // 7 again after the hold.
      current_ = n;
      RefreshLEDs();
      RefreshNameDisplay(true);
      if (button == Qt::LeftButton) {
        ClickRecall(n, changed);
      } else {
        const bool ready = Ready();
        const bool shown = Shown(n);
        for (QAction* action : record_menu_->actions()) {
          const QString name = action->objectName();
          if (name.startsWith(QLatin1String("mit_STORE_"))) {
            // Store is also offered on an empty slot, unlike the commands that need a shown
            // record.
            action->setEnabled(ready);
          } else if (name.startsWith(QLatin1String("mit_PASTE_"))) {
            action->setEnabled(ClipHeld(CLIP_SINGLE) && ClipboardFits());
          } else if (!name.startsWith(QLatin1String("mit_CANCEL_"))) {
            action->setEnabled(ready && shown);
          }
        }
        record_tag_ = n;
        OpenMenu(*record_menu_, global);
      }
      refresh_active_ = true;
    } else if (button == Qt::RightButton && Port()) {
      core_(kd::CCB_SHOW_PORT_POPUP, *Port(), SCREEN_POINT{global.x(), global.y()});
    }
  });
}

void TZNGUI_BankPopup::mouseMoveEvent(QMouseEvent* event) {
  if (!Bound() || !powered_) return;
  const QPoint at = event->position().toPoint();
  if (at.x() < kLeft || at.x() > kRight) return DropHover();
  const auto column = static_cast<uint32_t>(std::min((at.x() - kLeft) / kColumn, 9));
  if (at.y() >= kBankTop && at.y() < kRecordTop) {
    // No hover during an edit, since ShowHover would end it and rename the record.
    if (editing_) return DropHover();
    ShowHover(QStringLiteral("Bank ") + QChar('A' + static_cast<char>(column)));
  } else if (at.y() >= kRecordTop && at.y() <= kRecordBottom) {
    if (editing_ || current_ == kNone || bank_ == kNone) return DropHover();
    const uint32_t n = 10 * bank_ + column;
    ShowHover(Shown(n) ? QString::fromStdString(RecordName(n).value_or(std::string())) : QString());
  } else {
    DropHover();
  }
}

void TZNGUI_BankPopup::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  DropHover();
}

void TZNGUI_BankPopup::ShowHover(const QString& text) {
  EndNameEdit();
  ed_PNAME->setText(text);
  ed_PNAME->setCursorPosition(0);
  hover_ = true;
}

void TZNGUI_BankPopup::DropHover() {
  if (!hover_) return;
  // Cleared first, as the unforced refresh does nothing while hover_ is set.
  hover_ = false;
  RefreshNameDisplay(false);
}

void TZNGUI_BankPopup::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowTitleChange) setToolTip(windowTitle());
}

void TZNGUI_BankPopup::closeEvent(QCloseEvent* event) {
  // Qt must not close the window itself; it is only hidden and can be shown again. The derived
  // popup and the visibility callback are told on the way.
  event->ignore();
  Cancel(true);
  hide();
  if (visibility_) visibility_(window_id_, false);
  SetWindowVisible(false);
}

bool TZNGUI_BankPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ed_PNAME) {
    if (event->type() == QEvent::FocusIn) {
      NameFieldEntered();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EndNameEdit();
        // True keeps the key from the line edit. The focus event above is passed on, so the field
        // still gets its focus.
        return true;
      }
      if (key == Qt::Key_Escape) {
        name_tag_ = -1;  // the typed text is dropped
        EndNameEdit();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TZNGUI_BankPopup::NameFieldEntered() {
  // The field takes the focus again when its window is activated again in the middle of an edit: the name
  // typed so far stays.
  if (editing_) return;
  refresh_active_ = false;
  if (core_.Served(kd::CCB_REMOVE_KEYBOARD_HOOK)) core_(kd::CCB_REMOVE_KEYBOARD_HOOK);
  editing_ = true;
  hover_ = false;
  // The edit is tied to this number, so the name goes to the right record even if current_ changes
  // before the edit ends.
  name_tag_ = Bound() && current_ != kNone ? static_cast<int>(current_) : -1;
  if (current_ == kNone) {
    ed_PNAME->setText(QString::fromStdString(none_text_));
  } else {
    // The edit starts from the record's name, not from DisplayName, because the text left in the
    // field is what Rename receives.
    ed_PNAME->setText(Shown(current_) ? QString::fromStdString(RecordName(current_).value_or(std::string()))
                                      : QString());
  }
}

// Safe to call at any time: without an edit it only gives up the focus. With one it renames, lets
// the refresh run again if the popup is powered and visible, and shows the current name.
void TZNGUI_BankPopup::EndNameEdit() {
  if (ed_PNAME->hasFocus()) ed_PNAME->clearFocus();
  if (!editing_) return;
  if (core_.Served(kd::CCB_INSTALL_KEYBOARD_HOOK)) core_(kd::CCB_INSTALL_KEYBOARD_HOOK);
  const int tag = name_tag_;
  // The record may have gone since the edit began, so it is looked up again. After Escape the tag
  // is -1 and nothing is renamed.
  if (tag >= 0 && Bound() && Shown(static_cast<uint32_t>(tag))) {
    Rename(static_cast<uint32_t>(tag), ed_PNAME->text().left(kMaxNameLength).toStdString());
  }
  editing_ = false;
  name_tag_ = -1;
  refresh_active_ = powered_ && isVisible();
  RefreshNameDisplay(true);
}

void TZNGUI_BankPopup::StepClicked(TGUI_GClickBtn& button, bool next, const MOUSE_INPUT& input) {
  kd::GuardedAction("[UX-ERROR] BANK POPUP STEP", [&] {
    if (input.button == Qt::LeftButton && Bound()) {
      EndNameEdit();
      const uint32_t before = current_;
      // Step has already posted the number it found, so only the panel has to follow. The same
      // number back means there was nowhere to go, and AfterCommand is not called.
      const uint32_t after = Step(next);
      if (after != before) {
        HoldRefresh();
        ShowNumber(after);
        RefreshLEDs();
        RefreshNameDisplay(true);
        AfterCommand();
      }
    }
  });
  // Runs for each mouse button and whether or not a step was made, so the key still handles its
  // own press.
  button.TGUI_GClickBtn::Mouse_Down(input);
}

// ---- The commands ----

void TZNGUI_BankPopup::Recall(uint32_t n) {
  // current_ is not set here: a click has set it before, or the tick picks it up from the port
  // after the hold.
  if (!Bound() || n >= kShownSlots) return;
  HoldRefresh();
  Post(n);
  RefreshLEDs();
  RefreshNameDisplay(true);
  AfterCommand();
}

// An occupied slot is emptied first, since StoreRecord needs an empty one. Its name is kept for
// the new record and a duplicate waits in CLIP_BACKUP until the outcome is known.
void TZNGUI_BankPopup::Store(uint32_t n) {
  if (!Bound() || n >= kShownSlots) return;
  HoldRefresh();
  std::optional<std::string> kept;
  bool backed_up = false;
  if (Held(n)) {
    kept = RecordName(n);
    // The record comes back if the new one cannot be stored.
    backed_up = Duplicate(n, CLIP_BACKUP);
    if (!Clear(n)) {
      Free(CLIP_BACKUP);
      return;
    }
  }
  if (Held(n)) {
    Free(CLIP_BACKUP);
    return;
  }
  if (!StoreRecord(n, kept)) {
    // Moved rather than duplicated, so the old record returns without " (copy)" in its name.
    if (backed_up && !Held(n)) Place(CLIP_BACKUP, n, true);
    Free(CLIP_BACKUP);
    // Clear may have put out the bank's light, so it is counted again after the restore.
    bank_has_[n / 10] = BankHeld(n / 10);
    RefreshLEDs();
    RefreshNameDisplay(true);
    return;
  }
  Free(CLIP_BACKUP);
  bank_has_[n / 10] = true;
  current_ = n;
  RefreshLEDs();
  RefreshNameDisplay(true);
  AfterCommand();
}

// An empty slot counts as success. False means an unbound popup, a number from 100 on or a failed
// deletion.
bool TZNGUI_BankPopup::Clear(uint32_t n) {
  if (!Bound() || n >= kShownSlots) return false;
  if (!Held(n)) return true;
  HoldRefresh();
  if (!DeleteRecord(n)) return false;
  // Clearing 23 looks at 20 to 29 without 23; the light of bank C stays on if, say, 27 is held.
  bool others = false;
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t other = 10 * (n / 10) + i;
    if (other != n && Held(other)) others = true;
  }
  bank_has_[n / 10] = others;
  RefreshLEDs();
  RefreshNameDisplay(true);
  return true;
}

void TZNGUI_BankPopup::Copy(uint32_t n) {
  if (!Bound() || n >= kShownSlots) return;
  HoldRefresh();
  // Frees a bank copy as well, so the clipboard has either a single record or a bank.
  ClearClipboard();
  Duplicate(n, CLIP_SINGLE);
  clip_cut_ = false;
}

void TZNGUI_BankPopup::Cut(uint32_t n) {
  if (!Bound() || n >= kShownSlots) return;
  Copy(n);
  Clear(n);
  // Set last, because Copy resets the mark.
  clip_cut_ = true;
}

void TZNGUI_BankPopup::Paste(uint32_t n) {
  if (!Bound() || n >= kShownSlots || !ClipHeld(CLIP_SINGLE) || !ClipboardFits()) return;
  HoldRefresh();
  // Held is asked again after Clear, since Place needs an empty slot.
  if (Held(n) && (!Clear(n) || Held(n))) return;
  // A cut record goes in itself and leaves the clipboard entry; a copied one is duplicated and can
  // be pasted again.
  Place(CLIP_SINGLE, n, clip_cut_);
  bank_has_[n / 10] = BankHeld(n / 10);
  RefreshLEDs();
  RefreshNameDisplay(true);
}

bool TZNGUI_BankPopup::ClearBank(uint32_t b) {
  if (!Bound() || b >= kBanks) return false;
  HoldRefresh();
  for (uint32_t i = 0; i < 10; ++i) {
    // Stops at the first record that cannot be deleted. Those before it are gone, and Clear has
    // kept the bank's light up to date.
    if (Held(10 * b + i) && !Clear(10 * b + i)) return false;
  }
  bank_has_[b] = false;
  RefreshLEDs();
  RefreshNameDisplay(true);
  return true;
}

void TZNGUI_BankPopup::CopyBank(uint32_t b) {
  if (!Bound() || b >= kBanks) return;
  HoldRefresh();
  ClearClipboard();
  for (uint32_t i = 0; i < 10; ++i) {
    // The entry keeps the place within the bank: 23 goes to entry 3 and lands in 53 when pasted
    // into bank F. Empty slots leave their entries empty.
    if (Held(10 * b + i)) Duplicate(10 * b + i, static_cast<ClipEntry>(CLIP_BANK_FIRST + i));
  }
  clip_bank_ = true;
  clip_cut_ = false;
}

void TZNGUI_BankPopup::CutBank(uint32_t b) {
  if (!Bound() || b >= kBanks) return;
  CopyBank(b);
  ClearBank(b);
  clip_cut_ = true;
}

void TZNGUI_BankPopup::PasteBank(uint32_t b) {
  if (!Bound() || b >= kBanks || !clip_bank_ || !ClipboardFits()) return;
  HoldRefresh();
  ClearBank(b);
  // Any record left over stops the paste before the clipboard is touched, so it can be tried
  // again.
  if (BankHeld(b)) return;
  for (uint32_t i = 0; i < 10; ++i) {
    const auto entry = static_cast<ClipEntry>(CLIP_BANK_FIRST + i);
    if (ClipHeld(entry)) Place(entry, 10 * b + i, clip_cut_);
  }
  // A cut bank can be pasted once: whatever is still in the entries is freed and the bank mark
  // goes.
  if (clip_cut_) {
    for (uint32_t i = 0; i < 10; ++i) Free(static_cast<ClipEntry>(CLIP_BANK_FIRST + i));
    clip_bank_ = false;
  }
  bank_has_[b] = BankHeld(b);
  RefreshLEDs();
  RefreshNameDisplay(true);
}

void TZNGUI_BankPopup::ClearClipboard() {
  // Stops before CLIP_BACKUP, which belongs to a running Store and is freed there.
  for (uint32_t e = 0; e < CLIP_BACKUP; ++e) Free(static_cast<ClipEntry>(e));
  clip_bank_ = false;
}

}  // namespace kd::presets
