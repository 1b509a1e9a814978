// The two-pixel strip along the bottom edge of a monitor that stands in for the live console while it hides:
// resting the pointer on it (when "GUI-MouseMoveShowMenu" is on) or clicking it asks for the console back.
// It knows nothing of the console; it only tells its owner. GUI thread only.
#pragma once

#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

class TZNGUI_MenuTrickMLC : public QWidget {
 public:
  // `notify` is called with 1, the show request.
  explicit TZNGUI_MenuTrickMLC(std::function<void(uint32_t)> notify);

  // Docks on the last two pixel rows of a monitor, across its width.
  void PlaceOnMonitor(const QRect& monitor);

  QTimer& MouseOverTimer() { return MouseOverTimer_; }

  static constexpr int kHeight = 2;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  void FormMouseMove();
  void MouseOverTimerTimer();

  std::function<void(uint32_t)> notify_;
  QTimer MouseOverTimer_;
};
