/*
 * Lays panels out on a cell grid, paints the wallpaper beneath them and steers the outline of a
 * panel being dispatched. The wallpaper, the activity closure, both outlines and the dispatch
 * target sit in one static record the pages share, so a page made before InitSharedResources has
 * no wallpaper tiles until they are computed again. A mouse move brings the outline to the page
 * under the pointer, snaps it to a cell and tests the cells beneath; a press then only reports the
 * drop through the closure. The cell marks, the panel list and the placement list describe one
 * state and have to change together.
 */
#include "gui/screens/screen_page.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>

#include "base/config.h"
#include "base/types.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/screens/desktop_window.h"
#include "gui/screens/garage.h"
#include "gui/screens/outline.h"
#include "gui/screens/wallpapers.h"
#include "gui/skin/fonts.h"
#include "modules/masters/master.h"

namespace cfg = kd::config;
using kd::screens::kCellHeight;
using kd::screens::kCellWidth;
using kd::screens::ScreenOutline;

namespace {

constexpr QRgb kPageColour = 0xff9f9f9f;   // grey 159, around the picture of wallpaper type 0
constexpr QRgb kHatchColour = 0xff5a5a5a;  // grey 90, the dispatch mark

struct SharedState {
  QPixmap wallpaper;
  uint32_t type = 0;
  ScreenActivityClosure activity;
  ScreenOutline* outline = nullptr;
  ScreenOutline* frame = nullptr;
  bool dispatch_running = false;
  // The page that carries the outline during a dispatch. It is a plain pointer, so the page's
  // destructor has to clear it.
  TZNGUI_Screen* target = nullptr;
};
SharedState& Shared() {
  static SharedState shared;
  return shared;
}

// The mark a panel's cells carry: its module's UID, or 1 for the master's input panel.
uint32_t PanelMark(const TMod_GUI& panel) {
  // The input panel gets a mark of its own because the module's UID alone could not tell it from
  // another panel of the master.
  const auto* master = dynamic_cast<const TMaster*>(&panel.Module());
  if (master && master->inputPanel.get() == static_cast<const ModulePanel*>(&panel)) return 1;
  return panel.Module().identity.uniqueId;
}

}  // namespace

TZNGUI_Screen::TZNGUI_Screen(uint32_t index, uint32_t width, uint32_t height, uint32_t desktop_index,
                             QWidget* container)
    : QWidget(container, container ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint),
      index_(index),
      width_(width),
      height_(height),
      desktop_index_(desktop_index) {
  // The array has no initial value of its own. Without this fill CellFree would read garbage and
  // refuse places at random.
  for (auto& column : grid_) column.fill(ZN_NONE);
  // Qt otherwise sends move events only while a button is held, and the outline has to follow a
  // free mouse.
  setMouseTracking(true);
  // A numbered page paints its whole dirty area itself, so Qt need not clear it first. The
  // container paints nothing in paintEvent and relies on the automatic background fill instead.
  setAttribute(Qt::WA_OpaquePaintEvent, index != ZN_NONE);
  setAutoFillBackground(index == ZN_NONE);
  if (index == ZN_NONE) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(kd::skin::kGround));
    setPalette(palette);
  }
  number_ = new QLabel(this);
  number_->setFont(kd::skin::PixelFont(kd::skin::kSans, 19, true));
  number_->setStyleSheet(QStringLiteral("color: white; background: transparent"));
  // The label lies over the page's corner; mouse events have to pass through it to reach the
  // page's handlers.
  number_->setAttribute(Qt::WA_TransparentForMouseEvents);
  number_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  number_->setGeometry(static_cast<int>(width) - 40, 1, 34, 22);
  // Needs the label made above, since it sets the label's text and visibility.
  InitScreen(index);
  ComputeGrid();
  ComputeWallpaperTiles();
  FitToMonitor(true);
  if (!container) kd::screens::MarkAsDesktopWindow(*this);
}

