/*
 * Builds widgets as children of the given parent, which deletes them; callers hold the returned
 * pointers without owning them.
 */
#include "gui/console/dialog_parts.h"

#include <QFrame>
#include <QPushButton>

namespace kd::console {

QFrame* Bevel(QWidget* parent, QRect place) {
  auto* bevel = new QFrame(parent);
  bevel->setGeometry(place);
  bevel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  return bevel;
}

OkCancel OkCancelButtons(QWidget* parent, int ok_left, int cancel_left, int top) {
  OkCancel buttons{new QPushButton(QStringLiteral("OK"), parent),
                   new QPushButton(QStringLiteral("Cancel"), parent)};
  buttons.ok->setGeometry(ok_left, top, 74, 20);
  buttons.cancel->setGeometry(cancel_left, top, 74, 20);
  // Qt makes push buttons in a dialog auto-default; turned off, focus alone does not make either
  // one answer Enter.
  for (QPushButton* button : {buttons.ok, buttons.cancel}) button->setAutoDefault(false);
  QWidget::setTabOrder(buttons.ok, buttons.cancel);
  return buttons;
}

}  // namespace kd::console
