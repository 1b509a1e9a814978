/*
 * Keeps the numbered pages of one monitor, draws the strip of cells that stands for them and turns
 * clicks and drags into switching, making, deleting, swapping and moving pages. Switch does the
 * central work: it shows the new page, hides the others, sets the port's value and publishes the
 * screen through atomics. The pages are children of a container window, so Qt owns them while
 * pages_ only points at them, and a page that changes monitor has to change both. One static drag
 * record links the selector where a drag starts with the one where it ends. The strip is a cached
 * picture that has to be redrawn after changes.
 */
#include "gui/screens/screen_selector.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/types.h"
#include "framework/control_port.h"
#include "gui/panels/panel.h"
#include "gui/screens/monitors.h"
#include "gui/screens/outline.h"
#include "gui/screens/screen_page.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"

namespace cfg = kd::config;
using kd::screens::ScreenOutline;

namespace {

constexpr QSize kSideCell(34, 29);
constexpr QSize kToolbarCell(40, 40);
constexpr int kSideWidth = 50;
constexpr int kCollapsedWidth = 14;
constexpr int kSideHeight = 236;  // eight cells and the border
constexpr QRgb kToolbarFrame = 0xffff3030;
constexpr QRgb kSideFrame = 0xff67a8e6;
constexpr int kDragDistance = 10;
// One colour a monitor, for its lit icons.
constexpr QRgb kMonitorColours[] = {0xff4a9be8, 0xff4cc06a, 0xffe8a23a, 0xffa877e0};

// One record serves all selectors, because the widget that took the press also gets the release,
// even when the mouse is over another monitor's selector. The source is a plain pointer that its
// destructor clears.
struct DragState {
  TZNGUI_ScrSelect* source = nullptr;
  uint32_t index = 0;
  bool armed = false;     // the press that may start a drag
  bool dragging = false;  // the mouse moved far enough
};
DragState& Drag() {
  static DragState drag;
  return drag;
}
std::function<void()>& CloseNotification() {
  static std::function<void()> notification;
  return notification;
}

TZNGUI_ScrSelect* SelectorAt(QPoint global) {
  // widgetAt returns the innermost widget, so the parents are searched until a selector turns up.
  // Elsewhere on the desktop the result is null and the drop comes to nothing.
  for (QWidget* w = QApplication::widgetAt(global); w; w = w->parentWidget()) {
    if (auto* selector = dynamic_cast<TZNGUI_ScrSelect*>(w)) return selector;
  }
  return nullptr;
}

std::string ModifierText(uint32_t monitor) {
  switch (monitor) {
    case 1:
      return "Alt+";
    case 2:
      return "Ctrl+";
    case 3:
      return "Shift+";
    default:
      return "";
  }
}

}  // namespace

