// The fader under real mouse events: realistic-cap and direct-click modes, fine steps, the detent, double
// clicks, horizontal faders, the cap's drawing coordinate, an empty port range and the saved sensitivities.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <QApplication>
#include <QCursor>

#include "base/xml_gate.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/label.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::F;
using kd::test::Mouse;
using kd::test::U;
using testing::ElementsAre;

// The console's channel fader: a 31 x 173 area, a 19 x 42 cap travelling from 42 to 173, 6 pixels in.
const QRect kArea(0, 0, 31, 173);
constexpr const char* kCap = "FADERCAP_ACW_42";

// The members are built in this order and destroyed in reverse. The application has to exist
// before a widget does, and the port is made from the host's callback, so the host stands before
// it and outlives it.
class Fader : public testing::Test {
 protected:
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
  std::unique_ptr<kd::test::PostedPort> level = kd::test::RealPort(host.callback, "Level", 0.0f, 0, 1);

  // The initial value goes to the constructor alone. The port keeps its own, which starts at 0, so
  // a test that needs both to agree sets the port as well.
  std::unique_ptr<TGUI_GFader> MakeFader(float initial = 0.0f) {
    auto fader = std::make_unique<TGUI_GFader>(kCap, &host.callback, kArea, initial, 42, 173, 6);
    fader->BindPort(level->port.get());
    return fader;
  }
  // Drags from the cap's middle by `pixels` upward, ten pixels a move.
  void DragUp(TGUI_GFader& fader, int pixels, Qt::KeyboardModifiers modifiers = {}) {
    Mouse mouse(fader);
    QPoint at = fader.CapRect().center();
    mouse.Press(at);
    // The distance is covered in whole moves of ten, so 25 would travel 30. The modifiers
    // accompany the moves, not the press or the release.
    for (int done = 0; done < pixels; done += 10) mouse.Move(at -= QPoint(0, 10), modifiers);
    mouse.Release(at);
  }
  float Value() const { return level->port->Value().AsFloat(); }
};

TEST_F(Fader, ARealisticCapMovesByTheDragDistanceAndThePointerComesBackOnTheCap) {
  auto fader = MakeFader();
  const QPoint held = fader->CapRect().center() - fader->CapRect().topLeft();
  DragUp(*fader, 100);
  EXPECT_EQ(QCursor::pos(), fader->mapToGlobal(fader->CapRect().topLeft() + held));
  // The value follows from the sensitivity, not from the length of the travel: 100 pixels at the
  // default 0.01 a pixel add 1.0, whereas 100 of 131 pixels would be about 0.76.
  EXPECT_FLOAT_EQ(Value(), 1.0f);
  EXPECT_EQ(fader->EndStop(), kd::widgets::END_UPPER);
  EXPECT_EQ(fader->CapRect().top(), 0);  // the cap's top at the top of the travel
  EXPECT_THAT(host.requests, ElementsAre("hide-hints", "show-hints"));
}

TEST_F(Fader, FineStepsMoveOneStepPerMoveWhateverTheDistance) {
  auto fader = MakeFader(0.5f);
  level->port->SetValue(F(0.5f));
  // Fifty pixels make five moves, and each adds the default fine step: 0.5 + 5 x 0.001 = 0.505.
  DragUp(*fader, 50, Qt::ShiftModifier);
  EXPECT_NEAR(Value(), 0.505f, 1e-6);
}

TEST_F(Fader, TheDetentHoldsTheCapForItsHoldCount) {
  // One pixel is worth 0.01, so 0.49 and 0.51 both lie farther from the detent at 0.5 than its
  // 0.009.
  level->port->SetDetent(0.5f, 0.009f, 10);
  level->port->SetValue(F(0.49f));
  auto fader = MakeFader();
  fader->BindPort(level->port.get());
  fader->Refresh();
  Mouse mouse(*fader);
  QPoint at = fader->CapRect().center();
  mouse.Press(at);
  // This move goes from 0.49 to 0.5 and enters the detent. The nine in the loop leave it there,
  // and the next one carries on to 0.51.
  mouse.Move(at -= QPoint(0, 1));
  for (int move = 1; move <= 9; ++move) {
    mouse.Move(at -= QPoint(0, 1));
    EXPECT_EQ(fader->Position(), 0.5f) << "move " << move;
  }
  mouse.Move(at -= QPoint(0, 1));
  EXPECT_FLOAT_EQ(fader->Position(), 0.51f);
}

TEST_F(Fader, DirectClickPutsTheCapsCentreUnderThePointerAndIgnoresDoubleClicks) {
  host.faders_mouse_mode = FMM_DIRECT_CLICK;
  auto fader = MakeFader();
  EXPECT_TRUE(fader->DirectClick());
  Mouse mouse(*fader);
  mouse.Press({15, 100});
  EXPECT_EQ(fader->CapRect().top() + 42 / 2, 100);
  // Where the centre is 73 pixels above the bottom: 73 + 21 - 42 = 52 of 131.
  EXPECT_NEAR(Value(), 52.0f / 131.0f, 1e-6);
  mouse.Release({15, 100});
  const float before = Value();
  mouse.FullDoubleClick({15, 100});
  EXPECT_NEAR(Value(), before, 1.0f / 131);  // no jump to an end

  // A travel that starts above the cap's height (the fader box: a 23 x 45 cap from 48 to 135 in 140 pixels):
  // 70 pixels above the bottom, the centre's coordinate is 70 + 22, 44 of 87 into the travel.
  TGUI_GFader box("FADERCAP_V18_45", &host.callback, QRect(0, 0, 57, 140), 0.0f, 48, 135, 17);
  box.BindPort(level->port.get());
  Mouse box_mouse(box);
  box_mouse.Press({28, 70});
  EXPECT_NEAR(Value(), 44.0f / 87.0f, 1e-6);
  EXPECT_EQ(box.CapRect().center().y(), 70);
  box_mouse.Release({28, 70});
}

