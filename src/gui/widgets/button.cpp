/*
 * Panel buttons that paint one face of a strip and exchange values with a bound port. The base
 * class keeps what it shows in `shown_` and `face_` and follows the port through Refresh; a press
 * changes both at once, and Release undoes or keeps that according to the mode flags. `pressed_`
 * and `forced_` hold Refresh back, so that the port can't overwrite the face meanwhile. The LED
 * and LCD variants add the power state, and the auto-repeat key posts its steps itself from a
 * timer.
 */
#include "gui/widgets/button.h"

#include <QPainter>
#include <algorithm>
#include <stdexcept>

#include "framework/control_port.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"

using kd::ControlValue;

TGUI_GClickBtn::TGUI_GClickBtn(std::string_view strip, const kd::CoreCallback* host, bool refresh_timer,
                               int frames)
    : TGUI_Compo(host), strip_(strip), frames_(std::max(frames, 1)) {
  if (!kd::skin::Exists(strip_)) throw std::runtime_error("no button strip " + strip_);
  const QSize whole = kd::skin::ResourceSize(strip_);
  frame_ = QSize(whole.width() / frames_, whole.height());
  setFixedSize(frame_);
  if (refresh_timer) CreateRefreshTimer();
}

TGUI_GClickBtn::~TGUI_GClickBtn() = default;

void TGUI_GClickBtn::BindPort(TMod_CPORT* port) {
  TGUI_Compo::BindPort(port);
  if (!port) return;
  if (trigger) {
    SetHint(QString::fromStdString(port->name + ": " + kd::widgets::CurveText(*port, on_value)));
  } else {
    // Overwrites values set earlier, so `trigger` has to be set before the port is bound.
    on_value = port->UserUpper();
    off_value = port->UserLower();
  }
}

void TGUI_GClickBtn::DrawFace(int frame) {
  if (frame == face_) return;
  face_ = frame;
  update();
}

void TGUI_GClickBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The clamp lets a strip with one face work: DrawLit sets `face_` to 1, and face 0 is painted.
  kd::skin::DrawFrame(painter, {0, 0}, kd::skin::Pixmap(strip_, devicePixelRatioF()), frame_,
                      std::clamp(face_, 0, frames_ - 1));
}

void TGUI_GClickBtn::DrawUnlit() {
  DrawFace(0);
  shown_ = off_value;
}

void TGUI_GClickBtn::Send(ControlValue value) {
  if (TMod_CPORT* port = BoundPort(); port && !detached) port->Post(kPostNow, value);
}

void TGUI_GClickBtn::Refresh() {
  if (pressed_ || forced_) return;
  TMod_CPORT* port = BoundPort();
  if (!port || detached) {
    shown_.IsOn() ? DrawLit() : DrawDark();
    return;
  }
  const ControlValue value = kd::widgets::CurveOf(*port);
  // Only the exact value lights the button: on a port from 0 to 2, a plain button at 1 stays
  // unlit.
  const bool lit = trigger ? value == on_value : value == port->UserUpper();
  // The face is compared too: a trigger whose on value is 0 rests at shown 0 and must still light.
  const int face = lit != inverted ? 1 : 0;
  if (value == shown_ && face == face_) return;
  shown_ = value;
  DrawFace(face);
}

void TGUI_GClickBtn::Mouse_Down(const MOUSE_INPUT& input) {
  TGUI_Compo::Mouse_Down(input);
  if (input.button != Qt::LeftButton || Locked() || forced_ || (latch && shown_ == on_value)) return;
  if (HasRefreshTimer()) SuspendRefresh();
  pressed_ = true;
  TMod_CPORT* port = BoundPort();
  if (toggle) {
    // Judged by the shown value, not by a fresh read of the port. With bounds 0 and 1 and 1 shown,
    // the press darkens the face, sends 0 and shows 0; the next one sends 1.
    const bool on = port ? port->UserUpper() == shown_ : shown_.IsOn();
    if (on) {
      DrawDark();
      Send(off_value);
      shown_ = off_value;
    } else {
      DrawLit();
      Send(on_value);
      shown_ = on_value;
    }
  } else {
    Send(on_value);
    DrawLit();
    shown_ = on_value;
  }
  hint_was_shown_ = !HintText().isEmpty();
  SetHintShown(false);
}

