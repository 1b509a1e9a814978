/*
 * Moves the pointer along one axis and remembers where it jumped from. Both movers return the
 * shift, which a caller needs to correct its drag reference. After a jump, WrapAtEdges stays idle
 * until IsEcho meets an event away from the old edge or Reset is called, so move events have to
 * pass through IsEcho.
 */
#include "gui/widgets/pointer_warp.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

namespace kd::widgets {
namespace {

QRect ScreenOf(const QWidget& widget) {
  const QScreen* screen = widget.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

}  // namespace

void PointerWarp::MovePointer(const QWidget& widget, QPoint global, int shift) {
  QPoint target = global;
  (axis_ == Horizontal ? target.rx() : target.ry()) += shift;
  pending_ = true;
  left_edge_ = Along(global);
  QScreen* screen = widget.screen();
  if (screen)
    QCursor::setPos(screen, target);
  else
    QCursor::setPos(target);
}

int PointerWarp::WrapAtEdges(const QWidget& widget, QPoint global) {
  const QRect screen = ScreenOf(widget);
  if (screen.isEmpty() || pending_) return 0;
  const int low = axis_ == Horizontal ? screen.left() : screen.top();
  const int high = axis_ == Horizontal ? screen.right() : screen.bottom();
  const int at = Along(global);
  int shift = 0;
  if (at < low + 1)
    shift = (high - 1) - at;
  else if (at > high - 1)
    shift = (low + 1) - at;
  if (shift) MovePointer(widget, global, shift);
  return shift;
}

int PointerWarp::BringOnScreen(const QWidget& widget, QPoint global) {
  const QRect screen = ScreenOf(widget);
  if (screen.isEmpty()) return 0;
  const int low = axis_ == Horizontal ? screen.left() : screen.top();
  const int high = axis_ == Horizontal ? screen.right() : screen.bottom();
  const int size = high - low + 1;
  const int at = Along(global);
  // Keeps the distance from the edge: on that screen, -5 becomes 1915.
  const int shift = at < low ? size : at > high ? -size : 0;
  if (shift) MovePointer(widget, global, shift);
  return shift;
}

bool PointerWarp::IsEcho(QPoint global) {
  if (!pending_) return false;
  // Events still arriving from the edge the pointer left are older than the jump.
  if (std::abs(Along(global) - left_edge_) <= 2) return true;
  pending_ = false;
  return false;
}

}  // namespace kd::widgets
