// The preset box and the position selector under real mouse events: bank-letter numbers, stepping through
// the stored presets with the keys and by dragging, the marked preset's blinking, the presets popup, and the
// selector's zones and bounds.
#include <gmock/gmock.h>

#include <QApplication>

#include "base/core_requests.h"
#include "framework/module.h"
#include "framework/presets_port.h"
#include "gui/widgets/preset_box.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::Mouse;
using kd::test::U;
using testing::ElementsAre;

// The large box: the left key at x < 16, the digits 18..41, the right key from x 43.
const QPoint kLeft(8, 8);
const QPoint kRight(50, 8);
const QPoint kDigits(30, 8);

// A presets port whose posts are recorded and applied at once, with no audio thread involved. The
// tests drive the box with mouse events, then compare the posted numbers and the two glyphs it
// shows.
class PresetBox : public testing::Test {
 protected:
  PresetBox() {
    host.callback.Serve(kd::CCB_FIND_MODULE_BY_PORT, [this](const TMod_CPORT&) { return &module; });
    host.callback.Serve(kd::CCB_SHOW_PRESETS, [this](TModule&, std::optional<SCREEN_POINT> at) {
      popups.push_back(at ? std::to_string(at->x) + "," + std::to_string(at->y) : "none");
    });
    // The value is set as well as recorded, so the next step starts from the preset just recalled:
    // 7 to 9, then 9 to 12.
    presets.postValue = [this](TMod_CPORT& port, PostTime, kd::ControlValue value) {
      posts.push_back(value.AsUInt());
      port.SetValue(value);
    };
  }
  // The slots hold plain pointers to records that the vector owns, so they are emptied before the
  // records are freed.
  ~PresetBox() override {
    for (auto& slot : presets.slots) slot.store(nullptr);
    for (auto& record : stored) record.reset();
  }
  // Puts a record in the slot of each number. The vector may move its owning pointers as it grows,
  // but the records stay where they are, so the addresses in the slots remain valid. Records keep
  // the order of the calls: stored[0] is the first number given.
  void Store(std::initializer_list<uint32_t> numbers) {
    for (uint32_t number : numbers) {
      stored.push_back(TMod_PRESETS::NewPresetSlot(1, number));
      presets.slots[number].store(stored.back().get());
    }
  }
  // The port is bound before the refresh, which takes the preset number from it. The longest drag
  // below goes up 450 pixels from about y = 568 and so ends near 118, still on the screen.
  std::unique_ptr<TGUI_PBox100> Make(bool large = true) {
    auto box = std::make_unique<TGUI_PBox100>(SPIN_GREEN, &host.callback, large);
    box->move(300, 560);  // room above for long drags before the pointer wraps
    box->BindPort(&presets);
    box->PowerOn();
    box->Refresh();
    return box;
  }
  static std::pair<uint32_t, uint32_t> Shown(const TGUI_PBox100& box) { return {box.Glyph(0), box.Glyph(1)}; }

  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
  TModule module{host.callback};
  TMod_PRESETS presets{host.callback, 1, 0, "TEST"};
  std::vector<std::unique_ptr<PRESET_SLOT>> stored;
  std::vector<uint32_t> posts;
  std::vector<std::string> popups;
};

TEST_F(PresetBox, ShowsBankLettersDigitsAndTheSpecialFaces) {
  TGUI_PBox100 box(SPIN_RED, &host.callback, false);
  EXPECT_EQ(Shown(box), std::make_pair(0u, 0u));  // dark until powered
  box.PowerOn();
  EXPECT_EQ(Shown(box), std::make_pair(21u, 21u));  // starts at none: "--"
  struct Case {
    float value;
    uint32_t first, second;
  };
  // Up to 99 the first glyph is 11 plus the tens and the second 1 plus the units: 19 gives 11 + 1
  // = 12 and 1 + 9 = 10. 127 means no preset and shows the dashes, 110 has a pair of glyphs of its
  // own, and 133 shows the same as 5.
  for (const Case& c : {Case{0, 11, 1}, Case{19, 12, 10}, Case{99, 20, 10}, Case{127, 21, 21},
                        Case{110, 24, 25}, Case{128 + 5, 11, 6}}) {
    box.SetValue(c.value);
    box.FormatValue();
    EXPECT_EQ(Shown(box), std::make_pair(c.first, c.second)) << c.value;
  }
  box.SetNoPresets(true);
  box.FormatValue();
  EXPECT_EQ(Shown(box), std::make_pair(22u, 23u));
}

