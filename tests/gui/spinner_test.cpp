// The digit spinner under real mouse events: its digits, the arrow keys in both layouts, drags with and
// without a modifier, user bounds, posting by port kind, blinking, power and lock.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>

#include "base/types.h"
#include "gui/widgets/spinner.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::F;
using kd::test::Mouse;
using kd::test::U;
using testing::ElementsAre;
using testing::FloatEq;

// Three digits with side keys: the down key at x < 18, the digits at 18..53, the up key from x 55.
const QPoint kDigits(30, 8);
// Row 8 is the middle of the widget's 17 rows.
const QPoint kDown(8, 8);
const QPoint kUp(62, 8);

// Each spinner is given the address of the host's callback, so the host is a fixture member and
// outlives the spinners a test creates.
class Spinner : public testing::Test {
 protected:
  // Declared before the host because members are built in order, and widgets need the application
  // to exist first.
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;

  // Hands out a spinner that is already lit; a dark one shows glyph 0 throughout and ignores drags
  // and steps.
  std::unique_ptr<TGUI_SpinDigit> Make(uint32_t digits = 3, bool side = true) {
    auto spinner = std::make_unique<TGUI_SpinDigit>(SPIN_GREEN, &host.callback, digits, side);
    spinner->move(300, 300);  // away from the screen's edges, where drags wrap
    spinner->PowerOn();
    return spinner;
  }
  // Reads the glyphs from left to right. Glyph 0 is dark and digit n is glyph n + 1, so a value of
  // 7 on three digits reads 1, 1, 8.
  static std::vector<uint32_t> Glyphs(const TGUI_SpinDigit& spinner) {
    std::vector<uint32_t> glyphs;
    for (uint32_t i = 0; i < spinner.Digits(); ++i) glyphs.push_back(spinner.Glyph(i));
    return glyphs;
  }
};

TEST_F(Spinner, ShowsTheRoundedValueWithLeadingZerosAndItsSizeFollowsTheLayout) {
  auto spinner = Make();
  EXPECT_EQ(spinner->size(), QSize(12 * 3 + 36, 17));
  struct Case {
    float value;
    std::vector<uint32_t> glyphs;
  };
  // 6.5 rounds up to 7 and 123.4 down to 123.
  for (const Case& c :
       {Case{7.0f, {1, 1, 8}}, Case{6.5f, {1, 1, 8}}, Case{123.4f, {2, 3, 4}}, Case{999.0f, {10, 10, 10}}}) {
    spinner->SetValue(c.value);
    spinner->FormatValue();
    EXPECT_EQ(Glyphs(*spinner), c.glyphs) << c.value;
  }
  // Asks for 25 digits but gets the limit of 20, and the size follows the limited count.
  TGUI_SpinDigit stacked(SPIN_RED, &host.callback, 25, false);
  EXPECT_EQ(stacked.Digits(), 20u);
  EXPECT_EQ(stacked.size(), QSize(15 * 20 + 15, 21));
  EXPECT_FLOAT_EQ(Make(2)->maximum, 99.0f);
}

TEST_F(Spinner, DigitGlyphsOutOfRangeChangeNothing) {
  auto spinner = Make();
  // With ZN_NONE in place of a position, the glyph goes to every digit.
  spinner->SetDigitGlyph(GLYPH_MINUS, ZN_NONE, true);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(21, 21, 21));
  EXPECT_TRUE(spinner->Bold());
  // Glyphs end at 26 and the positions of three digits at 2, so both calls are refused. They must
  // not change the weight either, hence the second look at Bold().
  spinner->SetDigitGlyph(27, 0, false);
  spinner->SetDigitGlyph(GLYPH_N, 3, false);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(21, 21, 21));
  EXPECT_TRUE(spinner->Bold());
  spinner->SetDigitGlyph(GLYPH_O, 2, false);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(21, 21, 23));
}

