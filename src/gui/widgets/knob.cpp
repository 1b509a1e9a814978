/*
 * Shows a control position as one frame of a film strip and turns mouse movement into new
 * positions. Mouse_Down picks the angular or the linear gesture from the mode read at
 * construction; Mouse_Move computes a position from the pointer's angle or its vertical travel and
 * passes it to ApplyPosition. ShowPosition maps the position to a frame. The LED variant adds
 * power and blinking by moving the position to 0 for a blank ring and calling Refresh to leave
 * that state.
 */
#include "gui/widgets/knob.h"

#include <tinyxml.h>

#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "base/core_requests.h"
#include "framework/control_port.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"

using kd::widgets::RoundHalfUp;

namespace {

constexpr double kDegreesPerRadian = 57.29578;
constexpr int kStripFrames = 72;
constexpr int kDegreesPerFrame = 5;

}  // namespace

TGUI_GPot::TGUI_GPot(std::string_view strip, const kd::CoreCallback* host, float initial, int min_frame,
                     int max_frame)
    : TGUI_TravelCompo(host, initial, kd::widgets::PointerWarp::Vertical),
      strip_(strip),
      min_frame_(min_frame),
      max_frame_(max_frame) {
  mouse_mode_ = AskSetting(kd::CCB_GET_KNOBS_MOUSE_MODE, mouse_mode_);
  double_click_support_ = AskSetting(kd::CCB_GET_DOUBLE_CLICK_SUPPORT, double_click_support_);
  shift_drag_support_ = AskSetting(kd::CCB_GET_SHIFT_DRAG_SUPPORT, shift_drag_support_);
  // Values other than KMM_LINEAR and KMM_ANGULAR_RELATIVE end up as angular absolute.
  angular_ = mouse_mode_ != KMM_LINEAR;
  relative_ = mouse_mode_ == KMM_ANGULAR_RELATIVE;

  if (!kd::skin::Exists(strip_)) throw std::runtime_error("no knob strip " + strip_);
  frame_size_ = kd::skin::FrameSize(strip_).height();
  half_size_ = frame_size_ / 2;
  setFixedSize(frame_size_, frame_size_);
  frame_ = min_frame_ + RoundHalfUp(static_cast<double>(max_frame_ - min_frame_) * travel_.Position());
}

TGUI_GPot::~TGUI_GPot() = default;

void TGUI_GPot::SetAccent(QColor accent) {
  accent_ = accent;
  update();
}

void TGUI_GPot::ShowPosition() {
  // With frames 6 to 66, position 0.5 gives 6 + 30 = frame 36. Position changes too small to reach
  // another frame cause no repaint.
  const int frame =
      min_frame_ + RoundHalfUp(static_cast<double>(max_frame_ - min_frame_) * travel_.Position());
  if (frame == frame_) return;
  frame_ = frame;
  update();
}

void TGUI_GPot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap strip = kd::skin::Pixmap(strip_, devicePixelRatioF(), accent_);
  kd::skin::DrawFrame(painter, {0, 0}, strip, QSize(frame_size_, frame_size_),
                      std::clamp(frame_, 0, kStripFrames - 1));
}

// The arc tangent covers only half a turn, so the side of the centre selects the offset: left
// gives 90, top 180, right 270, and straight down 360 rather than 0. The centre itself would give
// 0 / 0, so callers must exclude it.
double TGUI_GPot::PointerAngle(QPoint at) const {
  const double dx = at.x() - half_size_;
  const double dy = at.y() - half_size_;
  // dx may be 0: the quotient is then infinite and its arc tangent a right angle.
  const double angle = std::atan(dy / dx) * kDegreesPerRadian;
  return at.x() < half_size_ ? angle + 90.0 : angle + 270.0;
}

void TGUI_GPot::Mouse_Down(const MOUSE_INPUT& input) {
  if (!PressStartsDrag(input)) return;
  const QPoint centre(half_size_, half_size_);
  if (angular_) {
    if (input.at == centre) return;
    last_angle_ = PointerAngle(input.at);
  } else {
    HidePointer();
  }
  Ask(kd::CCB_HIDE_HINTS);
  dragging_ = true;
  // press_ keeps the unshifted point for PointerReturn, while anchor_ follows the pointer through
  // warps and moves.
  anchor_ = press_ = input.at;
  if (!angular_) {
    warp_.Reset();
    anchor_.ry() += warp_.BringOnScreen(*this, input.global);
  }
  ShowPressHint();
}

