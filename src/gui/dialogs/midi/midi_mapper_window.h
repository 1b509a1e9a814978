// The MIDI mapper's floating window: a tool window that stays on top, painted from an off-screen picture
// that holds nothing yet. The main window restores it with the other floating windows, shows and hides it,
// and hears of its closing by the user through the owner callback. GUI thread only.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>

class TZNGUI_MIDIMapper final : public QWidget {
 public:
  using OwnerCallback = std::function<void(uint32_t code, bool visible)>;
  static constexpr QSize kClientSize{570, 421};

  TZNGUI_MIDIMapper();

  void SetOwnerCallback(uint32_t code, OwnerCallback callback);
  void SetShown(bool visible);
  const QPixmap& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPixmap picture_;
  OwnerCallback owner_;
  uint32_t code_;
};
