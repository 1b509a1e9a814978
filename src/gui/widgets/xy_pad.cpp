/*
 * Turns a left-button drag into values posted to two ports and, between drags, draws a cursor
 * where those ports stand. A press or move is clamped, stored in cursor_ and posted from there;
 * Refresh goes the other way and computes cursor_ from the ports. The dragging_ flag keeps the two
 * directions apart, because Refresh returns while it is set. A release and a cancelled gesture
 * both finish in EndDrag, which gives the pointer back.
 */
#include "gui/widgets/xy_pad.h"

#include <QCursor>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "base/core_requests.h"
#include "framework/control_port.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/meter.h"

namespace {

// The pixel of a control position on one axis.
int PixelOf(const TMod_CPORT& port, kd::ControlValue word, int margin, int travel) {
  // The fraction is dropped: with margin 4 and travel 101, a position of 0.5 gives 4 + 50 = 54.
  const float n = kd::widgets::Normalise(port, word);
  return margin + static_cast<int>(std::trunc(static_cast<float>(travel) * n));
}

// Posts the position of a pixel on one axis and answers the port's text of it.
std::string PostAxis(TMod_CPORT& port, PostTime time, int pixel, int margin, int travel) {
  // The inverse of PixelOf: pixel 29 with margin 4 and travel 100 gives 25 / 100 = 0.25. An axis
  // without travel would divide by zero, so it takes position 0.
  const float p = travel ? static_cast<float>(pixel - margin) / static_cast<float>(travel) : 0.0f;
  const kd::ControlValue value = port.ValueFromPosition(p);
  port.Post(time, value);
  return kd::widgets::CurveText(port, value);
}

}  // namespace

TGUI_GXYPad::TGUI_GXYPad(std::string_view cursor, const kd::CoreCallback* host, QRect placement, int margin_x,
                         int margin_y)
    : TGUI_Compo(host),
      cursor_strip_(cursor),
      margin_x_(margin_x),
      margin_y_(margin_y),
      travel_width_(placement.width() - 2 * margin_x),
      travel_height_(placement.height() - 2 * margin_y) {
  kd::widgets::RequireArtwork(cursor_strip_);
  // Integer division: artwork 15 wide gives 7, and CursorRect is then 15 wide again; artwork 16
  // wide gives 8 and a square of 17.
  half_size_ = kd::skin::ResourceSize(cursor_strip_).width() / 2;
  cursor_ = QPoint(margin_x_ + travel_width_ / 2, margin_y_ + travel_height_ / 2);
  last_mouse_ = cursor_;
  setFixedSize(placement.size());
  move(placement.topLeft());
}

TGUI_GXYPad::~TGUI_GXYPad() = default;

QRect TGUI_GXYPad::CursorRect() const {
  return QRect(cursor_ - QPoint(half_size_, half_size_), QSize(2 * half_size_ + 1, 2 * half_size_ + 1));
}

void TGUI_GXYPad::paintEvent(QPaintEvent*) {
  if (!powered_) return;
  QPainter painter(this);
  const QPixmap cursor = kd::skin::Pixmap(cursor_strip_, devicePixelRatioF());
  painter.drawPixmap(CursorRect().topLeft(), cursor);
}

void TGUI_GXYPad::MoveCursor(QPoint to) {
  if (to == cursor_) return;
  // Only the old square and the new one are repainted.
  update(CursorRect());
  // CursorRect depends on cursor_, so the old square has to be queued before this assignment and
  // the new one after it.
  cursor_ = to;
  update(CursorRect());
}

// One timer serves both axes, so unbinding one port must not drop it while the other is still
// bound.
void TGUI_GXYPad::UpdateRefreshTimer() {
  if (BoundPort() || port_y_)
    CreateRefreshTimer();
  else
    DeleteRefreshTimer();
}

void TGUI_GXYPad::UpdateHint() {
  const auto name = [](const TMod_CPORT* port) {
    return port ? QString::fromStdString(port->name) : QStringLiteral("not assigned");
  };
  SetHint(name(BoundPort()) + QStringLiteral(" : ") + name(port_y_));
  SetHintShown(BoundPort() || port_y_);
}

void TGUI_GXYPad::BindPort(TMod_CPORT* port) {
  TGUI_Compo::BindPort(port);
  UpdateRefreshTimer();
  UpdateHint();
}

void TGUI_GXYPad::BindPortY(TMod_CPORT* port) {
  port_y_ = port;
  UpdateRefreshTimer();
  UpdateHint();
}

void TGUI_GXYPad::PowerOn() {
  if (powered_) return;
  powered_ = true;
  if (Label()) Label()->Light();
  update(CursorRect());
}

