/*
 * Shapes a widget into a hollow rectangle by its mask and paints that rectangle in the colour of
 * its state. SetFrameSize sets size and mask together, so the mask always matches the size it
 * gave.
 */
#include "gui/console/dispatch_selector.h"

#include <QPainter>
#include <QRegion>

#include "gui/skin/catalogue.h"

TZNGUI_DispatchSelector::TZNGUI_DispatchSelector(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setMask(QRegion());
}

void TZNGUI_DispatchSelector::SetFrameSize(uint32_t width, uint32_t height, uint32_t tag) {
  width_cells_ = width;
  if (width == 0) return;
  height_cells_ = height;
  if (height == 0) return;
  const int pixels_wide = kd::skin::kGridWidth * static_cast<int>(width);
  const int pixels_high = kd::skin::kGridHeight * static_cast<int>(height);
  resize(pixels_wide, pixels_high);
  tag_ = tag;
  const QRegion outer(0, 0, pixels_wide, pixels_high);
  // Cuts out all but a one-pixel border: at 100 x 50 the hole is 98 x 48, starting at (1, 1).
  setMask(outer.subtracted(QRegion(1, 1, pixels_wide - 2, pixels_high - 2)));
  update();
}

void TZNGUI_DispatchSelector::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  update();
}

void TZNGUI_DispatchSelector::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QColor::fromRgb(active_ ? kActiveColour : kInactiveColour));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen draws the right and bottom edges at x + width and y + height, so one less
  // keeps them inside the mask.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}
