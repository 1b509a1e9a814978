// The live console: a borderless bar across the bottom of one monitor, on top of the screens while the user
// performs. It carries the transport bar in its middle, the time of day and the DSP load on small displays,
// the audio power switch, a pin, and two arrows that move it to another monitor. Unpinned, it hides when the
// pointer has stayed away from it, leaving a two-pixel strip at the monitor's bottom edge that brings it
// back. GUI thread only.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/requests.h"
#include "gui/console/console_monitors.h"
#include "gui/console/transport_bar.h"

class TZNGUI_MenuTrickMLC;

class TZNGUI_LiveConsole : public QWidget {
 public:
  using VisibilityCallback = std::function<void(uint32_t window_id, bool visible)>;

  // Reads its pin and monitor from the configuration and docks on that monitor.
  TZNGUI_LiveConsole(const kd::CoreCallback& core, const kd::MasterCallback& master,
                     kd::console::MonitorSource monitors = kd::console::ConfiguredMonitors());
  // Writes the monitor and the pin back into the configuration.
  ~TZNGUI_LiveConsole() override;

  void SetVisibilityCallback(uint32_t window_id, VisibilityCallback callback);
  // Docks across the bottom of a configured monitor (monitor 0 when it is not configured) and lays out.
  void PlaceOnMonitor(uint32_t monitor);
  void SetWindowVisible(bool visible);
  // Audio switched on and off.
  void PowerOn();
  void PowerOff();
  // The document connected and closed.
  void BindClock();
  void UnbindClock();
  // Code 0: hide and leave the strip; code 1: come back from the strip.
  void SwapWithStrip(uint32_t code);
  // Pointer activity over the screens: an unpinned console starts counting down to hiding.
  void NoteScreenMouseActivity();

  bool Pinned() const { return pinned_; }
  void SetPinned(bool pinned);
  uint32_t Monitor() const { return monitor_; }
  bool Powered() const { return RefreshTimer_.isActive(); }
  TZNGUI_TransportBarMLC& TransportBar() const { return *transport_; }
  TZNGUI_MenuTrickMLC& HoverStrip() const { return *strip_; }
  QTimer& MouseOverTimer() { return MouseOverTimer_; }
  QTimer& RefreshTimer() { return RefreshTimer_; }

  TGUI_GClickBtn& LeftArrow() const { return *btn_LARROW; }
  TGUI_GClickBtn& RightArrow() const { return *btn_RARROW; }
  TGUI_GClickBtn& PinButton() const { return *btn_PIN; }
  TGUI_GClickBtn& PowerButton() const { return *btn_POWER; }
  TGUI_GLCD& TimeDisplay() const { return *lcd_TIME; }
  TGUI_GLCD& CpuDisplay() const { return *lcd_CPU; }
  const TGUI_GLabel& TimeLabel() const { return *lbl_TIME; }
  const TGUI_GLabel& CpuLabel() const { return *lbl_CPU; }
  const QPixmap& Background() const { return background_; }

  // One tick of the 200-ms refresh: the clock once a second, the load every two seconds, the blinking.
  void RefreshTimerTimer();

  static constexpr int kHeight = 40;
  static constexpr uint32_t kCpuAlarm = 90;  // percent from which the load blinks

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildBackgrounds();
  void MoveMonitor(bool right);
  void PinPressed(const MOUSE_INPUT& input);
  void PowerReleased(const MOUSE_INPUT& input);
  void MouseOverTimerTimer();

  const kd::CoreCallback& core_;
  const kd::MasterCallback& master_;
  kd::console::MonitorSource monitors_;
  VisibilityCallback visibility_;
  uint32_t window_id_;
  QPixmap background_;
  kd::console::PushButton* btn_LARROW;
  kd::console::PushButton* btn_RARROW;
  kd::console::PushButton* btn_PIN;
  kd::console::PushButton* btn_POWER;
  TGUI_GLabelLED* lbl_TIME;
  TGUI_GLabelLED* lbl_CPU;
  kd::console::LcdDisplay* lcd_TIME;
  kd::console::LcdDisplay* lcd_CPU;
  uint32_t cpu_ticks_ = 0;
  uint32_t clock_ticks_ = 0;
  TZNGUI_TransportBarMLC* transport_;
  std::unique_ptr<TZNGUI_MenuTrickMLC> strip_;
  uint32_t monitor_;
  bool pinned_;
  bool audio_on_ = false;
  QTimer RefreshTimer_;
  QTimer MouseOverTimer_;
};
