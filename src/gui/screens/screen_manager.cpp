/*
 * Runs the screens on up to kMonitorCount monitors: a selector with its pages and a message
 * display for each, plus one dispatch outline and one focus frame that move between pages.
 * Building the monitor objects ends by publishing their count in active_monitors_, which opens
 * PollScreenSelectPorts to the audio side. The poll leaves new port values in requests_ and wakes
 * the GUI thread, where ConsumeScreenRequests carries them out. Refresh ticks come from the timer
 * or follow the engine's blocks, as ChooseRefreshMode decides. Qt's screen signals pass a debounce
 * before display_changed_ is called.
 */
#include "gui/screens/screen_manager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/types.h"
#include "core/zarnow.h"
#include "engines/wave_engine.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/screens/desktop_window.h"
#include "gui/screens/garage.h"
#include "gui/screens/message_display.h"
#include "gui/screens/monitors.h"
#include "gui/screens/outline.h"
#include "midi/meta_sequencer.h"
#include "modules/masters/master.h"

namespace cfg = kd::config;
using kd::screens::ScreenOutline;

namespace kd::screens {
// Milliseconds between refreshes, rounded up so that the timer never runs faster than the rate: 60
// gives 16, and 16 * 60 is 960, so 17; 50 gives exactly 20. A rate of 0 or above 1000 gives 1.
int RefreshIntervalFor(uint32_t rate) {
  if (rate == 0) return 1;
  uint32_t interval = 1000 / rate;
  if (interval * rate != 1000) ++interval;
  return static_cast<int>(interval);
}

// True when the engine finishes more blocks a second than the display shows frames. The division
// drops the fraction: 48000 / 512 is 93, which outpaces a 60 Hz display, while 44100 / 1024 is 43
// and does not. A block size of 0 gives false instead of a division by zero.
bool BlocksOutpaceDisplay(uint32_t sample_rate, uint32_t block_frames, uint32_t display_rate) {
  return block_frames != 0 && sample_rate / block_frames > display_rate;
}
}  // namespace kd::screens

namespace {

// Milliseconds between two runs of ReshowTick, which put the containers and pages back on their
// monitors while the screens are shown.
constexpr int kReshowInterval = 1000;
// Screen signals come in bursts (a monitor removed and added back, a passing empty list): act once they
// settle.
constexpr int kDisplayDebounce = 750;

// The page a panel sits on is its parent widget. Null for a null panel, a panel without a parent,
// or one whose parent is not a screen; the callers turn that into ZN_NONE or an empty place.
TZNGUI_Screen* PageOf(const TMod_GUI* panel) {
  return panel ? dynamic_cast<TZNGUI_Screen*>(panel->parentWidget()) : nullptr;
}

}  // namespace

TZNGUI_MetaScrSelect::TZNGUI_MetaScrSelect(ScreenActivityClosure activity, const kd::CoreCallback& core,
                                           const kd::MasterCallback& master)
    : activity_(std::move(activity)), core_callback_(core), master_(master) {
  // ZN_NONE marks an empty slot. The poll wakes the GUI only when it fills an empty slot, so the
  // slots must start out this way.
  for (auto& request : requests_) request.store(ZN_NONE);
  outline_ = std::make_unique<ScreenOutline>(&kd::screens::Garage());
  frame_ = std::make_unique<ScreenOutline>(&kd::screens::Garage());
  outline_->hide();
  frame_->hide();
  refresh_timer_.setInterval(kd::screens::RefreshIntervalFor(kd::Config().Get(cfg::GUI_ScrRefreshRate)));
  refresh_timer_.setTimerType(Qt::PreciseTimer);
  connect(&refresh_timer_, &QTimer::timeout, this, [this] { RefreshTick(true); });
  reshow_timer_.setInterval(kReshowInterval);
  connect(&reshow_timer_, &QTimer::timeout, this, [this] { ReshowTick(); });
  companions_ = std::make_unique<kd::screens::ScreenCompanions>([this] { return ScreensShown(); });
  display_debounce_.setSingleShot(true);
  display_debounce_.setInterval(kDisplayDebounce);
  connect(&display_debounce_, &QTimer::timeout, this, [this] { ScreensChanged(); });

  // The ports are registered with the core while it is set (SetCore), not for their whole life: the core may
  // go first.
  for (uint32_t n = 0; n < kMonitorCount; ++n) {
    // The port's own value is the screen index, 0 to 7, while the user sees 1 to 8. An index of 2
    // is displayed as 3, and a typed 3 goes back to 2 through displayToValue.
    auto port = TMod_CPORT::ConstructUInt(
        core, CPT_SYSTEM_UNSIGNED, TIMING_BLOCK, "Screen Select " + std::to_string(n + 1),
        "This port allows to control the screen selector on monitor " + std::to_string(n + 1), 0, 0, 7,
        UNIT_NONE, false);
    port->displayLower = ControlValue::FromUInt(1);
    port->displayUpper = ControlValue::FromUInt(8);
    port->valueToDisplay = IndexToDisplayNumber;
    // Screen 1 at the least: a display number of 0 does not wrap round to the last index.
    port->displayToValue = [](const TMod_CPORT&, ControlValue& word) {
      word = ControlValue::FromUInt(word.AsUInt() > 0 ? word.AsUInt() - 1 : 0);
    };
    port->valueToText = EmptyValueText;
    port->flags |= CPF_LOWER_FIXED | CPF_UPPER_FIXED;
    port->powered.store(true, std::memory_order_release);
    ports_[n] = std::move(port);
  }
  WatchScreens();
}

