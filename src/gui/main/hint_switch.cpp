#include "gui/main/hint_switch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QToolTip>

HintSwitch::HintSwitch(QObject* parent) : QObject(parent) {
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

HintSwitch::~HintSwitch() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

void HintSwitch::SetShown(bool shown) {
  shown_ = shown;
  if (!shown) QToolTip::hideText();
}

bool HintSwitch::eventFilter(QObject* watched, QEvent* event) {
  if (!shown_ && event->type() == QEvent::ToolTip) return true;
  return QObject::eventFilter(watched, event);
}
