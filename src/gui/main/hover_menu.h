// The hover menu window of edit mode: while the main window is hidden, this borderless window along the top
// of a monitor carries the program's menu bar. It is called up from the two-pixel strip above the screens
// (the same strip the live console hides into) and knows nothing of what it carries: it only tells its
// owner when it was activated, when it lost the focus and when its mouse-over delay ran out. GUI thread only.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenuBar;

// What the hover menus tell their owner: (code, flag).
enum HoverMenuCode : uint32_t {
  HM_SHOW = 0,   // flag 1: the strip asks for the menu; flag 0: the menu window was activated
  HM_CLOSE = 1,  // the menu window lost the focus, or the pointer rested on the screens
};

class TZNGUI_MenuTrick : public QWidget {
 public:
  using Notify = std::function<void(uint32_t code, uint32_t flag)>;
  explicit TZNGUI_MenuTrick(Notify notify);

  // At a monitor's top-left corner, across the given width, one menu bar high.
  void PlaceAt(QPoint top_left, int width);
  // The menu bar shows these top-level items (the same actions as the main window's bar); empty: none.
  void AttachMenu(const std::vector<QAction*>& top_items);
  void DetachMenu();
  QMenuBar& Bar() const { return *bar_; }
  // Opens the shown top-level menu whose underlined letter this is, with its first item
  // highlighted, as Alt with the letter does on the bar; false when none has it.
  bool OpenMenuOfLetter(QChar letter);

  // Started by the owner while the pointer moves over the screens; when it runs out the window asks to close.
  QTimer& MouseOverTimer() { return MouseOverTimer_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void MouseOverTimerTimer();
  void MenuClosed();
  void CheckMenuClosed();
  static bool MenuInUse();

  Notify notify_;
  QMenuBar* bar_;
  QTimer MouseOverTimer_;
};