// The selectors were handed ports and state records that belong to this object, so the monitor
// objects go first. SetCore(nullptr) then takes the ports out of the core while core_callback_ and
// the ports still exist.
TZNGUI_MetaScrSelect::~TZNGUI_MetaScrSelect() {
  if (hot_keys_enabled_) qApp->removeEventFilter(this);
  StopIndependentRefresh();
  reshow_timer_.stop();
  display_debounce_.stop();
  ReleaseMonitorObjects();
  SetCore(nullptr);
}

// Ports registered for an earlier core are unregistered before core_ changes. Calling again with
// the same core registers nothing twice, and if the register request was not served, a later call
// tries again. A null core only unregisters.
void TZNGUI_MetaScrSelect::SetCore(TZarnow* core) {
  if (ports_registered_ && core != core_) {
    for (auto& port : ports_) core_callback_(kd::CCB_UNREGISTER_CONTROL_PORT, *port);
    ports_registered_ = false;
  }
  core_ = core;
  if (core_ && !ports_registered_ && core_callback_.Served(kd::CCB_REGISTER_CONTROL_PORT)) {
    for (auto& port : ports_) core_callback_(kd::CCB_REGISTER_CONTROL_PORT, *port);
    ports_registered_ = true;
    if (master_.Served(kd::MCB_SET_GLOBAL_PORT)) {
      for (uint32_t n = 0; n < kMonitorCount; ++n)
        master_(kd::MCB_SET_GLOBAL_PORT, *ports_[n], GLOBAL_SCREEN_FIRST + n);
    }
  }
}

void TZNGUI_MetaScrSelect::SetOwnerCallback(uint32_t first_code, uint32_t second_code,
                                            std::function<void(uint32_t, bool)> owner) {
  owner_codes_[0] = first_code;
  owner_codes_[1] = second_code;
  owner_ = std::move(owner);
}

// The selector works on the state record whose atomics the poll reads from the audio side, so
// states_ and ports_ must outlive it. It starts hidden; ShowScreenSelectors makes it visible.
std::unique_ptr<TZNGUI_ScrSelect> TZNGUI_MetaScrSelect::MakeSelector(uint32_t monitor,
                                                                     const MONITOR_INFO& info) {
  auto selector = std::make_unique<TZNGUI_ScrSelect>(
      monitor, *ports_[monitor], states_[monitor], kd::Config().Get(cfg::GUI_ScrSelectorPosition), info.width,
      info.height, info.desktop_index, core_callback_);
  selector->hide();
  return selector;
}

// Sets the port's value and, where the hook exists, also posts the screen to the port's track.
// Without that post the track would keep its older value, which the poll compares with the
// screens.
void TZNGUI_MetaScrSelect::SetPortToScreen(uint32_t slot, uint32_t screen) {
  TMod_CPORT& port = *ports_[slot];
  port.SetValue(ControlValue::FromUInt(screen));
  if (port.setBlockValue) port.setBlockValue(port, kPostNow, ControlValue::FromUInt(screen));
}

