// The LCD drop-down list: its menu of the port's texts, the check mark of the shown choice, the picture that
// follows the port, and its invisibility while its module is off.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <cmath>
#include <numbers>

#include "gui/skin/skin.h"
#include "gui/widgets/lcd_list.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::Mouse;
using kd::test::U;
using testing::ElementsAre;

constexpr const char* kStrip = "SELECTROW_WAVEFORMS_18";

class LcdList : public testing::Test {
 protected:
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
  std::unique_ptr<kd::test::PostedPort> waveform = kd::test::UIntPort(host.callback, "Waveform", 0, 0, 4);

  std::unique_ptr<TGUI_GDropDownLCD> Make() {
    auto list = std::make_unique<TGUI_GDropDownLCD>(kStrip, &host.callback, 5, 0);
    list->BindPort(waveform->port.get());
    return list;
  }
  static std::vector<std::string> Items(TGUI_GDropDownLCD& list) {
    std::vector<std::string> items;
    for (QAction* item : list.Menu().actions())
      items.push_back(item->text().toStdString() + (item->isChecked() ? " *" : ""));
    return items;
  }
};

TEST_F(LcdList, TheMenuListsThePortsValuesAndAPickIsPosted) {
  waveform->port->valueToText = [](const TMod_CPORT&, std::string& text, kd::ControlValue value) {
    text = std::array{"Sinus", "Triangle", "Square", "Up (Saw)", "Down (Saw)"}[value.AsUInt()];
  };
  auto list = Make();
  EXPECT_EQ(list->size(), QSize(26, 18));
  EXPECT_THAT(Items(*list), ElementsAre("Sinus", "Triangle", "Square", "Up (Saw)", "Down (Saw)"));
  list->Menu().actions()[2]->trigger();
  EXPECT_THAT(waveform->posts, ElementsAre(U(2)));
  EXPECT_EQ(list->Selected(), 0u);  // the picture follows the port at the next refresh
  list->PowerOn();
  list->Refresh();
  EXPECT_EQ(list->Selected(), 2u);

  // A port whose range starts above 0 tags its items from its lower bound.
  auto scale = kd::test::UIntPort(host.callback, "Scale", 3, 2, 4);
  TGUI_GDropDownLCD other(kStrip, &host.callback, 5, 0);
  other.BindPort(scale->port.get());
  other.Menu().actions()[2]->trigger();
  EXPECT_THAT(scale->posts, ElementsAre(U(4)));
  other.PowerOn();
  other.Refresh();
  EXPECT_EQ(other.Selected(), 2u);
}

// The automation LFO's strip: picture k is the wave of the Waveform port's value k, sampled where the line
// crosses four columns of its well (a quarter of a period apart, away from the square's edges).
TEST_F(LcdList, TheWaveformPicturesFollowTheLfoPortsOrder) {
  const QImage strip = kd::skin::Pixmap(kStrip).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(strip.size(), QSize(5 * 26, 18));
  using Wave = double (*)(double);
  const std::pair<const char*, Wave> kWaves[] = {
      {"Sinus", [](double t) { return std::sin(2 * std::numbers::pi * t); }},
      {"Triangle", [](double t) { return t < 0.25   ? 4 * t
                                         : t < 0.75 ? 2 - 4 * t
                                                    : 4 * t - 4; }},
      {"Square", [](double t) { return t < 0.5 ? 1.0 : -1.0; }},
      {"Up (Saw)", [](double t) { return -1 + 2 * t; }},
      {"Down (Saw)", [](double t) { return 1 - 2 * t; }},
  };
  // The well's inside: 20 x 12 pixels, 3 in from the picture's edges; +1 at its top row, -1 at its bottom.
  for (int k = 0; k < 5; ++k) {
    for (const double t : {0.125, 0.375, 0.625, 0.875}) {
      const int x = 26 * k + 3 + static_cast<int>(t * 20);
      double weight = 0, sum = 0;
      for (int y = 1; y < 17; ++y) {
        const double light = QColor(strip.pixel(x, y)).lightnessF();
        if (light < 0.25) continue;
        weight += light;
        sum += light * (y + 0.5);
      }
      ASSERT_GT(weight, 0) << kWaves[k].first << " at " << t;
      EXPECT_NEAR((9.0 - sum / weight) / 6.0, kWaves[k].second(t), 0.15) << kWaves[k].first << " at " << t;
    }
  }
}

TEST_F(LcdList, ThePopupChecksTheShownChoiceNotTheLastPick) {
  waveform->apply = false;
  auto list = Make();
  list->PowerOn();
  waveform->port->SetValue(U(3));
  list->Refresh();
  list->Menu().actions()[1]->trigger();
  Mouse mouse(*list);
  mouse.Press({5, 5});
  EXPECT_TRUE(list->Menu().isVisible());
  EXPECT_THAT(Items(*list), ElementsAre("0", "1", "2", "3 *", "4"));
  list->Menu().hide();
}

TEST_F(LcdList, UnpoweredItIsInvisibleAndTakesNoClicks) {
  QWidget panel;
  auto list = Make();
  list->setParent(&panel);
  panel.show();
  EXPECT_FALSE(list->isVisible());
  Mouse(*list).Press({5, 5});
  EXPECT_FALSE(list->Menu().isVisible());
  list->PowerOn();
  EXPECT_TRUE(list->isVisible());
  list->StartBlink(500);
  list->Tick(1000);
  EXPECT_FALSE(list->isVisible());
  list->Tick(1250);
  EXPECT_TRUE(list->isVisible());
  list->PowerOff();
  list->Tick(1500);
  list->Tick(1750);
  EXPECT_FALSE(list->isVisible());
  list->Lock();
  list->PowerOn();
  Mouse(*list).Press({5, 5});
  EXPECT_FALSE(list->Menu().isVisible());
}

TEST_F(LcdList, UnbindingEmptiesTheMenuAndOtherPortKindsOfferNothing) {
  auto list = Make();
  list->BindPort(nullptr);
  EXPECT_TRUE(list->Menu().actions().empty());
  auto depth = kd::test::RealPort(host.callback, "Depth", 0.5f, 0, 1);
  list->BindPort(depth->port.get());
  EXPECT_TRUE(list->Menu().actions().empty());
  list->PowerOn();
  list->Refresh();
  EXPECT_EQ(list->Selected(), 0u);
}

}  // namespace