namespace kd::screens {

// Bit i of `existing` lights cell i: the value 5 lights the cells numbered 1 and 3. The frame
// around the current screen is not part of this picture; RedrawSelector adds it.
QPixmap DrawSelectorStrip(uint32_t monitor, QSize cell, bool vertical, uint8_t existing, qreal ratio) {
  const QSize size =
      vertical ? QSize(cell.width(), cell.height() * 8) : QSize(cell.width() * 8, cell.height());
  // The pixmap is made in device pixels but drawn in logical ones once the ratio is set. At a
  // ratio of 1.5 the side strip of 34 x 232 becomes 51 x 348 pixels and stays sharp.
  QPixmap strip(size * ratio);
  strip.setDevicePixelRatio(ratio);
  // A new pixmap holds undefined content, and the gaps between the rounded boxes are not painted
  // below.
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor lit(kMonitorColours[monitor % 4]);
  for (uint32_t i = 0; i < 8; ++i) {
    const QPoint at = vertical ? QPoint(0, cell.height() * static_cast<int>(i))
                               : QPoint(cell.width() * static_cast<int>(i), 0);
    const QRectF box = QRectF(QRect(at, cell)).adjusted(2, 2, -2, -2);
    const bool on = existing & (1u << i);
    p.setPen(QPen(QColor(kd::skin::kPlateEdge), 1));
    p.setBrush(QColor(kd::skin::kWell));
    p.drawRoundedRect(box, 3, 3);
    // A monitor: its screen over a small stand.
    const QRectF screen(box.left() + box.width() * 0.16, box.top() + box.height() * 0.14, box.width() * 0.68,
                        box.height() * 0.56);
    p.setPen(QPen(on ? lit.lighter(130) : QColor(kd::skin::kPlateEdge), 1.2));
    if (on) {
      QLinearGradient glow(screen.topLeft(), screen.bottomLeft());
      glow.setColorAt(0, lit.lighter(125));
      glow.setColorAt(1, lit.darker(140));
      p.setBrush(glow);
    } else {
      p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(screen, 1.5, 1.5);
    p.drawLine(QPointF(screen.center().x(), screen.bottom()), QPointF(screen.center().x(), box.bottom() - 4));
    p.drawLine(QPointF(screen.center().x() - 4, box.bottom() - 3.5),
               QPointF(screen.center().x() + 4, box.bottom() - 3.5));
    p.setPen(on ? QColor(kd::skin::kWell) : QColor(kd::skin::kDim));
    p.setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, vertical ? 10 : 12, true));
    p.drawText(screen, Qt::AlignCenter, QString::number(i + 1));
  }
  return strip;
}

}  // namespace kd::screens

TZNGUI_ScrSelect::TZNGUI_ScrSelect(uint32_t monitor, TMod_CPORT& port, SCREEN_SELECT_STATE& state,
                                   uint32_t position, uint32_t width, uint32_t height, uint32_t desktop_index,
                                   const kd::CoreCallback& core)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint |
                           (position == SP_FLOATING ? Qt::WindowFlags() : Qt::FramelessWindowHint)),
      core_(core),
      width_(width),
      height_(height),
      desktop_index_(desktop_index),
      position_(position > SP_FLOATING ? SP_LEFT : position),
      port_(port),
      state_(state),
      monitor_(monitor) {
  collapsed_ = kd::Config().Get(kd::config::ScrSelectCollapsedKey(monitor));
  // These atomics outlive the selector and may still hold the state of an earlier one; page 0 is
  // the start.
  state_.current.store(0, std::memory_order_relaxed);
  state_.switching.store(false, std::memory_order_relaxed);
  setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  const QString caption =
      QString::fromStdString("Screens [ press " + ModifierText(monitor) + "F1..F8 to switch ]");
  setWindowTitle(caption);
  setToolTip(caption);
  number_ = new QLabel(this);
  number_->setFont(kd::skin::PixelFont(kd::skin::kSans, 13, true));
  number_->setStyleSheet(QStringLiteral("color: #f1f1f1; background: transparent"));
  number_->setToolTip(caption);
  number_->setAttribute(Qt::WA_TransparentForMouseEvents);
  number_->hide();
  if (position_ == SP_FLOATING) {
    setFixedSize(328, 47);
  } else {
    number_->setGeometry(position_ == SP_LEFT ? 3 : 5, 30, 9, 18);
    setFixedSize(kSideWidth, kSideHeight);
  }
  // The container has to exist before the first page, which becomes its child, and it needs a page
  // before the strip is drawn with that page lit.
  container_ = std::make_unique<TZNGUI_Screen>(ZN_NONE, width, height, desktop_index);
  container_->hide();
  CreateScreen(0);
  RedrawSelector();
  // Has to follow setFixedSize, whose full width it replaces for a collapsed tab.
  if (position_ != SP_FLOATING) SetCollapsed(collapsed_);
  // Comes last because the position is worked out from the window's final width and height.
  PositionOnMonitor(true);
}

