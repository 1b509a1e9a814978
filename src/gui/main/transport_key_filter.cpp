/*
 * Turns space bar events that arrive at a window into TRANSPORT_KEY values for the callback,
 * asking the hook predicate at each key event, so the hook can come and go while the filter stays
 * installed.
 */
#include "gui/main/transport_key_filter.h"

#include <QKeyEvent>
#include <QWindow>

#include "midi/sync/sync_input.h"

TransportKeyFilter::TransportKeyFilter(std::function<bool()> hooked,
                                       std::function<void(const TRANSPORT_KEY&)> handle)
    : hooked_(std::move(hooked)), handle_(std::move(handle)) {}

bool TransportKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  // A key event reaches its window once before the widgets it propagates through.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      qobject_cast<QWindow*>(watched) && hooked_()) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.key() == Qt::Key_Space) {
      TRANSPORT_KEY transport;
      transport.repeat = key.isAutoRepeat();
      transport.released = event->type() == QEvent::KeyRelease;
      transport.alt = key.modifiers() & Qt::AltModifier;
      transport.ctrl = key.modifiers() & Qt::ControlModifier;
      transport.shift = key.modifiers() & Qt::ShiftModifier;
      handle_(transport);
    }
  }
  // False even after the handler ran: the key is observed, not consumed, and the focused widget
  // still gets it.
  return false;
}
