// A floating window: a tool window over the screens (audio monitor, metronome, recorder ...) that hides while
// a modal interaction runs and comes back after it. The configuration keeps where it was and whether it was
// shown.
// GUI thread only.
#pragma once

#include <string>

#include "gui/forms/form.h"

namespace kd::forms {

class FloatingWindow : public Form {
 public:
  FloatingWindow(std::string id, QWidget* parent = nullptr);

  const std::string& Id() const { return id_; }

  // Around a modal interaction: hides the window if it is shown, and shows it again afterwards.
  void HideForModal();
  void ShowAfterModal();

 private:
  std::string id_;
  bool hidden_for_modal_ = false;
};

}  // namespace kd::forms
