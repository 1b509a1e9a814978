// The refresh tick is cheap: on a shown panel of every kind of widget, a tick with nothing changed paints
// nothing, and a change paints only the widget that shows it.
#include <gmock/gmock.h>

#include <QApplication>
#include <QEvent>
#include <map>

#include "framework/presets_port.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/lcd.h"
#include "gui/widgets/lcd_list.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/xy_pad.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::F;
using kd::test::U;

// Counts the paints of a panel's widgets, which it shows, and ticks them as the panel's refresh would.
class PaintCounter : public QObject {
 public:
  // The filters go in before the panel is shown, so the first paints are counted too and have to
  // be cleared before a measurement. The widgets are not owned, and paints of the panel itself are
  // not seen.
  PaintCounter(QWidget& panel, std::vector<TGUI_Compo*> widgets) : widgets_(std::move(widgets)) {
    for (TGUI_Compo* widget : widgets_) widget->installEventFilter(this);
    EXPECT_TRUE(kd::test::ShowSettled(panel));
  }
  void Tick(uint64_t now) {
    for (TGUI_Compo* widget : widgets_) widget->Tick(now);
    // A widget's update() just posts a paint, so the events are processed here; otherwise a tick's
    // paints could be counted with a later one, or not at all.
    QApplication::processEvents();
  }
  // After a first tick has drawn what the ports hold, two more with nothing changed paint nothing.
  bool IdleTicksPaintNothing() {
    Tick(1000);
    // Drops what showing the panel and the first tick painted. After a true result the map is
    // still empty, so the test's next Tick(1120) is counted alone.
    paints.clear();
    Tick(1040);
    Tick(1080);
    return paints.empty();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The entry appears with the widget's first paint, so paints.size() is the number of widgets
    // painted, however often.
    if (event->type() == QEvent::Paint) ++paints[watched];
    // false lets the event go on to the widget, which still has to paint itself.
    return false;
  }
  std::map<QObject*, int> paints;

 private:
  std::vector<TGUI_Compo*> widgets_;
};

TEST(WidgetRefresh, ATickWithNothingChangedPaintsNothing) {
  kd::test::TestApplication();
  kd::test::WidgetHost host;
  auto gain = kd::test::RealPort(host.callback, "Gain", 0.3f, 0, 1);
  auto level = kd::test::RealPort(host.callback, "Level", 0.6f, 0, 1);
  auto mute = kd::test::UIntPort(host.callback, "Mute", 1, 0, 1);

  // The panel becomes the parent of the widgets and deletes them. It is declared after the ports,
  // so the widgets go before the ports they are bound to.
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
    // The fader keeps the rectangle from its constructor, 40 to 70 across, so the row starts at
    // 80. The comma puts both the move and the step to the right under the if.
    if (widget != fader) widget->move(x, 10), x += widget->width() + 4;
    // These four have no port, and a tick passes over an unbound widget without this option. They
    // would then paint nothing however costly their refresh, and the bar's change below would go
    // unseen.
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

  PaintCounter counter(panel, widgets);
  EXPECT_TRUE(counter.IdleTicksPaintNothing());

  // One change comes through a port, the other straight from a setter: 5 lit becomes 6.
  gain->port->SetValue(F(0.9f));
  bar->SetLitCount(6);
  counter.Tick(1120);
  // The size is checked before the lookups below, because operator[] adds a zero entry for a
  // widget that did not paint.
  EXPECT_EQ(counter.paints.size(), 2u);
  EXPECT_GT(counter.paints[knob], 0);
  EXPECT_GT(counter.paints[bar], 0);
}

TEST(WidgetRefresh, DigitDisplaysSelectorsAndPadsPaintOnlyWhatChanged) {
  kd::test::TestApplication();
  kd::test::WidgetHost host;
  auto channel = kd::test::UIntPort(host.callback, "Channel", 3, 0, 16);
  auto time = kd::test::RealPort(host.callback, "Time", 120.0f, 0, 999);
  auto way = kd::test::UIntPort(host.callback, "Way", 2, 0, 7);
  auto waveform = kd::test::UIntPort(host.callback, "Waveform", 1, 0, 4);
  auto x = kd::test::RealPort(host.callback, "X", 0.5f, 0, 1);
  TMod_PRESETS presets(host.callback, 1, 0, "TEST");
  presets.SetValue(U(kNoPreset));

  QWidget panel;
  panel.resize(800, 300);
  auto* spinner = new TGUI_SpinDigit(SPIN_GREEN, &host.callback, 3, true);
  auto* box = new TGUI_PBox100(SPIN_LBLUE, &host.callback, false);
  auto* digits = new TGUI_GDragDigit("DIGIROW_505II_RED_20", &host.callback, 12, 1, 0, 3, 0, 0, 0);
  auto* selector =
      new TGUI_GSelector("BTN_SWITCH8_ON_BMP", &host.callback, QRect(10, 100, 744, 26), 8, 0, 93, 0);
  auto* list = new TGUI_GDropDownLCD("SELECTROW_WAVEFORMS_18", &host.callback, 5, 0);
  auto* pad = new TGUI_GXYPad("XYPAD_CURSOR_R_15", &host.callback, QRect(10, 130, 100, 100), 9, 9);
  const std::vector<TGUI_Compo*> widgets{spinner, box, digits, selector, list, pad};
  int left = 10;
  for (TGUI_Compo* widget : widgets) {
    widget->setParent(&panel);
    if (widget != selector && widget != pad) widget->move(left, 10), left += widget->width() + 8;
  }
  spinner->BindPort(channel->port.get());
  box->BindPort(&presets);
  digits->BindPort(time->port.get());
  selector->BindPort(way->port.get());
  list->BindPort(waveform->port.get());
  pad->BindPort(x->port.get());
  for (TGUI_Compo* widget : widgets) widget->PowerOn();

  PaintCounter counter(panel, widgets);
  EXPECT_TRUE(counter.IdleTicksPaintNothing());

  // Channel goes from 3 to 4 and Way from 2 to 5; the other four widgets get the same tick and
  // must not paint.
  channel->port->SetValue(U(4));
  way->port->SetValue(U(5));
  counter.Tick(1120);
  EXPECT_EQ(counter.paints.size(), 2u);
  EXPECT_GT(counter.paints[spinner], 0);
  EXPECT_GT(counter.paints[selector], 0);
}

}  // namespace
