// Gives a top-level window the window manager's desktop type before it is first shown, so that it stays
// below every other window of the desktop. The screens' containers cover whole monitors without a frame:
// given the keyboard, such a window would otherwise be stacked as a full-screen one, above the windows that
// must stay on top of it (the hover strips, the floating windows, the boxes). Only on X11; elsewhere
// nothing. GUI thread only.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace kd::screens {

void MarkAsDesktopWindow(QWidget& window);

// Gives a shown top-level window an empty title at the window manager. Qt puts the application's name in
// place of an empty one; a box whose caption is empty must show none. Call it whenever the window has been
// (re)created, before it is mapped: its show event. Only on X11; elsewhere nothing.
void ShowEmptyTitle(QWidget& window);

// Keeps the program's windows with its screens. The window manager shows a desktop window on every desktop,
// and may switch desktops when the wheel turns over one (or at the user's keys): every other window of the
// program would then stay behind on the desktop it was mapped on, the hover strips and the menu window, the
// floating windows, an open box, and the screens would be left without them. While `screens_shown` answers
// true, every top-level window that the program maps is put on every desktop too; the window manager forgets
// it when the window is hidden, so a window shown in patch mode is an ordinary one. Only on X11; elsewhere
// nothing. GUI thread only.
class ScreenCompanions : public QObject {
 public:
  explicit ScreenCompanions(std::function<bool()> screens_shown);
  ~ScreenCompanions() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool()> screens_shown_;
};

}  // namespace kd::screens