TZNGUI_ScrSelect::~TZNGUI_ScrSelect() {
  DragState& drag = Drag();
  // A drag that began here would otherwise leave a dangling source for the next selector that
  // looks at it.
  if (drag.source == this) drag = {};
  // The pages go while the container still lives. Deleting the container first would make Qt
  // delete them too, and pages_ would hold dead pointers that are deleted again.
  ReleaseScreensFrom(0);
  container_.reset();
  // In this class the collapsed state is written to the configuration only here, not at each
  // toggle.
  kd::Config().Set(kd::config::ScrSelectCollapsedKey(monitor_), collapsed_);
}

// Static, so one closure serves every selector, and a later call replaces it.
void TZNGUI_ScrSelect::SetCloseNotification(std::function<void()> notification) {
  CloseNotification() = std::move(notification);
}

bool TZNGUI_ScrSelect::Dragging() { return Drag().dragging; }

QRect TZNGUI_ScrSelect::StripRect() const {
  if (position_ == SP_FLOATING) return {5, 5, 320, 40};
  // Leaves 3 pixels at the monitor's side in both cases: on the right, 13 + 34 = 47 of the 50 wide
  // tab.
  return {position_ == SP_LEFT ? 3 : 13, 2, kSideCell.width(), kSideCell.height() * 8};
}

// ZN_NONE covers both a point beside the strip and a collapsed tab; mousePressEvent then treats
// the press as one on the form. In the side form y = 100 gives (100 - 2) / 29 = cell 3, and in the
// floating form x = 324 gives (324 - 5) / 40 = cell 7.
uint32_t TZNGUI_ScrSelect::CellAt(QPoint local) const {
  if (position_ != SP_FLOATING && collapsed_) return ZN_NONE;
  const QRect strip = StripRect();
  if (!strip.contains(local)) return ZN_NONE;
  const QPoint in = local - strip.topLeft();
  return static_cast<uint32_t>(position_ == SP_FLOATING ? in.x() / kToolbarCell.width()
                                                        : in.y() / kSideCell.height());
}

void TZNGUI_ScrSelect::SetPortValue(uint32_t n, bool post) {
  // Posted before the screen is told: the poll that sees the new screen finds its post on the track.
  port_.SetValue(ControlValue::FromUInt(n));
  // The hook may be empty, and then only the port's own value is set. Without `post` the track is
  // left alone.
  if (post && port_.setBlockValue) port_.setBlockValue(port_, kPostNow, ControlValue::FromUInt(n));
  // The release order makes the writes above visible to a thread that reads this value with
  // acquire.
  state_.current.store(n, std::memory_order_release);
}

void TZNGUI_ScrSelect::Switch(uint32_t n, bool post) {
  // A missing page is refused before the switching flag goes up. A return added between the two
  // stores of that flag would leave it set for good.
  if (n >= kScreenCount || !pages_[n]) return;
  TZNGUI_Screen& next = *pages_[n];
  state_.switching.store(true, std::memory_order_release);
  TZNGUI_Screen* target = TZNGUI_Screen::DispatchTarget();
  // Only a dispatch on this monitor's pages follows the switch; one running on another monitor
  // keeps its page.
  if (target && target != &next && target->parentWidget() == container_.get()) {
    // The dispatch follows the switch: the outline moves to the page shown.
    target->SetDispatchTargetFlag(false);
    next.SetDispatchTargetFlag(true);
    TZNGUI_Screen::SetDispatchTarget(&next);
    if (ScreenOutline* outline = TZNGUI_Screen::Outline()) {
      outline->hide();
      outline->setParent(&next);
      outline->Refit();
      // The outline keeps its cell across the switch, but the new page may have other cells
      // occupied, so the fit is tested again below.
      outline->move(next.CellToPixel({outline->column, outline->row}));
      outline->show();
      outline->raise();
      next.UpdateOutlineFit();
    }
  }
  // The panels are refreshed while the page is still hidden, so that its first paint does not show
  // old values.
  next.RefreshTick(kd::screens::NowMs());
  // Shown before the old page is hidden; in the other order the bare container could flash
  // through.
  next.ShowPage();
  // Whatever was shown before goes, wherever a drag has put it; the page switched to is always shown.
  for (TZNGUI_Screen* page : pages_) {
    if (page && page != &next && !page->isHidden()) page->HidePage();
  }
  // RedrawSelector frames the cell of current_, so this has to be set first.
  current_ = n;
  SetPortValue(n, post);
  number_->setText(QString::number(n + 1));
  RedrawSelector();
  // Lowered only after the new screen was stored, so a thread that sees the flag down with acquire
  // also sees that screen.
  state_.switching.store(false, std::memory_order_release);
}

