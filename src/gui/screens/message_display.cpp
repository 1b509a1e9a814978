/*
 * Shows a line of text in a bar fitted to it and takes the bar down by a repeating timer.
 * ShowText() and ShowPersistent() both lay it out through Present() and differ in how they treat
 * the timer. restart_ tells TimerTimer() that a text came during the running period.
 */
#include "gui/screens/message_display.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "base/config.h"
#include "gui/screens/monitors.h"
#include "gui/skin/fonts.h"

namespace {
constexpr int kMinimumWidth = 476;
constexpr int kMonitorMargin = 100;
constexpr int kTextMargin = 20;
constexpr QRgb kBevelLight = 0xffffffff;
constexpr QRgb kBevelShadow = 0xffa0a0a0;
}  // namespace

TZNGUI_MUD::TZNGUI_MUD(uint32_t desktop_index)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      desktop_index_(desktop_index) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(460, 30);
  label_ = new QLabel(this);
  label_->setFont(kd::skin::PixelFont(kd::skin::kMono, 19, true));
  label_->setTextFormat(Qt::PlainText);
  // The bar keeps its own white form; its text is the dark window text on it.
  label_->setStyleSheet(QStringLiteral("color: #000000; background: transparent"));
  label_->setGeometry(10, 5, 440, 22);
  timer_.setInterval(static_cast<int>(kd::Config().Get(kd::config::MUD_DisplayTime)));
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
  CenterOnMonitor();
}

void TZNGUI_MUD::CenterOnMonitor() {
  const QRect m = kd::screens::DesktopMonitorRect(desktop_index_);
  move(m.left() + m.width() / 2 - width() / 2, m.top() + m.height() / 2 - height() / 2);
}

void TZNGUI_MUD::Present(std::string_view text) {
  label_->hide();
  label_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  label_->adjustSize();
  label_->setFixedHeight(22);
  const int monitor_width = kd::screens::DesktopMonitorRect(desktop_index_).width();
  // A label of 600 on a 1920 monitor gives 620, one of 2500 gives 1820 and one of 100 gives 476.
  // The minimum is applied last, so it also wins on a narrow monitor.
  const int width =
      std::max(kMinimumWidth, std::min(monitor_width - kMonitorMargin, label_->width() + kTextMargin));
  resize(width, 30);
  CenterOnMonitor();
  label_->move(width / 2 - label_->width() / 2, 5);
  label_->show();
  show();
  raise();
}

void TZNGUI_MUD::ShowText(std::string_view text) {
  Present(text);
  if (timer_.isActive()) {
    // The running period isn't restarted. With a period of 3 seconds and texts at 0 and 2, the
    // tick at 3 clears the flag and the one at 6 hides the bar.
    restart_ = true;
  } else {
    timer_.start();
  }
}

void TZNGUI_MUD::ShowPersistent(std::string_view text) {
  // A pending tick would hide the text, and a leftover flag would lengthen the next timed one.
  timer_.stop();
  restart_ = false;
  Present(text);
}

void TZNGUI_MUD::TimerTimer() {
  if (restart_) {
    restart_ = false;
    return;
  }
  hide();
  // The timer repeats; left running, it would make the next ShowText() set the flag instead of
  // starting a fresh period.
  timer_.stop();
}

void TZNGUI_MUD::paintEvent(QPaintEvent*) {
  // A white face in a raised bevel: light on the top and left edges, shadow on the bottom and right.
  QPainter p(this);
  const QRect face = rect();
  p.fillRect(face, Qt::white);
  p.setPen(QColor(kBevelShadow));
  p.drawLine(face.bottomLeft(), face.bottomRight());
  p.drawLine(face.topRight(), face.bottomRight());
  p.setPen(QColor(kBevelLight));
  // Both light lines stop one pixel short, leaving the shared corners to the shadow.
  p.drawLine(face.topLeft(), face.topRight() - QPoint(1, 0));
  p.drawLine(face.topLeft(), face.bottomLeft() - QPoint(0, 1));
}
