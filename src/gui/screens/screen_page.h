// A screen page: one virtual screen of one monitor. It lays module panels on a centred grid of 197 x 42
// pixel cells, paints the wallpaper behind them and, while a panel is being dispatched, moves the outline
// with the mouse and reports the drop. Each monitor has a container page (index ZN_NONE), a frameless window
// that covers the monitor, and up to eight numbered pages (0..7), children of the container of which one is
// shown at a time. A page holds its panels but does not own them: a page that goes parks what it still
// holds in the hidden garage. GUI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gui/screens/monitors.h"

class QLabel;
class TMod_GUI;

namespace kd::screens {
class ScreenOutline;
}

// What a page tells the main window.
enum ScreenActivity : uint32_t {
  SA_DROP = 0,         // the dispatched panel is dropped on the outline's cell
  SA_MOUSE_MOVED = 1,  // the mouse moved over a screen
  SA_RIGHT_CLICK = 2,  // the screens' popup menu, at the global position
};
using ScreenActivityClosure = std::function<void(ScreenActivity code, QPoint global)>;

struct GRID_CELL {
  uint32_t column = 0;
  uint32_t row = 0;
  friend bool operator==(const GRID_CELL&, const GRID_CELL&) = default;
};

class TZNGUI_Screen : public QWidget {
 public:
  // A container (index ZN_NONE) is a top-level window; a numbered page a child of its container.
  TZNGUI_Screen(uint32_t index, uint32_t width, uint32_t height, uint32_t desktop_index,
                QWidget* container = nullptr);
  ~TZNGUI_Screen() override;

  // The state all pages share: the wallpaper, the activity closure, the two outlines, the dispatch.
  static void InitSharedResources(ScreenActivityClosure activity, kd::screens::ScreenOutline* outline,
                                  kd::screens::ScreenOutline* focus_frame);
  static void ReleaseSharedResources();
  static kd::screens::ScreenOutline* Outline();
  static kd::screens::ScreenOutline* FocusFrame();
  static bool DispatchRunning();
  static void SetDispatchRunning(bool running);
  static TZNGUI_Screen* DispatchTarget();
  static void SetDispatchTarget(TZNGUI_Screen* page);

  // Renumbers the page: caption and number label follow the index.
  void InitScreen(uint32_t index);
  uint32_t Index() const { return index_; }
  bool IsContainer() const;

  uint32_t Columns() const { return columns_; }
  uint32_t Rows() const { return rows_; }
  QPoint Origin() const { return origin_; }
  uint32_t PageWidth() const { return width_; }
  uint32_t PageHeight() const { return height_; }
  uint32_t DesktopIndex() const { return desktop_index_; }
  void SetDesktopIndex(uint32_t desktop_index) { desktop_index_ = desktop_index; }
  // The monitor number of the first monitor record with this page's desktop index and size; 0 when none.
  uint32_t GetMonitorIndex() const;

  QPoint CellToPixel(GRID_CELL cell) const;
  GRID_CELL PixelToCell(QPoint point) const;
  bool CellFree(uint32_t column, uint32_t row) const;

  // 0 when placed; 1 when the panel would leave the grid or cover an occupied cell (nothing changes then).
  int PlaceGUI(TMod_GUI& panel, uint32_t column, uint32_t row);
  // Frees the panel's cells and forgets it; the panel itself is not touched.
  void RemoveGUI(TMod_GUI* panel);
  void ClearGrid();
  // The first place of a block of cells, rows top to bottom, columns left to right.
  std::optional<GRID_CELL> FindFreePlace(uint32_t width, uint32_t height) const;
  const std::vector<TMod_GUI*>& Panels() const { return panels_; }

  // The refresh tick of every visible, powered panel, in placement order.
  void RefreshTick(uint64_t now_ms);
  // The panels' outlines again, and the focus frame's, after the page changed monitor.
  void ReapplyRegions();
  void ShowPage();
  void HidePage();
  void FitToMonitor(bool force);
  void ComputeWallpaperTiles();
  uint32_t TilesAcross() const { return tiles_across_; }
  uint32_t TilesDown() const { return tiles_down_; }
  // Whether every cell under the outline is free; sets the outline's state and repaints it.
  void UpdateOutlineFit();
  bool DispatchTargetFlag() const { return dispatch_target_; }
  void SetDispatchTargetFlag(bool target);
  // Repaints the hatched bottom row that marks the page a panel is being dispatched to.
  void DrawDispatchMark();
  // Moves the outline under a point of the page (the dispatch's mouse move).
  void TrackOutline(QPoint at);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void ComputeGrid();
  void MarkCells(uint32_t column, uint32_t row, uint32_t width, uint32_t height, uint32_t mark);
  void Forget(size_t position);

  // [column][row]; ZN_NONE is free.
  std::array<std::array<uint32_t, kd::screens::kMaxGridRows>, kd::screens::kMaxGridColumns> grid_;
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  QPoint origin_;
  uint32_t tiles_across_ = 0;
  uint32_t tiles_down_ = 0;
  std::vector<TMod_GUI*> panels_;
  // Where each panel of `panels_` lies, kept apart so that a panel destroyed on the page frees its cells.
  struct Placement {
    uint32_t column, row, width, height;
    QMetaObject::Connection destroyed;
  };
  std::vector<Placement> placements_;
  bool dispatch_target_ = false;
  uint32_t index_;
  uint32_t width_;
  uint32_t height_;
  uint32_t desktop_index_;
  QLabel* number_ = nullptr;
};

namespace kd::screens {
// The refresh clock: milliseconds of a steady 64-bit clock.
uint64_t NowMs();
}  // namespace kd::screens
