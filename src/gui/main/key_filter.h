// The application-wide key filter that keeps the PC keyboard working while the main window is hidden: on the
// screens at rest it sees every key of the GUI thread once, builds a KEY_EVENT from the key's position, and
// offers it in order to the menu shortcuts, the menu window's Alt letters, the transport key, the keyboard
// mapper and the screens' F-keys; Escape then cancels a running panel dispatch. X11 sends auto-repeat as a
// release and a press: the releases are dropped, so a held key reads as one press and its repeats. When the
// program loses the keyboard, the mapper releases every key it holds. It also owns the mapper's window and
// serves the keyboard mapper's menu items and quick-mapping requests. GUI thread.
#pragma once

#include <QObject>

#include <bitset>
#include <memory>
#include <optional>

#include "midi/keyboard/kbd_mapper.h"

class QKeyEvent;
class TZNGUI_MainMenu;
class TZNGUI_KBDMapper;
class TMod_CPORT;
class TModule;

class TZNGUI_KeyFilter : public QObject {
 public:
  // Needs the window's core: the mapper's window is made here.
  explicit TZNGUI_KeyFilter(TZNGUI_MainMenu& window);
  ~TZNGUI_KeyFilter() override;

  // The View item: shows or hides the mapper's window, or offers the configuration first.
  void ShowMapperWindow(bool visible);
  // The configuration menu's cinematic.
  void KbdMapperConfigCinematic();
  // One key bound to a port (with the mapping type) or to a module.
  void QuickKbdMapCinematic(TMod_CPORT* port, TModule* module, uint32_t type);

  // The record of a Qt key event; none for an auto-repeat release.
  static std::optional<KEY_EVENT> KeyEventOf(const QKeyEvent& key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when the key goes no further.
  bool HandleKey(QObject* watched, const QKeyEvent& key);
  // The release of a key pressed while the hook was in, arriving after it went (a live-set switch passes
  // through patch mode): it still ends the key, so that no note stays on and the next press is fresh.
  void EndHeldKey(const QKeyEvent& key);
  bool RunMenuShortcut(const QKeyEvent& key);

  TZNGUI_MainMenu& window_;
  std::bitset<256> down_;  // keys held, by scan code
  std::unique_ptr<TZNGUI_KBDMapper> mapper_window_;
};
