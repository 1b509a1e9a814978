/*
 * Tracks a vertical drag in widget coordinates from Start through Move to End, correcting its
 * points whenever the pointer is moved by the program.
 */
#include "gui/widgets/spinner_drag.h"

#include <QCursor>
#include <QWidget>

namespace kd::widgets {

void DigitDrag::Start(QWidget& widget, const MOUSE_INPUT& input) {
  reference = press_ = input.at;
  widget.setCursor(Qt::BlankCursor);
  warp_.Reset();
  reference.ry() += warp_.BringOnScreen(widget, input.global);
  active_ = true;
}

std::optional<QPoint> DigitDrag::Move(QWidget& widget, const MOUSE_INPUT& input) {
  if (warp_.IsEcho(input.global)) return std::nullopt;
  QPoint at = input.at;
  const int shift = warp_.WrapAtEdges(widget, input.global);
  // Both points take the same shift, so a wrap leaves their difference, the distance the caller
  // counts, unchanged.
  at.ry() += shift;
  reference.ry() += shift;
  return at;
}

void DigitDrag::End(QWidget& widget, bool restore) {
  if (!active_) return;
  if (restore) QCursor::setPos(widget.mapToGlobal(press_));
  widget.unsetCursor();
  warp_.Reset();
  active_ = false;
}

}  // namespace kd::widgets