TEST_F(PresetBox, TheKeysRecallTheNextAndPreviousStoredPreset) {
  // The gaps matter: a step from 7 must pass over the empty 8 and land on 9.
  Store({7, 9, 12});
  presets.SetValue(U(7));
  auto box = Make();
  EXPECT_EQ(box->PresetModule(), &module);
  Mouse mouse(*box);
  mouse.Press(kRight);
  mouse.Release(kRight);
  EXPECT_THAT(posts, ElementsAre(9));
  EXPECT_EQ(Shown(*box), std::make_pair(11u, 10u));  // "A9"
  mouse.FullDoubleClick(kRight);
  EXPECT_THAT(posts, ElementsAre(9, 12));  // nothing after the last one
  mouse.Press(kLeft);
  mouse.Release(kLeft);
  EXPECT_THAT(posts, ElementsAre(9, 12, 9));
  EXPECT_FLOAT_EQ(box->Value(), 9.9999f);  // just below the next, so an upward drag moves on at once

  mouse.Press(kDigits);
  // One pixel is enough: it lifts the value from 9.9999 past 10, and since 10 and 11 are empty the
  // next stored preset is 12.
  mouse.Move(kDigits - QPoint(0, 1));
  EXPECT_THAT(posts, ElementsAre(9, 12, 9, 12));
  mouse.Release(kDigits);
}

TEST_F(PresetBox, ADragStepsOnePresetAMoveWithinTheUserBounds) {
  Store({1, 2, 3, 4, 5});
  presets.SetValue(U(1));
  presets.userUpper = U(3);
  auto box = Make();
  Mouse mouse(*box);
  mouse.Press(kDigits);
  // A long move still recalls just the neighbouring preset, 2 and not 3, so each further step
  // needs a mouse move of its own.
  mouse.Move(kDigits - QPoint(0, 250));
  EXPECT_THAT(posts, ElementsAre(2));
  mouse.Move(kDigits - QPoint(0, 350));
  mouse.Move(kDigits - QPoint(0, 450));
  EXPECT_THAT(posts, ElementsAre(2, 3));  // 4 lies above the user upper bound
  mouse.Move(kDigits - QPoint(0, 449));   // the bound held the value: the first move down steps down
  EXPECT_THAT(posts, ElementsAre(2, 3, 2));
  mouse.Release(kDigits);

  // Without presets nothing steps and nothing shows but "no".
  TGUI_PBox100 none(SPIN_GREEN, &host.callback, true);
  none.SetNoPresets(true);
  none.PowerOn();
  Mouse none_mouse(none);
  none_mouse.Press(kRight);
  none_mouse.Release(kRight);
  none_mouse.Press(kDigits);
  none_mouse.Move(kDigits - QPoint(0, 300));
  none_mouse.Release(kDigits);
  // These are still the first box's posts; the key and the 300-pixel drag added nothing.
  EXPECT_THAT(posts, ElementsAre(2, 3, 2));
  EXPECT_EQ(Shown(none), std::make_pair(22u, 23u));
}

TEST_F(PresetBox, AMarkedPresetBlinks) {
  Store({4});
  presets.SetValue(U(4));
  // Marked before Make, whose refresh is what lets the box notice the mark and start blinking.
  stored[0]->kind = PRESET_MARKED;
  auto box = Make();
  EXPECT_TRUE(box->Blinking());
  box->Tick(1000);
  // Tick takes a time: at 1000 the box is in its dark phase, with both glyphs at 0.
  EXPECT_EQ(Shown(*box), std::make_pair(0u, 0u));
  stored[0]->kind = 0;
  box->Tick(1250);  // the shown phase re-reads the port
  EXPECT_FALSE(box->Blinking());
  EXPECT_EQ(Shown(*box), std::make_pair(11u, 5u));
}

