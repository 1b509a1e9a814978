// Endless drags: when the hidden pointer reaches an edge of the widget's screen along the drag's axis, it
// is moved to the opposite edge and the drag goes on. The move events that were already under way from the
// old edge when the pointer jumped are recognised and dropped, so they do not count as a drag of a whole
// screen. Needs a window system that lets a program move the pointer (X11). GUI thread only.
#pragma once

#include <QPoint>

class QWidget;

namespace kd::widgets {

class PointerWarp {
 public:
  enum Axis { Horizontal, Vertical };
  explicit PointerWarp(Axis axis) : axis_(axis) {}

  // With the pointer at `global`, at or beyond an edge of the widget's screen, moves it to the other edge.
  // Answers how far it moved along the axis (0 when it stayed).
  int WrapAtEdges(const QWidget& widget, QPoint global);
  // Moves the pointer by a whole screen when a press lies beyond the screen's edge (a widget partly off
  // screen); answers the shift.
  int BringOnScreen(const QWidget& widget, QPoint global);
  // Whether a move event is a leftover from before the last jump.
  bool IsEcho(QPoint global);
  void Reset() { pending_ = false; }

 private:
  int Along(QPoint point) const { return axis_ == Horizontal ? point.x() : point.y(); }
  void MovePointer(const QWidget& widget, QPoint global, int shift);

  Axis axis_;
  bool pending_ = false;
  int left_edge_ = 0;  // where the pointer was when it jumped
};

}  // namespace kd::widgets
