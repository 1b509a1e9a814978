// The base of every skinned widget on a module panel (knobs, faders, buttons, lights, displays, meters): the
// host requests it sends, the optional control port it shows and changes, its companion label, its power,
// lock and blink state, the pause of port refresh while the user acts, and its own saved settings.
//
// A widget keeps its state and calls update() when what it shows changes; it draws only in paintEvent. It
// takes no keyboard focus and ignores the wheel: all interaction is press, drag and release, delivered to
// the Mouse_ handlers (a double click arrives as a press with its flag set). GUI thread only.
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/requests.h"
#include "dsp/blocks/control_event.h"

class QMouseEvent;
class QTimer;
class TiXmlElement;
class TMod_CPORT;
class TMod_GUI;
class TModule;
class TGUI_GLabel;

// One mouse event as the widgets' handlers see it: coordinates in the receiving widget's pixels.
struct MOUSE_INPUT {
  Qt::MouseButton button = Qt::NoButton;  // the button that changed; none for a move
  Qt::MouseButtons buttons;               // the buttons held after the event
  Qt::KeyboardModifiers modifiers;
  bool double_click = false;
  QPoint at;
  QPoint global;  // the same point on the desktop
};

// Bits of `TGUI_Compo::Options`, written by the panel.
enum CompoOption : uint32_t {
  CO_CONTROL_POPUP = 0x1,   // a right press opens the control popup (or, unbound, the panel popup)
  CO_ALWAYS_REFRESH = 0x2,  // refreshed at every tick without a port (meters and lights the panel drives)
};

class TGUI_Compo : public QWidget {
 public:
  using MouseHandler = std::function<void(const MOUSE_INPUT& input)>;

  // `host` is the panel's host callback; null sends no request and keeps the built-in mouse settings.
  explicit TGUI_Compo(const kd::CoreCallback* host);
  ~TGUI_Compo() override;

  virtual void PowerOn();
  virtual void PowerOff();
  virtual void Lock() { locked_ = true; }
  virtual void Unlock() { locked_ = false; }
  virtual void EnterPerformanceMode() { performance_mode_ = true; }
  virtual void ExitPerformanceMode() { performance_mode_ = false; }
  // Re-reads what the widget shows and repaints when it changed. Nothing in the base.
  virtual void Refresh() {}
  virtual void BlinkTick(uint64_t now_ms);
  virtual void BindPort(TMod_CPORT* port);
  virtual void LinkLabel(TGUI_GLabel* label);
  // Reads the widget's "guicompo-config" element: 0, or 1 when it was invalid (logged).
  virtual int LoadXMLState(const TiXmlElement& element);
  // A new "guicompo-config" element with the widget's settings, or null when it has none.
  virtual std::unique_ptr<TiXmlElement> SaveXMLState();

  // The panel's refresh tick for this widget: a blinking widget blinks; otherwise it refreshes when it
  // always does or when it has a port whose refresh is not paused.
  void Tick(uint64_t now_ms);

  void StartBlink(uint32_t period_ms);
  void StopBlink() { blinking_ = false; }

  // Set by the panel right after creating the widget: its owner, whose module presses focus.
  void SetOwner(TMod_GUI* panel, TModule* module) {
    owner_panel_ = panel;
    owner_module_ = module;
  }
  void SetOptions(uint32_t options) { options_ = options; }

  // Replaces what a press, move or release does (a panel's own command on a key); the replacement may still
  // call the widget's handler. Empty restores the widget's own.
  void SetMouseDownHandler(MouseHandler handler) { down_handler_ = std::move(handler); }
  void SetMouseMoveHandler(MouseHandler handler) { move_handler_ = std::move(handler); }
  void SetMouseUpHandler(MouseHandler handler) { up_handler_ = std::move(handler); }
  // What a press, move or release runs: the replacement when there is one, else the widget's own handler. A
  // linked label hands on its own presses through these.
  void DispatchMouseDown(const MOUSE_INPUT& input);
  void DispatchMouseMove(const MOUSE_INPUT& input);
  void DispatchMouseUp(const MOUSE_INPUT& input);

  // A widget with settings of its own opens their window from the control popup's "Config" item.
  virtual bool HasConfigDialog() const { return false; }
  virtual void On_popup_CONFIG_Click() {}

  // The press protocol: focus the owner's module; a right press with the popup option opens the control
  // popup of the port, or the panel's popup when unbound. Widgets call it first from their own handler.
  virtual void Mouse_Down(const MOUSE_INPUT& input);
  virtual void Mouse_Move(const MOUSE_INPUT&) {}
  virtual void Mouse_Up(const MOUSE_INPUT&) {}

