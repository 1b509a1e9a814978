/*
 * Turns presses and drags along one axis into a travel position and draws the cap where that
 * position puts it. Mouse_Down stores a reference point, Mouse_Move measures each step from it and
 * hands the old and new positions to ApplyPosition, and ShowPosition converts travel_'s position
 * to a pixel coordinate. Painting, grabbing and repainting all take the cap's place from CapRect.
 * SetHorizontal has to run before any drag, because it swaps the cap's coordinates and replaces
 * warp_.
 */
#include "gui/widgets/fader.h"

#include <tinyxml.h>

#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "base/core_requests.h"
#include "framework/control_port.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/meter.h"

using kd::widgets::RoundHalfUp;

TGUI_GFader::TGUI_GFader(std::string_view cap, const kd::CoreCallback* host, QRect area, float initial,
                         int travel_lower, int travel_upper, int fixed)
    : TGUI_TravelCompo(host, initial, kd::widgets::PointerWarp::Vertical),
      cap_(cap),
      cap_x_(fixed),
      travel_lower_(travel_lower),
      travel_upper_(travel_upper) {
  kd::widgets::RequireArtwork(cap_);
  cap_size_ = kd::skin::ResourceSize(cap_);
  // The first coordinate is truncated; every later one is rounded.
  cap_y_ = static_cast<int>(travel_lower_ + static_cast<float>(TravelSpan()) * travel_.Position());
  mouse_mode_ = AskSetting(kd::CCB_GET_FADERS_MOUSE_MODE, mouse_mode_);
  double_click_support_ = AskSetting(kd::CCB_GET_DOUBLE_CLICK_SUPPORT, double_click_support_);
  shift_drag_support_ = AskSetting(kd::CCB_GET_SHIFT_DRAG_SUPPORT, shift_drag_support_);
  // Direct click overrides the double-click setting, so this test has to follow the AskSetting
  // calls.
  if (mouse_mode_ == FMM_DIRECT_CLICK) {
    direct_click_ = true;
    double_click_support_ = false;
  }
  setFixedSize(area.size());
  move(area.topLeft());
}

TGUI_GFader::~TGUI_GFader() = default;

void TGUI_GFader::SetHorizontal() {
  if (horizontal_) return;
  horizontal_ = true;
  // The constructor leaves the travelling coordinate in cap_y_ and the fixed one in cap_x_. A
  // second swap would undo this one, hence the early return.
  std::swap(cap_x_, cap_y_);
  warp_ = kd::widgets::PointerWarp(kd::widgets::PointerWarp::Horizontal);
  update();
}

QRect TGUI_GFader::CapRect() const {
  if (horizontal_) return QRect(QPoint(cap_x_, cap_y_), cap_size_);
  // cap_y_ counts up from the bottom edge while Qt's y grows downwards: with a height of 120 and
  // cap_y_ 70, the cap's top edge is at y 50.
  return QRect(QPoint(cap_x_, height() - cap_y_), cap_size_);
}

void TGUI_GFader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap cap = kd::skin::Pixmap(cap_, devicePixelRatioF());
  painter.drawPixmap(CapRect(), cap, QRect(QPoint(0, 0), cap.size()));
}

void TGUI_GFader::ShowPosition() {
  const int coordinate = travel_lower_ + RoundHalfUp(static_cast<double>(TravelSpan()) * travel_.Position());
  int& moving = horizontal_ ? cap_x_ : cap_y_;
  if (coordinate == moving) return;
  // Taken before the coordinate changes, so that the united area also erases the cap at its old
  // place.
  const QRect before = CapRect();
  moving = coordinate;
  update(before.united(CapRect()));
}

void TGUI_GFader::Mouse_Down(const MOUSE_INPUT& input) {
  if (!PressStartsDrag(input)) return;
  dragging_ = true;
  reference_ = input.at;
  grab_ = input.at - CapRect().topLeft();
  warp_.Reset();
  const int shift = warp_.BringOnScreen(*this, input.global);
  (horizontal_ ? reference_.rx() : reference_.ry()) += shift;
  ShowPressHint();

  if (direct_click_) {
    // The cap's centre comes under the pointer.
    const double span = TravelSpan();
    // For a vertical fader 120 high with a 20 pixel cap and travel from 20 to 120, a press at y 60
    // gives 120 - 60 + 10 - 20 = 50, and 50 / 100 is position 0.5.
    const double centre_from_start = horizontal_
                                         ? input.at.x() - cap_size_.width() / 2 - travel_lower_
                                         : height() - input.at.y() + cap_size_.height() / 2 - travel_lower_;
    const double position = span != 0.0 && centre_from_start > 0.0 ? centre_from_start / span : 0.0;
    ApplyPosition(travel_.Position(), static_cast<float>(position));
  }

  HidePointer();
  Ask(kd::CCB_HIDE_HINTS);
}

void TGUI_GFader::Mouse_Move(const MOUSE_INPUT& input) {
  if (!pointer_hidden_ || input.at == reference_) return;
  if (warp_.IsEcho(input.global)) return;
  if (HasRefreshTimer()) SuspendRefresh();
  const float old = travel_.Position();
  const bool fine = input.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);

  QPoint at = input.at;
  // The shift goes to both points, so a wrap leaves their distance unchanged, and the next move is
  // measured from the pointer's new place.
  const int shift = warp_.WrapAtEdges(*this, input.global);
  (horizontal_ ? at.rx() : at.ry()) += shift;
  (horizontal_ ? reference_.rx() : reference_.ry()) += shift;

  // Right and up increase.
  const int distance = horizontal_ ? at.x() - reference_.x() : reference_.y() - at.y();
  float position = old;
  // A fine step is one lds per move event, however far the pointer went; otherwise 5 pixels at an
  // lms of 0.01 add 0.05.
  if (fine && shift_drag_support_) {
    if (distance > 0) position += lds;
    if (distance < 0) position -= lds;
  } else {
    position += static_cast<float>(distance) * lms;
  }
  if (!fine) position = travel_.Detent(old, position);
  ApplyPosition(old, position);
  reference_ = at;
}

QPoint TGUI_GFader::PointerReturn() const {
  // grab_ was measured before a direct click moved the cap, so in that mode the coordinate along
  // the travel comes from the cap's centre instead.
  QPoint on_cap = CapRect().topLeft() + grab_;
  if (direct_click_)
    (horizontal_ ? on_cap.rx() : on_cap.ry()) = horizontal_ ? CapRect().center().x() : CapRect().center().y();
  return on_cap;
}

int TGUI_GFader::LoadXMLState(const TiXmlElement& element) {
  return LoadConfigChunk(element, {{"lds", &lds, 0.001f}, {"lms", &lms, 0.01f}}, "GUI GFADER LOAD XML STATE");
}

std::unique_ptr<TiXmlElement> TGUI_GFader::SaveXMLState() {
  return SaveConfigChunk({{"lds", &lds, 0.001f}, {"lms", &lms, 0.01f}}, "GUI GFADER SAVE XML STATE");
}
