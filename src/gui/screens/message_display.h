// The multiple-use display of one monitor: a borderless stay-on-top bar centred on the monitor that shows one
// line of status text in large type and hides itself after one to two periods of "MUD-DisplayTime". The
// screen manager makes one per monitor and fans every call out to all of them. GUI thread only.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string_view>

class QLabel;

class TZNGUI_MUD : public QWidget {
 public:
  explicit TZNGUI_MUD(uint32_t desktop_index);

  // Shows the text; it hides once the running period ends, or one more period after that when a text came
  // while the bar was up.
  void ShowText(std::string_view text);
  void ShowMessage(std::string_view text) { ShowText(text); }
  // Shows the text until it is hidden or replaced by an auto-hiding text.
  void ShowPersistent(std::string_view text);
  void HideDisplay() { hide(); }
  void CenterOnMonitor();
  void SetDuration(uint32_t milliseconds) { timer_.setInterval(static_cast<int>(milliseconds)); }

  QTimer& Timer() { return timer_; }
  const QLabel& Label() const { return *label_; }
  // The timer's handler.
  void TimerTimer();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Present(std::string_view text);

  QLabel* label_;
  QTimer timer_;
  bool restart_ = false;
  uint32_t desktop_index_;
};