void TZNGUI_ScrSelect::HandleSwitchMessage(uint32_t index) {
  // The track asked for this screen and holds it already, or a value posted since: a post of the screen
  // would overwrite a controller's newer value that waits for the next block.
  if (index != current_) Switch(index, false);
}

// An existing page or a number out of range is left alone. The strip does not change by this; the
// caller redraws it, directly or through a switch.
void TZNGUI_ScrSelect::CreateScreen(uint32_t index) {
  if (index >= kScreenCount || pages_[index]) return;
  auto* page = new TZNGUI_Screen(index, width_, height_, desktop_index_, container_.get());
  // An explicit hide is needed: Qt shows children along with their parent unless they were hidden
  // themselves, and the page would appear with the container.
  page->hide();
  pages_[index] = page;
}

// Deleting the page also takes it out of the container. Whether it is the current one is not
// checked, so a caller that deletes the shown page has to switch away first or set current_
// itself.
void TZNGUI_ScrSelect::ReleaseScreen(uint32_t index) {
  if (index >= kScreenCount || !pages_[index]) return;
  delete pages_[index];
  pages_[index] = nullptr;
}

void TZNGUI_ScrSelect::ReleaseScreensFrom(uint32_t first) {
  for (uint32_t i = first; i < kScreenCount; ++i) ReleaseScreen(i);
}

// Pages 1 to 7 are deleted, while page 0 is kept and only its grid is cleared, so its panel
// widgets are not moved from here.
void TZNGUI_ScrSelect::ResetScreens() {
  ReleaseScreensFrom(1);
  if (!pages_[0]) CreateScreen(0);
  pages_[0]->ClearGrid();
  // If page 0 was current already, its visibility is left as it is. Otherwise the page that was
  // shown has just been deleted, and page 0 takes its place if the container is on screen.
  if (current_ != 0) {
    current_ = 0;
    if (container_->isVisible()) pages_[0]->ShowPage();
  }
  // Posted even when screen 0 was current, so that the port's track goes back to 0 as well.
  SetPortValue(0, true);
  number_->setText(QStringLiteral("1"));
  RedrawSelector();
}

void TZNGUI_ScrSelect::ClearAllScreens() {
  for (TZNGUI_Screen* page : pages_) {
    if (page) page->ClearGrid();
  }
}

void TZNGUI_ScrSelect::RedrawSelector() {
  uint8_t existing = 0;
  for (uint32_t i = 0; i < kScreenCount; ++i) {
    if (pages_[i]) existing = static_cast<uint8_t>(existing | (1u << i));
  }
  const bool vertical = position_ != SP_FLOATING;
  // Drawn for the window's present pixel ratio, so the picture stays sharp only if this runs again
  // after the ratio changes.
  strip_ = kd::screens::DrawSelectorStrip(monitor_, vertical ? kSideCell : kToolbarCell, vertical, existing,
                                          devicePixelRatioF());
  QPainter p(&strip_);
  const int c = static_cast<int>(current_);
  if (vertical) {
    p.setPen(QPen(QColor(kSideFrame), 1));
    // A one pixel outline covers one pixel more than the size given, so 33 x 28 frames the full
    // cell of 34 x 29. For screen 4 (c = 3) it starts at y = 87.
    p.drawRect(0, 29 * c, 33, 28);
  } else {
    p.setPen(QPen(QColor(kToolbarFrame), 1));
    p.drawRect(40 * c, 1, 39, 37);
  }
  update();
}