// Returns 0 on success and 1 after an exception. Objects of an earlier call are released first, so
// it can be called again for new settings.
int TZNGUI_MetaScrSelect::CreateMonitorObjects() {
  try {
    ReleaseMonitorObjects();
    TZNGUI_Screen::InitSharedResources(activity_, outline_.get(), frame_.get());
    const MonitorTable& table = kd::screens::Monitors();
    monitor_count_ = std::min<uint32_t>(table.count, kMonitorCount);
    for (uint32_t m = 0; m < monitor_count_; ++m) {
      displays_[m] = std::make_unique<TZNGUI_MUD>(table.monitors[m].desktop_index);
      displays_[m]->hide();
      selectors_[m] = MakeSelector(m, table.monitors[m]);
    }
    TZNGUI_ScrSelect::SetCloseNotification([this] { OnSelectorClosed(); });
    for (uint32_t m = 0; m < monitor_count_; ++m) SetPortToScreen(m, 0);
    // Published last: until this store the poll sees a count of 0 and leaves the ports alone, also
    // when building the objects above throws.
    active_monitors_.store(monitor_count_, std::memory_order_release);
    if (monitors_changed_) monitors_changed_();
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("COULD NOT CREATE META-SCREEN OBJECTS");
    return 1;
  }
}

void TZNGUI_MetaScrSelect::ReleaseMonitorObjects() {
  StopIndependentRefresh();
  // Stops further polls from handling any monitor before its objects go.
  active_monitors_.store(0, std::memory_order_release);
  // The outline and the frame may be children of a page, and Qt deletes children with their
  // parent, so both are parked before the selectors go. CancelGUIDispatch also walks the current
  // pages, which needs the selectors and monitor_count_ still in place.
  CancelGUIDispatch();
  HideDispatchSelector();
  for (auto& selector : selectors_) selector.reset();
  for (auto& display : displays_) display.reset();
  monitor_count_ = 0;
  TZNGUI_Screen::ReleaseSharedResources();
}

// Closing one selector window closes them all, and the owner is told once, with its first code and
// false.
void TZNGUI_MetaScrSelect::OnSelectorClosed() {
  for (auto& selector : selectors_) {
    if (selector) selector->hide();
  }
  if (owner_) owner_(owner_codes_[0], false);
}

