// What the widget tests stand on: a host that records the requests widgets send and answers the mouse
// settings, control ports whose posts are recorded, and mouse events with modifiers delivered through the
// application as the window system's would be.
#pragma once

#include <QPoint>
#include <memory>
#include <string>
#include <vector>

#include "base/module_events.h"
#include "base/requests.h"
#include "framework/control_port.h"

class QWidget;

namespace kd::test {

class WidgetHost {
 public:
  WidgetHost();

  // The mouse settings the host answers.
  uint32_t knobs_mouse_mode = 2;
  uint32_t faders_mouse_mode = 1;
  bool double_click_support = true;
  bool shift_drag_support = true;

  // "focus", "module-popup 120,40", "control-popup 120,40", "hide-hints", "show-hints", in order.
  std::vector<std::string> requests;
  // Served for requests 50 and 51; a test sends events with Notify.
  ModuleEventListeners module_events;
  CoreCallback callback;
};

// A port that keeps what is posted to it, and takes it as its value at once (as the next block would).
struct PostedPort {
  std::unique_ptr<TMod_CPORT> port;
  std::vector<ControlValue> posts;
  bool apply = true;  // copy each post into the value (through curve-to-value)
};
std::unique_ptr<PostedPort> RealPort(const CoreCallback& host, std::string_view name, float value,
                                     float lower, float upper);
std::unique_ptr<PostedPort> UIntPort(const CoreCallback& host, std::string_view name, uint32_t value,
                                     uint32_t lower, uint32_t upper);
std::unique_ptr<PostedPort> IntPort(const CoreCallback& host, std::string_view name, int32_t value,
                                    int32_t lower, int32_t upper);

// Mouse events sent to a widget (its coordinates), with modifiers and the held buttons tracked.
class Mouse {
 public:
  explicit Mouse(QWidget& widget) : widget_(widget) {}
  void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {});
  void DoubleClick(QPoint at, Qt::MouseButton button = Qt::LeftButton);
  void Move(QPoint at, Qt::KeyboardModifiers modifiers = {});
  void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton);
  // A press, a release and a second press delivered as a double click, then its release.
  void FullDoubleClick(QPoint at);

 private:
  void Send(int type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  QWidget& widget_;
  Qt::MouseButtons held_;
};

}  // namespace kd::test