TZNGUI_Screen::~TZNGUI_Screen() {
  // Qt deletes children with their parent: whatever still sits here goes to the garage first.
  SharedState& shared = Shared();
  if (shared.target == this) shared.target = nullptr;
  // The handlers edit the page's lists, and Qt would cut the connections only in the QObject
  // destructor, when those lists are already gone.
  for (const Placement& placed : placements_) disconnect(placed.destroyed);
  for (TMod_GUI* panel : panels_) kd::screens::Park(*panel);
  // The two outlines are shared by the pages and merely visit this one. Left as children they
  // would be deleted here, and the shared pointers would dangle.
  for (ScreenOutline* outline : {shared.outline, shared.frame}) {
    if (outline && outline->parentWidget() == this) kd::screens::Park(*outline);
  }
  for (QObject* child : children()) {
    if (auto* panel = dynamic_cast<TMod_GUI*>(child)) kd::screens::Park(*panel);
  }
}

// Pages that already exist keep the tile counts of the previous picture; ComputeWallpaperTiles has
// to run on them after this.
void TZNGUI_Screen::InitSharedResources(ScreenActivityClosure activity, ScreenOutline* outline,
                                        ScreenOutline* focus_frame) {
  SharedState& shared = Shared();
  shared.activity = std::move(activity);
  shared.outline = outline;
  shared.frame = focus_frame;
  shared.type = kd::Config().Get(cfg::GUI_ScreenWallPaperType);
  shared.wallpaper = kd::screens::LoadConfiguredWallpaper(qApp ? qApp->devicePixelRatio() : 1.0);
  shared.type = kd::Config().Get(cfg::GUI_ScreenWallPaperType);  // a file that failed changed it
}

// The record is static and lives until the process ends, while a QPixmap needs the application
// object, so the picture is dropped here. The outlines are only forgotten, not deleted. With the
// closure empty, mouse events report nothing.
void TZNGUI_Screen::ReleaseSharedResources() {
  SharedState& shared = Shared();
  shared.wallpaper = QPixmap();
  shared.activity = nullptr;
  shared.outline = nullptr;
  shared.frame = nullptr;
  shared.target = nullptr;
  shared.dispatch_running = false;
}

ScreenOutline* TZNGUI_Screen::Outline() { return Shared().outline; }
ScreenOutline* TZNGUI_Screen::FocusFrame() { return Shared().frame; }
bool TZNGUI_Screen::DispatchRunning() { return Shared().dispatch_running; }
void TZNGUI_Screen::SetDispatchRunning(bool running) { Shared().dispatch_running = running; }
TZNGUI_Screen* TZNGUI_Screen::DispatchTarget() { return Shared().target; }
void TZNGUI_Screen::SetDispatchTarget(TZNGUI_Screen* page) { Shared().target = page; }

// Only the number changes. The paint attributes chosen in the constructor stay, so a numbered page
// may get another number but must not be turned into a container this way, nor the reverse.
void TZNGUI_Screen::InitScreen(uint32_t index) {
  index_ = index;
  if (IsContainer()) {
    setWindowTitle(QStringLiteral("Screen Container"));
    number_->hide();
  } else {
    setWindowTitle(QStringLiteral("Screen %1").arg(index + 1));
    number_->setText(QString::number(index + 1));
    number_->show();
  }
}

bool TZNGUI_Screen::IsContainer() const { return index_ == ZN_NONE; }

void TZNGUI_Screen::ComputeGrid() {
  columns_ = kd::screens::ComputeGridColumns(width_, kd::Config().Get(cfg::GUI_MaximizedScreenGrid));
  rows_ = kd::screens::ComputeGridRows(height_);
  // Centres the grid by halving what is left over. With 9 columns on 1920 pixels, 1920 - 9 * 197 =
  // 147 remain and the grid starts at x = 73; with 25 rows on 1080 pixels, 30 remain and it starts
  // at y = 15.
  origin_ = QPoint(static_cast<int>(width_ - kCellWidth * columns_) / 2,
                   static_cast<int>(height_ - kCellHeight * rows_) / 2);
}