// Fits the selectors to a changed desktop and keeps those whose monitor stayed the same, with
// their panels. False means that no usable monitor was found or that something threw; with no
// usable monitor, panels_lost is left as the caller set it.
bool TZNGUI_MetaScrSelect::RebuildAfterDisplayChange(bool& panels_lost) {
  try {
    CancelGUIDispatch();
    HideDispatchSelector();
    // The first monitor's selector stands for all of them. Its state is read now because the loop
    // below may replace it.
    const TZNGUI_ScrSelect* first = selectors_[0].get();
    const bool screens_shown = first && first->Page(0) && ScreensShown();
    const bool window_shown = first && first->isVisible();
    const bool strips_enabled = first && first->StripEnabled();

    kd::screens::MonitorRecords found{};
    uint32_t count = kd::screens::EnumerateMonitors(found);
    if (!kd::screens::FilterUsableMonitors(found, count)) return false;
    panels_lost = false;
    active_monitors_.store(0, std::memory_order_release);
    MonitorTable& table = kd::Config().RunTime().monitors;
    const uint32_t old_count = monitor_count_;
    // Runs over the longer of the two lists. With 2 old monitors and 3 new ones, where the second
    // changed its width, selector 0 stays, selector 1 is dropped and made again, and selector 2 is
    // new. With fewer monitors than before, the surplus selectors are only dropped.
    for (uint32_t m = 0; m < std::max(old_count, count); ++m) {
      const bool in_old = m < old_count, in_new = m < count;
      if (in_old && in_new) {
        const MONITOR_INFO& was = table.monitors[m];
        const MONITOR_INFO& now = found[m];
        if (was.desktop_index == now.desktop_index && was.width == now.width && was.height == now.height)
          continue;
      }
      if (in_old && selectors_[m]) {
        // Panels are children of the pages and would be deleted with them, so they leave first.
        // panels_lost is set for each dropped selector, whether or not it held a panel.
        selectors_[m]->ReleaseAllGUIs();
        panels_lost = true;
        selectors_[m].reset();
      }
      if (in_new) selectors_[m] = MakeSelector(m, found[m]);
    }
    // The table is overwritten only now, since the loop above compares its old records with the
    // found ones.
    table.count = count;
    for (uint32_t m = 0; m < kMonitorCount; ++m) table.monitors[m] = found[m];
    monitor_count_ = count;
    ShowScreenSelectors(window_shown);
    if (strips_enabled) {
      EnableScreenSelectors();
    } else {
      DisableScreenSelectors();
    }
    for (auto& display : displays_) display.reset();
    for (uint32_t m = 0; m < count; ++m) {
      displays_[m] = std::make_unique<TZNGUI_MUD>(found[m].desktop_index);
      displays_[m]->hide();
    }
    // Every monitor goes back to its first screen, the kept ones too, and the ports follow so that
    // the tracks agree with what is shown.
    for (uint32_t m = 0; m < count; ++m) {
      selectors_[m]->SwitchToScreen(0);
      SetPortToScreen(m, 0);
    }
    active_monitors_.store(count, std::memory_order_release);
    if (screens_shown) ShowScreens();
    if (monitors_changed_) monitors_changed_();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TZNGUI_MetaScrSelect::ResetScreenSelectors() {
  for (uint32_t m = 0; m < monitor_count_; ++m) {
    if (TZNGUI_ScrSelect* selector = selectors_[m].get()) {
      // Leaves the other screens before they are released, so the current page is not among those
      // that go. Screen 0 stays and is only cleared.
      selector->SwitchToScreen(0);
      selector->ReleaseScreensFrom(1);
      selector->ClearAllScreens();
      selector->RedrawSelector();
    }
    SetPortToScreen(m, 0);
  }
}

void TZNGUI_MetaScrSelect::ShowScreenSelectors(bool shown) {
  for (auto& selector : selectors_) {
    if (!selector) continue;
    selector->setVisible(shown);
    if (shown) selector->raise();
  }
}

void TZNGUI_MetaScrSelect::ReloadWallpapers() {
  TZNGUI_Screen::InitSharedResources(activity_, outline_.get(), frame_.get());
  for (auto& selector : selectors_) {
    if (selector) selector->RepaintScreens();
  }
}

void TZNGUI_MetaScrSelect::EnableScreenSelectors() {
  for (auto& selector : selectors_) {
    if (selector) selector->SetStripEnabled(true);
  }
}

void TZNGUI_MetaScrSelect::DisableScreenSelectors() {
  for (auto& selector : selectors_) {
    if (!selector) continue;
    selector->ResetScreens();
    selector->SetStripEnabled(false);
  }
}

void TZNGUI_MetaScrSelect::ShowScreens() {
  for (auto& selector : selectors_) {
    if (!selector) continue;
    if (TZNGUI_Screen* page = selector->CurrentPage()) page->ShowPage();
    selector->Container()->FitToMonitor(false);
    selector->Container()->show();
    // Switching to the screen that is already current applies the selector's own switch again, now
    // that the container is visible.
    selector->SwitchToScreen(selector->Current());
    if (selector->isVisible()) selector->raise();
  }
  reshow_timer_.start();
}

void TZNGUI_MetaScrSelect::HideScreens() {
  for (auto& selector : selectors_) {
    if (!selector) continue;
    selector->Container()->hide();
    for (uint32_t i = 0; i < kScreenCount; ++i) {
      if (TZNGUI_Screen* page = selector->Page(i)) page->HidePage();
    }
  }
  // A running timer would show the hidden containers again within a second, through ReshowTick.
  reshow_timer_.stop();
}

// Runs once a second between ShowScreens and HideScreens. It restores positions and sizes and
// shows a container that became hidden, but does not change which page is current.
void TZNGUI_MetaScrSelect::ReshowTick() {
  for (auto& selector : selectors_) {
    if (!selector) continue;
    selector->PositionOnMonitor(false);
    TZNGUI_Screen* container = selector->Container();
    container->FitToMonitor(false);
    if (container->isHidden()) container->show();
    for (uint32_t i = 0; i < kScreenCount; ++i) {
      if (TZNGUI_Screen* page = selector->Page(i)) page->FitToMonitor(false);
    }
  }
}

void TZNGUI_MetaScrSelect::ShowTextOnAllMonitors(std::string_view text) {
  for (auto& display : displays_) {
    if (display) display->ShowText(text);
  }
}

void TZNGUI_MetaScrSelect::ShowPersistentMessage(std::string_view text) {
  for (auto& display : displays_) {
    if (display) display->ShowPersistent(text);
  }
}

void TZNGUI_MetaScrSelect::HideMessages() {
  for (auto& display : displays_) {
    if (display) display->HideDisplay();
  }
}

void TZNGUI_MetaScrSelect::SetMessageDuration(uint32_t milliseconds) {
  for (auto& display : displays_) {
    if (display) display->SetDuration(milliseconds);
  }
}

TZNGUI_Screen* TZNGUI_MetaScrSelect::CurrentPage(uint32_t monitor) const {
  const TZNGUI_ScrSelect* selector = Selector(monitor);
  return selector ? selector->CurrentPage() : nullptr;
}

uint32_t TZNGUI_MetaScrSelect::GetGUIMonitor(const TMod_GUI* panel) const {
  const TZNGUI_Screen* page = PageOf(panel);
  return page ? page->GetMonitorIndex() : ZN_NONE;
}

uint32_t TZNGUI_MetaScrSelect::GetGUIScreen(const TMod_GUI* panel) const {
  const TZNGUI_Screen* page = PageOf(panel);
  return page ? page->Index() : ZN_NONE;
}

// Empty for a panel that is not on a page or that sits directly on a container, where grid cells
// do not apply.
std::optional<GUI_PLACE> TZNGUI_MetaScrSelect::GetGUIPlace(const TMod_GUI& panel) const {
  const TZNGUI_Screen* page = PageOf(&panel);
  if (!page || page->IsContainer()) return std::nullopt;
  return GUI_PLACE{page->GetMonitorIndex(), page->Index(), panel.grid_column, panel.grid_row};
}

void TZNGUI_MetaScrSelect::SwitchToGUIScreen(TModule& module) {
  auto* panel = dynamic_cast<TMod_GUI*>(module.panel.get());
  if (!panel || panel->isHidden() || kd::screens::InGarage(*panel)) return;
  const uint32_t monitor = GetGUIMonitor(panel), screen = GetGUIScreen(panel);
  if (TZNGUI_ScrSelect* selector = Selector(monitor); selector && screen < kScreenCount) {
    selector->SwitchToScreen(screen);
  }
}

// Moves the one focus frame onto the panel's page. A call for the panel already framed does
// nothing, so after that panel has moved or changed size, HideDispatchSelector must come first.
// With use_power_state false the frame is drawn active whatever the module's power.
void TZNGUI_MetaScrSelect::ShowFocusFrame(TMod_GUI* panel, bool use_power_state) {
  try {
    if (!panel || framed_ == panel || panel->isHidden() || !panel->parentWidget() ||
        kd::screens::InGarage(*panel)) {
      return;
    }
    TZNGUI_Screen* page = PageOf(panel);
    if (!page || GetGUIMonitor(panel) == ZN_NONE || page->IsContainer()) return;
    frame_->hide();
    // The frame becomes a sibling of the panel, so the panel's position, which is relative to the
    // page, can be used as it is.
    frame_->setParent(page);
    frame_->SetFrameSize(panel->WidthUnits(), panel->HeightUnits(), panel->Module().identity.uniqueId);
    frame_->move(panel->pos());
    frame_->SetActive(use_power_state ? panel->Powered() : true);
    frame_->show();
    frame_->raise();
    framed_ = panel;
  } catch (const std::exception&) {
    TDELWIN::LogError("COULD NOT SET CONTROL FOCUS ON GUI");
  }
}

void TZNGUI_MetaScrSelect::SetDispatchSelectorActive(bool active) {
  if (frame_->isVisible()) frame_->SetActive(active);
}

void TZNGUI_MetaScrSelect::HideDispatchSelector() {
  kd::screens::Park(*frame_);
  // Forgetting the panel lets ShowFocusFrame frame the same one again.
  framed_ = nullptr;
}

bool TZNGUI_MetaScrSelect::DispatchRunning() const { return TZNGUI_Screen::DispatchRunning(); }

// Begins placing a module's panel on the monitor's current page, with point in that page's pixels.
// The outline takes the panel's size, and its cell comes from the point. Dispatch is flagged as
// running before the marks are drawn on the current pages.
void TZNGUI_MetaScrSelect::StartGUIDispatch(uint32_t monitor, TModule& module, uint32_t mark, QPoint point) {
  if (TZNGUI_Screen* old = TZNGUI_Screen::DispatchTarget(); old && TZNGUI_Screen::DispatchRunning()) {
    old->SetDispatchTargetFlag(false);
  }
  TZNGUI_Screen* target = CurrentPage(monitor);
  if (!target) return;
  TZNGUI_Screen::SetDispatchTarget(target);
  HideDispatchSelector();
  target->SetDispatchTargetFlag(true);
  outline_->hide();
  outline_->setParent(target);
  uint32_t width = module.identity.panelWidth, height = module.identity.panelHeight;
  // A master has a second, input panel; mark 1 asks for that one's size. Other modules keep their
  // normal panel size.
  if (mark == 1) {
    if (const auto* master = dynamic_cast<const TMaster*>(&module)) {
      width = master->GetInputPanelWidth();
      height = master->GetInputPanelHeight();
    }
  }
  outline_->SetFrameSize(width, height, mark);
  const GRID_CELL cell = target->PixelToCell(point);
  outline_->column = cell.column;
  outline_->row = cell.row;
  outline_->move(point);
  outline_->show();
  outline_->raise();
  target->UpdateOutlineFit();
  TZNGUI_Screen::SetDispatchRunning(true);
  for (uint32_t m = 0; m < monitor_count_; ++m) {
    if (TZNGUI_Screen* page = CurrentPage(m)) page->DrawDispatchMark();
  }
}

void TZNGUI_MetaScrSelect::CancelGUIDispatch() {
  if (outline_) kd::screens::Park(*outline_);
  for (uint32_t m = 0; m < monitor_count_; ++m) {
    if (TZNGUI_Screen* page = CurrentPage(m)) page->SetDispatchTargetFlag(false);
  }
  // The user may have switched screens since the dispatch began, so the target need not be among
  // the current pages cleared above. With no dispatch running, this method changes nothing that
  // matters, and the release and rebuild paths call it freely.
  if (TZNGUI_Screen* target = TZNGUI_Screen::DispatchTarget()) target->SetDispatchTargetFlag(false);
  TZNGUI_Screen::SetDispatchTarget(nullptr);
  TZNGUI_Screen::SetDispatchRunning(false);
}

// Tries screen 0 on every monitor, then screen 1 on every monitor, and so on. With two monitors
// whose first screens are full, it looks at both, then creates screen 1 on monitor 0 and returns a
// cell there. Empty when nothing fits anywhere.
std::optional<GUI_PLACE> TZNGUI_MetaScrSelect::FindPlaceForGUI(uint32_t width, uint32_t height) {
  std::array<bool, kMonitorCount> too_small{};
  for (uint32_t s = 0; s < kScreenCount; ++s) {
    for (uint32_t m = 0; m < monitor_count_; ++m) {
      TZNGUI_ScrSelect* selector = selectors_[m].get();
      if (too_small[m] || !selector) continue;
      const bool created = !selector->Page(s);
      if (created) selector->CreateScreen(s);
      if (const std::optional<GRID_CELL> cell = selector->Page(s)->FindFreePlace(width, height)) {
        if (created) selector->RedrawSelector();
        return GUI_PLACE{m, s, cell->column, cell->row};
      }
      // A page made just now is empty, so if the panel does not fit here it fits on no page of
      // this monitor. The page is removed again and the monitor is skipped from then on.
      if (created) {
        selector->ReleaseScreen(s);
        too_small[m] = true;
      }
    }
  }
  return std::nullopt;
}

// Returns 0 when the key is taken and 1 when it is not. F1 to F8 choose the screen and the
// modifier chooses the monitor, with Alt before Ctrl before Shift: Ctrl+F3 shows screen index 2 on
// monitor index 2. The key counts as taken even when that monitor has no selector.
int TZNGUI_MetaScrSelect::HandleScreenHotKey(const SCREEN_HOT_KEY& key) {
  if (key.repeat || key.release) return 1;
  if (key.key < Qt::Key_F1 || key.key > Qt::Key_F8) return 1;
  const auto screen = static_cast<uint32_t>(key.key - Qt::Key_F1);
  const uint32_t monitor = key.alt ? 1 : key.ctrl ? 2 : key.shift ? 3 : 0;
  if (TZNGUI_ScrSelect* selector = Selector(monitor)) selector->SwitchToScreen(screen);
  return 0;
}

// The filter sits on the application, so it sees the events of all windows. The given function is
// asked at each key event, so hot keys can be switched off without removing the filter.
void TZNGUI_MetaScrSelect::InstallHotKeys(std::function<bool()> enabled) {
  if (!hot_keys_enabled_) qApp->installEventFilter(this);
  hot_keys_enabled_ = std::move(enabled);
}

bool TZNGUI_MetaScrSelect::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The window manager gives a desktop window no keyboard on a click: the screens ask for it, so that the
  // keys reach the program while the user plays on them.
  if (type == QEvent::MouseButtonPress && watched->isWindowType()) {
    for (const auto& selector : selectors_) {
      QWidget* container = selector ? selector->Container() : nullptr;
      if (container && container->windowHandle() == static_cast<QWindow*>(watched))
        container->activateWindow();
    }
    return QObject::eventFilter(watched, event);
  }
  if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !hot_keys_enabled_ ||
      !hot_keys_enabled_()) {
    return QObject::eventFilter(watched, event);
  }
  // A key reaches the window first and then its widgets: it is taken at the window, once.
  if (!watched->isWindowType()) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers modifiers = key->modifiers();
  const SCREEN_HOT_KEY record{key->isAutoRepeat(),
                              type == QEvent::KeyRelease,
                              bool(modifiers & Qt::AltModifier),
                              bool(modifiers & Qt::ControlModifier),
                              bool(modifiers & Qt::ShiftModifier),
                              key->key()};
  // HandleScreenHotKey refuses releases, yet the release of F1 to F8 is swallowed here too, so
  // that no widget gets the release of a key whose press was taken.
  return HandleScreenHotKey(record) == 0 ||
         (record.release && record.key >= Qt::Key_F1 && record.key <= Qt::Key_F8);
}

