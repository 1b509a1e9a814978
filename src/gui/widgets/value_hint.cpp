/*
 * Creates a tooltip-styled label on the first Show and then reuses it, changing only its text,
 * place and visibility.
 */
#include "gui/widgets/value_hint.h"

#include <QLabel>

#include "gui/skin/fonts.h"

namespace kd::widgets {
ValueHint::ValueHint(int max_width) : max_width_(max_width) {}
// Defined here because the header only declares QLabel, and the unique_ptr needs the full type to
// delete it.
ValueHint::~ValueHint() = default;

void ValueHint::Show(const QString& text, QPoint top_left) {
  if (!window_) {
    // Without a parent the label is a window of its own, so move takes desktop coordinates.
    window_ = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    window_->setTextFormat(Qt::PlainText);
    window_->setForegroundRole(QPalette::ToolTipText);
    window_->setBackgroundRole(QPalette::ToolTipBase);
    window_->setAutoFillBackground(true);
    window_->setMargin(3);
    window_->setFont(skin::PixelFont(skin::kSans, 12));
    window_->setMaximumWidth(max_width_);
    window_->setWordWrap(false);
  }
  // Measuring and resizing are skipped when a move leaves the text the same.
  if (window_->text() != text) {
    window_->setText(text);
    window_->resize(std::min(window_->sizeHint().width(), max_width_), window_->sizeHint().height());
  }
  window_->move(top_left);
  if (!window_->isVisible()) window_->show();
}

void ValueHint::Hide() {
  if (window_) window_->hide();
}

bool ValueHint::Shown() const { return window_ && window_->isVisible(); }

QString ValueHint::Text() const { return window_ ? window_->text() : QString(); }

}  // namespace kd::widgets