void TZNGUI_ScrSelect::RepaintScreens() {
  // Hidden pages are included: they compute no tiles when shown and would paint a new wallpaper
  // with the old counts.
  for (TZNGUI_Screen* page : pages_) {
    if (page) page->ComputeWallpaperTiles();
  }
  if (TZNGUI_Screen* shown = pages_[current_]; shown && shown->isVisible()) {
    shown->raise();
    shown->update();
  }
}

void TZNGUI_ScrSelect::ReleaseAllGUIs() {
  for (TZNGUI_Screen* page : pages_) {
    if (!page) continue;
    // The first panel is fetched anew each round because serving the request may change the list,
    // which would break an iterator. The RemoveGUI below guarantees progress; it compares
    // addresses only, so it does no harm if the panel is already gone.
    while (!page->Panels().empty()) {
      TMod_GUI* panel = page->Panels().front();
      core_(kd::CCB_RELEASE_MODULE_GUI, *panel);
      page->RemoveGUI(panel);  // in case the request was not served
    }
  }
}

// Uses the window's current size, so it has to run again after each change of width. On a monitor
// from x = 1920 to 3840 a right tab sits at 3790 when open (50 wide) and at 3826 when collapsed
// (14 wide).
void TZNGUI_ScrSelect::PositionOnMonitor(bool force) {
  const QRect m = kd::screens::DesktopMonitorRect(desktop_index_);
  QPoint place;
  switch (position_) {
    case SP_RIGHT:
      place = {m.left() + m.width() - width(), m.top() + m.height() / 2 - height() / 2};
      break;
    case SP_FLOATING:
      place = {m.left() + m.width() / 2 - width() / 2, m.top() + m.height() - height() / 2 - 160};
      break;
    default:
      place = {m.left(), m.top() + m.height() / 2 - height() / 2};
      break;
  }
  if (force || pos() != place) move(place);
}

void TZNGUI_ScrSelect::SetCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  // A floating selector has no tab to collapse. It still remembers the flag, which the destructor
  // then saves.
  if (position_ == SP_FLOATING) return;
  // A collapsed tab hides the strip, so the label alone tells which screen is shown.
  number_->setVisible(collapsed);
  setToolTip(collapsed ? windowTitle() : QString());
  setFixedWidth(collapsed ? kCollapsedWidth : kSideWidth);
  update();
}

// A disabled strip is drawn paler, ignores presses and refuses drops. Presses beside it, for the
// port's menu and for collapsing, still work.
void TZNGUI_ScrSelect::SetStripEnabled(bool enabled) {
  strip_enabled_ = enabled;
  RedrawSelector();
}

void TZNGUI_ScrSelect::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (position_ == SP_FLOATING) {
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0xa0a0a0));
    p.drawRect(QRect(2, 2, width() - 4, height() - 4));
  } else {
    // The tab on the monitor's edge: a plate, rounded on the side away from the edge.
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient plate(0, 0, width(), 0);
    plate.setColorAt(0, QColor(kd::skin::kPlateTop));
    plate.setColorAt(1, QColor(kd::skin::kPlateBottom));
    QPainterPath outline;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The plate reaches 8 pixels past the window on the monitor's side. Its corners, with a radius
    // of 6, fall outside there and are cut off, so that side looks straight.
    outline.addRoundedRect(r.adjusted(position_ == SP_LEFT ? -8 : 0, 0, position_ == SP_RIGHT ? 8 : 0, 0), 6,
                           6);
    p.setPen(QPen(QColor(kd::skin::kPlateEdge), 1));
    p.setBrush(plate);
    p.drawPath(outline);
    if (collapsed_) return;
  }
  const QRect strip = StripRect();
  p.setOpacity(strip_enabled_ ? 1.0 : 0.45);
  p.drawPixmap(strip.topLeft(), strip_);
}

