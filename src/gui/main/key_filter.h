// The application-wide key filter that keeps the PC keyboard working while the main window is hidden: on the
// screens at rest it sees every key of the GUI thread once, builds a KEY_EVENT from the key's position, and
// offers it in order to the menu shortcuts, the menu window's Alt letters, the transport key, the keyboard
// mapper and the screens' F-keys; Escape then cancels a running panel dispatch. X11 sends auto-repeat as a
// release and a press: the releases are dropped, so a held key reads as one press and its repeats. When the
// program loses the keyboard, the mapper releases every key it holds. GUI thread.
#pragma once

#include <QObject>

#include <optional>

#include "midi/keyboard/kbd_mapper.h"

class QKeyEvent;
class TZNGUI_MainMenu;

class TZNGUI_KeyFilter : public QObject {
 public:
  explicit TZNGUI_KeyFilter(TZNGUI_MainMenu& window);
  ~TZNGUI_KeyFilter() override;

  // The record of a Qt key event; none for an auto-repeat release.
  static std::optional<KEY_EVENT> KeyEventOf(const QKeyEvent& key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when the key goes no further.
  bool HandleKey(QObject* watched, const QKeyEvent& key);
  bool RunMenuShortcut(const QKeyEvent& key);

  TZNGUI_MainMenu& window_;
  const QEvent* last_ = nullptr;  // a key travelling up its widgets is seen once
  ulong last_time_ = 0;
};