TEST_F(PresetBox, ARightPressOpensThePresetsPopupBesideThePointerAndNoControlPopup) {
  auto box = Make();
  // With this option set and an owner module given, a control popup could be asked for as well;
  // the request list holding "focus" alone shows that it was not.
  box->SetOptions(CO_CONTROL_POPUP);
  box->SetOwner(nullptr, &module);
  Mouse(*box).Press(kDigits, Qt::RightButton);
  const QPoint at = box->mapToGlobal(kDigits) + QPoint(15, 15);
  EXPECT_THAT(popups, ElementsAre(std::to_string(at.x()) + "," + std::to_string(at.y())));
  EXPECT_THAT(host.requests, ElementsAre("focus"));

  // Neither a locked box nor one without a port opens the popup, so the count stays at the one
  // from the first press.
  box->Lock();
  Mouse(*box).Press(kDigits, Qt::RightButton);
  TGUI_PBox100 unbound(SPIN_GREEN, &host.callback, true);
  Mouse(unbound).Press(kDigits, Qt::RightButton);
  EXPECT_EQ(popups.size(), 1u);
}

TEST_F(PresetBox, OnlyAPresetsPortIsBound) {
  auto level = kd::test::UIntPort(host.callback, "Level", 0, 0, 9);
  TGUI_PBox100 box(SPIN_GREEN, &host.callback, true);
  // An ordinary control port is refused without an error: the box simply stays unbound and so has
  // no module to answer.
  box.BindPort(level->port.get());
  EXPECT_EQ(box.BoundPort(), nullptr);
  EXPECT_EQ(box.PresetModule(), nullptr);
}

class Selector : public testing::Test {
 protected:
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
  std::unique_ptr<kd::test::PostedPort> way = kd::test::UIntPort(host.callback, "Way", 0, 0, 7);

  // Eight zones of 93 pixels fill the width of 744 exactly, one for each value of the port's range
  // 0 to 7.
  std::unique_ptr<TGUI_GSelector> Make() {
    auto selector = std::make_unique<TGUI_GSelector>("BTN_SWITCH8_ON_BMP", &host.callback,
                                                     QRect(10, 20, 744, 26), 8, 0, 93, 0);
    selector->BindPort(way->port.get());
    selector->PowerOn();
    return selector;
  }
};

TEST_F(Selector, AClickSetsItsZoneAndASharedEdgeBelongsToTheLeftZone) {
  auto selector = Make();
  EXPECT_EQ(selector->geometry(), QRect(10, 20, 744, 26));
  Mouse mouse(*selector);
  struct Case {
    int x;
    uint32_t zone;
  };
  // Zone n covers x from 93n + 1 to 93(n + 1): 279 is 3 * 93 and still belongs to zone 2, while
  // 280 opens zone 3 and 372 closes it. The two ends are held in range: 0 gives zone 0, and 744,
  // one past the last pixel, gives zone 7.
  for (const Case& c : {Case{280, 3}, Case{372, 3}, Case{279, 2}, Case{0, 0}, Case{744, 7}}) {
    mouse.Press({c.x, 10});
    mouse.Release({c.x, 10});
    EXPECT_EQ(selector->Position(), c.zone) << c.x;
    EXPECT_EQ(way->posts.back(), U(c.zone)) << c.x;
  }
}

TEST_F(Selector, TheUserBoundsHoldTheZoneAndTheRefreshFollowsThePort) {
  way->port->userUpper = U(3);
  auto selector = Make();
  Mouse mouse(*selector);
  // x is 598, inside zone 6, but the user upper bound of 3 holds both the posted value and the
  // position shown.
  mouse.Press({6 * 93 + 40, 10});
  EXPECT_EQ(way->posts.back(), U(3));
  EXPECT_EQ(selector->Position(), 3u);

  // Set directly on the port, 5 lies above that bound and is shown all the same: the bound limits
  // what the mouse can set, not what a refresh displays.
  way->port->SetValue(U(5));
  selector->Refresh();
  EXPECT_EQ(selector->Position(), 5u);

  selector->PowerOff();
  const size_t posts = way->posts.size();
  // x = 40 lies in zone 0, so a press that was accepted would add a post and move the position
  // away from 5. It is tried once with the power off and once locked with the power on, so each
  // condition is tested by itself.
  mouse.Press({40, 10});
  selector->PowerOn();
  selector->Lock();
  mouse.Press({40, 10});
  EXPECT_EQ(way->posts.size(), posts);
  EXPECT_EQ(selector->Position(), 5u);
}

}  // namespace
