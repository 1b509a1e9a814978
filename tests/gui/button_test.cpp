// The click buttons under real mouse events: toggles, momentary keys, triggers, latches, the LED and LCD
// variants with their module off, forced faces and the accelerating repeat keys.
#include <gmock/gmock.h>

#include <QApplication>

#include "framework/module.h"
#include "gui/widgets/button.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::I;
using kd::test::Mouse;
using kd::test::U;
using testing::ElementsAre;

constexpr const char* kStrip = "BTNROW_B8FR_32";
const QPoint kAt(16, 16);

class Button : public testing::Test {
 protected:
  // Qt widgets need an existing QApplication, so this member comes first and is set before a test
  // builds its button.
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
  // Starts at 0 with the bounds 0 and 1. Each post is recorded and, unless "apply" is cleared,
  // also becomes the port's value, so the next click starts from it.
  std::unique_ptr<kd::test::PostedPort> mute = kd::test::UIntPort(host.callback, "Mute", 0, 0, 1);

  void Click(QWidget& button) {
    Mouse mouse(button);
    mouse.Press(kAt);
    mouse.Release(kAt);
  }
};

TEST_F(Button, AToggleSendsOnThenOffAndAsksTheUserUpperBoundWhetherItIsOn) {
  TGUI_GClickBtn button(kStrip, &host.callback, true, 2);
  button.toggle = true;
  button.BindPort(mute->port.get());
  button.Refresh();
  Click(button);
  Click(button);
  EXPECT_THAT(mute->posts, ElementsAre(U(1), U(0)));
  Click(button);
  EXPECT_EQ(button.Face(), 1);

  // The port holds 1 and its user upper bound becomes 2: the button is no longer on, so it sends on.
  mute->port->upper = U(2);
  // Being on means that the port's value equals this bound: 1 against 1 was on, 1 against 2 is
  // off. The bound does not change what is sent, which stays 1.
  mute->port->userUpper = U(2);
  Click(button);
  EXPECT_EQ(mute->posts.back(), U(1));
}

TEST_F(Button, AMomentaryKeySendsOnAtThePressAndOffAtTheRelease) {
  TGUI_GClickBtn button(kStrip, &host.callback, true, 2);
  button.BindPort(mute->port.get());
  Mouse mouse(button);
  mouse.Press(kAt);
  EXPECT_THAT(mute->posts, ElementsAre(U(1)));
  EXPECT_EQ(button.Face(), 1);
  EXPECT_EQ(button.HintText(), "");  // no hint over a held key
  // Letting go of another mouse button must not end the hold; the off value waits for the release
  // of the left one.
  mouse.Release(kAt, Qt::RightButton);
  EXPECT_THAT(mute->posts, ElementsAre(U(1)));
  mouse.Release(kAt);
  EXPECT_THAT(mute->posts, ElementsAre(U(1), U(0)));
  EXPECT_EQ(button.Face(), 0);
  EXPECT_EQ(button.HintText(), "Mute");
}

TEST_F(Button, ATriggerSendsOnlyAtThePressAndLightsWhileThePortHoldsItsValue) {
  std::unique_ptr<kd::test::PostedPort> status = kd::test::UIntPort(host.callback, "Play Status", 1, 0, 1);
  // Posts are only recorded here and the port keeps its 1, as with a status that changes later
  // than the click. That separates what the click sends from what lights the key.
  status->apply = false;
  TGUI_GClickBtn stop(kStrip, &host.callback, false, 2);
  stop.trigger = true;
  stop.on_value = U(0);  // the sampler's Stop key
  stop.BindPort(status->port.get());
  EXPECT_EQ(stop.HintText(), "Play Status: 0");
  stop.Refresh();
  EXPECT_EQ(stop.Face(), 0);  // playing
  Click(stop);
  EXPECT_THAT(status->posts, ElementsAre(U(0)));
  EXPECT_EQ(stop.Face(), 0);  // a trigger goes dark at the release; the port lights it

  status->port->SetValue(U(0));  // stopped: lit, although the shown value was 0 already
  stop.Refresh();
  EXPECT_EQ(stop.Face(), 1);
  status->port->SetValue(U(1));
  stop.Refresh();
  EXPECT_EQ(stop.Face(), 0);
}

TEST_F(Button, ALatchShowingItsOnValueIgnoresPresses) {
  TGUI_GClickBtn button(kStrip, &host.callback, false, 2);
  button.toggle = true;
  button.latch = true;
  button.BindPort(mute->port.get());
  Click(button);
  // The first click set the port to 1, the on value. A plain toggle would now send 0; the latch
  // sends nothing.
  Click(button);
  EXPECT_THAT(mute->posts, ElementsAre(U(1)));
}

