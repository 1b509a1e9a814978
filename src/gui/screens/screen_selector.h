// The screen selector of one monitor: the small stay-on-top window that owns the monitor's container page
// and its numbered screen pages, shows a strip of eight monitor icons (lit for the screens that exist, framed
// for the one shown), switches screens with a click, creates and deletes them with a right click, and
// reorders screens or moves them to another monitor of the same size by dragging an icon. It sits at the
// left or right edge of its monitor (collapsible to a thin tab) or floats as a tool window. GUI thread; the
// audio thread reads only the monitor's `SCREEN_SELECT_STATE`.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/requests.h"

class QLabel;
class TMod_CPORT;
class TZNGUI_Screen;

// What a monitor's "Screen Select" port and the audio thread's poll share with its selector: the screen
// shown and whether a switch is under way. The screen manager owns it, so that it outlives the selectors.
struct SCREEN_SELECT_STATE {
  std::atomic<uint32_t> current{0};
  std::atomic<bool> switching{false};
};

// Where the selector sits ("GUI-ScrSelectorPosition").
enum SelectorPosition : uint32_t {
  SP_LEFT = 0,
  SP_RIGHT = 1,
  SP_FLOATING = 2,
};

inline constexpr uint32_t kScreenCount = 8;

class TZNGUI_ScrSelect : public QWidget {
 public:
  TZNGUI_ScrSelect(uint32_t monitor, TMod_CPORT& port, SCREEN_SELECT_STATE& state, uint32_t position,
                   uint32_t width, uint32_t height, uint32_t desktop_index, const kd::CoreCallback& core);
  ~TZNGUI_ScrSelect() override;

  // Shows screen n (0..7) when it exists; the current one is only brought to the front. The port's track is
  // told the new screen too, so that the poll takes the value it held for one answered.
  void SwitchToScreen(uint32_t n) { Switch(n, true); }
  void CreateScreen(uint32_t index);
  // Frees an existing page; the caller makes sure it holds no panel.
  void ReleaseScreen(uint32_t index);
  void ReleaseScreensFrom(uint32_t first);
  // Releases screens 1..7, empties screen 0 and shows it.
  void ResetScreens();
  void ClearAllScreens();
  void RedrawSelector();
  void RepaintScreens();
  // Every panel of every page back to the garage, through the core's release request.
  void ReleaseAllGUIs();
  void PositionOnMonitor(bool force);
  void SetCollapsed(bool collapsed);
  bool Collapsed() const { return collapsed_; }
  // The strip's buttons take clicks only while a document is open.
  void SetStripEnabled(bool enabled);
  bool StripEnabled() const { return strip_enabled_; }
  // The audio thread's switch request, delivered on the GUI thread.
  void HandleSwitchMessage(uint32_t index);
  // The strip cell under a point of this window; 8 or more when none.
  uint32_t CellAt(QPoint local) const;

  // A drop of the dragged screen on cell `cell` of this selector: whether it is taken, and taking it.
  bool AcceptsDrop(uint32_t cell) const;
  // Starts a drag of screen `index` of this selector as if its icon had been dragged.
  void BeginDrag(uint32_t index);
  void Drop(uint32_t cell);

  uint32_t MonitorNumber() const { return monitor_; }
  uint32_t MonitorWidth() const { return width_; }
  uint32_t MonitorHeight() const { return height_; }
  uint32_t DesktopIndex() const { return desktop_index_; }
  uint32_t Position() const { return position_; }
  uint32_t Current() const { return current_; }
  TZNGUI_Screen* Page(uint32_t index) const { return index < kScreenCount ? pages_[index] : nullptr; }
  TZNGUI_Screen* CurrentPage() const { return pages_[current_]; }
  TZNGUI_Screen* Container() const { return container_.get(); }
  TMod_CPORT& Port() const { return port_; }
  // The strip as drawn now, for a look at it.
  const QPixmap& Strip() const { return strip_; }

  // Class-wide: what closing any selector window tells (the screen manager's), and the one drag.
  static void SetCloseNotification(std::function<void()> notification);
  static bool Dragging();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void StripPress(Qt::MouseButton button, uint32_t cell);
  void FormPress(Qt::MouseButton button, QPoint global);
  void SwapScreens(uint32_t t, uint32_t d);
  void MoveScreen(uint32_t d, uint32_t t);
  void MoveScreenToMonitor(TZNGUI_ScrSelect& source, uint32_t d, uint32_t t);
  void PutPage(uint32_t slot, TZNGUI_Screen* page);
  QRect StripRect() const;
  void Switch(uint32_t n, bool post);
  void SetPortValue(uint32_t n, bool post);

  const kd::CoreCallback& core_;
  QPixmap strip_;  // what the strip shows
  uint32_t width_;
  uint32_t height_;
  uint32_t desktop_index_;
  uint32_t position_;
  bool collapsed_ = false;
  bool strip_enabled_ = false;
  TMod_CPORT& port_;
  SCREEN_SELECT_STATE& state_;
  std::unique_ptr<TZNGUI_Screen> container_;
  std::array<TZNGUI_Screen*, kScreenCount> pages_{};  // children of the container
  uint32_t current_ = 0;
  uint32_t monitor_;
  QLabel* number_ = nullptr;
  QPoint press_at_;
  bool press_on_current_ = false;
};

namespace kd::screens {
// A strip of eight screen icons in the monitor's colour, lit where `existing` has a bit, stacked or side
// by side; the caller frames the current one.
QPixmap DrawSelectorStrip(uint32_t monitor, QSize cell, bool vertical, uint8_t existing, qreal ratio);
}  // namespace kd::screens
