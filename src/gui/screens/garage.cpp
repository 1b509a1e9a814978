/*
 * Provides both the parking window for widgets that are on no screen and the shaped plate of the
 * master place. Garage() makes the hidden window once; Park() moves a widget under it, and
 * InGarage() recognises it there by its parent alone. For a plate, LoadRegion() has to come before
 * ApplyRegion(), and paintEvent() draws the rounded edge only when a region is loaded.
 */
#include "gui/screens/garage.h"

#include <QCloseEvent>
#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "base/log.h"
#include "gui/skin/colours.h"

namespace kd::screens {

QRegion MasterPlaceRegion() {
  // A plate with rounded ends: a band of one-pixel rows whose ends follow a quarter circle of radius 26,
  // the height of the place's band.
  constexpr int kLeft = 11, kTop = 53, kRight = 456, kBottom = 105;
  constexpr int kRadius = (kBottom - kTop) / 2;
  QRegion region;
  for (int y = kTop; y < kBottom; ++y) {
    // Measured at the middle of the row: the top row has dy = -25.5 and an inset of 20, while the
    // row at y = 78 has dy = -0.5 and an inset of 0.
    const double dy = (y + 0.5) - (kTop + kBottom) / 2.0;
    const int inset = static_cast<int>(kRadius - std::sqrt(std::max(0.0, kRadius * kRadius - dy * dy)));
    region += QRect(kLeft + inset, y, (kRight - kLeft) - 2 * inset, 1);
  }
  return region;
}

TZNGUI_GarageScreen& Garage() {
  static TZNGUI_GarageScreen* garage = [] {
    auto* made = new TZNGUI_GarageScreen();
    made->setAttribute(Qt::WA_NativeWindow);
    // Even a show() then puts nothing on the screen.
    made->setAttribute(Qt::WA_DontShowOnScreen);
    made->winId();  // the native window exists before any editor asks for it
    return made;
  }();
  return *garage;
}

bool InGarage(const QWidget& widget) { return widget.parentWidget() == &Garage(); }

void Park(QWidget& widget) {
  widget.hide();
  // The new parent also becomes the owner, so deleting the former page no longer deletes the
  // widget.
  if (widget.parentWidget() != &Garage()) widget.setParent(&Garage());
}

}  // namespace kd::screens

TZNGUI_GarageScreen::TZNGUI_GarageScreen(QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("GUI Garage Screen"));
  resize(1, 1);
  setAutoFillBackground(false);
}

void TZNGUI_GarageScreen::LoadRegion() {
  // Reset first, so a failed load leaves no region and ApplyRegion() does nothing.
  region_ = QRegion();
  has_region_ = false;
  try {
    QRegion loaded = kd::screens::MasterPlaceRegion();
    if (loaded.isEmpty()) {
      TDELWIN::LogUXError("GARAGE SCREEN CAN'T CREATE RGN");
      return;
    }
    region_ = std::move(loaded);
    has_region_ = true;
  } catch (...) {
    TDELWIN::LogUXError("WIN RGN MESS");
  }
}

void TZNGUI_GarageScreen::ApplyRegion() {
  if (!has_region_) return;
  clearMask();
  setMask(region_);
  update();
}

void TZNGUI_GarageScreen::closeEvent(QCloseEvent* event) {
  // Closing only hides it; the garage is never freed by a close.
  event->ignore();
  hide();
}

void TZNGUI_GarageScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(kd::skin::kWell));
  if (!has_region_) return;
  painter.setPen(QColor(kd::skin::kPlateEdge));
  const QRect band = region_.boundingRect().adjusted(0, 0, -1, -1);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half the height as radius makes the ends full half circles.
  painter.drawRoundedRect(QRectF(band).adjusted(0.5, 0.5, -0.5, -0.5), band.height() / 2.0,
                          band.height() / 2.0);
}
