// The screen manager: the one object that owns everything per monitor. For each configured monitor a screen
// selector (with the monitor's pages) and a message display; for each of the four monitor slots a "Screen
// Select" control port through which a mapping switches that monitor's screen from the audio thread. It also
// runs the GUI refresh tick, the dispatch of a panel to a grid cell under the mouse, the focus frame around
// the focused module's panel, the screen hot keys and the search for room for a panel.
//
// GUI thread, except `PollScreenSelectPorts` (audio thread, after every block), which reads and writes only
// the manager's atomics and the ports' values and wakes the GUI through the closure it was given.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/config_records.h"
#include "base/request_types.h"
#include "base/requests.h"
#include "gui/screens/screen_page.h"
#include "gui/screens/screen_selector.h"

class TModule;
class TMod_CPORT;
class TMod_GUI;
class TZNGUI_MUD;
class TZarnow;

namespace kd::screens {
class ScreenCompanions;
class ScreenOutline;
}  // namespace kd::screens

// A key event as the screens' hot keys read it.
struct SCREEN_HOT_KEY {
  bool repeat = false;   // the key was already down
  bool release = false;  // the key is being released
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  int key = 0;  // Qt::Key
};

class TZNGUI_MetaScrSelect : public QObject {
 public:
  TZNGUI_MetaScrSelect(ScreenActivityClosure activity, const kd::CoreCallback& core,
                       const kd::MasterCallback& master);
  ~TZNGUI_MetaScrSelect() override;

  // The main window's closure for the selectors' floating-window visibility (called with the first code).
  void SetOwnerCallback(uint32_t first_code, uint32_t second_code, std::function<void(uint32_t, bool)> owner);
  // The core: the "Screen Select" ports take their event tracks and global slots from it while it is set,
  // and it tells the engine's block rate when the refresh mode is chosen. Null before the core is destroyed.
  void SetCore(TZarnow* core);
  // How the audio thread's switch requests wake the GUI thread; it must not allocate, lock or wait. It
  // answers false when the wake could not be posted: the poll wakes again after the next block.
  void SetWakeClosure(std::function<bool()> wake) { wake_ = std::move(wake); }
  // Called (debounced) when the desktop's monitors change; the main window then rebuilds.
  void SetDisplayChangeHandler(std::function<void()> handler) { display_changed_ = std::move(handler); }
  // Called whenever the per-monitor objects were made again (the live console re-places itself then).
  void SetMonitorsChangedListener(std::function<void()> listener) { monitors_changed_ = std::move(listener); }

  // 0 when built, 1 on failure (logged).
  int CreateMonitorObjects();
  void ReleaseMonitorObjects();
  // False when the new desktop is unusable; `panels_lost` tells whether panels went back to the garage.
  bool RebuildAfterDisplayChange(bool& panels_lost);
  void ResetScreenSelectors();
  void ShowScreenSelectors(bool shown);
  void ReloadWallpapers();
  void EnableScreenSelectors();
  void DisableScreenSelectors();
  void ShowScreens();
  void HideScreens();
  bool ScreensShown() const { return reshow_timer_.isActive(); }
  void ReshowTick();

  void ShowTextOnAllMonitors(std::string_view text);
  void ShowMessageOnAllMonitors(std::string_view text) { ShowTextOnAllMonitors(text); }
  void ShowPersistentMessage(std::string_view text);
  void HideMessages();
  void SetMessageDuration(uint32_t milliseconds);

  // Where a panel is: ZN_NONE when it is null or on no screen page (the screen is ZN_NONE on a container).
  uint32_t GetGUIMonitor(const TMod_GUI* panel) const;
  uint32_t GetGUIScreen(const TMod_GUI* panel) const;
  std::optional<GUI_PLACE> GetGUIPlace(const TMod_GUI& panel) const;
  void SwitchToGUIScreen(TModule& module);

  void ShowFocusFrame(TMod_GUI* panel, bool use_power_state);
  void SetDispatchSelectorActive(bool active);
  void HideDispatchSelector();
  const QWidget* FramedPanel() const { return framed_.data(); }

  // Starts moving the outline of the module's panel (mark 1: the master's input panel) from a point of the
  // current page of the monitor.
  void StartGUIDispatch(uint32_t monitor, TModule& module, uint32_t mark, QPoint point);
  void CancelGUIDispatch();
  bool DispatchRunning() const;

  // The first free place for a panel of w x h cells: screens 0..7 in the outer loop, monitors in the inner
  // one, pages made on demand (none made by a failed search survives).
  std::optional<GUI_PLACE> FindPlaceForGUI(uint32_t width, uint32_t height);