void TZNGUI_ScrSelect::mousePressEvent(QMouseEvent* event) {
  const uint32_t cell = CellAt(event->position().toPoint());
  if (cell < kScreenCount) {
    // With the strip disabled the press is still consumed here; passed on to FormPress it would
    // collapse the tab or open the menu.
    if (strip_enabled_) StripPress(event->button(), cell);
    // The start point from which mouseMoveEvent measures whether the press has become a drag.
    press_at_ = event->globalPosition().toPoint();
    return;
  }
  FormPress(event->button(), event->globalPosition().toPoint());
}

void TZNGUI_ScrSelect::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click counts as a right click on the strip.
  const uint32_t cell = CellAt(event->position().toPoint());
  if (cell < kScreenCount && strip_enabled_) StripPress(Qt::RightButton, cell);
}

void TZNGUI_ScrSelect::StripPress(Qt::MouseButton button, uint32_t cell) {
  DragState& drag = Drag();
  if (button == Qt::LeftButton) {
    // A left press on another cell only switches. A drag can start only from the cell of the
    // screen already shown, so dragging another one takes a second press.
    if (cell != current_) {
      SwitchToScreen(cell);
    } else if (!drag.dragging) {
      drag = {this, cell, true, false};
    }
    return;
  }
  if (button != Qt::RightButton) return;
  // A right press makes a missing page and shows it, or deletes an existing one that is empty.
  // Page 0 and pages with panels are left as they are.
  if (!pages_[cell]) {
    CreateScreen(cell);
    SwitchToScreen(cell);
    raise();
  } else if (cell != 0 && pages_[cell]->Panels().empty()) {
    // Switching away first keeps current_ on a page that exists after the deletion.
    if (cell == current_) SwitchToScreen(0);
    ReleaseScreen(cell);
    RedrawSelector();
    raise();
  }
}

void TZNGUI_ScrSelect::FormPress(Qt::MouseButton button, QPoint global) {
  if (button == Qt::RightButton) {
    core_(kd::CCB_SHOW_PORT_POPUP, port_, SCREEN_POINT{global.x(), global.y()});
  } else if (button == Qt::LeftButton && position_ != SP_FLOATING) {
    SetCollapsed(!collapsed_);
    // The width has changed, and a tab on the right edge has to move to stay against it.
    PositionOnMonitor(true);
    update();
  }
}

void TZNGUI_ScrSelect::mouseMoveEvent(QMouseEvent* event) {
  DragState& drag = Drag();
  if (drag.source != this || !drag.armed) return;
  // The distance is the sum of both axes: 6 pixels across and 4 down start a drag, while a smaller
  // tremble remains a click.
  if (!drag.dragging && (event->globalPosition().toPoint() - press_at_).manhattanLength() >= kDragDistance) {
    drag.dragging = true;
    setCursor(Qt::DragMoveCursor);
  }
}

void TZNGUI_ScrSelect::mouseReleaseEvent(QMouseEvent* event) {
  DragState& drag = Drag();
  if (drag.source != this) return;
  const bool dragging = drag.dragging;
  unsetCursor();
  if (dragging) {
    const QPoint global = event->globalPosition().toPoint();
    // The release arrives at the source wherever the mouse is, so the target is looked up by its
    // place on the desktop and asked in its own coordinates.
    if (TZNGUI_ScrSelect* target = SelectorAt(global)) {
      const uint32_t cell = target->CellAt(target->mapFromGlobal(global));
      if (target->AcceptsDrop(cell)) target->Drop(cell);
    }
  }
  // Cleared whether or not the drop was taken, so that a refused drop leaves no armed drag behind.
  drag = {};
}

// Starts a drag that counts as under way at once, without a press or the minimum distance.
void TZNGUI_ScrSelect::BeginDrag(uint32_t index) { Drag() = {this, index, true, true}; }