// The answer 0 means either the first record or no match, so it cannot be used to test whether the
// monitor exists.
uint32_t TZNGUI_Screen::GetMonitorIndex() const {
  const MonitorTable& table = kd::screens::Monitors();
  for (uint32_t i = 0; i < kMonitorCount; ++i) {
    const MONITOR_INFO& m = table.monitors[i];
    if (m.desktop_index == desktop_index_ && m.width == width_ && m.height == height_) return i;
  }
  return 0;
}

QPoint TZNGUI_Screen::CellToPixel(GRID_CELL cell) const {
  return {origin_.x() + static_cast<int>(kCellWidth * cell.column),
          origin_.y() + static_cast<int>(kCellHeight * cell.row)};
}

// A point in the left or top margin counts as cell 0; the clamp has to come before the cast, or a
// negative offset would become a huge cell number. There is no upper clamp: a point in the right
// margin can give a column the grid does not have, which CellFree refuses. With the origin at 73,
// x = 500 gives 427 / 197 = column 2.
GRID_CELL TZNGUI_Screen::PixelToCell(QPoint point) const {
  const int x = std::max(0, point.x() - origin_.x()), y = std::max(0, point.y() - origin_.y());
  return {static_cast<uint32_t>(x) / kCellWidth, static_cast<uint32_t>(y) / kCellHeight};
}

bool TZNGUI_Screen::CellFree(uint32_t column, uint32_t row) const {
  // The range tests come first and guard the array access. A cell outside the grid counts as not
  // free, and that is how PlaceGUI and UpdateOutlineFit reject a block that hangs over the edge.
  return column < columns_ && row < rows_ && grid_[column][row] == ZN_NONE;
}

void TZNGUI_Screen::MarkCells(uint32_t column, uint32_t row, uint32_t width, uint32_t height, uint32_t mark) {
  for (uint32_t i = 0; i < width; ++i) {
    for (uint32_t j = 0; j < height; ++j) {
      if (column + i < kd::screens::kMaxGridColumns && row + j < kd::screens::kMaxGridRows)
        grid_[column + i][row + j] = mark;
    }
  }
}

int TZNGUI_Screen::PlaceGUI(TMod_GUI& panel, uint32_t column, uint32_t row) {
  // Every cell is tested before anything changes, so a refusal leaves the page as it was. The
  // panel's old cells are still marked at this point: on a move within the page the new block must
  // not overlap the old one unless RemoveGUI was called before.
  for (uint32_t i = 0; i < panel.WidthUnits(); ++i) {
    for (uint32_t j = 0; j < panel.HeightUnits(); ++j) {
      if (!CellFree(column + i, row + j)) return 1;
    }
  }
  // A panel that is still listed on this page (moved within it) gives its old cells back first.
  RemoveGUI(&panel);
  MarkCells(column, row, panel.WidthUnits(), panel.HeightUnits(), PanelMark(panel));
  panel.hide();
  if (panel.parentWidget() != this) panel.setParent(this);
  panel.grid_column = column;
  panel.grid_row = row;
  panel.move(CellToPixel({column, row}));
  // Qt hides a widget when its parent changes, so it has to be shown again after the move.
  panel.show();
  panel.ApplyRegion();
  panels_.push_back(&panel);
  QObject* watched = &panel;
  // The placement keeps a copy of the position and size, because Forget may run when the panel can
  // no longer be asked. It goes to the same position in its list as the panel does in panels_.
  placements_.push_back({column, row, panel.WidthUnits(), panel.HeightUnits(),
                         connect(&panel, &QObject::destroyed, this, [this, watched] {
                           // The module destroyed its panel while it lay here.
                           for (size_t i = 0; i < panels_.size(); ++i) {
                             // Only addresses are compared. The signal comes from the QObject
                             // destructor, when the derived parts of the panel are gone and none
                             // of its own methods may be called.
                             if (static_cast<QObject*>(panels_[i]) == watched) Forget(i);
                           }
                         })});
  return 0;
}

