// The rotary knob under real mouse events: the three mouse modes, fine steps, the detent, double clicks,
// lock and power, the hint, and its saved sensitivities.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <cmath>

#include "base/xml_gate.h"
#include "framework/module.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::F;
using kd::test::Mouse;
using testing::ElementsAre;

constexpr const char* kStrip = "KNOBSTRIP_D20_27";  // 27 pixels: the centre is (13, 13)
const QPoint kCentre(13, 13);

// Every test starts from a fresh port named Drive at 0.5 in a range of 0 to 1. Members are built
// in declaration order, so the application exists before the host, and the host's callback before
// the port that takes it. A knob made inside a test is destroyed before all three.
class Knob : public testing::Test {
 protected:
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
  std::unique_ptr<kd::test::PostedPort> drive = kd::test::RealPort(host.callback, "Drive", 0.5f, 0, 1);

  // The knob is constructed at 0, but binding and refreshing bring it to the port's value, so
  // expected positions count from the port, not from the constructor's argument. The mouse mode is
  // set on the shared host, not on the knob.
  std::unique_ptr<TGUI_GPot> MakeKnob(uint32_t mode, int min_frame = 8, int max_frame = 64) {
    host.knobs_mouse_mode = mode;
    auto knob = std::make_unique<TGUI_GPot>(kStrip, &host.callback, 0.0f, min_frame, max_frame);
    knob->BindPort(drive->port.get());
    knob->Refresh();
    return knob;
  }
  // With nothing posted this gives NAN, which equals no number, so a comparison fails cleanly
  // instead of reading the back of an empty vector.
  float Posted() const { return drive->posts.empty() ? NAN : drive->posts.back().AsFloat(); }
};

TEST_F(Knob, LinearDragsMoveByTheSensitivityAndFineStepsByOneStepPerMove) {
  auto knob = MakeKnob(KMM_LINEAR);
  EXPECT_FLOAT_EQ(knob->Position(), 0.5f);
  Mouse mouse(*knob);
  mouse.Press(kCentre);
  mouse.Move(kCentre - QPoint(0, 10));  // up raises
  EXPECT_FLOAT_EQ(Posted(), 0.5f + 10 * 0.01f);
  EXPECT_EQ(knob->HintShown().toStdString(), "0.60");
  // The distance does not count here: 50 pixels at 0.01 would run down to the lower bound, while a
  // fine move takes 0.03 and gives 0.57. The next move, a single pixel, takes the same 0.03 and
  // gives 0.54.
  mouse.Move(kCentre + QPoint(0, 40), Qt::ShiftModifier);  // 50 pixels down, one fine step
  EXPECT_FLOAT_EQ(Posted(), 0.6f - 0.03f);
  mouse.Move(kCentre + QPoint(0, 41), Qt::ControlModifier);
  EXPECT_FLOAT_EQ(Posted(), 0.6f - 0.06f);
  mouse.Release(kCentre);
  EXPECT_EQ(knob->HintShown(), "");
  EXPECT_THAT(host.requests, ElementsAre("hide-hints", "show-hints"));

  // Without shift-drag support, a modifier changes nothing.
  host.shift_drag_support = false;
  // The second knob picks up the port at 0.54, where the first one left it. Five pixels with Shift
  // then add 5 * 0.01, giving 0.59; a fine step would have given 0.57.
  auto plain = MakeKnob(KMM_LINEAR);
  Mouse plain_mouse(*plain);
  plain_mouse.Press(kCentre);
  plain_mouse.Move(kCentre - QPoint(0, 5), Qt::ShiftModifier);
  EXPECT_FLOAT_EQ(Posted(), drive->port->Value().AsFloat());
  EXPECT_FLOAT_EQ(plain->Position(), 0.54f + 0.05f);
}

TEST_F(Knob, TheDetentHoldsForItsHoldCountOfMoves) {
  drive->port->SetDetent(0.5f, 0.009f, 10);
  drive->port->SetValue(F(0.49f));
  auto knob = MakeKnob(KMM_LINEAR);
  Mouse mouse(*knob);
  mouse.Press(kCentre);
  int y = kCentre.y();
  mouse.Move({13, --y});  // 0.49 is not near enough to stick yet
  // 0.49 plus one pixel of 0.01 may miss 0.5 by a rounding error, hence the tolerance. The held
  // moves below are compared exactly, since the detent puts the knob on 0.5 itself.
  const float arrived = knob->Position();
  EXPECT_NEAR(arrived, 0.5f, 0.0045f);
  for (int move = 1; move <= 9; ++move) {
    mouse.Move({13, --y});
    EXPECT_EQ(knob->Position(), 0.5f) << "move " << move;
  }
  // The tenth move breaks free and counts for its own pixel only. The nine held moves are lost,
  // not saved up: otherwise the knob would leap to 0.60.
  mouse.Move({13, --y});
  EXPECT_FLOAT_EQ(knob->Position(), 0.51f);
}