// Has to be asked before Drop, which uses the drag's source and page unchecked. A release beside
// the target's strip gives ZN_NONE as the cell and is refused by the range test.
bool TZNGUI_ScrSelect::AcceptsDrop(uint32_t cell) const {
  const DragState& drag = Drag();
  if (!drag.dragging || !drag.source || !strip_enabled_) return false;
  const TZNGUI_ScrSelect& source = *drag.source;
  // A page keeps the size and grid it was made with, so it can only go to a monitor of the same
  // size.
  if (source.width_ != width_ || source.height_ != height_) return false;
  if (drag.index >= kScreenCount || cell >= kScreenCount || !source.pages_[drag.index]) return false;
  // Screen 0 is never moved away, only swapped.
  return !(drag.index == 0 && !pages_[cell]);
}

void TZNGUI_ScrSelect::Drop(uint32_t cell) {
  DragState& drag = Drag();
  TZNGUI_ScrSelect& source = *drag.source;
  const uint32_t dragged = drag.index;
  // Copied and cleared first, so that the switches below run with no drag pending.
  drag = {};
  if (&source == this) {
    if (cell == dragged) return;
    if (pages_[cell]) {
      SwapScreens(cell, dragged);
    } else {
      MoveScreen(dragged, cell);
    }
  } else {
    MoveScreenToMonitor(source, dragged, cell);
  }
}

// Both pages exist and share a container, so exchanging pointers and numbers is enough. Dropping
// screen 1 on screen 4 makes page 0 page 3 and the reverse, and the final switch keeps the dragged
// page in view.
void TZNGUI_ScrSelect::SwapScreens(uint32_t t, uint32_t d) {
  std::swap(pages_[t], pages_[d]);
  pages_[t]->InitScreen(t);
  pages_[d]->InitScreen(d);
  SwitchToScreen(t);
}

void TZNGUI_ScrSelect::MoveScreen(uint32_t d, uint32_t t) {
  pages_[t] = pages_[d];
  // Emptied at once: with the page in two slots, releasing them would delete it twice.
  pages_[d] = nullptr;
  pages_[t]->InitScreen(t);
  SwitchToScreen(t);
}

// The new parent also becomes the page's owner. Taking the page out of its former selector's slot
// is left to the caller.
void TZNGUI_ScrSelect::PutPage(uint32_t slot, TZNGUI_Screen* page) {
  pages_[slot] = page;
  page->setParent(container_.get());  // hidden until a switch shows it
  // Has to match the new monitor's record, since GetMonitorIndex finds the monitor by this index
  // and the size.
  page->SetDesktopIndex(desktop_index_);
  page->InitScreen(slot);
  page->FitToMonitor(true);
  page->ReapplyRegions();
}

// On an occupied cell the two pages trade places and each selector shows the one it received. On
// an empty cell the source goes back to screen 0: dragging screen 3 to an empty cell 6 leaves the
// source without screen 3, and this selector shows its new screen 6.
void TZNGUI_ScrSelect::MoveScreenToMonitor(TZNGUI_ScrSelect& source, uint32_t d, uint32_t t) {
  TZNGUI_Screen* moving = source.pages_[d];
  if (TZNGUI_Screen* here = pages_[t]) {
    // Overwrites the source's slot, which is why the moving page was taken into a local pointer
    // before.
    source.PutPage(d, here);
    PutPage(t, moving);
    source.SwitchToScreen(d);
  } else {
    source.pages_[d] = nullptr;
    PutPage(t, moving);
    source.SwitchToScreen(0);
  }
  SwitchToScreen(t);
}

void TZNGUI_ScrSelect::closeEvent(QCloseEvent* event) {
  // The window is only hidden; the manager hides the other selectors and tells the main window.
  event->ignore();
  hide();
  if (CloseNotification()) CloseNotification()();
}
