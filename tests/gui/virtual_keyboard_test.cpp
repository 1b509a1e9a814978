// The virtual keyboard: its hit zones and note names, the octave spins and the saved layout, the notes it
// plays into the focused module's MIDI port (glissando included), what it does without power or with a
// port that takes no MIDI, the release of a held note when its target goes, the caption following the
// module, the key pictures, and the View menu's floating window.
#include "gui/dialogs/virtual_keyboard/virtual_keyboard.h"

#include <gmock/gmock.h>

#include <QTest>
#include <QWindow>
#include <cstdlib>

#include "base/config.h"
#include "base/core_requests.h"
#include "framework/note_port.h"
#include "gui/main/main_window.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/spinner.h"
#include "support/framework/test_gain.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/widget_rig.h"
#include "support/gui/x_server.h"

namespace kd::test {
namespace {

namespace cfg = kd::config;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint32_t NoteOn(uint32_t key) { return 0x90 | key << 8 | 64 << 16; }
constexpr uint32_t NoteOff(uint32_t key) { return 0x80 | key << 8 | 64 << 16; }

// A module with a MIDI input port whose posts are kept.
struct Target {
  Target(WidgetHost& host, const char* name, bool midi = true) : module(host.callback, 2) {
    module.identity.name = name;
    module.notePorts.push_back(midi ? TMod_MPORT::Construct(host.callback, "MIDI input")
                                    : TMod_NPORT::Construct(host.callback, "Notes"));
    Port().postValue = [this](TMod_CPORT&, PostTime, ControlValue value) { posts.push_back(value.Bits()); };
  }
  TMod_NPORT& Port() { return *module.notePorts[0]; }
  std::vector<uint32_t> Take() { return std::exchange(posts, {}); }
  TestGain module;
  std::vector<uint32_t> posts;
};

class VirtualKeyboard : public testing::Test {
 protected:
  VirtualKeyboard() {
    TestApplication();
    Config().ResetToDefaults();
    host.callback.Serve(CCB_FIND_MODULE_BY_PORT, [this](const TMod_CPORT& port) -> TModule* {
      for (Target* t : {&piano, &organ, &drums})
        if (&t->Port() == &port) return &t->module;
      return nullptr;
    });
  }
  ~VirtualKeyboard() override { Config().ResetToDefaults(); }

  // The client point of a key's middle: a white key low on the keyboard, a sharp high up.
  static QPoint White(int octave, int index) { return {77 + 140 * octave + 20 * index + 10, 110}; }
  static QPoint Sharp(int octave, int offset) { return {77 + 140 * octave + offset + 6, 40}; }