TEST_F(Knob, AngularAbsoluteModeMapsTheSweepOutsideTheDeadAngle) {
  // Frames 8 to 64 leave a dead angle of 85 degrees: 45 degrees is the start of the sweep, 320 its end.
  const auto expected = [](QPoint at) {
    const double dx = at.x() - 13, dy = at.y() - 13;
    // Degrees run clockwise from straight down. Left of the centre, (2, 13) gives 0 + 90 = 90, so
    // (90 - 45) / 275 = 0.164. Straight above or below, dx is 0 and the division gives an
    // infinity, whose arctangent is 90 degrees either way: (13, 2) gives 180. Straight down must
    // reach 360 and wrap to 0; a factor rounded down would stop just short and clamp to 1 instead.
    const double angle = std::fmod(std::atan(dy / dx) * 57.29578 + (at.x() < 13 ? 90.0 : 270.0), 360.0);
    return std::clamp((angle - 45.0) / 275.0, 0.0, 1.0);
  };
  // The plain value 3 has to give the same positions as the named absolute mode.
  for (uint32_t mode : {uint32_t{KMM_ANGULAR_ABSOLUTE}, 3u}) {
    auto knob = MakeKnob(mode);
    Mouse mouse(*knob);
    mouse.Press({2, 13});
    for (QPoint at : {QPoint(8, 18), QPoint(2, 13), QPoint(13, 2), QPoint(20, 13), QPoint(13, 25),
                      QPoint(18, 19), QPoint(13, 24)}) {
      mouse.Move(at);
      EXPECT_NEAR(knob->Position(), expected(at), 1e-5) << at.x() << "," << at.y() << " mode " << mode;
    }
    EXPECT_EQ(knob->Position(), 0.0f);  // straight down is 0 degrees, in the dead angle before the start
    mouse.Release({13, 24});
  }
}

TEST_F(Knob, AngularRelativeModeTurnsByTheAngleTravelled) {
  auto knob = MakeKnob(KMM_ANGULAR_RELATIVE);
  Mouse mouse(*knob);
  mouse.Press({2, 13});  // left: 90 degrees
  mouse.Move({13, 2});   // top: 180 degrees, a quarter turn clockwise
  // The quarter turn is measured against the 275 degrees of the sweep, not a full circle: 0.5 +
  // 0.327 = 0.827.
  EXPECT_NEAR(knob->Position(), 0.5 + 90.0 / 275.0, 1e-5);
  mouse.Move({2, 13});  // and back
  EXPECT_NEAR(knob->Position(), 0.5, 1e-5);
  mouse.Move(kCentre);  // the centre has no angle
  EXPECT_NEAR(knob->Position(), 0.5, 1e-5);
}

TEST_F(Knob, DoubleClicksJumpToTheLowerUserBoundThenToTheUpper) {
  drive->port->userLower = F(0.2f);
  drive->port->userUpper = F(0.9f);
  // Declared before the knob that is linked to it, so it is destroyed after the knob.
  TGUI_GLabel label("", nullptr, 0, 0);
  auto knob = MakeKnob(KMM_LINEAR);
  knob->LinkLabel(&label);
  knob->PowerOn();
  Mouse mouse(*knob);
  // The port starts at 0.5, on neither bound, and goes to the lower one. The second double click
  // finds it already there and goes to the upper.
  mouse.FullDoubleClick(kCentre);
  EXPECT_FLOAT_EQ(drive->port->Value().AsFloat(), 0.2f);
  EXPECT_EQ(knob->EndStop(), kd::widgets::END_LOWER);
  EXPECT_EQ(label.text(), "0.20");
  mouse.FullDoubleClick(kCentre);
  EXPECT_FLOAT_EQ(drive->port->Value().AsFloat(), 0.9f);
  EXPECT_FLOAT_EQ(knob->Position(), 0.9f);

  host.double_click_support = false;
  auto single = MakeKnob(KMM_LINEAR);
  // Both knobs post to the same port, so the count is taken after the first knob's jumps.
  const size_t posts = drive->posts.size();
  Mouse(*single).FullDoubleClick(kCentre);
  EXPECT_EQ(drive->posts.size(), posts);
}

