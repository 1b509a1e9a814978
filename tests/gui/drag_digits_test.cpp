// The drag-digit display under real mouse events: its digits and largest number, drags with both
// sensitivities, the double-click jump between the ends, power, blinking and its saved sensitivities.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <QApplication>

#include "base/xml_gate.h"
#include "gui/widgets/drag_digits.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::F;
using kd::test::Mouse;
using testing::ElementsAre;

// A point inside the first 12-pixel digit, at half the height of 16. Moves are given relative to
// it; a smaller y is upwards and raises the value.
const QPoint kAt(10, 8);

class DragDigits : public testing::Test {
 protected:
  // Initialised first because the widgets and the host need an application. The port follows the
  // host, whose callback it is made with.
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
  std::unique_ptr<kd::test::PostedPort> time =
      kd::test::RealPort(host.callback, "Transition Time", 0, 0, 999);

  // The panels' display: three integer digits of the 12-glyph strip, digit 0 at glyph 1, blank 0.
  std::unique_ptr<TGUI_GDragDigit> Make(uint32_t integer = 3, uint32_t fraction = 0, int gap = 0) {
    auto digits = std::make_unique<TGUI_GDragDigit>("DIGIROW_505II_LBLUE_16", &host.callback, 12, 1, 0,
                                                    integer, fraction, gap, 0);
    digits->move(300, 300);
    // A display without power shows blanks and ignores the mouse, so each one is switched on
    // before use.
    digits->PowerOn();
    return digits;
  }
  // The glyph of a digit is the digit plus 1, with 0 for a blank: 42 on three places is 0, 4, 2
  // and reads as 1, 5, 3.
  static std::vector<uint32_t> Glyphs(const TGUI_GDragDigit& digits) {
    std::vector<uint32_t> glyphs;
    for (uint32_t i = 0; i < digits.Positions(); ++i) glyphs.push_back(digits.Glyph(i));
    return glyphs;
  }
};

TEST_F(DragDigits, SizeLargestNumberAndDigitsFollowTheLayout) {
  auto three = Make();
  EXPECT_EQ(three->size(), QSize(36, 16));
  EXPECT_FLOAT_EQ(three->Maximum(), 999.0f);
  EXPECT_THAT(Glyphs(*three), ElementsAre(1, 1, 1));
  auto fraction = Make(2, 1, 4);
  // The gap of 4 pixels is added once, on top of three glyphs of 12, giving 40.
  EXPECT_EQ(fraction->size(), QSize(3 * 12 + 4, 16));
  EXPECT_FLOAT_EQ(fraction->Maximum(), 99.9f);
  // The metronome's strip of 26 glyphs gives 15-pixel glyphs.
  TGUI_GDragDigit metronome("DIGIFULLROW_505II_GREEN_20", &host.callback, 26, 1, 0, 2, 0, 0, 0);
  EXPECT_EQ(metronome.size(), QSize(30, 20));
}

TEST_F(DragDigits, DragsAddTheSensitivityPerPixelAndStopAtTheEnds) {
  auto digits = Make();
  digits->BindPort(time->port.get());
  Mouse mouse(*digits);
  mouse.Press(kAt);
  mouse.Move(kAt - QPoint(0, 5));
  EXPECT_FLOAT_EQ(time->posts.back().AsFloat(), 5.0f);
  EXPECT_THAT(Glyphs(*digits), ElementsAre(1, 1, 6));
  // Each move counts from the previous pointer position, not from the press. These 5 further
  // pixels at 10 each add 50 to the 5 already there.
  mouse.Move(kAt - QPoint(0, 10), Qt::ShiftModifier);
  EXPECT_FLOAT_EQ(time->posts.back().AsFloat(), 55.0f);
  // 190 pixels at 10 each would add 1900, so the value is held at 999.
  mouse.Move(kAt - QPoint(0, 200), Qt::ShiftModifier);
  EXPECT_FLOAT_EQ(digits->Value(), 999.0f);
  EXPECT_EQ(digits->EndState(), kd::widgets::END_UPPER);
  const size_t posts = time->posts.size();
  mouse.Move(kAt - QPoint(0, 201));
  EXPECT_EQ(time->posts.size(), posts);  // nothing changed at the end
  // The pointer travels 401 pixels down. At 1 per pixel 999 would only fall to 598, so reaching 0
  // shows that Ctrl drags with the larger sensitivity, as Shift does.
  mouse.Move(kAt + QPoint(0, 200), Qt::ControlModifier);
  EXPECT_FLOAT_EQ(time->posts.back().AsFloat(), 0.0f);
  EXPECT_EQ(digits->EndState(), kd::widgets::END_LOWER);
  mouse.Release(kAt);
  EXPECT_FALSE(digits->Dragging());
  // Hints are hidden once for the whole drag and come back at its end, however many moves lie
  // between.
  EXPECT_THAT(host.requests, ElementsAre("hide-hints", "show-hints"));
}