  WidgetHost host;
  Target piano{host, "Piano"};
  Target organ{host, "Organ"};
  Target drums{host, "Drum notes", false};
};

TEST_F(VirtualKeyboard, KeysUnderThePointerFollowTheHitZones) {
  struct Case {
    QPoint at;
    uint32_t base, range;
    std::optional<uint32_t> note;
  };
  const Case cases[] = {
      {{76, 60}, 4, 2, std::nullopt},             // the left plate
      {{77, 60}, 4, 2, 48},                       // C3's left edge
      {{77 + 12, 40}, 4, 2, 48},                  // a sharp's bounds are exclusive
      {{77 + 13, 40}, 4, 2, 49},                  // C#
      {{77 + 13, 3}, 4, 2, 48},                   // above the sharps
      {{77 + 13, 84}, 4, 2, 48},                  // below them
      {{77 + 48, 83}, 4, 2, 51},                  // D#
      {{77 + 49, 83}, 4, 2, 52},                  // E
      {{77 + 72, 10}, 4, 2, 54},                  // F#
      {{77 + 95, 10}, 4, 2, 56},                  // G#
      {{77 + 128, 10}, 4, 2, 58},                 // A#
      {{77 + 139, 10}, 4, 2, 59},                 // B
      {{77 + 140, 127}, 4, 2, 60},                // C4
      {{77 + 140, 128}, 4, 2, std::nullopt},      // below the keys
      {{77 + 280, 60}, 4, 2, std::nullopt},       // the right plate
      {{77 + 280, 60}, 4, 3, 72},                 // which is a key with three octaves
      {{77 + 140 + 20 * 4 + 5, 110}, 9, 2, 127},  // G9
      {{77 + 140 + 95, 40}, 9, 2, std::nullopt},  // note 128 is dead
      {{77 + 140 + 20 * 6 + 5, 110}, 9, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TZNGUI_VirtualKeyboard::KeyAt(c.at, c.base, c.range), c.note)
        << c.at.x() << "," << c.at.y() << " base " << c.base;
  }
  for (auto [note, name] : {std::pair{0u, "C-1"}, {60u, "C4"}, {61u, "C#4"}, {70u, "A#4"}, {127u, "G9"}})
    EXPECT_EQ(TZNGUI_VirtualKeyboard::NoteName(note), name);
}

TEST_F(VirtualKeyboard, SpinsSetTheLayoutAndAreSavedAtTheEnd) {
  Config().Set(cfg::GUI_VirtualKBDOctaveRange, 3u);
  Config().Set(cfg::GUI_VirtualKBDBaseOctave, 5u);
  {
    TZNGUI_VirtualKeyboard keyboard(host.callback);
    EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Virtual Keyboard : click a module to select"));
    EXPECT_EQ(keyboard.size(), QSize(140 * 3 + 101, 128));
    EXPECT_EQ(keyboard.PowerLed().pos(), QPoint(140 * 3 + 101 - 15, 11));
    keyboard.PowerOn();
    // Eight octaves from octave 5: the base comes down to 11 - 8.
    keyboard.RangeSpin().StepUp(7);
    EXPECT_EQ(keyboard.OctaveRange(), 8u);
    EXPECT_EQ(keyboard.BaseOctave(), 3u);
    EXPECT_EQ(keyboard.BaseSpin().Value(), 3.0f);
    EXPECT_EQ(keyboard.BaseSpin().maximum, 3.0f);
    EXPECT_EQ(keyboard.size(), QSize(140 * 8 + 101, 128));
    keyboard.RangeSpin().StepUp(8);  // held at 8
    EXPECT_EQ(keyboard.OctaveRange(), 8u);
    keyboard.RangeSpin().StepDown(8);
    keyboard.BaseSpin().StepUp(3);
    EXPECT_EQ(keyboard.BaseOctave(), 4u);
    EXPECT_EQ(Config().Get(cfg::GUI_VirtualKBDOctaveRange), 3u);  // written only at the end
  }
  EXPECT_EQ(Config().Get(cfg::GUI_VirtualKBDOctaveRange), 7u);
  EXPECT_EQ(Config().Get(cfg::GUI_VirtualKBDBaseOctave), 4u);

  // A stored layout the spins cannot show is brought within their bounds.
  Config().Set(cfg::GUI_VirtualKBDOctaveRange, 40u);
  Config().Set(cfg::GUI_VirtualKBDBaseOctave, 9u);
  TZNGUI_VirtualKeyboard keyboard(host.callback);
  EXPECT_EQ(keyboard.OctaveRange(), 8u);
  EXPECT_EQ(keyboard.BaseOctave(), 3u);
}

TEST_F(VirtualKeyboard, ClicksAndDragsPlayEachKeyOnceIntoTheTarget) {
  TZNGUI_VirtualKeyboard keyboard(host.callback);  // octaves 4 and 5: notes 48 to 71
  keyboard.SelectModule(&piano.Port());
  EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Virtual Keyboard : Piano"));
  Mouse mouse(keyboard);

  // Without audio nothing plays and the name stays empty.
  mouse.Move(White(0, 0));
  mouse.Press(White(0, 0));
  mouse.Release(White(0, 0));
  EXPECT_THAT(piano.Take(), IsEmpty());
  EXPECT_EQ(keyboard.NoteDisplay().ShownCaption(), "");

  keyboard.PowerOn();
  mouse.Press(White(1, 0));
  mouse.Move(White(1, 0) + QPoint(3, 0));  // the same key
  mouse.Move(Sharp(1, 12));                // C#4
  mouse.Move(White(1, 1));                 // D4
  mouse.Move({20, 60});                    // off the keys: D4 stays held
  EXPECT_EQ(keyboard.HeldKey(), 62u);
  EXPECT_EQ(keyboard.NoteDisplay().ShownCaption(), "D4");
  mouse.Release({20, 60});
  EXPECT_EQ(keyboard.HeldKey(), ZN_NONE);
  EXPECT_THAT(piano.Take(),
              ElementsAre(NoteOn(60), NoteOff(60), NoteOn(61), NoteOff(61), NoteOn(62), NoteOff(62)));
  // The right button plays nothing; hovering names the key.
  mouse.Press(White(0, 6), Qt::RightButton);
  mouse.Release(White(0, 6), Qt::RightButton);
  mouse.Move(Sharp(0, 117));
  EXPECT_THAT(piano.Take(), IsEmpty());
  EXPECT_EQ(keyboard.NoteDisplay().ShownCaption(), "A#3");
}

TEST_F(VirtualKeyboard, PortsThatTakeNoMidiAreNamedButGetNoNotes) {
  TZNGUI_VirtualKeyboard keyboard(host.callback);
  // The first focused module may have no note port at all.
  keyboard.SelectModule(nullptr);
  EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Virtual Keyboard : module can't receive notes"));
  keyboard.PowerOn();
  Mouse mouse(keyboard);
  keyboard.SelectModule(&drums.Port());
  EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Virtual Keyboard : Drum notes"));
  mouse.Press(White(0, 2));
  mouse.Release(White(0, 2));
  EXPECT_THAT(drums.Take(), IsEmpty());
  keyboard.SelectModule(nullptr);
  EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Virtual Keyboard : module can't receive notes"));
  EXPECT_EQ(keyboard.Target(), nullptr);
  // The key still lights.
  mouse.Press(White(0, 2));
  EXPECT_EQ(keyboard.HeldKey(), 52u);
  mouse.Release(White(0, 2));
}

TEST_F(VirtualKeyboard, AHeldNoteEndsAtItsOldTargetWhenTheTargetChangesOrGoes) {
  TZNGUI_VirtualKeyboard keyboard(host.callback);
  keyboard.PowerOn();
  Mouse mouse(keyboard);
  keyboard.SelectModule(&piano.Port());
  mouse.Press(White(0, 0));
  keyboard.SelectModule(&organ.Port());
  EXPECT_THAT(piano.Take(), ElementsAre(NoteOn(48), NoteOff(48)));
  // Dragging on plays into the new target.
  mouse.Move(White(0, 1));
  EXPECT_THAT(organ.Take(), ElementsAre(NoteOn(50)));
  keyboard.ReleaseModule();
  EXPECT_THAT(organ.Take(), ElementsAre(NoteOff(50)));
  mouse.Release(White(0, 1));
  EXPECT_THAT(organ.Take(), IsEmpty());
  EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Virtual Keyboard : click a module to select"));

  // The target's module leaves the patch while a key is held.
  keyboard.SelectModule(&piano.Port());
  mouse.Press(White(1, 3));
  host.module_events.Notify(MODULE_REMOVED, piano.module);
  EXPECT_THAT(piano.Take(), ElementsAre(NoteOn(65), NoteOff(65)));
  EXPECT_EQ(keyboard.Target(), nullptr);
  mouse.Release(White(1, 3));
}

TEST_F(VirtualKeyboard, CaptionFollowsOnlyTheTargetsModule) {
  TZNGUI_VirtualKeyboard keyboard(host.callback);
  keyboard.SelectModule(&piano.Port());
  organ.module.identity.name = "Hammond";
  host.module_events.Notify(MODULE_RENAMED, organ.module);
  host.module_events.Notify(MODULE_REMOVED, organ.module);
  EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Virtual Keyboard : Piano"));
  EXPECT_EQ(keyboard.Target(), &piano.Port());
  piano.module.identity.name = "Grand piano";
  host.module_events.Notify(MODULE_RENAMED, piano.module);
  EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Virtual Keyboard : Grand piano"));
  host.module_events.Notify(MODULE_DESTROYING, piano.module);
  EXPECT_EQ(keyboard.Target(), nullptr);
}

TEST_F(VirtualKeyboard, HeldKeysLightThroughTheMaskAndTheirPlaceIsRestored) {
  for (bool alternate : {false, true}) {
    Config().Set(cfg::GUI_VirtualKBDAltColors, alternate);
    TZNGUI_VirtualKeyboard keyboard(host.callback);
    keyboard.PowerOn();
    keyboard.show();
    Mouse mouse(keyboard);
    const QImage before = keyboard.Buffer().copy();
    // D4: its middle lights, while the sharps on both sides keep their colour.
    const QPoint d4 = White(1, 1);
    mouse.Press(d4);
    const QImage held = keyboard.Buffer().copy();
    const qreal r = held.devicePixelRatio();
    auto pixel = [r](const QImage& image, QPoint at) { return image.pixel((QPointF(at) * r).toPoint()); };
    EXPECT_NE(pixel(held, d4), pixel(before, d4)) << alternate;
    for (QPoint sharp : {Sharp(1, 12), Sharp(1, 37)})
      EXPECT_EQ(pixel(held, sharp), pixel(before, sharp)) << alternate;
    EXPECT_EQ(pixel(held, White(1, 0)), pixel(before, White(1, 0))) << alternate;
    // The octave's two colours differ with alternate colours on: C4 is in an even octave, C5 in an odd one.
    if (alternate) {
      EXPECT_NE(pixel(before, White(0, 0)), pixel(before, White(1, 0)));
    }
    mouse.Move(Sharp(1, 37));  // D#4 lights alone
    const QImage sharp = keyboard.Buffer().copy();
    EXPECT_NE(pixel(sharp, Sharp(1, 37)), pixel(before, Sharp(1, 37)));
    EXPECT_EQ(pixel(sharp, d4), pixel(before, d4));
    mouse.Release(Sharp(1, 37));
    EXPECT_EQ(keyboard.Buffer(), before) << alternate;
  }
}

TEST_F(VirtualKeyboard, GalleryTwoAndEightOctaves) {
  if (!GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  TZNGUI_VirtualKeyboard keyboard(host.callback);
  keyboard.SelectModule(&piano.Port());
  keyboard.PowerOn();
  keyboard.show();
  Mouse mouse(keyboard);
  mouse.Move(Sharp(0, 71));
  mouse.Press(White(1, 2));
  SaveToGallery(keyboard, "virtual_keyboard_2");
  mouse.Release(White(1, 2));
  keyboard.PowerOff();
  SaveToGallery(keyboard, "virtual_keyboard_2_off");
  keyboard.PowerOn();
  keyboard.RangeSpin().StepUp(7);
  mouse.Press(Sharp(4, 94));
  SaveToGallery(keyboard, "virtual_keyboard_8");
  mouse.Release(Sharp(4, 94));

  Config().Set(cfg::GUI_VirtualKBDAltColors, true);
  TZNGUI_VirtualKeyboard alternate(host.callback);
  alternate.PowerOn();
  alternate.show();
  Mouse other(alternate);
  other.Press(White(1, 4));
  SaveToGallery(alternate, "virtual_keyboard_2_alternate");
  other.Release(White(1, 4));
}

// Grown by its octaves, the keyboard (as every floating window) stays on the monitor it is on: on a real X
// server with a window manager, a 1920-pixel monitor, the test run again as the server's client.
constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";

void GrowOnX() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  TestApplication();
  Config().ResetToDefaults();
  WidgetHost host;
  MasterCallback master{host.callback};
  TZNGUI_MainMenu window(master, host.callback);
  window.PreCreateDialogs();
  TZNGUI_VirtualKeyboard* keyboard = window.VirtualKeyboard();
  ASSERT_NE(keyboard, nullptr);
  window.EnterEditMode();
  window.Items()["mit_VIEW_VIRTUAL_KBD"].trigger();
  keyboard->PowerOn();
  constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds
  ASSERT_TRUE(QTest::qWaitFor([&] { return keyboard->isVisible() && keyboard->windowHandle()->isExposed(); },
                              kGuard));
  const QRect monitor(0, 0, 1920, 1080);
  for (int range = 3; range <= 8; ++range) {
    SCOPED_TRACE(range);
    keyboard->RangeSpin().StepUp(range - 1);  // the step from range - 1
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return keyboard->width() == 140 * range + 101 && monitor.contains(keyboard->frameGeometry()); },
        kGuard))
        << keyboard->frameGeometry().x() << " + " << keyboard->frameGeometry().width();
  }
  window.ReleaseDialogs();
  Config().ResetToDefaults();
}