// Works from the stored placement alone, so it also serves a panel that is being destroyed. The
// reference into placements_ is dead after the erase, hence cells and connection come first.
void TZNGUI_Screen::Forget(size_t position) {
  Placement& placed = placements_[position];
  MarkCells(placed.column, placed.row, placed.width, placed.height, ZN_NONE);
  disconnect(placed.destroyed);
  panels_.erase(panels_.begin() + static_cast<std::ptrdiff_t>(position));
  placements_.erase(placements_.begin() + static_cast<std::ptrdiff_t>(position));
}

// A null panel or one not listed here is ignored, so callers may call it without checking. The
// widget stays a child of the page and stays visible if it was.
void TZNGUI_Screen::RemoveGUI(TMod_GUI* panel) {
  if (!panel) return;
  const auto found = std::find(panels_.begin(), panels_.end(), panel);
  if (found != panels_.end()) Forget(static_cast<size_t>(found - panels_.begin()));
}

// Only the bookkeeping goes: the widgets remain children of the page at their old pixels, and they
// are no longer refreshed or counted as occupying cells.
void TZNGUI_Screen::ClearGrid() {
  for (uint32_t c = 0; c < columns_; ++c) std::fill_n(grid_[c].begin(), rows_, ZN_NONE);
  for (const Placement& placed : placements_) disconnect(placed.destroyed);
  panels_.clear();
  placements_.clear();
}

std::optional<GRID_CELL> TZNGUI_Screen::FindFreePlace(uint32_t width, uint32_t height) const {
  // A block of no cells would fit anywhere, so it is refused. With the size known to fit the grid,
  // the loop bounds below keep the indices inside it and need no further test.
  if (width == 0 || height == 0 || width > columns_ || height > rows_) return std::nullopt;
  for (uint32_t r = 0; r + height <= rows_; ++r) {
    for (uint32_t c = 0; c + width <= columns_; ++c) {
      bool free = true;
      for (uint32_t i = 0; i < width && free; ++i) {
        for (uint32_t j = 0; j < height && free; ++j) free = grid_[c + i][r + j] == ZN_NONE;
      }
      if (free) return GRID_CELL{c, r};
    }
  }
  return std::nullopt;
}

void TZNGUI_Screen::RefreshTick(uint64_t now_ms) {
  // The loop walks the live list, so a panel's tick must not place or remove panels on this page.
  for (TMod_GUI* panel : panels_) {
    // isHidden asks about the panel's own state, not the page's. Panels on a page that is not
    // shown are thus refreshed too, which Switch uses to bring a page up to date before showing
    // it.
    if (!panel->isHidden() && panel->Powered()) panel->RefreshTick(now_ms);
  }
}

void TZNGUI_Screen::ReapplyRegions() {
  for (TMod_GUI* panel : panels_) {
    if (!panel->isHidden()) panel->ApplyRegion();
  }
  ScreenOutline* frame = FocusFrame();
  if (frame && frame->parentWidget() == this) {
    frame->Refit();
    frame->show();
  }
}

void TZNGUI_Screen::ShowPage() {
  show();
  raise();
}

void TZNGUI_Screen::HidePage() { hide(); }

void TZNGUI_Screen::FitToMonitor(bool force) {
  const QSize size(static_cast<int>(width_), static_cast<int>(height_));
  QPoint place(0, 0);
  // A container is placed in desktop coordinates; a numbered page sits at the corner of its
  // container.
  if (IsContainer()) place = kd::screens::DesktopMonitorRect(desktop_index_).topLeft();
  if (force || pos() != place) move(place);
  if (force || this->size() != size) resize(size);
}

