/*
 * Writes window manager hints straight into X11 window properties over Qt's own xcb connection.
 * The two free functions and the event filter share the same path: get the connection and window
 * id, intern the atoms by name, replace the property, flush. Without a connection, or when a
 * needed atom can't be had, the property is left alone and the caller isn't told.
 */
#include "gui/screens/desktop_window.h"

#include <xcb/xcb.h>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kd::screens {

namespace {

// Waits for the server's answer, so each call costs a round trip. The 0 passed for only_if_exists
// makes the server create an unknown name; a failed request yields XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// The X connection and the window's id; no connection off X11 or for a widget that is not a window.
std::pair<xcb_connection_t*, xcb_window_t> XWindowOf(QWidget& window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || !window.isWindow()) return {nullptr, 0};
  // winId() creates the native window if there is none yet, so a property can be set before the
  // first show.
  return {connection, static_cast<xcb_window_t>(window.winId())};
}

}  // namespace

void MarkAsDesktopWindow(QWidget& window) {
  const auto [connection, id] = XWindowOf(window);
  if (!connection) return;
  const xcb_atom_t type = Atom(connection, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t desktop = Atom(connection, "_NET_WM_WINDOW_TYPE_DESKTOP");
  if (type == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &desktop);
  // xcb only queues requests; the flush sends this one now instead of with some later traffic.
  xcb_flush(connection);
}

void ShowEmptyTitle(QWidget& window) {
  const auto [connection, id] = XWindowOf(window);
  if (!connection) return;
  const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  if (name != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, name, utf8, 8, 0, "");
  // The older WM_NAME is emptied as well, for window managers that read it when _NET_WM_NAME is
  // absent.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_flush(connection);
}

ScreenCompanions::ScreenCompanions(std::function<bool()> screens_shown)
    : screens_shown_(std::move(screens_shown)) {
  qApp->installEventFilter(this);
}

ScreenCompanions::~ScreenCompanions() { qApp->removeEventFilter(this); }

bool ScreenCompanions::eventFilter(QObject* watched, QEvent* event) {
  // A widget's show event comes after its native window was made and before it is mapped: the window
  // manager reads the desktop when it maps the window.
  if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
  auto& window = *static_cast<QWidget*>(watched);
  // internalWinId() only reads the id, whereas winId() would create a window here.
  if (!window.isWindow() || window.internalWinId() == 0 || !screens_shown_ || !screens_shown_()) return false;
  const auto [connection, id] = XWindowOf(window);
  if (!connection) return false;
  const xcb_atom_t desktop = Atom(connection, "_NET_WM_DESKTOP");
  if (desktop == XCB_ATOM_NONE) return false;
  // All bits set is the window manager convention for every desktop, not a desktop index.
  const uint32_t every_desktop = 0xFFFFFFFF;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                      &every_desktop);
  xcb_flush(connection);
  // False lets the widget still receive its show event.
  return false;
}

}  // namespace kd::screens