// ---- The refresh ----

bool TZNGUI_MetaScrSelect::ChooseRefreshMode() {
  // The result is true for the timer and false for refreshes driven by the engine. The measured
  // display rate is stored in either case, before the setting decides.
  const bool independent = kd::Config().Get(cfg::GUI_IndependantRefresh);
  ConfigRunTimeValues& run = kd::Config().RunTime();
  const QScreen* primary = QGuiApplication::primaryScreen();
  const auto rate = static_cast<uint32_t>(primary ? primary->refreshRate() : 0.0);
  // The fraction is dropped, so 59.94 becomes 59. The floor of 30 also covers a missing primary
  // screen, whose rate counts as 0.
  run.display_refresh_rate.store(std::max<uint32_t>(rate, 30));
  if (independent) return true;
  const TWaveEngine* engine = core_ ? core_->Engine() : nullptr;
  if (!engine) return false;
  const uint32_t display = run.display_refresh_rate.load();
  if (kd::screens::BlocksOutpaceDisplay(engine->GetOutputSampleRate(false),
                                        engine->GetOutputBufferSize(false), display)) {
    // Blocks come faster than the display can show them: at 48000 Hz, 128 frames make 375 blocks a
    // second. The timer takes over at the display's rate, which StartGUIRefresh reads back from
    // this setting.
    kd::Config().Set(cfg::GUI_ScrRefreshRate, display);
    return true;
  }
  return false;
}

