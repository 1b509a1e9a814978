#include "gui/main/key_filter.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace {

// A key event as the xcb platform makes it: the X11 key code is the kernel's scan code plus 8.
QKeyEvent XKey(QEvent::Type type, int key, uint32_t scan_code,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool auto_repeat = false) {
  return QKeyEvent(type, key, modifiers, scan_code + 8, 0, 0, QString(), auto_repeat);
}

TEST(KeyboardKeyFilter, KeysAreNamedByTheirPositionWhateverShiftSays) {
  const struct {
    int key;
    uint32_t scan;
    Qt::KeyboardModifiers modifiers;
    uint32_t code;
  } cases[] = {
      {Qt::Key_Q, 0x10, Qt::NoModifier, 0x51},         {Qt::Key_Q, 0x10, Qt::ShiftModifier, 0x51},
      {Qt::Key_Exclam, 0x02, Qt::ShiftModifier, 0x31},  // Shift+1 is still the "1" key
      {Qt::Key_Home, 0x47, Qt::KeypadModifier, 0x67},   // keypad 7 with Num Lock off
      {Qt::Key_Space, 0x39, Qt::NoModifier, 0x20},     {Qt::Key_F4, 0x3E, Qt::AltModifier, 0x73},
  };
  for (const auto& c : cases) {
    const std::optional<KEY_EVENT> event =
        TZNGUI_KeyFilter::KeyEventOf(XKey(QEvent::KeyPress, c.key, c.scan, c.modifiers));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->VirtualKey, c.code) << c.scan;
    EXPECT_TRUE(event->FreshPress());
    EXPECT_EQ(event->Shift, bool(c.modifiers & Qt::ShiftModifier));
    EXPECT_EQ(event->Alt, bool(c.modifiers & Qt::AltModifier));
  }
}

TEST(KeyboardKeyFilter, AutoRepeatReadsAsRepeatsOfOnePressWithoutReleases) {
  EXPECT_FALSE(TZNGUI_KeyFilter::KeyEventOf(XKey(QEvent::KeyRelease, Qt::Key_A, 0x1E, Qt::NoModifier, true)));
  const auto repeat =
      TZNGUI_KeyFilter::KeyEventOf(XKey(QEvent::KeyPress, Qt::Key_A, 0x1E, Qt::NoModifier, true));
  ASSERT_TRUE(repeat);
  EXPECT_TRUE(repeat->Repeat);
  EXPECT_FALSE(repeat->Released);
  const auto release = TZNGUI_KeyFilter::KeyEventOf(XKey(QEvent::KeyRelease, Qt::Key_A, 0x1E));
  ASSERT_TRUE(release);
  EXPECT_TRUE(release->Released);
  EXPECT_EQ(release->VirtualKey, 0x41u);
}

}  // namespace