TEST(VirtualKeyboardOnX, GrownItStaysOnItsMonitor) {
  if (std::getenv(kChildDisplay)) return GrowOnX();
  XServer server({QSize(1920, 1080), {}, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(RunCurrentTestAsClient(server, kChildDisplay), 0);
}

TEST_F(VirtualKeyboard, TheViewMenuShowsItAndTheFocusFeedsIt) {
  MasterCallback master{host.callback};
  TZNGUI_MainMenu window(master, host.callback);
  window.PreCreateDialogs();
  TZNGUI_VirtualKeyboard* keyboard = window.VirtualKeyboard();
  ASSERT_NE(keyboard, nullptr);
  const auto record = [] {
    for (FLOATING_WINDOW& entry : Config().FloatingWindows()) {
      if (entry.WindowId == FW_VIRTUAL_KEYBOARD) return &entry;
    }
    return static_cast<FLOATING_WINDOW*>(nullptr);
  };
  ASSERT_NE(record(), nullptr);
  EXPECT_EQ(record()->Window, keyboard);
  QAction& item = window.Items()["mit_VIEW_VIRTUAL_KBD"];
  window.EnterEditMode();
  EXPECT_TRUE(item.isEnabled());
  item.trigger();
  EXPECT_TRUE(keyboard->isVisible());
  window.HideFloatingWindows(true);  // as around a modal interaction: remembered, then back
  EXPECT_TRUE(record()->Visible);
  window.RestoreFloatingWindows();
  EXPECT_TRUE(keyboard->isVisible());
  keyboard->close();  // closing only hides it, and the menu hears of it
  EXPECT_FALSE(keyboard->isVisible());
  EXPECT_FALSE(item.isChecked());
  EXPECT_FALSE(record()->Visible);

  window.FollowFocusInVirtualKeyboard(&organ.module);
  EXPECT_EQ(keyboard->Target(), &organ.Port());
  TestGain silent(host.callback, 2);
  window.FollowFocusInVirtualKeyboard(&silent);
  EXPECT_EQ(keyboard->windowTitle(), QStringLiteral("Virtual Keyboard : module can't receive notes"));
  window.FollowFocusInVirtualKeyboard(nullptr);
  EXPECT_EQ(keyboard->windowTitle(), QStringLiteral("Virtual Keyboard : click a module to select"));
  window.ReleaseDialogs();
  EXPECT_EQ(window.VirtualKeyboard(), nullptr);
  EXPECT_EQ(record()->Window, nullptr);
}

}  // namespace
}  // namespace kd::test