void TZNGUI_MetaScrSelect::StartGUIRefresh(bool independent) {
  // The engine posts a refresh after its blocks only while it drives the refresh.
  if (TWaveEngine* engine = core_ ? core_->Engine() : nullptr) engine->SetGUIBound(!independent);
  if (independent) {
    refresh_timer_.setInterval(kd::screens::RefreshIntervalFor(kd::Config().Get(cfg::GUI_ScrRefreshRate)));
    refresh_timer_.start();
    TDELWIN::LogInfo("[GUI] INDEPENDANT REFRESH STARTED");
  } else {
    refresh_timer_.stop();
    TDELWIN::LogInfo("[GUI] DSP-BOUND REFRESH MODE");
  }
}

void TZNGUI_MetaScrSelect::StopIndependentRefresh() {
  if (!refresh_timer_.isActive()) return;
  TDELWIN::LogInfo("[GUI] INDEPENDANT REFRESH STOPPED");
  refresh_timer_.stop();
}

void TZNGUI_MetaScrSelect::RefreshTick(bool from_timer) {
  // A timeout may still arrive after the timer was stopped, when the engine drives the refresh,
  // and is dropped. busy_ turns away a tick that starts inside another, for example when a handler
  // runs an event loop.
  if (busy_ || (from_timer && !refresh_timer_.isActive())) return;
  const uint64_t now = kd::screens::NowMs();
  // At most one tick per millisecond, whichever source it comes from.
  if (last_tick_ >= now) return;
  // Cleared also when a handler throws: a tick that failed must not stop every later one.
  const QScopedValueRollback<bool> busy(busy_, true);
  for (uint32_t m = 0; m < monitor_count_; ++m) {
    if (TZNGUI_Screen* page = CurrentPage(m)) page->RefreshTick(now);
  }
  for (const auto& handler : handlers_) handler();
  last_tick_ = now;
}