void TGUI_GXYPad::PowerOff() {
  if (!powered_) return;
  update(CursorRect());
  powered_ = false;
  if (Label()) Label()->Unlight();
}

void TGUI_GXYPad::Refresh() {
  const TMod_CPORT* x_port = BoundPort();
  if ((!x_port && !port_y_) || dragging_) return;
  // Starting from the present place lets an unbound axis stay where the user left it.
  QPoint to = cursor_;
  if (x_port) to.rx() = PixelOf(*x_port, kd::widgets::CurveOf(*x_port), margin_x_, travel_width_);
  if (port_y_) to.ry() = PixelOf(*port_y_, kd::widgets::CurveOf(*port_y_), margin_y_, travel_height_);
  MoveCursor(to);
}

// The pad's own area is applied first and the user bounds second. With margin 10, travel 100 and
// user bounds at 0.25 and 0.75, x is held within 35..85, so a press at 95 gives 85.
QPoint TGUI_GXYPad::Clamped(QPoint at) const {
  int x = std::min(std::max(at.x(), margin_x_), width() - margin_x_);
  int y = std::min(std::max(at.y(), margin_y_), height() - margin_y_);
  if (const TMod_CPORT* port = BoundPort())
    x = std::min(std::max(x, PixelOf(*port, port->UserLower(), margin_x_, travel_width_)),
                 PixelOf(*port, port->UserUpper(), margin_x_, travel_width_));
  if (port_y_)
    y = std::min(std::max(y, PixelOf(*port_y_, port_y_->UserLower(), margin_y_, travel_height_)),
                 PixelOf(*port_y_, port_y_->UserUpper(), margin_y_, travel_height_));
  return QPoint(x, y);
}

void TGUI_GXYPad::ApplyPosition() {
  const QPoint corner = mapToGlobal(QPoint(width(), 0));
  // At the event sequencer's present position, or as soon as possible when it cannot tell.
  PostTime time = kPostNow;
  // The time is read once, so both axes are posted for the same position.
  if (Host() && Host()->Served(kd::CCB_GET_SAMPLE_POSITION)) time = (*Host())(kd::CCB_GET_SAMPLE_POSITION);
  std::string x_text, y_text;
  if (TMod_CPORT* port = BoundPort()) x_text = PostAxis(*port, time, cursor_.x(), margin_x_, travel_width_);
  if (port_y_) y_text = PostAxis(*port_y_, time, cursor_.y(), margin_y_, travel_height_);
  hint_.Show(QString::fromStdString(x_text + " : " + y_text), corner);
}

void TGUI_GXYPad::Mouse_Down(const MOUSE_INPUT& input) {
  if (dragging_) return;
  TGUI_Compo::Mouse_Down(input);
  if (input.button != Qt::LeftButton || Locked() || !powered_) return;
  if (HasRefreshTimer()) SuspendRefresh();
  const QPoint at = Clamped(input.at);
  Ask(kd::CCB_HIDE_HINTS);
  dragging_ = true;
  // The clamped point is kept, not the raw one, so last_mouse_ and cursor_ stay equal throughout a
  // drag.
  last_mouse_ = at;
  MoveCursor(at);
  setCursor(Qt::BlankCursor);
  pointer_hidden_ = true;
  ApplyPosition();
}

void TGUI_GXYPad::Mouse_Move(const MOUSE_INPUT& input) {
  if (!dragging_ || input.at == last_mouse_) return;
  if (HasRefreshTimer()) SuspendRefresh();
  const QPoint at = Clamped(input.at);
  // A pointer pushed against a bound clamps to the same place: nothing is posted again, and only
  // the pointer is brought back.
  if (at != cursor_) {
    MoveCursor(at);
    last_mouse_ = at;
    ApplyPosition();
  }
  // The hidden pointer never leaves the allowed area; the move this causes lands on the last position.
  QCursor::setPos(mapToGlobal(at));
}

void TGUI_GXYPad::EndDrag() {
  hint_.Hide();
  if (pointer_hidden_) unsetCursor();
  pointer_hidden_ = false;
  dragging_ = false;
}

void TGUI_GXYPad::Mouse_Up(const MOUSE_INPUT& input) {
  if (input.button != Qt::LeftButton) return;
  if (dragging_) {
    // The pointer is placed on the cursor before EndDrag shows it again.
    QCursor::setPos(mapToGlobal(last_mouse_));
    EndDrag();
  }
  Ask(kd::CCB_SHOW_HINTS);
}

// Values already posted stay, and the pointer is not moved.
void TGUI_GXYPad::CancelGesture() {
  if (!dragging_) return;
  EndDrag();
  Ask(kd::CCB_SHOW_HINTS);
}
