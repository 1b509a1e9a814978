// The private X server with its window manager takes the keys a test sends as a desktop takes a keyboard's:
// the first of them does not tell the clients of a new keyboard, which would make the window manager let go
// of its own keys and take them again, and lose a close key (alt+F4) that arrived in between.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include "support/gui/x_server.h"

namespace {

TEST(XServerKeys, TheFirstKeyATestSendsLeavesTheKeyboardAsItWas) {
  const kd::test::XServer server({.screen = {800, 600}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  Display* display = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(display, nullptr);
  int opcode = 0, event_base = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  ASSERT_TRUE(XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor));
  constexpr unsigned kChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
  ASSERT_TRUE(XkbSelectEvents(display, XkbUseCoreKbd, kChanges, kChanges));
  XSync(display, False);
  ASSERT_EQ(server.Run({"xdotool", "key", "shift"}), 0);
  // The key's request was carried out before xdotool ended; what it changed is told ahead of the reply to
  // this round trip.
  XSync(display, False);
  int changes = 0;
  for (XEvent event; XCheckTypedEvent(display, event_base, &event);) {
    const int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
    changes += kind == XkbNewKeyboardNotify || kind == XkbMapNotify;
  }
  EXPECT_EQ(changes, 0) << "the first key changed the keyboard; the window manager takes its keys again";
  XCloseDisplay(display);
}

}  // namespace
