// The outline the screens move over their grids: a hollow one-pixel frame sized in grid cells, green while
// active and red otherwise, through which the page under it stays visible and takes the mouse. The screen
// manager has two: the outline of a panel being dispatched (active while the place under it is free) and the
// focus frame around the focused module's panel (active while that module is powered). Each remembers the
// cell it stands on and a tag (the mark of the panel it stands for). GUI thread only.
//
// Pending: the dispatch selector frame of the console folder; once it lands this outline draws through it.
#pragma once

#include <QWidget>
#include <cstdint>

namespace kd::screens {

class ScreenOutline : public QWidget {
 public:
  explicit ScreenOutline(QWidget* parent);

  // Sizes the frame in cells and stores the tag; a width or height of 0 stops before anything else changes
  // (the width is stored first). Called again after every re-parenting.
  void SetFrameSize(uint32_t width_cells, uint32_t height_cells, uint32_t tag);
  uint32_t WidthCells() const { return width_cells_; }
  uint32_t HeightCells() const { return height_cells_; }
  uint32_t Tag() const { return tag_; }
  void ClearTag() { tag_ = 0; }

  bool Active() const { return active_; }
  void SetActive(bool active);

  // The cell it stands on, on the page that is its parent.
  uint32_t column = 0;
  uint32_t row = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t width_cells_ = 1;
  uint32_t height_cells_ = 1;
  uint32_t tag_ = 0;
  bool active_ = true;
};

}  // namespace kd::screens