void TGUI_GPot::Mouse_Move(const MOUSE_INPUT& input) {
  if (!dragging_ || input.at == anchor_) return;
  if (!angular_ && warp_.IsEcho(input.global)) return;
  if (HasRefreshTimer()) SuspendRefresh();
  const float old = travel_.Position();
  float position = old;
  QPoint at = input.at;

  if (angular_) {
    if (at == QPoint(half_size_, half_size_)) return;
    // The remainder turns the 360 that PointerAngle returns for straight down into 0.
    const double angle = std::fmod(PointerAngle(at), 360.0);
    // With frames 6 to 66 the dead angle is 5 * (6 + 72 + 1 - 66) = 65 degrees, which leaves a
    // sweep of 295.
    const double dead_angle = kDegreesPerFrame * (min_frame_ + kStripFrames + 1 - max_frame_);
    const double sweep = 360.0 - dead_angle;
    if (relative_) {
      double delta = angle - last_angle_;
      // Takes the short way across the bottom: from 350 to 10 degrees the raw difference is -340,
      // which becomes +20.
      if (delta > 180.0) delta -= 360.0;
      if (delta < -180.0) delta += 360.0;
      position = static_cast<float>(position + delta / sweep);
      last_angle_ = angle;
    } else {
      // With the same frames, 35 degrees gives position 0 and 330 gives 1; angles in the dead zone
      // fall below 0 or above 1.
      position = static_cast<float>((angle - kDegreesPerFrame * (min_frame_ + 1)) / sweep);
    }
  } else {
    const bool fine = input.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int shift = warp_.WrapAtEdges(*this, input.global);
    // Shifting both points keeps a wrap at the screen's edge from counting as travel.
    at.ry() += shift;
    anchor_.ry() += shift;
    if (shift_drag_support_ && fine) {
      if (anchor_.y() < at.y()) position -= lds;
      if (anchor_.y() > at.y()) position += lds;
    } else {
      position += static_cast<float>(anchor_.y() - at.y()) * lms;
    }
    // Only the linear mode consults the detent, and a held modifier skips it even when fine steps
    // are switched off.
    if (!fine) position = travel_.Detent(old, position);
  }

  ApplyPosition(old, position);
  anchor_ = at;
}

int TGUI_GPot::LoadXMLState(const TiXmlElement& element) {
  return LoadConfigChunk(element, {{"lds", &lds, 0.03f}, {"lms", &lms, 0.01f}}, "GUI GPOT LOAD XML STATE");
}

std::unique_ptr<TiXmlElement> TGUI_GPot::SaveXMLState() {
  return SaveConfigChunk({{"lds", &lds, 0.03f}, {"lms", &lms, 0.01f}}, "GUI GPOT SAVE XML STATE");
}

void TGUI_GPotLED::PowerOn() {
  if (powered_) return;
  // Set before Refresh, which does nothing while powered_ is false.
  powered_ = true;
  if (Label()) Label()->Light();
  Refresh();
}

void TGUI_GPotLED::PowerOff() {
  // There is no early return here, so a call while already off still turns the ring to min_frame_.
  SetPosition(0.0f);
  ShowPosition();
  powered_ = false;
  if (Label()) Label()->Unlight();
}

void TGUI_GPotLED::Refresh() {
  if (powered_) TGUI_GPot::Refresh();
}

void TGUI_GPotLED::BlinkTick(uint64_t now_ms) {
  if (!ToggleBlinkPhase(now_ms)) return;
  if (blink_phase_) {
    SetPosition(0.0f);
    ShowPosition();
  } else {
    // Goes through the powered_ check, so a blink tick cannot light the ring of a module that is
    // off.
    Refresh();
  }
}

void TGUI_GPotLED::Mouse_Down(const MOUSE_INPUT& input) {
  if (powered_)
    TGUI_GPot::Mouse_Down(input);
  else
    TGUI_Compo::Mouse_Down(input);
}