TEST_F(Fader, ADoubleClickAtTheLowerEndJumpsToTheUserUpperBound) {
  level->port->userUpper = F(0.8f);
  auto fader = MakeFader();
  TGUI_GLabel label("", nullptr, 0, 0);
  fader->LinkLabel(&label);
  fader->PowerOn();
  Mouse(*fader).FullDoubleClick(fader->CapRect().center());
  EXPECT_FLOAT_EQ(Value(), 0.8f);
  EXPECT_EQ(label.text(), "0.80");
  // The cap's place is read again because the first double click moved it. From the upper end the
  // jump goes back to 0.
  Mouse(*fader).FullDoubleClick(fader->CapRect().center());
  EXPECT_FLOAT_EQ(Value(), 0.0f);
}

TEST_F(Fader, AHorizontalFaderMovesRightToIncrease) {
  std::unique_ptr<kd::test::PostedPort> pan = kd::test::RealPort(host.callback, "Pan", 0.5f, 0, 1);
  TGUI_GFader fader("FADERCAP_T8G_11", &host.callback, QRect(0, 0, 39, 11), 0.5f, 0, 22, 0);
  fader.SetHorizontal();
  fader.BindPort(pan->port.get());
  EXPECT_EQ(fader.CapRect().topLeft(), QPoint(11, 0));
  Mouse mouse(fader);
  mouse.Press({19, 5});
  mouse.Move({24, 5});
  // Five pixels to the right at 0.01 each add 0.05, and the cap then lies at 22 x 0.55 = 12.1,
  // rounded to 12.
  EXPECT_FLOAT_EQ(pan->port->Value().AsFloat(), 0.55f);
  EXPECT_EQ(fader.CapRect().left(), kd::widgets::RoundHalfUp(22 * 0.55));
  mouse.Release({24, 5});
}

TEST_F(Fader, TheFirstCoordinateIsTruncatedAndLaterOnesRounded) {
  auto fader = MakeFader(0.5f);  // 42 + 131 / 2 = 107.5
  EXPECT_EQ(fader->CapRect().top(), 173 - 107);
  // The detour by 0.25 makes the return to 0.5 a later coordinate: 107.5 is now rounded to 108, so
  // the cap's top is at 65 and no longer at 66.
  level->port->SetValue(F(0.25f));
  fader->Refresh();
  level->port->SetValue(F(0.5f));
  fader->Refresh();
  EXPECT_EQ(fader->CapRect().top(), 173 - 108);
}

TEST_F(Fader, AnEmptyRangeRestsAtTheStart) {
  // The program port of a plug-in with a single program.
  std::unique_ptr<kd::test::PostedPort> program = kd::test::UIntPort(host.callback, "Program", 0, 0, 0);
  // The 0.3 must not survive: the port's range is 0 to 0, where scaling a value to the range would
  // divide by zero.
  TGUI_GFader fader(kCap, &host.callback, kArea, 0.3f, 42, 173, 6);
  fader.BindPort(program->port.get());
  fader.Refresh();
  EXPECT_EQ(fader.Position(), 0.0f);
  EXPECT_EQ(fader.CapRect().top(), 173 - 42);
}

TEST_F(Fader, WithoutAPortTheHintShowsThePosition) {
  TGUI_GFader fader(kCap, &host.callback, kArea, 0.7f, 42, 173, 6);
  Mouse mouse(fader);
  mouse.Press(fader.CapRect().center());
  mouse.Move(fader.CapRect().center() - QPoint(0, 5));
  // Without a port the position itself moves: 0.7 plus five pixels at 0.01 each.
  EXPECT_EQ(fader.HintShown(), "0.75");
  mouse.Release(fader.CapRect().center());
  EXPECT_EQ(fader.HintShown(), "");
}

TEST_F(Fader, LockedFadersDoNotMoveAndEveryLeftReleaseTurnsHintsOn) {
  auto fader = MakeFader();
  fader->Lock();
  // The locked fader neither hides the hints on the press nor posts a value on the moves.
  DragUp(*fader, 50);
  EXPECT_TRUE(level->posts.empty());
  EXPECT_THAT(host.requests, ElementsAre("show-hints"));
}

TEST_F(Fader, SensitivitiesAreSavedAndMissingOnesReadAsTheDefaults) {
  auto fader = MakeFader();
  // Both values differ from the defaults checked below, so the second fader can have got them only
  // from the saved element.
  fader->lms = 0.005f;
  fader->lds = 0.0002f;
  std::unique_ptr<TiXmlElement> saved = fader->SaveXMLState();
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Value(), "guicompo-config");
  auto loaded = MakeFader();
  EXPECT_EQ(loaded->LoadXMLState(*saved), 0);
  EXPECT_FLOAT_EQ(loaded->lms, 0.005f);
  EXPECT_FLOAT_EQ(loaded->lds, 0.0002f);
  // An element without attributes still loads with result 0, and it overwrites the values loaded
  // just before instead of leaving them.
  TiXmlElement empty("guicompo-config");
  EXPECT_EQ(loaded->LoadXMLState(empty), 0);
  EXPECT_FLOAT_EQ(loaded->lms, 0.01f);
  EXPECT_FLOAT_EQ(loaded->lds, 0.001f);
}

}  // namespace
