#include "gui/forms/floating_window.h"

#include <QGuiApplication>
#include <QScreen>

namespace kd::forms {

FloatingWindow::FloatingWindow(std::string id, QWidget* parent)
    : Form(parent, Qt::Tool | Qt::WindowStaysOnTopHint), id_(std::move(id)) {}

void FloatingWindow::Restore(const FloatingWindowStore& store) {
  const auto record = store.Load(id_);
  if (!record) return;
  // Keep the title bar reachable: the window's top-left corner must lie on a screen.
  QPoint position = record->position;
  if (!QGuiApplication::screenAt(position + QPoint(8, 8))) {
    if (QScreen* primary = QGuiApplication::primaryScreen())
      position = primary->availableGeometry().topLeft();
  }
  move(position);
  setVisible(record->visible);
}

void FloatingWindow::Remember(FloatingWindowStore& store) const {
  store.Save(id_, FloatingWindowRecord{pos(), isVisible() || hidden_for_modal_});
}

void FloatingWindow::HideForModal() {
  if (!isVisible()) return;
  hidden_for_modal_ = true;
  hide();
}

void FloatingWindow::ShowAfterModal() {
  if (!hidden_for_modal_) return;
  hidden_for_modal_ = false;
  show();
}

}  // namespace kd::forms
