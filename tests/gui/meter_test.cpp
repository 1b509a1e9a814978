// The LED bar and the segment meter: the dB ladder and the linear level, both orientations, power, blinking
// and drawing only what changed; and the lamps and LCD faces the panels drive directly.
#include <gmock/gmock.h>

#include <QApplication>
#include <cmath>
#include <limits>

#include "framework/module.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/lcd.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using testing::ElementsAre;

// Builds each widget on a host that records its requests, drives it by level, power and blink
// calls, and reads back what it drew. A new level or state is a request first; a refresh, a power
// change or a blink tick turns it into the drawn state. Tick times are passed in by hand, so no
// test here waits on a real clock.
class Meter : public testing::Test {
 protected:
  // Qt needs a QApplication before the first QWidget exists, so this member is set up before a
  // test body builds a meter.
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
};

// The expected count is 11 plus the level divided by 3 and rounded down, held between 1 and 11:
// -3.01 gives 11 - 2 = 9, and -27.5 gives 11 - 10 = 1. Minus infinity and NaN must also end at one
// LED.
TEST_F(Meter, TheDecibelLadderLightsOneLedEveryThreeDecibels) {
  TGUI_GVumeter bar("VUROW_F15_126", &host.callback, 11, false);
  struct Row {
    float db;
    uint32_t lit;
  };
  for (const Row& row : {Row{6.0f, 11}, Row{0.0f, 11}, Row{-3.0f, 10}, Row{-3.01f, 9}, Row{-26.9f, 2},
                         Row{-27.0f, 2}, Row{-27.5f, 1}, Row{-std::numeric_limits<float>::infinity(), 1},
                         Row{std::numeric_limits<float>::quiet_NaN(), 1}}) {
    bar.SetLevelDb(row.db);
    EXPECT_EQ(bar.LitCount(), row.lit) << row.db;
  }
  TGUI_GVumeter short_bar("VUROW_F15_126", &host.callback, 3, false);
  short_bar.SetLevelDb(6.0f);
  EXPECT_EQ(short_bar.LitCount(), 3u);
}

// The rows fit one LED plus the level times the ten others: 0.5 gives 1 + 5 = 6, and at 0.05 the
// extra half counts as a whole LED, giving 2.
TEST_F(Meter, ALinearLevelLightsOneAtSilenceAndAllAtFullScale) {
  TGUI_GVumeter bar("VUROW_F15_126", &host.callback, 11, false);
  struct Row {
    float level;
    uint32_t lit;
  };
  for (const Row& row :
       {Row{0.0f, 1}, Row{1.0f, 11}, Row{0.5f, 6}, Row{0.05f, 2}, Row{2.0f, 11}, Row{-1.0f, 1}}) {
    bar.SetLevelLinear(row.level);
    EXPECT_EQ(bar.LitCount(), row.lit) << row.level;
  }
  bar.SetLitCount(40);
  EXPECT_EQ(bar.LitCount(), 11u);
}

// Eleven cells share 66 pixels, 6 each. Since y grows downward, four lit cells start at 66 - 24 =
// 42.
TEST_F(Meter, AVerticalBarLightsFromTheBottomInWholeCells) {
  TGUI_GVumeter bar("VUROW_F15_VERT_66", &host.callback, 11, true);
  ASSERT_EQ(bar.height(), 66);
  for (uint32_t lit : {1u, 4u, 11u}) {
    bar.SetLitCount(lit);
    bar.Refresh();
    EXPECT_EQ(bar.LitRect(),
              QRect(0, 66 - 6 * static_cast<int>(lit), bar.width(), 6 * static_cast<int>(lit)));
  }
}

TEST_F(Meter, AHorizontalBarShowsItsRemainderPixelsOnlyWhenAllAreLit) {
  TGUI_GVumeter bar("VUROW_F15_126", &host.callback, 13, false);
  ASSERT_EQ(bar.width(), 126);  // 13 cells of 9 pixels and 9 more
  bar.SetLitCount(12);
  bar.Refresh();
  EXPECT_EQ(bar.LitRect().width(), 108);
  bar.SetLitCount(13);
  bar.Refresh();
  EXPECT_EQ(bar.LitRect().width(), 126);
  bar.SetLitCount(0);
  bar.Refresh();
  EXPECT_TRUE(bar.LitRect().isEmpty());
}

TEST_F(Meter, PowerAndBlinkingDarkenOrLightTheWholeBar) {
  TGUI_GVumeter bar("VUROW_F15_126", &host.callback, 14, false);
  bar.SetLitCount(7);
  bar.PowerOn();
  EXPECT_EQ(bar.DrawnCount(), 7u);
  bar.PowerOff();
  EXPECT_EQ(bar.DrawnCount(), 0u);
  // Blinking overrides both the power state and the requested 7. A period of 400 flips every 200,
  // so 1200 lights all 14, 1400 is dark and 1500 comes too early for another flip.
  bar.StartBlink(400);
  std::vector<uint32_t> drawn;
  for (uint64_t now : {1000, 1200, 1400, 1500}) {
    bar.BlinkTick(now);
    drawn.push_back(bar.DrawnCount());
  }
  EXPECT_THAT(drawn, ElementsAre(0u, 14u, 0u, 0u));  // phase first flips to dark
}

