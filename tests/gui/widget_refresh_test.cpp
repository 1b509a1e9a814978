// The refresh tick is cheap: on a shown panel of every kind of widget, a tick with nothing changed paints
// nothing, and a change paints only the widget that shows it.
#include <gmock/gmock.h>

#include <QApplication>
#include <QEvent>
#include <map>

#include "gui/widgets/button.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/lcd.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::F;
using kd::test::U;

class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints[watched];
    return false;
  }
  std::map<QObject*, int> paints;
};

TEST(WidgetRefresh, ATickWithNothingChangedPaintsNothing) {
  kd::test::TestApplication();
  kd::test::WidgetHost host;
  auto gain = kd::test::RealPort(host.callback, "Gain", 0.3f, 0, 1);
  auto level = kd::test::RealPort(host.callback, "Level", 0.6f, 0, 1);
  auto mute = kd::test::UIntPort(host.callback, "Mute", 1, 0, 1);

  QWidget panel;
  panel.resize(400, 200);
  auto* knob = new TGUI_GPot("KNOBSTRIP_D20_27", &host.callback, 0.0f, 8, 64);
  auto* fader = new TGUI_GFader("FADERCAP_ACW_42", &host.callback, QRect(40, 0, 31, 173), 0.0f, 42, 173, 6);
  auto* button = new TGUI_GClickBtnLED("BTNROW_B8FR_32", &host.callback, true, 2);
  auto* bar = new TGUI_GVumeter("VUROW_F15_126", &host.callback, 14, false);
  auto* segments = new TGUI_GSmeter("VUROW_F15R_117", &host.callback, 13);
  auto* led = new TGUI_GLed("LEDSTRIP_B8BG_22", &host.callback);
  auto* lcd = new TGUI_GLCD("LCD_DUAL_27", &host.callback);
  const std::vector<TGUI_Compo*> widgets{knob, fader, button, bar, segments, led, lcd};
  int x = 80;
  for (TGUI_Compo* widget : widgets) {
    widget->setParent(&panel);
    if (widget != fader) widget->move(x, 10), x += widget->width() + 4;
    if (widget == bar || widget == segments || widget == led || widget == lcd)
      widget->SetOptions(CO_ALWAYS_REFRESH);
  }
  bar->move(80, 120);
  segments->move(80, 140);
  knob->BindPort(gain->port.get());
  fader->BindPort(level->port.get());
  button->BindPort(mute->port.get());
  bar->SetLitCount(5);
  segments->SetLevelLinear(0.8f);
  led->SetRequestedLit(true);
  for (TGUI_Compo* widget : widgets) widget->PowerOn();

  PaintCounter counter;
  for (TGUI_Compo* widget : widgets) widget->installEventFilter(&counter);
  panel.show();
  const auto tick = [&](uint64_t now) {
    for (TGUI_Compo* widget : widgets) widget->Tick(now);
    QApplication::processEvents();
  };
  tick(1000);
  counter.paints.clear();

  tick(1040);
  tick(1080);
  EXPECT_TRUE(counter.paints.empty());

  gain->port->SetValue(F(0.9f));
  bar->SetLitCount(6);
  tick(1120);
  EXPECT_EQ(counter.paints.size(), 2u);
  EXPECT_GT(counter.paints[knob], 0);
  EXPECT_GT(counter.paints[bar], 0);
}

}  // namespace
