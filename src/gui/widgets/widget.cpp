/*
 * Supplies the base behaviour of the panel's controls and the helpers that read a port's value as
 * a position or a text. Tick drives the display, through BlinkTick while blinking and otherwise
 * through Refresh unless the user's touch has paused it. Qt's mouse events are turned into
 * MOUSE_INPUT and go to an installed handler or, without one, to the virtual Mouse_ methods. A
 * derived control mainly overrides those methods, Refresh and BindPort.
 */
#include "gui/widgets/widget.h"

#include <tinyxml.h>

#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/xml_gate.h"
#include "framework/control_port.h"
#include "gui/widgets/label.h"

namespace {

constexpr int kRefreshEnablePeriodMs = 1000;

}  // namespace

TGUI_Compo::TGUI_Compo(const kd::CoreCallback* host) : host_(host) { setFocusPolicy(Qt::NoFocus); }

TGUI_Compo::~TGUI_Compo() = default;

void TGUI_Compo::PowerOn() {
  powered_ = true;
  if (label_) label_->Light();
}

void TGUI_Compo::PowerOff() {
  powered_ = false;
  if (label_) label_->Unlight();
}

// A control without a blinking look of its own just keeps refreshing, without regard to the
// refresh pause.
void TGUI_Compo::BlinkTick(uint64_t) { Refresh(); }

void TGUI_Compo::BindPort(TMod_CPORT* port) {
  port_ = port;
  if (port) {
    SetHint(QString::fromStdString(port->name));
    SetHintShown(true);
  } else {
    SetHintShown(false);
  }
}

// Calls the base BindPort by name, so an override that calls this method is not entered again.
void TGUI_Compo::BindRefreshedPort(TMod_CPORT* port) {
  TGUI_Compo::BindPort(port);
  if (port)
    CreateRefreshTimer();
  else
    DeleteRefreshTimer();
}

// The label gets a first caption only if a port is already bound; BindPort itself does not caption
// it.
void TGUI_Compo::LinkLabel(TGUI_GLabel* label) {
  label_ = label;
  if (label && port_) label->QueueCaption(kd::widgets::ValueText(*port_));
}

int TGUI_Compo::LoadXMLState(const TiXmlElement&) { return 0; }

std::unique_ptr<TiXmlElement> TGUI_Compo::SaveXMLState() { return nullptr; }

// Blinking comes before everything else. CO_ALWAYS_REFRESH refreshes even without a port or during
// a pause.
void TGUI_Compo::Tick(uint64_t now_ms) {
  if (blinking_)
    BlinkTick(now_ms);
  else if ((options_ & CO_ALWAYS_REFRESH) || (port_ && !refresh_suspended_))
    Refresh();
}

void TGUI_Compo::StartBlink(uint32_t period_ms) {
  half_blink_period_ = period_ms / 2;
  // Zero lets the phase toggle on the first tick once the clock has passed half a period. A period
  // of 500 ms then toggles every 250 ms.
  last_toggle_ = 0;
  blinking_ = true;
}

bool TGUI_Compo::ToggleBlinkPhase(uint64_t now_ms) {
  if (now_ms < last_toggle_ + half_blink_period_) return false;
  // Counted from the actual tick and not from the time it was due, so a late tick is not followed
  // by a burst of toggles.
  last_toggle_ = now_ms;
  blink_phase_ = !blink_phase_;
  return true;
}

void TGUI_Compo::CreateRefreshTimer() {
  if (refresh_timer_) return;
  refresh_timer_ = std::make_unique<QTimer>();
  refresh_timer_->setInterval(kRefreshEnablePeriodMs);
  QObject::connect(refresh_timer_.get(), &QTimer::timeout, this, [this] { On_RefreshEnableTimer_Tick(); });
}

void TGUI_Compo::DeleteRefreshTimer() {
  refresh_timer_.reset();
  // Nothing would end a pause without its timer: the next port is followed from the start.
  touched_ = false;
  refresh_suspended_ = false;
}

// Each touch renews the pause. Without a timer nothing here would end it, so the controls check
// HasRefreshTimer before calling.
void TGUI_Compo::SuspendRefresh() {
  refresh_suspended_ = true;
  if (!refresh_timer_) return;
  touched_ = true;
  if (!refresh_timer_->isActive()) refresh_timer_->start();
}

// The first tick after a touch only clears the mark and the next one ends the pause. With the last
// touch at 0.3 s, the ticks come at 1 s and 2 s and refreshing resumes at 2 s, so a pause outlasts
// the last touch by one to two seconds.
void TGUI_Compo::On_RefreshEnableTimer_Tick() {
  if (touched_) {
    touched_ = false;
    return;
  }
  refresh_suspended_ = false;
  if (refresh_timer_) refresh_timer_->stop();
}

// While the hint is hidden the text is only stored; SetHintShown puts it up later.
void TGUI_Compo::SetHint(const QString& text) {
  hint_ = text;
  if (hint_shown_) setToolTip(hint_);
}

void TGUI_Compo::SetHintShown(bool shown) {
  hint_shown_ = shown;
  setToolTip(shown ? hint_ : QString());
}

// Any button moves the focus to the owning module; only the right one opens a popup, and the
// port's popup goes before the panel's.
void TGUI_Compo::Mouse_Down(const MOUSE_INPUT& input) {
  if (!host_) return;
  if (owner_module_) (*host_)(kd::CCB_FOCUS_MODULE, *owner_module_, owner_panel_);
  if (input.button != Qt::RightButton || !(options_ & CO_CONTROL_POPUP)) return;
  const SCREEN_POINT at{input.global.x(), input.global.y()};
  // The popup runs its own loop and takes the release with it.
  if (port_) {
    (*host_)(kd::CCB_SHOW_CONTROL_POPUP, *this, at);
    CancelGesture();
  } else if (owner_panel_) {
    (*host_)(kd::CCB_SHOW_MODULE_POPUP, *owner_panel_, at);
    CancelGesture();
  }
}