// Segments count from 1, so centre segment 7 starts at (7 - 1) * 9 = 54. Level 1 lights segments 7
// to 13 and level 0 lights 1 to 7, each 63 pixels wide with the centre included.
TEST_F(Meter, TheSegmentMeterGrowsFromItsCentre) {
  TGUI_GSmeter meter("VUROW_F15R_117", &host.callback, 13);
  ASSERT_EQ(meter.width(), 117);
  EXPECT_EQ(meter.CentreSegment(), 7u);
  struct Row {
    float level;
    QRect lit;  // segments of 9 pixels, the centre one at 54
  };
  for (const Row& row :
       {Row{0.5f, QRect(54, 0, 9, 7)}, Row{1.0f, QRect(54, 0, 63, 7)}, Row{0.0f, QRect(0, 0, 63, 7)}}) {
    meter.SetLevelLinear(row.level);
    meter.Refresh();
    EXPECT_EQ(meter.LitRect(), row.lit) << row.level;
  }
  meter.SetLitCount(20);
  EXPECT_EQ(meter.Requested(), 13u);
  meter.PowerOff();
  EXPECT_EQ(meter.Drawn(), 0u);
  meter.StartBlink(500);
  meter.Tick(3000);
  EXPECT_EQ(meter.Drawn(), 0u);
  meter.Tick(3250);
  EXPECT_EQ(meter.LitRect(), QRect(54, 0, 63, 7));  // all lit: the run from the centre to the end
}

TEST_F(Meter, ALampDrawsItsRequestedStateAndOnlyWhenItChanged) {
  TModule module(host.callback);
  TGUI_GLed led("LEDSTRIP_B8BG_22", &host.callback);
  EXPECT_EQ(led.width(), kd::skin::ResourceSize("LEDSTRIP_B8BG_22").width() / 2);
  led.SetRequestedLit(true);
  led.PowerOn();
  EXPECT_TRUE(led.DrawnLit());
  led.SetRequestedLit(false);
  led.Refresh();
  EXPECT_FALSE(led.DrawnLit());
  led.PowerOff();
  led.SetRequestedLit(true);
  led.StartBlink(200);
  led.BlinkTick(5000);
  EXPECT_FALSE(led.DrawnLit());  // the off phase
  led.BlinkTick(5100);
  EXPECT_TRUE(led.DrawnLit());

  // Presses focus and offer the panel popup only: an LED is no control.
  led.SetOwner(nullptr, &module);
  // The option asks for a control popup, yet the right press below must leave nothing but the
  // focus request.
  led.SetOptions(CO_CONTROL_POPUP);
  kd::test::Mouse(led).Press({3, 3}, Qt::RightButton);
  EXPECT_THAT(host.requests, ElementsAre("focus"));
}

TEST_F(Meter, AnLcdLightsItsFaceAndLabelOnceAndForwardsPressesOnItsText) {
  TModule module(host.callback);
  TGUI_GLCD lcd("LCD_DUAL_27", &host.callback);
  TGUI_GLabel text("", &host.callback, 0, 0);
  lcd.SetOwner(nullptr, &module);
  lcd.LinkLabel(&text);
  text.QueueCaption("440.0 Hz");
  lcd.PowerOn();
  lcd.PowerOn();
  EXPECT_TRUE(lcd.FaceLit());
  EXPECT_EQ(text.text(), "440.0 Hz");
  // A caption queued while the power is on waits for the next refresh, so the old text must still
  // stand here.
  text.QueueCaption("441.0 Hz");
  EXPECT_EQ(text.text(), "440.0 Hz");
  lcd.Refresh();  // the tick shows what was queued
  EXPECT_EQ(text.text(), "441.0 Hz");
  kd::test::Mouse(text).Press({2, 2});
  EXPECT_THAT(host.requests, ElementsAre("focus"));
  lcd.StartBlink(1000);
  lcd.Tick(8000);
  EXPECT_FALSE(lcd.FaceLit());
  lcd.Tick(8500);
  EXPECT_TRUE(lcd.FaceLit());
  lcd.PowerOff();
  EXPECT_FALSE(lcd.FaceLit());
  EXPECT_EQ(text.text(), "");
}

TEST_F(Meter, MissingArtworkFailsConstruction) {
  EXPECT_THROW(TGUI_GVumeter("NO_SUCH_BAR", &host.callback, 11, false), std::runtime_error);
  EXPECT_THROW(TGUI_GLed("NO_SUCH_LAMP", &host.callback), std::runtime_error);
}

}  // namespace