// Toggles and latches keep the state that the press gave them; a momentary key sends its off
// value. A trigger goes dark without sending, and the next Refresh lights it again if the port
// still holds the on value.
void TGUI_GClickBtn::Release() {
  pressed_ = false;
  SetHintShown(hint_was_shown_);
  if (toggle || latch) return;
  DrawDark();
  if (!trigger) Send(off_value);
  shown_ = off_value;
}

void TGUI_GClickBtn::Mouse_Up(const MOUSE_INPUT& input) {
  // Only the left button's release ends the press that it began.
  if (!pressed_ || input.button != Qt::LeftButton) return;
  if (Locked()) {
    pressed_ = false;
    return;
  }
  Release();
}

// A broken-off press ends like a release, so that a momentary key doesn't leave its port at the on
// value.
void TGUI_GClickBtn::CancelGesture() {
  if (pressed_) Release();
}

void TGUI_GClickBtn::SetForcedFrame(bool force, int frame) {
  forced_ = force;
  if (force) return DrawFace(std::clamp(frame, 0, frames_ - 1));
  const TMod_CPORT* port = BoundPort();
  const bool lit = trigger ? shown_ == on_value : port && port->UserUpper() == shown_;
  lit ? DrawLit() : DrawDark();
}

void TGUI_GClickBtnLED::PowerOn() {
  if (!powered_) {
    powered_ = true;
    if (Label()) Label()->Light();
    // Matters when no port is read: Refresh then draws from `shown_`, so an inverted button comes
    // up as on.
    if (inverted) shown_ = on_value;
  }
  Refresh();
}

void TGUI_GClickBtnLED::PowerOff() {
  // Face 0 rather than DrawDark, which on an inverted button would show face 1.
  DrawUnlit();
  powered_ = false;
  if (Label()) Label()->Unlight();
}

void TGUI_GClickBtnLED::Refresh() {
  if (powered_) TGUI_GClickBtn::Refresh();
}

void TGUI_GClickBtnLED::BlinkTick(uint64_t now_ms) {
  if (!ToggleBlinkPhase(now_ms)) return;
  if (blink_phase_)
    DrawUnlit();
  else
    Refresh();
}

void TGUI_GClickBtnLED::Mouse_Down(const MOUSE_INPUT& input) {
  if (powered_)
    TGUI_GClickBtn::Mouse_Down(input);
  else
    TGUI_Compo::Mouse_Down(input);
}

TGUI_GClickBtnLCD::TGUI_GClickBtnLCD(std::string_view strip, const kd::CoreCallback* host, bool refresh_timer,
                                     int frames)
    : TGUI_GClickBtnLED(strip, host, refresh_timer, frames) {
  setVisible(false);
}

void TGUI_GClickBtnLCD::PowerOn() {
  setVisible(true);
  powered_ = true;
  if (Label()) Label()->Light();
}

void TGUI_GClickBtnLCD::PowerOff() {
  setVisible(false);
  powered_ = false;
  if (Label()) Label()->Unlight();
}

TGUI_GClickBtnRetrig::TGUI_GClickBtnRetrig(std::string_view strip, const kd::CoreCallback* host, int frames,
                                           uint32_t first_delay_ms, uint32_t repeat_interval_ms,
                                           uint32_t minimum_interval_ms, uint32_t acceleration_ms)
    : TGUI_GClickBtn(strip, host, false, frames),
      first_delay_(first_delay_ms),
      repeat_interval_(repeat_interval_ms),
      minimum_interval_(minimum_interval_ms),
      acceleration_(acceleration_ms) {
  // Keeps the base class from posting on and off values at press and release; the steps are posted
  // by this class itself.
  detached = true;
  timer_.setInterval(static_cast<int>(first_delay_));
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { On_RetriggerEnableTimer_Tick(); });
}