// An exception ends the loop, so the settings after the failing one are not read; the caller sees
// 1 for failure and 0 for success.
int TGUI_Compo::LoadConfigChunk(const TiXmlElement& element, std::initializer_list<Setting> settings,
                                const char* failure) {
  try {
    const TiXmlElement* chunk = TXMLGate::FirstChild(&element, "config-chunk");
    for (const Setting& setting : settings)
      TXMLGate::GetFloatAttrDef(chunk, setting.name, *setting.value, setting.fallback);
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError(failure);
    return 1;
  }
}

std::unique_ptr<TiXmlElement> TGUI_Compo::SaveConfigChunk(std::initializer_list<Setting> settings,
                                                          const char* failure) {
  try {
    auto element = std::make_unique<TiXmlElement>("guicompo-config");
    TiXmlElement* chunk = TXMLGate::NewElement(element.get(), "config-chunk");
    for (const Setting& setting : settings) TXMLGate::SetFloatAttr(chunk, setting.name, *setting.value);
    return element;
  } catch (const std::exception&) {
    // The partly filled element is released by its unique_ptr during unwinding, so the caller gets
    // a whole element or null.
    TDELWIN::LogUXError(failure);
    return nullptr;
  }
}

// Qt's buttons() already includes the button just pressed, so it is masked out to see what was
// held before. A right press during a left drag leaves the left button and the drag goes on; a
// second left press leaves none, and the old gesture is cancelled before the new press is handled.
void TGUI_Compo::Press(QMouseEvent* event, bool double_click) {
  event->accept();
  // A gesture whose button is no longer held lost its release to a modal loop.
  if (GestureActive() && !(event->buttons() & ~event->button())) CancelGesture();
  DispatchMouseDown(kd::widgets::MouseInputOf(*event, double_click, event->position().toPoint()));
}

void TGUI_Compo::DispatchMouseDown(const MOUSE_INPUT& input) {
  if (down_handler_)
    down_handler_(input);
  else
    Mouse_Down(input);
}

void TGUI_Compo::DispatchMouseMove(const MOUSE_INPUT& input) {
  if (move_handler_)
    move_handler_(input);
  else
    Mouse_Move(input);
}

void TGUI_Compo::DispatchMouseUp(const MOUSE_INPUT& input) {
  if (up_handler_)
    up_handler_(input);
  else
    Mouse_Up(input);
}

void TGUI_Compo::mousePressEvent(QMouseEvent* event) { Press(event, false); }

void TGUI_Compo::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, true); }

void TGUI_Compo::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  DispatchMouseMove(kd::widgets::MouseInputOf(*event, false, event->position().toPoint()));
}

void TGUI_Compo::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  DispatchMouseUp(kd::widgets::MouseInputOf(*event, false, event->position().toPoint()));
}

// An ignored wheel event is passed on by Qt to the parent widget, so turning the wheel over a
// control does not stop there.
void TGUI_Compo::wheelEvent(QWheelEvent* event) { event->ignore(); }

namespace kd::widgets {

MOUSE_INPUT MouseInputOf(const QMouseEvent& event, bool double_click, QPoint at) {
  MOUSE_INPUT input;
  input.button = event.button();
  input.buttons = event.buttons();
  input.modifiers = event.modifiers();
  input.double_click = double_click;
  input.at = at;
  input.global = event.globalPosition().toPoint();
  return input;
}

// Converts the port's value to its position on the control curve; without a conversion the value
// itself is the position. CurveText goes the opposite way before making the text.
ControlValue CurveOf(const TMod_CPORT& port) {
  ControlValue word = port.Value();
  if (port.valueToCurve) port.valueToCurve(port, word);
  return word;
}

ControlValue ComingCurveOf(const TMod_CPORT& port) { return port.ComingPosition(); }

// Subtracts in double, so an unsigned word below the lower bound gives a negative number and does
// not wrap. With bounds 20 and 120, 70 gives 0.5 and 10 gives -0.1: the result is not clamped,
// which is left to the caller.
float Normalise(const TMod_CPORT& port, ControlValue word) {
  double offset, span;
  if (port.IsReal()) {
    offset = static_cast<double>(word.AsFloat()) - port.lower.AsFloat();
    span = static_cast<double>(port.upper.AsFloat()) - port.lower.AsFloat();
  } else if (port.IsSigned()) {
    offset = static_cast<double>(word.AsInt()) - port.lower.AsInt();
    span = static_cast<double>(port.upper.AsInt()) - port.lower.AsInt();
  } else {
    offset = static_cast<double>(word.AsUInt()) - port.lower.AsUInt();
    span = static_cast<double>(port.upper.AsUInt()) - port.lower.AsUInt();
  }
  // A one-program plug-in's program port has an empty range: it sits at the start.
  if (!(span != 0.0) || !std::isfinite(offset / span)) return 0.0f;
  return static_cast<float>(offset / span);
}

std::string ValueText(const TMod_CPORT& port) { return port.Text(port.Value()); }

std::string CurveText(const TMod_CPORT& port, ControlValue word) {
  if (port.curveToValue) port.curveToValue(port, word);
  return port.Text(word);
}

std::string PositionText(float position) { return kd::FixedPointText(position, 7, 2); }

}  // namespace kd::widgets
