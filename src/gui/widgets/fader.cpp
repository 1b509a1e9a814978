#include "gui/widgets/fader.h"

#include <tinyxml.h>

#include <QCursor>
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
    : TGUI_Compo(host),
      cap_(cap),
      travel_(initial),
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
  std::swap(cap_x_, cap_y_);
  warp_ = kd::widgets::PointerWarp(kd::widgets::PointerWarp::Horizontal);
  update();
}

void TGUI_GFader::SetDetent(float position, float tolerance, uint32_t hold_count) {
  travel_.SetDetent(position, tolerance, hold_count);
}

void TGUI_GFader::BindPort(TMod_CPORT* port) {
  TGUI_Compo::BindPort(port);
  if (!port) return DeleteRefreshTimer();
  CreateRefreshTimer();
  if (port->flags & CPF_DETENT) SetDetent(port->detentPosition, port->detentTolerance, port->detentHoldCount);
}

QRect TGUI_GFader::CapRect() const {
  if (horizontal_) return QRect(QPoint(cap_x_, cap_y_), cap_size_);
  return QRect(QPoint(cap_x_, height() - cap_y_), cap_size_);
}

void TGUI_GFader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap cap = kd::skin::Pixmap(cap_, devicePixelRatioF());
  painter.drawPixmap(CapRect(), cap, QRect(QPoint(0, 0), cap.size()));
}

void TGUI_GFader::DrawCap() {
  const int coordinate = travel_lower_ + RoundHalfUp(static_cast<double>(TravelSpan()) * travel_.Position());
  int& moving = horizontal_ ? cap_x_ : cap_y_;
  if (coordinate == moving) return;
  const QRect before = CapRect();
  moving = coordinate;
  update(before.united(CapRect()));
}

void TGUI_GFader::Refresh() {
  TMod_CPORT* port = BoundPort();
  if (!port || dragging_) return;
  if (!travel_.Follow(*port)) return;
  DrawCap();
  if (Label()) Label()->SetCaption(kd::widgets::ValueText(*port));
}

void TGUI_GFader::ShowHint(const std::string& text) {
  hint_.Show(QString::fromStdString(text), mapToGlobal(QPoint(width() + 6, 0)));
}

void TGUI_GFader::ApplyPosition(float old, float proposed) {
  TMod_CPORT* port = BoundPort();
  travel_.MoveTo(proposed, port);
  if (travel_.Position() == old) return;
  const std::string text = travel_.Post(port);
  DrawCap();
  ShowHint(text);
  if (Label()) Label()->SetCaption(text);
}

void TGUI_GFader::Mouse_Down(const MOUSE_INPUT& input) {
  if (dragging_) return;
  TGUI_Compo::Mouse_Down(input);
  if (input.button != Qt::LeftButton || Locked()) return;
  if (HasRefreshTimer()) SuspendRefresh();
  TMod_CPORT* port = BoundPort();

  if (input.double_click && double_click_support_) {
    const std::string text = travel_.JumpBetweenEnds(port);
    DrawCap();
    if (Label() && port) Label()->SetCaption(text);
    return;
  }

  dragging_ = true;
  reference_ = input.at;
  grab_ = input.at - CapRect().topLeft();
  warp_.Reset();
  const int shift = warp_.BringOnScreen(*this, input.global);
  (horizontal_ ? reference_.rx() : reference_.ry()) += shift;
  ShowHint(port ? kd::widgets::ValueText(*port) : kd::widgets::PositionText(travel_.Position()));

  if (direct_click_) {
    // The cap's centre comes under the pointer.
    const double span = TravelSpan();
    const double centre_from_start = horizontal_
                                         ? input.at.x() - cap_size_.width() / 2 - travel_lower_
                                         : height() - input.at.y() + cap_size_.height() / 2 - travel_lower_;
    const double position = span != 0.0 && centre_from_start > 0.0 ? centre_from_start / span : 0.0;
    ApplyPosition(travel_.Position(), static_cast<float>(position));
  }

  setCursor(Qt::BlankCursor);
  Ask(kd::CCB_HIDE_HINTS);
  cursor_hidden_ = true;
}

void TGUI_GFader::Mouse_Move(const MOUSE_INPUT& input) {
  if (!cursor_hidden_ || input.at == reference_) return;
  if (warp_.IsEcho(input.global)) return;
  if (HasRefreshTimer()) SuspendRefresh();
  const float old = travel_.Position();
  const bool fine = input.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);

  QPoint at = input.at;
  const int shift = warp_.WrapAtEdges(*this, input.global);
  (horizontal_ ? at.rx() : at.ry()) += shift;
  (horizontal_ ? reference_.rx() : reference_.ry()) += shift;

  // Right and up increase.
  const int distance = horizontal_ ? at.x() - reference_.x() : reference_.y() - at.y();
  float position = old;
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

void TGUI_GFader::EndDrag() {
  hint_.Hide();
  if (cursor_hidden_) unsetCursor();
  travel_.ResetDetentCounter();
  warp_.Reset();
  dragging_ = false;
  cursor_hidden_ = false;
}

void TGUI_GFader::Mouse_Up(const MOUSE_INPUT& input) {
  if (input.button != Qt::LeftButton) return;
  if (dragging_) {
    if (cursor_hidden_) {
      // The pointer comes back on the cap, where it held it.
      QPoint on_cap = CapRect().topLeft() + grab_;
      if (direct_click_)
        (horizontal_ ? on_cap.rx() : on_cap.ry()) =
            horizontal_ ? CapRect().center().x() : CapRect().center().y();
      QCursor::setPos(mapToGlobal(on_cap));
    }
    EndDrag();
  }
  Ask(kd::CCB_SHOW_HINTS);
}

void TGUI_GFader::CancelGesture() {
  if (!dragging_) return;
  EndDrag();
  Ask(kd::CCB_SHOW_HINTS);
}

int TGUI_GFader::LoadXMLState(const TiXmlElement& element) {
  return LoadConfigChunk(element, {{"lds", &lds, 0.001f}, {"lms", &lms, 0.01f}}, "GUI GFADER LOAD XML STATE");
}

std::unique_ptr<TiXmlElement> TGUI_GFader::SaveXMLState() {
  return SaveConfigChunk({{"lds", &lds, 0.001f}, {"lms", &lms, 0.01f}}, "GUI GFADER SAVE XML STATE");
}
