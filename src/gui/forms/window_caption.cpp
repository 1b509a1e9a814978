#include "gui/forms/window_caption.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>

namespace kd::forms {

int CaptionWidth(const QWidget& window) {
  // Title bars commonly use the desktop's sans-serif face, wider than the program's condensed one.
  constexpr int kTitleBarRoom = 120;
  QFont font(QStringLiteral("Sans"));
  font.setBold(true);
  font.setPointSizeF(std::max(9.0, QGuiApplication::font().pointSizeF()));
  return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + kTitleBarRoom;
}

}  // namespace kd::forms