TEST_F(Spinner, DragsMoveByTheScalePerPixelOrOneModifierStepPerMove) {
  auto spinner = Make();
  std::vector<float> changes;
  spinner->on_change = [&](TGUI_SpinDigit& sender) { changes.push_back(sender.Value()); };
  Mouse mouse(*spinner);
  mouse.Press(kDigits);
  EXPECT_TRUE(spinner->Dragging());
  // Ten pixels up at 0.1 a pixel make 1.0.
  mouse.Move(kDigits - QPoint(0, 10));
  EXPECT_FLOAT_EQ(spinner->Value(), 1.0f);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(1, 1, 2));
  mouse.Move(kDigits - QPoint(0, 40), Qt::ShiftModifier);  // 30 pixels, one step
  EXPECT_FLOAT_EQ(spinner->Value(), 1.3f);
  // One pixel with Alt moves by 0.3, just as 30 pixels with Shift did: with a modifier the step
  // counts once per move, whatever the distance.
  mouse.Move(kDigits - QPoint(0, 41), Qt::AltModifier);
  EXPECT_FLOAT_EQ(spinner->Value(), 1.6f);
  // 1.3 still rounds to 1 and is not reported; 1.6 rounds to 2 and is.
  EXPECT_THAT(changes, ElementsAre(FloatEq(1.0f), FloatEq(1.6f)));  // only when the rounded number changed
  mouse.Move(kDigits + QPoint(0, 200));
  EXPECT_FLOAT_EQ(spinner->Value(), 0.0f);  // the minimum
  mouse.Release(kDigits);
  EXPECT_FALSE(spinner->Dragging());
  // The hints are hidden for the length of the drag and come back on release.
  EXPECT_THAT(host.requests, ElementsAre("hide-hints", "show-hints"));

  // Without this support Shift has no effect, and 20 pixels count as an ordinary 2.0.
  host.shift_drag_support = false;
  auto plain = Make();
  Mouse plain_mouse(*plain);
  plain_mouse.Press(kDigits);
  plain_mouse.Move(kDigits - QPoint(0, 20), Qt::ShiftModifier);
  EXPECT_FLOAT_EQ(plain->Value(), 2.0f);
}

TEST_F(Spinner, ArrowsStepWithinTheUserBoundsAndPostOnlyChanges) {
  auto channel = kd::test::UIntPort(host.callback, "Channel", 7, 0, 16);
  // Narrower than the port's own range of 0 to 16, so stopping at 8 and at 1 shows that the user
  // bounds apply.
  channel->port->userLower = U(1);
  channel->port->userUpper = U(8);
  auto spinner = Make();
  spinner->BindPort(channel->port.get());
  spinner->Refresh();
  Mouse mouse(*spinner);
  mouse.Press(kUp);
  EXPECT_TRUE(spinner->UpPressed());
  mouse.Release(kUp);
  EXPECT_FALSE(spinner->UpPressed());
  mouse.Press(kUp);
  mouse.Release(kUp);
  EXPECT_THAT(channel->posts, ElementsAre(U(8)));  // from 8 nothing more
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(1, 1, 9));
  // Seven steps lead from 8 to 1; the remaining presses run against the lower bound.
  for (int i = 0; i < 9; ++i) mouse.FullDoubleClick(kDown);  // each press steps
  EXPECT_EQ(channel->posts.back(), U(1));
  EXPECT_FLOAT_EQ(spinner->Value(), 1.0f);

  // The stacked layout: the key column right of the digits, the up key on top.
  TGUI_SpinDigit stacked(SPIN_LBLUE, &host.callback, 2, false);
  stacked.PowerOn();
  Mouse stacked_mouse(stacked);
  stacked_mouse.Press({35, 4});
  EXPECT_TRUE(stacked.UpPressed());
  stacked_mouse.Release({35, 4});
  stacked_mouse.Press({35, 15});
  EXPECT_TRUE(stacked.DownPressed());
  stacked_mouse.Release({35, 15});
  // One step up and one down cancel out.
  EXPECT_FLOAT_EQ(stacked.Value(), 0.0f);
}

TEST_F(Spinner, ARealPortHearsFractionsWhileTheDisplayShowsTheRoundedNumber) {
  auto level = kd::test::RealPort(host.callback, "Level", 2.0f, 0, 10);
  auto spinner = Make();
  spinner->BindPort(level->port.get());
  spinner->Refresh();
  Mouse mouse(*spinner);
  mouse.Press(kDigits);
  mouse.Move(kDigits - QPoint(0, 3));
  ASSERT_EQ(level->posts.size(), 1u);
  // Posted although the display still shows 2: a real port hears each fraction, unlike on_change,
  // which waits for the rounded number to change.
  EXPECT_FLOAT_EQ(level->posts[0].AsFloat(), 2.3f);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(1, 1, 3));
  // Moves add up from the press: 6 pixels in all make 2.6, which rounds to 3 and shows as glyph 4.
  mouse.Move(kDigits - QPoint(0, 6));
  EXPECT_FLOAT_EQ(level->posts.back().AsFloat(), 2.6f);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(1, 1, 4));
  // Would reach far beyond 10 without the bound.
  mouse.Move(kDigits - QPoint(0, 200));
  EXPECT_FLOAT_EQ(level->posts.back().AsFloat(), 10.0f);  // the port's user upper bound
  mouse.Release(kDigits);
}

