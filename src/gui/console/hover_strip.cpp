/*
 * Turns pointer contact with a thin window into show requests. Moving over or entering it starts a
 * single-shot timer whose end sends the request, while a press sends it at once.
 */
#include "gui/console/hover_strip.h"

#include <QMouseEvent>

#include "base/config.h"

TZNGUI_MenuTrickMLC::TZNGUI_MenuTrickMLC(std::function<void(uint32_t)> notify)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      notify_(std::move(notify)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Without tracking, Qt reports moves only while a button is held.
  setMouseTracking(true);
  setCursor(Qt::SizeVerCursor);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
  setFixedHeight(kHeight);
  MouseOverTimer_.setSingleShot(true);
  // Read once, so a changed latency applies to strips built later.
  MouseOverTimer_.setInterval(static_cast<int>(kd::Config().Get(kd::config::GUI_MenuMouseOverLatency)));
  connect(&MouseOverTimer_, &QTimer::timeout, this, &TZNGUI_MenuTrickMLC::MouseOverTimerTimer);
}

void TZNGUI_MenuTrickMLC::PlaceOnMonitor(const QRect& monitor) {
  // On a monitor with top 0 and height 1080 the strip covers rows 1078 and 1079.
  setGeometry(monitor.left(), monitor.top() + monitor.height() - kHeight, monitor.width(), kHeight);
}

void TZNGUI_MenuTrickMLC::FormMouseMove() {
  // One rest of the pointer gives one request: leaving the strip before the delay does not stop it.
  if (kd::Config().Get(kd::config::GUI_MouseMoveShowMenu) && !MouseOverTimer_.isActive())
    MouseOverTimer_.start();
}

void TZNGUI_MenuTrickMLC::MouseOverTimerTimer() {
  MouseOverTimer_.stop();
  if (notify_) notify_(1);
}

void TZNGUI_MenuTrickMLC::mouseMoveEvent(QMouseEvent*) { FormMouseMove(); }
void TZNGUI_MenuTrickMLC::enterEvent(QEnterEvent*) { FormMouseMove(); }

void TZNGUI_MenuTrickMLC::mousePressEvent(QMouseEvent*) {
  // Drops a pending delay, so that the press is not followed by a second request.
  MouseOverTimer_.stop();
  if (notify_) notify_(1);
}