// ---- The "Screen Select" ports ----

void TZNGUI_MetaScrSelect::PollScreenSelectPorts() noexcept {
  // Pairs with the release stores made when the monitor objects are built, rebuilt or released.
  const uint32_t count = active_monitors_.load(std::memory_order_acquire);
  bool asked = false;
  for (uint32_t m = 0; m < count; ++m) {
    const SCREEN_SELECT_STATE& state = states_[m];
    // The GUI thread is in the middle of a switch on this monitor; its outcome is read after a
    // later block.
    if (state.switching.load(std::memory_order_acquire)) continue;
    TMod_CPORT& port = *ports_[m];
    const uint32_t current = state.current.load(std::memory_order_acquire);
    // The port shows the screen that is really current, not whatever value was last sent to it.
    port.SetValue(ControlValue::FromUInt(current));
    const CPORT_EVENT* event = port.events;
    if (!event) continue;
    // A switch made on the GUI thread (a key, the strip) posts its screen to the track as well. Until that
    // post is delivered the track still holds the value from before, which asks for nothing; once it is, the
    // switch's screen is what the track was last told, and a controller's value that overtook it (even the
    // one it sent before the switch) is a new request.
    if (current != switched_[m]) {
      // Say screen 0 is current and seen, and the user presses F3. current becomes 2, and blocks
      // are skipped while the post is pending. Then seen_ becomes 2, so the 2 now on the track
      // asks for nothing, while a controller's 5 that arrived after it differs and becomes a
      // request.
      if (port.pendingPost) {
        if (port.pendingPost(port)) continue;
        seen_[m] = current;
      }
      switched_[m] = current;
    }
    const uint32_t requested = event->value.AsUInt();
    // Only a new value on the track is a request: a value already seen was answered (or refused) before.
    if (requested == seen_[m]) continue;
    // Recorded before the range check, so a value outside the screens is refused once and not
    // looked at again after every block.
    seen_[m] = requested;
    if (requested == current || requested >= kScreenCount) continue;
    port.SetValue(ControlValue::FromUInt(requested));
    // Only filling an empty slot needs a wake. If 3 and then 5 arrive before the GUI runs, one
    // wake is posted and the GUI finds 5.
    if (requests_[m].exchange(requested, std::memory_order_acq_rel) == ZN_NONE) asked = true;
  }
  // A wake the GUI's queue refused leaves its request in the slot, where later requests only replace it:
  // it is posted again after every block until one gets through.
  if ((asked || wake_owed_) && wake_) wake_owed_ = !wake_();
}

