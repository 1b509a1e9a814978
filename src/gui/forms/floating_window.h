// A floating window: a tool window over the screens (audio monitor, metronome, recorder ...) that remembers
// where it was and whether it was shown, hides while a modal interaction runs and comes back after it.
// GUI thread only.
#pragma once

#include <QPoint>
#include <optional>
#include <string>

#include "gui/forms/form.h"

namespace kd::forms {

// Where a floating window was and whether it was shown, as the configuration keeps it.
struct FloatingWindowRecord {
  QPoint position;
  bool visible = false;
};

// The configuration's floating-window records, by window id.
// Pending: served by the configuration's floating-window records once they exist.
class FloatingWindowStore {
 public:
  virtual ~FloatingWindowStore() = default;
  virtual std::optional<FloatingWindowRecord> Load(const std::string& id) const = 0;
  virtual void Save(const std::string& id, const FloatingWindowRecord& record) = 0;
};

class FloatingWindow : public Form {
 public:
  FloatingWindow(std::string id, QWidget* parent = nullptr);

  const std::string& Id() const { return id_; }

  // Puts the window where the record says (kept on a screen: a window whose screen is gone comes back on the
  // primary one) and shows it when it was shown. Without a record the window stays hidden where it is.
  void Restore(const FloatingWindowStore& store);
  void Remember(FloatingWindowStore& store) const;

  // Around a modal interaction: hides the window if it is shown, and shows it again afterwards.
  void HideForModal();
  void ShowAfterModal();

 private:
  std::string id_;
  bool hidden_for_modal_ = false;
};

}  // namespace kd::forms