TEST_F(Button, ARightClickOpensTheControlPopupAndChangesNothing) {
  TModule module(host.callback);
  TGUI_GClickBtn button(kStrip, &host.callback, true, 2);
  button.SetOwner(nullptr, &module);
  button.SetOptions(CO_CONTROL_POPUP);
  button.BindPort(mute->port.get());
  Mouse mouse(button);
  mouse.Press(kAt, Qt::RightButton);
  mouse.Release(kAt, Qt::RightButton);
  EXPECT_TRUE(mute->posts.empty());
  ASSERT_EQ(host.requests.size(), 2u);
  // Only the start of the text is compared, so the request may carry more after the name. It is
  // the second request of the click.
  EXPECT_EQ(host.requests[1].substr(0, 13), "control-popup");
}

TEST_F(Button, AnLedButtonIsDarkAndDeafWhileItsModuleIsOff) {
  TModule module(host.callback);
  TGUI_GClickBtnLED button(kStrip, &host.callback, true, 2);
  button.toggle = true;
  button.SetOwner(nullptr, &module);
  button.BindPort(mute->port.get());
  mute->port->SetValue(U(1));
  button.PowerOff();
  button.Refresh();
  EXPECT_EQ(button.Face(), 0);
  Click(button);
  EXPECT_TRUE(mute->posts.empty());
  // A press on a dark button still asks for the focus, although it posts nothing.
  EXPECT_THAT(host.requests, ElementsAre("focus"));
  button.PowerOn();
  EXPECT_EQ(button.Face(), 1);  // lit from the port
  Click(button);
  EXPECT_THAT(mute->posts, ElementsAre(U(0)));

  button.StartBlink(1000);
  button.BlinkTick(10000);
  EXPECT_EQ(button.Face(), 0);
  button.BlinkTick(10500);
  EXPECT_EQ(button.Face(), 0);  // the port holds 0 now
}

TEST_F(Button, AnLcdButtonIsShownOnlyWhilePowered) {
  TGUI_GClickBtnLCD button("BTNROW_LCD_LOAD_LBLUE_13", &host.callback, false, 2);
  // The button has no parent, so isVisibleTo(nullptr) comes down to whether the widget itself is
  // hidden. It must start hidden and wait for PowerOn().
  EXPECT_FALSE(button.isVisibleTo(nullptr));
  button.PowerOn();
  EXPECT_TRUE(button.isVisibleTo(nullptr));
  button.PowerOff();
  EXPECT_FALSE(button.isVisibleTo(nullptr));
}

TEST_F(Button, AForcedFaceStaysUntilReleasedAndIgnoresPresses) {
  TGUI_GClickBtn key("BTNROW_MLC_PLAY_22", &host.callback, false, 3);
  key.BindPort(mute->port.get());
  EXPECT_EQ(key.width(), 20);
  key.SetForcedFrame(true, 2);
  Click(key);
  key.Refresh();
  EXPECT_EQ(key.Face(), 2);
  EXPECT_TRUE(mute->posts.empty());
  // Giving the face back takes effect at once: it shows the port's 0 again with no Refresh() in
  // between.
  key.SetForcedFrame(false, 0);
  EXPECT_EQ(key.Face(), 0);
}

TEST_F(Button, ALostReleaseStillSendsTheOffValue) {
  TGUI_GClickBtn button(kStrip, &host.callback, false, 2);
  button.BindPort(mute->port.get());
  Mouse(button).Press(kAt);
  // The second press finds the first still held, so it sends the missing 0 before its own 1.
  // Without that the port would never see the off value of the first press.
  Mouse(button).Press(kAt);  // the release went to a modal loop
  EXPECT_THAT(mute->posts, ElementsAre(U(1), U(0), U(1)));
}

class RepeatKey : public Button {
 protected:
  // The times are in the order the key uses them: the delay before the first repeat, the interval
  // after it, the shortest interval and the amount taken off at each further tick.
  std::unique_ptr<TGUI_GClickBtnRetrig> Key(uint32_t first, uint32_t repeat, uint32_t minimum,
                                            uint32_t step) {
    auto key = std::make_unique<TGUI_GClickBtnRetrig>("BTNROW_D20_PLUS_19", &host.callback, 2, first, repeat,
                                                      minimum, step);
    // A key without power ignores presses, so the tests get it switched on.
    key->PowerOn();
    return key;
  }
};

