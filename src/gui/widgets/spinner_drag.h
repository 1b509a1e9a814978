// The vertical drag of the digit displays (spinner, preset box, drag digits): the pointer is hidden from the
// press on, travels endlessly by wrapping at the screen's edges (the moves still under way from the old
// edge count for nothing), and comes back to where it was pressed at the end. GUI thread only.
#pragma once

#include <QPoint>
#include <optional>

#include "gui/widgets/pointer_warp.h"
#include "gui/widgets/widget.h"

namespace kd::widgets {

class DigitDrag {
 public:
  // Hides the pointer over the widget; a press beyond the screen's edge is brought back by a screen.
  void Start(QWidget& widget, const MOUSE_INPUT& input);
  // The point of a move, with the reference point, both shifted by a wrap of the pointer; none for a move
  // that was under way before the last wrap.
  std::optional<QPoint> Move(QWidget& widget, const MOUSE_INPUT& input);
  // Shows the pointer again, back at the press point when `restore` is set.
  void End(QWidget& widget, bool restore);

  bool Active() const { return active_; }
  QPoint reference;  // the last point the drag counted from

 private:
  QPoint press_;
  bool active_ = false;
  PointerWarp warp_{PointerWarp::Vertical};
};

}  // namespace kd::widgets