TEST_F(Knob, DragsStayWithinTheUserBounds) {
  drive->port->userUpper = F(0.7f);
  auto knob = MakeKnob(KMM_LINEAR);
  Mouse mouse(*knob);
  mouse.Press(kCentre);
  // 213 pixels up would add 2.13. The drag stops at the user bound of 0.7, not at the port's own
  // maximum of 1, and that bound counts as the end stop.
  mouse.Move({13, -200});
  EXPECT_FLOAT_EQ(Posted(), 0.7f);
  EXPECT_EQ(knob->EndStop(), kd::widgets::END_UPPER);
}

TEST_F(Knob, LockedKnobsAndDarkLedKnobsDoNotMove) {
  TModule module(host.callback);
  auto knob = MakeKnob(KMM_LINEAR);
  knob->Lock();
  Mouse mouse(*knob);
  mouse.Press(kCentre);
  mouse.Move({13, 0});
  mouse.Release({13, 0});
  EXPECT_TRUE(drive->posts.empty());

  // Drops what the locked knob's drag requested, so that the list below holds the dark knob's
  // requests alone.
  host.requests.clear();
  TGUI_GPotLED led("KNOBSTRIP_LED_BLUE_19", &host.callback, 0.0f, 0, 71);
  led.SetOwner(nullptr, &module);
  led.BindPort(drive->port.get());
  Mouse led_mouse(led);
  led_mouse.Press({9, 9});
  led_mouse.Move({9, 0});
  EXPECT_TRUE(drive->posts.empty());
  // A press on the dark knob still asks for the focus, but hides no hints, as no drag begins.
  EXPECT_THAT(host.requests, ElementsAre("focus"));
  led_mouse.Release({9, 0});

  led.PowerOn();
  // 35.5 rounds up to frame 36.
  EXPECT_EQ(led.Frame(), kd::widgets::RoundHalfUp(71 * 0.5));
  led_mouse.Press({9, 9});
  led_mouse.Move({9, 4});
  EXPECT_FALSE(drive->posts.empty());
  led_mouse.Release({9, 4});
  led.PowerOff();
  EXPECT_EQ(led.Frame(), 0);  // the blank ring
}

TEST_F(Knob, AnLedKnobBlinksBetweenItsBlankRingAndItsPort) {
  TGUI_GPotLED led("KNOBSTRIP_LED_BLUE_19", &host.callback, 0.0f, 0, 71);
  led.BindPort(drive->port.get());
  led.PowerOn();
  // Read before the blinking starts, while the frame still shows the port.
  const int lit = led.Frame();
  led.StartBlink(600);
  std::vector<int> frames;
  // Counted from the first tick these fall at 0, 100, 300 and 600 of a cycle of 600: dark, still
  // dark, lit from halfway, and dark again as the next cycle begins.
  for (uint64_t now : {2000, 2100, 2300, 2600}) {
    led.Tick(now);
    frames.push_back(led.Frame());
  }
  EXPECT_THAT(frames, ElementsAre(0, 0, lit, 0));
}

TEST_F(Knob, OnlyTheLeftReleaseEndsADragAndItAlwaysTurnsHintsOn) {
  auto knob = MakeKnob(KMM_LINEAR);
  Mouse mouse(*knob);
  // No press came before this release, yet it turns the hints on, so they cannot stay hidden after
  // a drag that ended out of sight.
  mouse.Release(kCentre);
  EXPECT_THAT(host.requests, ElementsAre("show-hints"));
  mouse.Press(kCentre);
  mouse.Release(kCentre, Qt::RightButton);
  EXPECT_TRUE(knob->Dragging());
  mouse.Release(kCentre);
  EXPECT_FALSE(knob->Dragging());
}

TEST_F(Knob, APressAfterALostReleaseStartsAfresh) {
  auto knob = MakeKnob(KMM_LINEAR);
  Mouse mouse(*knob);
  mouse.Press(kCentre);
  mouse.Move({13, 8});
  // A modal window took the release; the next press finds no button held but its own.
  Mouse other(*knob);
  other.Press(kCentre);
  EXPECT_TRUE(knob->Dragging());
  other.Move({13, 3});
  // The first drag left 0.55. The new one counts 10 pixels from its own press at y 13; measured
  // from the old drag's last point, y 8, it would add only 0.05.
  EXPECT_FLOAT_EQ(Posted(), 0.55f + 0.1f);
}

