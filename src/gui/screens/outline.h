// The outline the screens move over their grids: the dispatch selector frame, plus the cell it stands on in
// the page that is its parent. The screen manager has two: the outline of a panel being dispatched (active
// while the place under it is free, its tag the panel's mark) and the focus frame around the focused
// module's panel (active while that module is powered). GUI thread only.
#pragma once

#include <cstdint>

#include "gui/console/dispatch_selector.h"

namespace kd::screens {

class ScreenOutline : public TZNGUI_DispatchSelector {
 public:
  using TZNGUI_DispatchSelector::TZNGUI_DispatchSelector;

  // Sizes the frame again as it is, after a re-parenting.
  void Refit() { SetFrameSize(WidthInCells(), HeightInCells(), Tag()); }

  uint32_t column = 0;
  uint32_t row = 0;
};

}  // namespace kd::screens
