// The pieces the console's two dialogs share: a sunken frame around a group, and the OK and Cancel pair
// along the bottom. GUI thread only.
#pragma once

#include <QRect>

class QFrame;
class QPushButton;
class QWidget;

namespace kd::console {

QFrame* Bevel(QWidget* parent, QRect place);

struct OkCancel {
  QPushButton* ok;
  QPushButton* cancel;
};
// Two 74 x 20 buttons at the given left edges and top, neither a default of its own, OK before Cancel in
// the tab order.
OkCancel OkCancelButtons(QWidget* parent, int ok_left, int cancel_left, int top);

}  // namespace kd::console
