// The garages. The hidden garage is a window that is never shown: the parent of every module panel that is on
// no screen page (released, not yet dispatched, or of a monitor that went away) and of the screens' outlines
// while they are idle, so that Qt never deletes them with a page. It has a native window of its own, which
// plug-in editors may take as their parent. The master place is a shaped plate in the middle of the main
// window. GUI thread only.
#pragma once

#include <QRegion>
#include <QWidget>
#include <cstdint>

class TMod_GUI;

class TZNGUI_GarageScreen : public QWidget {
 public:
  // A top-level window when `parent` is null (the hidden garage), else a child of it (the master place).
  explicit TZNGUI_GarageScreen(QWidget* parent = nullptr);

  // Builds the outline from the "RGN_MAS_PPLACE" resource; failures are logged and leave it rectangular.
  void LoadRegion();
  // Gives the window the loaded outline; nothing before one was loaded.
  void ApplyRegion();
  bool HasRegion() const { return has_region_; }
  const QRegion& Region() const { return region_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRegion region_;
  bool has_region_ = false;
};

namespace kd::screens {

// The hidden garage, made on first use; it lives to the end of the program.
TZNGUI_GarageScreen& Garage();
// Whether a panel (or any widget) is parked in the hidden garage.
bool InGarage(const QWidget& widget);
// Hides a widget and parks it in the hidden garage.
void Park(QWidget& widget);
// The master place's outline: the rectangles of the region resource, inside (11, 53)-(456, 105).
QRegion MasterPlaceRegion();

}  // namespace kd::screens
