/*
 * Hides a window for a modal interaction and shows it again only if that hid it.
 */
#include "gui/forms/floating_window.h"

namespace kd::forms {

FloatingWindow::FloatingWindow(std::string id, QWidget* parent)
    : Form(parent, Qt::Tool | Qt::WindowStaysOnTopHint), id_(std::move(id)) {}

void FloatingWindow::HideForModal() {
  // When already hidden, the flag keeps its value, so a repeated call loses nothing.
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
