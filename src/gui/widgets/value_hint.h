// The small window that shows a control's value beside it while it is dragged, in the tooltip colours.
// Made on the first drag, so that a panel full of knobs costs no windows. GUI thread only.
#pragma once

#include <QPoint>
#include <QString>
#include <memory>

class QLabel;

namespace kd::widgets {

class ValueHint {
 public:
  // Texts wider than `max_width` pixels are cut.
  explicit ValueHint(int max_width = 150);
  ~ValueHint();

  // Shows the text with the window's top-left corner at a desktop point.
  void Show(const QString& text, QPoint top_left);
  void Hide();
  bool Shown() const;
  QString Text() const;

 private:
  int max_width_;
  std::unique_ptr<QLabel> window_;
};

}  // namespace kd::widgets
