#include "gui/forms/window_frames.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "gui/screens/desktop_window.h"

namespace kd::forms {

namespace {

// The X11 platform's own property for the window types it names in _NET_WM_WINDOW_TYPE before the one it
// derives from the window's flags (a tool window: a utility window), and its bit for a toolbar.
constexpr const char* kWindowTypes = "_q_xcb_wm_window_type";
constexpr int kToolbarType = 0x08;

class ToolWindowFrames final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A window is created before its first show event and mapped after it: the type is told in between.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowFlags flags = widget->windowFlags();
    if (!widget->isWindow() || widget->windowType() != Qt::Tool || flags.testFlag(Qt::FramelessWindowHint) ||
        flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
      return false;
    // A tool window with no caption shows none, not the program's name.
    if (widget->windowTitle().isEmpty()) screens::ShowEmptyTitle(*widget);
    QWindow* window = widget->windowHandle();
    if (!window || window->property(kWindowTypes).isValid()) return false;
    window->setProperty(kWindowTypes, kToolbarType);
    // Flags that change make the platform write the window's types anew; the help button's hint means
    // nothing on X11, so the passing change shows nowhere.
    const Qt::WindowFlags own = window->flags();
    window->setFlags(own ^ Qt::WindowContextHelpButtonHint);
    window->setFlags(own);
    return false;
  }
};

}  // namespace

void FrameToolWindowsWithoutMinMax(QApplication& application) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  application.installEventFilter(new ToolWindowFrames(&application));
}

}  // namespace kd::forms
