#include "gui/screens/message_display.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "base/config.h"
#include "gui/screens/monitors.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"

namespace {
constexpr int kMinimumWidth = 476;
constexpr int kMonitorMargin = 100;
constexpr int kTextMargin = 20;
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
  label_->setStyleSheet(QStringLiteral("color: #dfe3ea; background: transparent"));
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
  const int width =
      std::max(kMinimumWidth, std::min(monitor_width - kMonitorMargin, label_->width() + kTextMargin));
  resize(width, 30);
  CenterOnMonitor();
  label_->move(width / 2 - label_->width() / 2, 4);
  label_->show();
  show();
  raise();
}

void TZNGUI_MUD::ShowText(std::string_view text) {
  Present(text);
  if (timer_.isActive()) {
    restart_ = true;
  } else {
    timer_.start();
  }
}

void TZNGUI_MUD::ShowPersistent(std::string_view text) {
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
  timer_.stop();
}

void TZNGUI_MUD::paintEvent(QPaintEvent*) {
  // A raised well: the display's dark face inside a lighter edge.
  QPainter p(this);
  p.fillRect(rect(), QColor(kd::skin::kWell));
  p.setPen(QColor(kd::skin::kPlateEdge));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(QColor(kd::skin::kPlateTop));
  p.drawRect(rect().adjusted(1, 1, -2, -2));
}