void TZNGUI_MetaScrSelect::ConsumeScreenRequests() {
  // Goes over all slots, not only those of present monitors, so a request for a monitor that has
  // gone is cleared too. Emptying the slot is what lets the next request wake the GUI again.
  for (uint32_t m = 0; m < kMonitorCount; ++m) {
    const uint32_t requested = requests_[m].exchange(ZN_NONE, std::memory_order_acq_rel);
    if (requested == ZN_NONE) continue;
    if (TZNGUI_ScrSelect* selector = Selector(m)) selector->HandleSwitchMessage(requested);
  }
}

// ---- Display changes ----

void TZNGUI_MetaScrSelect::WatchScreens() {
  // Each signal restarts the debounce, so ScreensChanged runs only once no further signal has come
  // for 750 milliseconds. The screenAdded handler keeps its own copy of watch, since this local
  // one ends with the method.
  auto watch = [this](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { display_debounce_.start(); });
  };
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
    watch(screen);
    display_debounce_.start();
  });
  connect(qApp, &QGuiApplication::screenRemoved, this, [this] { display_debounce_.start(); });
  connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { display_debounce_.start(); });
}

void TZNGUI_MetaScrSelect::ScreensChanged() {
  // A desktop without monitors is a passing state: wait for the monitors to come back.
  if (kd::screens::DesktopMonitorCount() == 0) {
    // Starts the single-shot timer again, which checks every 750 milliseconds until a monitor is
    // back.
    display_debounce_.start();
    return;
  }
  if (display_changed_) display_changed_();
}