TEST_F(Spinner, LockedOrDarkSpinnersDoNotMoveAndSignedPortsAreRefused) {
  auto channel = kd::test::UIntPort(host.callback, "Channel", 3, 0, 16);
  auto spinner = Make();
  spinner->BindPort(channel->port.get());
  // The lock has to stop both ways of changing the value, the key and the drag, so both are tried
  // before the posts are checked.
  spinner->Lock();
  Mouse mouse(*spinner);
  mouse.Press(kUp);
  mouse.Release(kUp);
  mouse.Press(kDigits);
  mouse.Move(kDigits - QPoint(0, 30));
  mouse.Release(kDigits);
  EXPECT_TRUE(channel->posts.empty());

  spinner->Unlock();
  spinner->PowerOff();
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(0, 0, 0));
  mouse.Press(kUp);  // the key shows pressed, but nothing steps
  EXPECT_TRUE(spinner->UpPressed());
  mouse.Release(kUp);
  mouse.Press(kDigits);
  EXPECT_FALSE(spinner->Dragging());
  EXPECT_TRUE(channel->posts.empty());

  auto offset = kd::test::IntPort(host.callback, "Offset", 0, -5, 5);
  auto free = Make();
  free->BindPort(offset->port.get());
  // The signed port is not kept, so the spinner stays unbound.
  EXPECT_EQ(free->BoundPort(), nullptr);
}

TEST_F(Spinner, BlinkingAlternatesDarkDigitsAndTheValue) {
  auto spinner = Make();
  spinner->SetValue(42.0f);
  spinner->FormatValue();
  spinner->StartBlink(500);
  // The first tick starts the dark half. With a period of 500 the digits stay dark until 1250,
  // show 042 as glyphs 1, 5, 3, and go dark again at 1500.
  spinner->Tick(1000);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(0, 0, 0));
  spinner->Tick(1100);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(0, 0, 0));
  spinner->Tick(1250);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(1, 5, 3));
  spinner->Tick(1500);
  EXPECT_THAT(Glyphs(*spinner), ElementsAre(0, 0, 0));
}

TEST_F(Spinner, ADragWrapsAtTheScreensEdgeAndTheMovesFromBeforeTheJumpCountForNothing) {
  auto spinner = Make();
  const QRect screen = spinner->screen()->geometry();
  // With the spinner's top on the screen's top, local row 0 is the screen's edge that triggers the
  // wrap.
  spinner->move(screen.left() + 100, screen.top());
  Mouse mouse(*spinner);
  mouse.Press(kDigits);
  mouse.Move({kDigits.x(), 0});  // 8 pixels up, onto the top edge
  EXPECT_FLOAT_EQ(spinner->Value(), 0.8f);
  // One row short of the last, so the cursor does not land on the opposite edge and wrap straight
  // back.
  const int landed = screen.bottom() - 1;
  EXPECT_EQ(QCursor::pos().y(), landed);
  // A move like this can still be queued when the cursor jumps. If it counted, the distance
  // between the edges would be added to the value.
  mouse.Move({kDigits.x(), 1});  // still on its way from the old edge
  EXPECT_FLOAT_EQ(spinner->Value(), 0.8f);
  // Mouse positions are local to the widget, so its y is taken off the screen row. Counting goes
  // on from the landing row: 0.8 plus 20 pixels at 0.1 is 2.8.
  mouse.Move({kDigits.x(), landed - 20 - spinner->y()});  // 20 more pixels up, from the bottom edge
  EXPECT_FLOAT_EQ(spinner->Value(), 2.8f);
  mouse.Release({kDigits.x(), landed - 20 - spinner->y()});
  EXPECT_EQ(QCursor::pos(), spinner->mapToGlobal(kDigits));  // back where the drag began
}

}  // namespace