void TGUI_GClickBtnRetrig::BindPort(TMod_CPORT* port) {
  TGUI_GClickBtn::BindPort(port);
  if (!port) return;
  // The sign of `step` is read at the bind, so `step` has to be set first.
  const bool up = port->IsReal() ? step.AsFloat() >= 0.0f : step.AsInt() >= 0;
  SetHint(QString::fromStdString(port->name + (up ? ": increment" : ": decrement")));
}

ControlValue TGUI_GClickBtnRetrig::Stepped(const TMod_CPORT& port, ControlValue current) const {
  if (port.IsReal())
    return port.Clamp(ControlValue::FromFloat(current.AsFloat() + step.AsFloat()), port.UserLower(),
                      port.UserUpper());
  // Integers step in 64 bits, so that a step down from 0 stops at the bound, also on unsigned ports.
  const bool is_signed = port.IsSigned();
  const auto wide = [is_signed](ControlValue word) -> int64_t {
    return is_signed ? int64_t{word.AsInt()} : int64_t{word.AsUInt()};
  };
  // On an unsigned port from 0 to 127 at 0, a step of -1 gives -1 and is clamped to 0; in 32
  // unsigned bits it would wrap to 4294967295 and end at 127.
  const int64_t next =
      std::clamp(wide(current) + step.AsInt(), wide(port.UserLower()), wide(port.UserUpper()));
  return is_signed ? ControlValue::FromInt(static_cast<int32_t>(next))
                   : ControlValue::FromUInt(static_cast<uint32_t>(next));
}

void TGUI_GClickBtnRetrig::Mouse_Down(const MOUSE_INPUT& input) {
  TGUI_GClickBtn::Mouse_Down(input);
  TMod_CPORT* port = BoundPort();
  if (!port || !powered_ || input.button != Qt::LeftButton || Locked() || Forced()) return;
  // The start value is taken once; later steps add to `current_` without reading the port again.
  // From 10 with step 1 they post 11, 12, 13, and a restoring key posts 10 at the end.
  current_ = press_value_ = kd::widgets::ComingCurveOf(*port);
  current_ = Stepped(*port, current_);
  port->Post(kPostNow, current_);
  // The last hold may have left a shorter interval.
  timer_.setInterval(static_cast<int>(first_delay_));
  timer_.start();
}

void TGUI_GClickBtnRetrig::On_RetriggerEnableTimer_Tick() {
  // With a first delay of 400, a repeat of 100, an acceleration of 20 and a minimum of 30, the
  // waits run 400, 100, 80, 60, 40, 30 and stay at 30. The test against the acceleration keeps the
  // unsigned subtraction from wrapping.
  const uint32_t interval = static_cast<uint32_t>(timer_.interval());
  // Only the interval tells the first repeat: a key whose repeat interval equals its first delay never
  // accelerates.
  const uint32_t next = interval == first_delay_   ? repeat_interval_
                        : interval > acceleration_ ? std::max(minimum_interval_, interval - acceleration_)
                                                   : minimum_interval_;
  timer_.setInterval(static_cast<int>(next));
  TMod_CPORT* port = BoundPort();
  if (!timer_.isActive() || !port) return;
  current_ = Stepped(*port, current_);
  port->Post(kPostNow, current_);
}

void TGUI_GClickBtnRetrig::Mouse_Up(const MOUSE_INPUT& input) {
  timer_.stop();
  // Read before the base class clears it; without a press that counted, nothing is restored.
  const bool was_pressed = Pressed();
  TGUI_GClickBtn::Mouse_Up(input);
  TMod_CPORT* port = BoundPort();
  if (was_pressed && restore_on_release && port && powered_ && input.button == Qt::LeftButton)
    port->Post(kPostNow, press_value_);
}

void TGUI_GClickBtnRetrig::CancelGesture() {
  timer_.stop();
  const bool was_pressed = Pressed();
  TGUI_GClickBtn::CancelGesture();
  if (TMod_CPORT* port = BoundPort(); was_pressed && restore_on_release && port && powered_)
    port->Post(kPostNow, press_value_);
}