  TMod_CPORT* BoundPort() const { return port_; }
  TGUI_GLabel* Label() const { return label_; }
  TMod_GUI* OwnerPanel() const { return owner_panel_; }
  TModule* OwnerModule() const { return owner_module_; }
  uint32_t Options() const { return options_; }
  bool Powered() const { return powered_; }
  bool Locked() const { return locked_; }
  bool InPerformanceMode() const { return performance_mode_; }
  bool Blinking() const { return blinking_; }
  bool BlinkPhase() const { return blink_phase_; }
  uint32_t HalfBlinkPeriod() const { return half_blink_period_; }
  bool RefreshSuspended() const { return refresh_suspended_; }
  // The hint the widget offers (its port's name), empty while hints are off for it.
  QString HintText() const { return hint_shown_ ? hint_ : QString(); }

 protected:
  // The host request, when there is a host.
  template <typename Request, typename... Args>
  void Ask(Request request, Args&&... args) const {
    if (host_) (*host_)(request, std::forward<Args>(args)...);
  }
  // A configuration value through the host, or the fallback when it cannot answer.
  template <typename Request, typename T>
  T AskSetting(Request request, T fallback) const {
    return host_ && host_->Served(request) ? (*host_)(request) : fallback;
  }
  const kd::CoreCallback* Host() const { return host_; }

  // Creates the disabled refresh-enable timer once; `DeleteRefreshTimer` drops it.
  void CreateRefreshTimer();
  void DeleteRefreshTimer();
  // Binds the port as the base does and keeps the refresh-enable timer while a port is bound.
  void BindRefreshedPort(TMod_CPORT* port);
  bool HasRefreshTimer() const { return refresh_timer_ != nullptr; }
  // Pauses port refresh while the user acts; it resumes one to two timer periods after the last call.
  void SuspendRefresh();
  void On_RefreshEnableTimer_Tick();

  // The blink rule of every blinking widget: true when the phase flipped at this tick.
  bool ToggleBlinkPhase(uint64_t now_ms);

  // Whether the widget is to be seen: not hidden on purpose (a panel's widgets show with their panel).
  bool Visible() const { return !(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)); }

  void SetHint(const QString& text);
  void SetHintShown(bool shown);

  // Undoes a press or drag whose release will never come (a modal loop took the pointer): widgets end
  // their drag, show the pointer again and drop their pressed state.
  virtual void CancelGesture() {}
  // Whether a press or drag of this widget is in progress; a press that finds one whose button is no longer
  // held cancels it first.
  virtual bool GestureActive() const { return false; }

  // The settings a widget saves: float attributes of its "config-chunk".
  struct Setting {
    const char* name;
    float* value;
    float fallback;
  };
  // Reads each setting from the element's first "config-chunk", or its fallback when missing or no number:
  // 0, or 1 after logging `failure` when reading failed.
  static int LoadConfigChunk(const TiXmlElement& element, std::initializer_list<Setting> settings,
                             const char* failure);
  // A new "guicompo-config" element whose "config-chunk" holds the settings in the order given; null after
  // logging `failure` when it could not be made.
  static std::unique_ptr<TiXmlElement> SaveConfigChunk(std::initializer_list<Setting> settings,
                                                       const char* failure);

  void paintEvent(QPaintEvent*) override {}
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  bool powered_ = false;
  bool blink_phase_ = false;  // true: the "off" look of the blink

 private:
  void Press(QMouseEvent* event, bool double_click);

  const kd::CoreCallback* host_;
  uint64_t last_toggle_ = 0;
  uint32_t half_blink_period_ = 500;
  TGUI_GLabel* label_ = nullptr;
  std::unique_ptr<QTimer> refresh_timer_;
  bool touched_ = false;
  TMod_GUI* owner_panel_ = nullptr;
  TModule* owner_module_ = nullptr;
  TMod_CPORT* port_ = nullptr;
  bool locked_ = false;
  bool performance_mode_ = false;
  bool blinking_ = false;
  bool refresh_suspended_ = false;
  uint32_t options_ = 0;
  QString hint_;
  bool hint_shown_ = false;
  MouseHandler down_handler_, move_handler_, up_handler_;
};

namespace kd::widgets {

// A Qt mouse event as the handlers take it, at a point of the receiving widget.
MOUSE_INPUT MouseInputOf(const QMouseEvent& event, bool double_click, QPoint at);

// The port's control position: its value through value-to-curve.
kd::ControlValue CurveOf(const TMod_CPORT& port);
// The control position the port is about to take: the last one posted to it while the engine has not
// reached it yet, else its own. A key that steps the port starts from it, so that a second press within
// the output latency steps on from the first.
kd::ControlValue ComingCurveOf(const TMod_CPORT& port);
// Where a control position lies in the port's control range, 0..1 at the bounds, computed in floating point
// in the port's number kind. An empty range gives 0.
float Normalise(const TMod_CPORT& port, kd::ControlValue word);
// The port's text of its current value.
std::string ValueText(const TMod_CPORT& port);
// The port's text of a control position.
std::string CurveText(const TMod_CPORT& port, kd::ControlValue word);
// A position without a port, as hints show it: fixed point with two decimals ("0.50").
std::string PositionText(float position);

}  // namespace kd::widgets