TEST_F(Knob, WithoutAPortTheHintShowsThePosition) {
  TGUI_GPot knob(kStrip, &host.callback, 0.5f, 8, 64);
  Mouse mouse(knob);
  mouse.Press(kCentre);
  EXPECT_EQ(knob.HintShown(), "0.50");
  mouse.Move({13, 8});
  EXPECT_EQ(knob.HintShown(), "0.55");
}

TEST_F(Knob, TheFrameFollowsThePortOnlyWhenItsPositionChanged) {
  auto knob = MakeKnob(KMM_LINEAR, 6, 63);
  // 57 * 0.5 = 28.5 rounds up to 29, so the frame is 35.
  EXPECT_EQ(knob->Frame(), 6 + kd::widgets::RoundHalfUp(57 * 0.5));
  drive->port->SetValue(F(1.0f));
  knob->Refresh();
  EXPECT_EQ(knob->Frame(), 63);
  EXPECT_EQ(knob->EndStop(), kd::widgets::END_UPPER);
}

TEST_F(Knob, SensitivitiesAreSavedAndMissingOnesReadAsTheDefaults) {
  auto knob = MakeKnob(KMM_LINEAR);
  // Both values differ from the defaults, so a load that ignored the file could not pass.
  knob->lms = 1.0f / 240;
  knob->lds = 0.0001f;
  std::unique_ptr<TiXmlElement> saved = knob->SaveXMLState();
  ASSERT_NE(saved, nullptr);
  const TiXmlElement* chunk = saved->FirstChildElement("config-chunk");
  ASSERT_NE(chunk, nullptr);
  // TinyXML keeps attributes in the order they were added, so this pins the order in which they
  // are written.
  EXPECT_STREQ(chunk->FirstAttribute()->Name(), "lds");
  EXPECT_STREQ(chunk->FirstAttribute()->Next()->Name(), "lms");

  auto loaded = MakeKnob(KMM_LINEAR);
  EXPECT_EQ(loaded->LoadXMLState(*saved), 0);
  EXPECT_FLOAT_EQ(loaded->lms, 1.0f / 240);
  EXPECT_FLOAT_EQ(loaded->lds, 0.0001f);

  TiXmlElement partial("guicompo-config");
  TiXmlElement* partial_chunk = TXMLGate::NewElement(&partial, "config-chunk");
  // One attribute is no number and the other is missing. Neither makes the load fail.
  partial_chunk->SetAttribute("lms", "fast");
  EXPECT_EQ(loaded->LoadXMLState(partial), 0);
  EXPECT_FLOAT_EQ(loaded->lms, 0.01f);  // the defaults, not what the panel set
  EXPECT_FLOAT_EQ(loaded->lds, 0.03f);
}

TEST_F(Knob, AStripWithoutArtworkFailsConstruction) {
  EXPECT_THROW(TGUI_GPot("NO_SUCH_STRIP", &host.callback, 0.0f, 8, 64), std::runtime_error);
}

TEST_F(Knob, ALinearDragWrapsAtTheScreensEdgeAndDropsTheMovesFromBeforeTheJump) {
  auto knob = MakeKnob(KMM_LINEAR);
  const QRect screen = knob->screen()->geometry();
  // At the screen's corner a few pixels of drag reach the top edge.
  knob->move(screen.topLeft());
  Mouse mouse(*knob);
  mouse.Press(kCentre);
  mouse.Move({13, screen.top() - knob->y()});  // 13 pixels up, onto the top edge
  EXPECT_FLOAT_EQ(Posted(), 0.63f);
  // QRect's bottom is the last row inside the rectangle, so the pointer lands one row above the
  // bottom edge.
  const int landed = screen.bottom() - 1;
  EXPECT_EQ(QCursor::pos().y(), landed);
  // Measured from the landing point, this move would count as a drag across nearly the whole
  // screen.
  mouse.Move({13, 1});  // still on its way from the old edge
  EXPECT_FLOAT_EQ(Posted(), 0.63f);
  mouse.Move({13, landed - 5 - knob->y()});  // five more pixels up, from the bottom edge
  EXPECT_FLOAT_EQ(Posted(), 0.68f);
  mouse.Release({13, landed - 5 - knob->y()});
  EXPECT_EQ(QCursor::pos(), knob->mapToGlobal(kCentre));  // back where the drag began
}

}  // namespace
