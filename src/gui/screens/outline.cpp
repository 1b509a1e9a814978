/*
 * Keeps a child widget's size, window mask and colour in step: sizing sets the geometry and cuts
 * the hole, and painting then draws a rectangle on the one-pixel ring that is left.
 */
#include "gui/screens/outline.h"

#include <QPainter>
#include <QRegion>

#include "gui/screens/monitors.h"

namespace kd::screens {

namespace {
constexpr QRgb kActiveColour = 0xff22c800;    // green
constexpr QRgb kInactiveColour = 0xffff3030;  // red
}  // namespace

ScreenOutline::ScreenOutline(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  SetFrameSize(1, 1, 0);
}

void ScreenOutline::SetFrameSize(uint32_t width_cells, uint32_t height_cells, uint32_t tag) {
  width_cells_ = width_cells;
  if (width_cells == 0) return;
  height_cells_ = height_cells;
  if (height_cells == 0) return;
  const int w = static_cast<int>(kCellWidth * width_cells), h = static_cast<int>(kCellHeight * height_cells);
  resize(w, h);
  tag_ = tag;
  // Only the border is part of the window: the page under it stays visible and takes the mouse.
  setMask(QRegion(0, 0, w, h).subtracted(QRegion(1, 1, w - 2, h - 2)));
}

void ScreenOutline::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  update();
}

void ScreenOutline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QColor(active_ ? kActiveColour : kInactiveColour));
  painter.setBrush(Qt::NoBrush);
  // drawRect with a one-pixel pen covers one pixel more than the width and height given, so the
  // minus 1 keeps the right and bottom edges inside the widget and on the mask's ring.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

}  // namespace kd::screens