  // 0 when the key was taken, 1 otherwise.
  int HandleScreenHotKey(const SCREEN_HOT_KEY& key);
  // Feeds the hot keys from the application's key events while `enabled` answers true.
  void InstallHotKeys(std::function<bool()> enabled);

  // The refresh.
  bool ChooseRefreshMode();
  void StartGUIRefresh(bool independent);
  void StopIndependentRefresh();
  // One tick; `from_timer` for the timer's own event, which is ignored once the timer is off.
  void RefreshTick(bool from_timer);
  void DSPBoundRefreshTick() { RefreshTick(false); }
  void RegisterFloatingWindow(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
  bool RefreshTimerRunning() const { return refresh_timer_.isActive(); }
  int RefreshInterval() const { return refresh_timer_.interval(); }
  uint64_t LastTick() const { return last_tick_; }

  // Audio thread, after every block.
  void PollScreenSelectPorts() noexcept;
  // GUI thread: carries out the switches the poll asked for.
  void ConsumeScreenRequests();

  uint32_t MonitorCount() const { return monitor_count_; }
  TZNGUI_ScrSelect* Selector(uint32_t monitor) const {
    return monitor < kMonitorCount ? selectors_[monitor].get() : nullptr;
  }
  TZNGUI_MUD* Display(uint32_t monitor) const {
    return monitor < kMonitorCount ? displays_[monitor].get() : nullptr;
  }
  TMod_CPORT& Port(uint32_t slot) const { return *ports_[slot]; }
  kd::screens::ScreenOutline& DispatchOutline() const { return *outline_; }
  kd::screens::ScreenOutline& FocusFrame() const { return *frame_; }
  TZNGUI_Screen* CurrentPage(uint32_t monitor) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSelectorClosed();
  std::unique_ptr<TZNGUI_ScrSelect> MakeSelector(uint32_t monitor, const MONITOR_INFO& info);
  void SetPortToScreen(uint32_t slot, uint32_t screen);
  void WatchScreens();
  void ScreensChanged();

  ScreenActivityClosure activity_;
  const kd::CoreCallback& core_callback_;
  const kd::MasterCallback& master_;
  TZarnow* core_ = nullptr;
  bool ports_registered_ = false;
  std::function<void(uint32_t, bool)> owner_;
  uint32_t owner_codes_[2] = {ZN_NONE, ZN_NONE};
  std::function<bool()> wake_;
  std::function<void()> display_changed_;
  std::function<void()> monitors_changed_;
  std::function<bool()> hot_keys_enabled_;
  QTimer reshow_timer_;
  std::unique_ptr<kd::screens::ScreenCompanions> companions_;
  QTimer refresh_timer_;
  QTimer display_debounce_;
  std::vector<std::function<void()>> handlers_;
  uint64_t last_tick_ = 0;
  bool busy_ = false;
  std::unique_ptr<kd::screens::ScreenOutline> outline_;
  std::unique_ptr<kd::screens::ScreenOutline> frame_;
  QPointer<QWidget> framed_;  // the panel the focus frame stands around
  uint32_t monitor_count_ = 0;
  std::array<std::unique_ptr<TZNGUI_ScrSelect>, kMonitorCount> selectors_;
  std::array<std::unique_ptr<TZNGUI_MUD>, kMonitorCount> displays_;
  std::array<std::unique_ptr<TMod_CPORT>, kMonitorCount> ports_;
  // Shared with the audio thread: each monitor's screen and switch state, and the one pending request.
  std::array<SCREEN_SELECT_STATE, kMonitorCount> states_;
  std::array<std::atomic<uint32_t>, kMonitorCount> requests_;
  std::atomic<uint32_t> active_monitors_{0};
  std::array<uint32_t, kMonitorCount> seen_{};  // audio thread only: the value each port's track held last
  std::array<uint32_t, kMonitorCount> switched_{};  // audio thread only: the screen shown at the last look
  bool wake_owed_ = false;  // audio thread only: a request waits whose wake could not be posted
};

namespace kd::screens {
// The refresh timer's interval for a rate: 1000 / rate, one more when that does not divide evenly; 1 ms for a
// rate of 0.
int RefreshIntervalFor(uint32_t rate);
// Whether an engine's blocks come faster than the display shows frames: whole blocks a second (sample rate /
// block frames, rounded down) above the display rate. An engine without a block size never does.
bool BlocksOutpaceDisplay(uint32_t sample_rate, uint32_t block_frames, uint32_t display_rate);
}  // namespace kd::screens