TEST_F(RepeatKey, StepsAtThePressAndThenAcceleratesDownToItsMinimum) {
  std::unique_ptr<kd::test::PostedPort> tempo = kd::test::UIntPort(host.callback, "Tempo", 100, 0, 1000);
  auto key = Key(500, 250, 75, 25);
  key->BindPort(tempo->port.get());
  EXPECT_EQ(key->HintText(), "Tempo: increment");
  Mouse mouse(*key);
  mouse.Press({10, 10});
  EXPECT_THAT(tempo->posts, ElementsAre(U(101)));
  EXPECT_EQ(key->RepeatInterval(), 500);
  std::vector<int> intervals;
  for (int i = 0; i < 9; ++i) {
    // The timer's slot is called directly, so the test does not depend on real time. The first
    // tick goes from 500 to 250, each later one takes off 25, and 75 is the floor. One press and
    // nine ticks bring the tempo from 100 to 110.
    key->On_RetriggerEnableTimer_Tick();
    intervals.push_back(key->RepeatInterval());
  }
  EXPECT_THAT(intervals, ElementsAre(250, 225, 200, 175, 150, 125, 100, 75, 75));
  EXPECT_EQ(tempo->posts.back(), U(110));
  mouse.Release({10, 10});
  EXPECT_FALSE(key->Repeating());
  EXPECT_EQ(tempo->posts.size(), 10u);  // the release sends nothing
}

TEST_F(RepeatKey, AKeyWhoseRepeatEqualsItsFirstDelayNeverAccelerates) {
  // The minimum of 5 and the step of 5 would allow 45 after the first tick; the equal delays alone
  // keep the interval at 50.
  auto key = Key(50, 50, 5, 5);
  key->BindPort(mute->port.get());
  Mouse(*key).Press({10, 10});
  for (int i = 0; i < 5; ++i) {
    key->On_RetriggerEnableTimer_Tick();
    EXPECT_EQ(key->RepeatInterval(), 50);
  }
}

TEST_F(RepeatKey, StepsDownStopAtTheLowerBoundOnEveryKindOfPort) {
  // Both ports start at their lower bound. The unsigned one is the harder case: 0 - 1 would wrap
  // round to a huge number and end up at the wrong bound if it were clamped only afterwards.
  for (auto& port : {kd::test::UIntPort(host.callback, "Unsigned", 0, 0, 10),
                     kd::test::IntPort(host.callback, "Signed", 0, 0, 10)}) {
    auto key = Key(500, 250, 75, 25);
    key->step = I(-1);
    key->BindPort(port->port.get());
    EXPECT_EQ(key->HintText(), QString::fromStdString(port->port->name + ": decrement"));
    Mouse mouse(*key);
    mouse.Press({10, 10});
    key->On_RetriggerEnableTimer_Tick();
    mouse.Release({10, 10});
    // A step that is stopped at the bound is still posted: one 0 for the press, one for the tick
    // and none for the release.
    EXPECT_THAT(port->posts, ElementsAre(U(0), U(0))) << port->port->name;
  }
}

TEST_F(RepeatKey, RestoreOnReleasePutsThePressValueBack) {
  std::unique_ptr<kd::test::PostedPort> pitch = kd::test::RealPort(host.callback, "Pitch", 0.5f, 0, 1);
  auto key = Key(500, 250, 75, 25);
  key->step = kd::test::F(0.1f);
  // The key remembers the value from before its first step. The press posts 0.5 + 0.1 and the
  // release posts 0.5, where a key without this flag sends nothing.
  key->restore_on_release = true;
  key->BindPort(pitch->port.get());
  Mouse mouse(*key);
  mouse.Press({10, 10});
  mouse.Release({10, 10});
  ASSERT_EQ(pitch->posts.size(), 2u);
  EXPECT_FLOAT_EQ(pitch->posts[0].AsFloat(), 0.6f);
  EXPECT_FLOAT_EQ(pitch->posts[1].AsFloat(), 0.5f);
}

// A second press within the output latency steps on from the first, not from the port's value of before.
TEST_F(RepeatKey, APressStepsOnFromAValueStillOnItsWay) {
  std::unique_ptr<kd::test::PostedPort> tempo = kd::test::UIntPort(host.callback, "Tempo", 100, 0, 1000);
  std::optional<ControlValue> coming = U(105);
  // Stands for a post that is not yet in force. The lambda reads "coming" by reference, so the
  // reset further down changes what the second press finds. First 105 + 1 gives 106 although the
  // port started at 100, then 110 + 1 gives 111.
  tempo->port->pendingPost = [&](const TMod_CPORT&) { return coming; };
  auto key = Key(500, 250, 75, 25);
  key->BindPort(tempo->port.get());
  Click(*key);
  coming.reset();  // in force: the port's own value counts again
  tempo->port->SetValue(U(110));
  Click(*key);
  EXPECT_THAT(tempo->posts, ElementsAre(U(106), U(111)));
}

TEST_F(RepeatKey, UnpoweredOrLockedKeysSendNothing) {
  auto key = Key(500, 250, 75, 25);
  key->BindPort(mute->port.get());
  // The key is locked while it has power, and later unlocked before the power goes, so each of the
  // two states has to stop the click by itself.
  key->Lock();
  Click(*key);
  key->Unlock();
  key->PowerOff();
  Click(*key);
  EXPECT_TRUE(mute->posts.empty());
}

}  // namespace