// Tiles are painted shifted left and up by half a tile, so the count has to cover that half as
// well. For 1920 pixels and 500-pixel tiles, 1918 / 500 + 1 = 4 tiles reach only 2000 - 250 =
// 1750, and a fifth is added; with 256-pixel tiles, 8 reach exactly 1920 and suffice.
void TZNGUI_Screen::ComputeWallpaperTiles() {
  const QPixmap& picture = Shared().wallpaper;
  const QSizeF tile = picture.isNull() ? QSizeF(0, 0) : picture.deviceIndependentSize();
  const auto tw = static_cast<uint32_t>(tile.width()), th = static_cast<uint32_t>(tile.height());
  if (tw == 0 || th == 0) {  // nothing to tile
    // Zero tells paintEvent that there is no picture to tile, and keeps it from dividing by a tile
    // size of 0.
    tiles_across_ = tiles_down_ = 0;
    return;
  }
  // The lower bound of 2 keeps the unsigned subtraction below from wrapping on a tiny page.
  const uint32_t w = std::max<uint32_t>(width_, 2), h = std::max<uint32_t>(height_, 2);
  tiles_across_ = (w - 2) / tw + 1;
  if (tw * tiles_across_ - tw / 2 < w) ++tiles_across_;
  tiles_down_ = (h - 2) / th + 1;
  if (th * tiles_down_ - th / 2 < h) ++tiles_down_;
}

void TZNGUI_Screen::SetDispatchTargetFlag(bool target) {
  if (dispatch_target_ == target) return;
  dispatch_target_ = target;
  DrawDispatchMark();
}

void TZNGUI_Screen::DrawDispatchMark() {
  // Without rows there is no bottom row, and rows_ - 1 would wrap.
  if (rows_ == 0) return;
  // Only asks for a repaint; paintEvent draws or omits the hatching by the flag, so the flag has
  // to be set before this call.
  update(QRect(CellToPixel({0, rows_ - 1}), QSize(static_cast<int>(kCellWidth * columns_), kCellHeight)));
}

void TZNGUI_Screen::paintEvent(QPaintEvent* event) {
  if (IsContainer()) return;
  QPainter painter(this);
  const SharedState& shared = Shared();
  const QPixmap& picture = shared.wallpaper;
  if (shared.type == kd::screens::kWallpaperNone) {
    painter.fillRect(event->rect(), QColor(kPageColour));
    if (!picture.isNull()) {
      const QSizeF s = picture.deviceIndependentSize();
      painter.drawPixmap(QPointF(width() - s.width() - 40, height() - s.height() - 25), picture);
    }
  } else if (tiles_across_ == 0) {
    painter.fillRect(event->rect(), QColor(kd::skin::kGround));
  } else {
    const QSizeF s = picture.deviceIndependentSize();
    // Truncated as in ComputeWallpaperTiles; with another rounding the tile counts would not match
    // the positions.
    const int tw = static_cast<int>(s.width()), th = static_cast<int>(s.height());
    // Only the tiles under the dirty rectangle: a refresh repaints many small pieces of the page.
    const QRect dirty = event->rect();
    // The tile under a pixel, allowing for the shift by half a tile. With 256-pixel tiles, pixel
    // 300 gives (300 + 128) / 256 = 1, and tile 1 indeed covers 128 to 383.
    const auto first = [](int from, int tile) { return std::max(0, (from + tile / 2) / tile); };
    const uint32_t i0 = first(dirty.left(), tw), j0 = first(dirty.top(), th);
    const uint32_t i1 = std::min<uint32_t>(tiles_across_ - 1, first(dirty.right(), tw));
    const uint32_t j1 = std::min<uint32_t>(tiles_down_ - 1, first(dirty.bottom(), th));
    for (uint32_t i = i0; i <= i1; ++i) {
      for (uint32_t j = j0; j <= j1; ++j) {
        painter.drawPixmap(QPoint(tw * static_cast<int>(i) - tw / 2, th * static_cast<int>(j) - th / 2),
                           picture);
      }
    }
  }
  // Drawn last so that the hatching lies over whichever background was painted.
  if (dispatch_target_ && rows_ > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(QColor(kHatchColour), Qt::DiagCrossPattern));
    for (uint32_t c = 0; c < columns_; ++c) {
      painter.drawRect(QRect(CellToPixel({c, rows_ - 1}), QSize(kCellWidth, kCellHeight)));
    }
  }
}