TEST_F(DragDigits, ADoubleClickJumpsBetweenTheUserBounds) {
  time->port->userLower = F(20.0f);
  time->port->userUpper = F(500.0f);
  time->port->SetValue(F(20.0f));
  auto digits = Make();
  digits->BindPort(time->port.get());
  digits->Refresh();
  Mouse mouse(*digits);
  mouse.DoubleClick(kAt);
  mouse.Release(kAt);
  EXPECT_FLOAT_EQ(time->posts.back().AsFloat(), 20.0f);  // from between the ends to the lower bound
  // The value is at the lower bound now, so the jump goes up to 500, the user's bound, and not to
  // the port's 999.
  mouse.FullDoubleClick(kAt);
  EXPECT_FLOAT_EQ(time->posts.back().AsFloat(), 500.0f);
  EXPECT_THAT(Glyphs(*digits), ElementsAre(6, 1, 1));
  mouse.FullDoubleClick(kAt);
  EXPECT_FLOAT_EQ(time->posts.back().AsFloat(), 20.0f);

  // Unbound, the ends are 0 and the largest number.
  auto free = Make();
  Mouse free_mouse(*free);
  free_mouse.FullDoubleClick(kAt);
  EXPECT_FLOAT_EQ(free->Value(), 999.0f);

  // With the host's double-click support off, the same gesture must post nothing to the port.
  host.double_click_support = false;
  auto single = Make();
  single->BindPort(time->port.get());
  const size_t posts = time->posts.size();
  Mouse(*single).FullDoubleClick(kAt);
  EXPECT_EQ(time->posts.size(), posts);
}

TEST_F(DragDigits, DarkLockedAndBlinkingDisplays) {
  auto digits = Make();
  digits->BindPort(time->port.get());
  time->port->SetValue(F(42.0f));
  digits->Refresh();
  digits->PowerOff();
  EXPECT_THAT(Glyphs(*digits), ElementsAre(0, 0, 0));
  Mouse mouse(*digits);
  mouse.Press(kAt);
  EXPECT_FALSE(digits->Dragging());
  digits->PowerOn();
  // The value survives the dark spell: 42 is back without another Refresh.
  EXPECT_THAT(Glyphs(*digits), ElementsAre(1, 5, 3));
  digits->Lock();
  mouse.Press(kAt);
  EXPECT_FALSE(digits->Dragging());
  // Neither the refreshes nor the refused presses may write to the port.
  EXPECT_TRUE(time->posts.empty());

  digits->StartBlink(500);
  digits->Tick(1000);
  EXPECT_THAT(Glyphs(*digits), ElementsAre(0, 0, 0));
  // 250 after the dark tick, half of the 500 given to StartBlink, the digits are lit again.
  // Blinking also works while the display is locked.
  digits->Tick(1250);
  EXPECT_THAT(Glyphs(*digits), ElementsAre(1, 5, 3));

  // An unsigned integer port does not suit this display, so binding is refused and no port stays
  // bound.
  auto steps = kd::test::UIntPort(host.callback, "Steps", 0, 0, 9);
  auto refused = Make();
  refused->BindPort(steps->port.get());
  EXPECT_EQ(refused->BoundPort(), nullptr);
}

TEST_F(DragDigits, SensitivitiesAreSavedAsLmsAndSds) {
  auto digits = Make();
  digits->lms = 0.25f;
  digits->sds = 4.0f;
  std::unique_ptr<TiXmlElement> saved = digits->SaveXMLState();
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Value(), "guicompo-config");
  const TiXmlElement* chunk = saved->FirstChildElement("config-chunk");
  ASSERT_NE(chunk, nullptr);
  EXPECT_STREQ(chunk->Attribute("lms"), "0.25");
  EXPECT_STREQ(chunk->Attribute("sds"), "4");

  auto loaded = Make();
  EXPECT_EQ(loaded->LoadXMLState(*saved), 0);
  EXPECT_FLOAT_EQ(loaded->lms, 0.25f);
  EXPECT_FLOAT_EQ(loaded->sds, 4.0f);
  TiXmlElement empty("guicompo-config");
  TXMLGate::NewElement(&empty, "config-chunk");
  // A chunk without the attributes still loads, and puts the defaults 1 and 10 in place of the
  // 0.25 and 4 loaded before.
  EXPECT_EQ(loaded->LoadXMLState(empty), 0);
  EXPECT_FLOAT_EQ(loaded->lms, 1.0f);
  EXPECT_FLOAT_EQ(loaded->sds, 10.0f);

  // Dragging with the loaded sensitivity.
  loaded->lms = 0.5f;
  Mouse mouse(*loaded);
  mouse.Press(kAt);
  mouse.Move(kAt - QPoint(0, 7));
  // 7 pixels at 0.5 each give 3.5. The value keeps its fraction; only the shown digits are
  // rounded.
  EXPECT_FLOAT_EQ(loaded->Value(), 3.5f);
  EXPECT_THAT(Glyphs(*loaded), ElementsAre(1, 1, 5));  // 3.5 rounds up
  mouse.Release(kAt);
}

}  // namespace
