// The outline that shows on a screen where a module panel will go while it is being dispatched: a hollow
// frame one pixel wide, green where the place is free and red where it is not, sized in grid cells. Only
// the frame belongs to the widget, so the screen under it stays visible and takes the clicks. GUI thread
// only.
#pragma once

#include <QWidget>
#include <cstdint>

class TZNGUI_DispatchSelector : public QWidget {
 public:
  explicit TZNGUI_DispatchSelector(QWidget* parent = nullptr);

  // Sizes the frame in cells and cuts the widget down to it. A width or height of 0 is stored and changes
  // nothing else. Called again after re-parenting, so that the outline is the new parent's too.
  void SetFrameSize(uint32_t width, uint32_t height, uint32_t tag);
  void SetActive(bool active);

  uint32_t WidthInCells() const { return width_cells_; }
  uint32_t HeightInCells() const { return height_cells_; }
  uint32_t Tag() const { return tag_; }
  bool Active() const { return active_; }

  static constexpr QRgb kActiveColour = 0x22C800;    // free place
  static constexpr QRgb kInactiveColour = 0xFF3030;  // taken place

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t width_cells_ = 1;
  uint32_t height_cells_ = 1;
  uint32_t tag_ = 0;
  bool active_ = true;
};