void TZNGUI_Screen::TrackOutline(QPoint at) {
  ScreenOutline* outline = Outline();
  if (!outline) return;
  const auto w = static_cast<int64_t>(outline->WidthInCells()),
             h = static_cast<int64_t>(outline->HeightInCells());
  // Centres the outline on the pointer along one axis, then keeps it inside the grid. Signed
  // arithmetic lets the steps go below 0 without wrapping. With the origin at 73, 9 columns and a
  // width of 2, x = 1000 gives 4 - 1 = column 3, while x = 1850 gives 8, which is pulled back to
  // 7. An outline larger than the grid ends at 0 and then fails the fit test.
  auto place = [](int64_t pointer, int64_t origin, int64_t cell, int64_t size, int64_t count) {
    int64_t at_cell = pointer < origin ? 0 : (pointer - origin) / cell - size / 2;
    if (at_cell < 0) at_cell = 0;
    if (at_cell + size > count) at_cell = count - size;
    return static_cast<uint32_t>(std::max<int64_t>(at_cell, 0));
  };
  const GRID_CELL cell{place(at.x(), origin_.x(), kCellWidth, w, columns_),
                       place(at.y(), origin_.y(), kCellHeight, h, rows_)};
  // Most moves stay within one cell; this spares them the move and the cell tests.
  if (cell.column == outline->column && cell.row == outline->row && outline->isVisible()) return;
  outline->move(CellToPixel(cell));
  outline->column = cell.column;
  outline->row = cell.row;
  UpdateOutlineFit();
}

// The result decides whether a press counts as a drop. PlaceGUI and RemoveGUI do not call this, so
// after a grid change under a resting outline the caller has to.
void TZNGUI_Screen::UpdateOutlineFit() {
  ScreenOutline* outline = Outline();
  if (!outline) return;
  bool fits = true;
  for (uint32_t i = 0; i < outline->WidthInCells() && fits; ++i) {
    for (uint32_t j = 0; j < outline->HeightInCells() && fits; ++j)
      fits = CellFree(outline->column + i, outline->row + j);
  }
  outline->SetActive(fits);
  outline->update();
}

void TZNGUI_Screen::mouseMoveEvent(QMouseEvent* event) {
  SharedState& shared = Shared();
  if (shared.dispatch_running && shared.outline && !IsContainer()) {
    if (shared.target != this) {
      if (shared.target) shared.target->SetDispatchTargetFlag(false);
      ScreenOutline& outline = *shared.outline;
      outline.hide();
      outline.setParent(this);
      outline.Refit();
      outline.show();
      outline.raise();
      shared.target = this;
      SetDispatchTargetFlag(true);
      // The outline still holds the cell from the previous page. If the pointer maps to that same
      // cell here, TrackOutline returns early, and without this call the fit would be the other
      // page's.
      UpdateOutlineFit();
    }
    TrackOutline(event->position().toPoint());
  }
  // Reported for containers too, and whether or not a dispatch is running.
  if (shared.activity) shared.activity(SA_MOUSE_MOVED, event->globalPosition().toPoint());
}

void TZNGUI_Screen::mousePressEvent(QMouseEvent* event) {
  const SharedState& shared = Shared();
  if (event->button() == Qt::MiddleButton || !shared.activity) return;
  // During a dispatch a fitting outline takes a left or right press as the drop, ahead of the
  // popup menu. Where it does not fit, a left press does nothing and a right press still asks for
  // the menu.
  if (shared.target == this && shared.outline && shared.outline->Active() && shared.dispatch_running) {
    shared.activity(SA_DROP, event->globalPosition().toPoint());
  } else if (event->button() == Qt::RightButton) {
    shared.activity(SA_RIGHT_CLICK, event->globalPosition().toPoint());
  }
}

// Qt delivers the second press of a quick pair as a double click; without this it would be lost.
void TZNGUI_Screen::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

namespace kd::screens {
uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
}  // namespace kd::screens
