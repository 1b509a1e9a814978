/*
 * Builds the fixtures that widget tests drive. A widget's calls through the host's callback end up
 * as strings in one ordered list or are answered from plain fields, its control changes pass
 * through a port's post hook into a list, and synthetic mouse events go the other way, into the
 * widget. The port builders take the host's callback, so the host comes first.
 */
#include "support/gui/widget_rig.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "base/core_requests.h"

namespace kd::test {
namespace {

std::string PointText(SCREEN_POINT at) { return std::to_string(at.x) + "," + std::to_string(at.y); }

std::unique_ptr<PostedPort> Posted(std::unique_ptr<TMod_CPORT> port) {
  auto posted = std::make_unique<PostedPort>();
  posted->port = std::move(port);
  PostedPort* self = posted.get();
  // The hook keeps a raw pointer to the heap-allocated PostedPort, which stays valid when the
  // unique_ptr is moved; the port must not be used after that PostedPort is gone.
  posted->port->postValue = [self](TMod_CPORT& target, PostTime, ControlValue position) {
    // Recorded before the curve is applied, so posts holds the position the widget sent, not the
    // converted value.
    self->posts.push_back(position);
    // With apply off the port keeps its old value, as if the post had not been taken up yet.
    if (!self->apply) return;
    ControlValue value = position;
    target.curveToValue(target, value);
    target.SetValue(value);
  };
  return posted;
}

}  // namespace

WidgetHost::WidgetHost() {
  // Every handler that touches the host captures this, so the host must stay at its address and
  // outlive its callers.
  callback.Serve(CCB_ADD_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { module_events.Add(l); });
  callback.Serve(CCB_REMOVE_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { module_events.Remove(l); });
  callback.Serve(CCB_FOCUS_MODULE, [this](TModule&, TMod_GUI*) { requests.push_back("focus"); });
  callback.Serve(CCB_SHOW_MODULE_POPUP,
                 [this](TMod_GUI&, SCREEN_POINT at) { requests.push_back("module-popup " + PointText(at)); });
  callback.Serve(CCB_SHOW_CONTROL_POPUP, [this](TGUI_Compo&, SCREEN_POINT at) {
    requests.push_back("control-popup " + PointText(at));
  });
  callback.Serve(CCB_HIDE_HINTS, [this] { requests.push_back("hide-hints"); });
  callback.Serve(CCB_SHOW_HINTS, [this] { requests.push_back("show-hints"); });
  // Read at each request, so a test may change the setting after construction.
  callback.Serve(CCB_GET_KNOBS_MOUSE_MODE, [this] { return knobs_mouse_mode; });
  callback.Serve(CCB_GET_FADERS_MOUSE_MODE, [this] { return faders_mouse_mode; });
  callback.Serve(CCB_GET_DOUBLE_CLICK_SUPPORT, [this] { return double_click_support; });
  callback.Serve(CCB_GET_SHIFT_DRAG_SUPPORT, [this] { return shift_drag_support; });
  callback.Serve(CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
  callback.Serve(CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
}

std::unique_ptr<PostedPort> RealPort(const CoreCallback& host, std::string_view name, float value,
                                     float lower, float upper) {
  return Posted(TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_BLOCK, name, "", value, lower, upper,
                                          UNIT_NONE, false));
}

std::unique_ptr<PostedPort> UIntPort(const CoreCallback& host, std::string_view name, uint32_t value,
                                     uint32_t lower, uint32_t upper) {
  return Posted(TMod_CPORT::ConstructUInt(host, CPT_UNSIGNED, TIMING_BLOCK, name, "", value, lower, upper,
                                          UNIT_NONE, false));
}

std::unique_ptr<PostedPort> IntPort(const CoreCallback& host, std::string_view name, int32_t value,
                                    int32_t lower, int32_t upper) {
  // Built as an unsigned port with an empty range, then turned into a signed one below; the zeros
  // are all overwritten.
  auto posted = UIntPort(host, name, 0, 0, 0);
  TMod_CPORT& port = *posted->port;
  port.flags = (port.flags & ~CPF_UNSIGNED) | CPF_SIGNED;
  port.type = CPT_SIGNED;
  port.lower = port.curveLower = port.displayLower = ControlValue::FromInt(lower);
  port.upper = port.curveUpper = port.displayUpper = ControlValue::FromInt(upper);
  port.userLower = ControlValue::FromInt(lower);
  port.userUpper = ControlValue::FromInt(upper);
  // Set last, when type and bounds are already signed.
  port.SetValue(ControlValue::FromInt(value));
  return posted;
}

void Mouse::Send(int type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QMouseEvent event(static_cast<QEvent::Type>(type), QPointF(at), QPointF(widget_.mapToGlobal(at)), button,
                    held_, modifiers);
  // Delivered synchronously: the widget has handled the event on return, so it can live on the
  // stack.
  QApplication::sendEvent(&widget_, &event);
}

void Mouse::Press(QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  // Added before sending, because Qt's buttons() includes the button being pressed.
  held_ |= button;
  Send(QEvent::MouseButtonPress, at, button, modifiers);
}

void Mouse::DoubleClick(QPoint at, Qt::MouseButton button) {
  held_ |= button;
  Send(QEvent::MouseButtonDblClick, at, button, {});
}

void Mouse::Move(QPoint at, Qt::KeyboardModifiers modifiers) {
  Send(QEvent::MouseMove, at, Qt::NoButton, modifiers);
}

void Mouse::Release(QPoint at, Qt::MouseButton button) {
  // Removed before sending, because buttons() on a release no longer includes it: with left and
  // right held, releasing left reports right alone.
  held_ &= ~button;
  Send(QEvent::MouseButtonRelease, at, button, {});
}

void Mouse::FullDoubleClick(QPoint at) {
  Press(at);
  Release(at);
  DoubleClick(at);
  Release(at);
}

}  // namespace kd::test
