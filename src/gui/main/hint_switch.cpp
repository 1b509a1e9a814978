#include "gui/main/hint_switch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QToolTip>

#include "base/config.h"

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
  // The user's setting holds over the end of a drag, which turns the hints on again.
  if (event->type() == QEvent::ToolTip && (!shown_ || !kd::Config().Get(kd::config::GUI_DisplayHints)))
    return true;
  return QObject::eventFilter(watched, event);
}
