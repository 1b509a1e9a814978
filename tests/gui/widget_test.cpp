// The widget base and the labels: the press protocol, the pause of port refresh, blinking, the refresh tick's
// rule, saved state, and how labels shorten, queue and show their captions.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <QApplication>

#include "framework/module.h"
#include "gui/widgets/label.h"
#include "gui/widgets/widget.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::Mouse;
using kd::test::WidgetHost;
using testing::ElementsAre;
using testing::IsEmpty;

// A widget that counts its refreshes and lets the tests drive the base's protected parts.
class CountingCompo : public TGUI_Compo {
 public:
  using TGUI_Compo::TGUI_Compo;
  void Refresh() override { ++refreshes; }
  using TGUI_Compo::On_RefreshEnableTimer_Tick;
  using TGUI_Compo::SuspendRefresh;
  void BindPort(TMod_CPORT* port) override {
    TGUI_Compo::BindPort(port);
    if (port)
      CreateRefreshTimer();
    else
      DeleteRefreshTimer();
  }
  int refreshes = 0;
};

class WidgetBase : public testing::Test {
 protected:
  QApplication& application = kd::test::TestApplication();
  WidgetHost host;
  TModule module{host.callback};
  CountingCompo widget{&host.callback};
};

TEST_F(WidgetBase, PressesFocusTheModuleAndRightPressesOpenThePopupThatTheOptionsAllow) {
  std::unique_ptr<kd::test::PostedPort> gain = kd::test::RealPort(host.callback, "Gain", 0.5f, 0, 1);
  widget.resize(20, 20);
  Mouse mouse(widget);
  const QPoint at(5, 6);
  const QPoint global = widget.mapToGlobal(at);
  const std::string where = std::to_string(global.x()) + "," + std::to_string(global.y());

  // Without an owner nothing names a module: an unbound widget sends nothing.
  widget.SetOptions(CO_CONTROL_POPUP);
  mouse.Press(at, Qt::RightButton);
  EXPECT_THAT(host.requests, IsEmpty());

  widget.SetOwner(nullptr, &module);
  widget.SetOptions(0);
  mouse.Press(at, Qt::RightButton);
  EXPECT_THAT(host.requests, ElementsAre("focus"));

  host.requests.clear();
  widget.SetOptions(CO_CONTROL_POPUP);
  widget.BindPort(gain->port.get());
  mouse.Press(at, Qt::RightButton);
  mouse.Press(at, Qt::LeftButton);
  EXPECT_THAT(host.requests, ElementsAre("focus", "control-popup " + where, "focus"));
  EXPECT_EQ(widget.HintText(), "Gain");

  widget.BindPort(nullptr);
  EXPECT_EQ(widget.HintText(), "");
}

TEST_F(WidgetBase, WithoutAHostNothingIsAskedAndPressesDoNothing) {
  CountingCompo lonely(nullptr);
  lonely.SetOwner(nullptr, &module);
  lonely.SetOptions(CO_CONTROL_POPUP);
  Mouse(lonely).Press({1, 1}, Qt::RightButton);
  EXPECT_THAT(host.requests, IsEmpty());
}

TEST_F(WidgetBase, PortRefreshWaitsOneFullTimerPeriodAfterTheLastTouch) {
  std::unique_ptr<kd::test::PostedPort> gain = kd::test::RealPort(host.callback, "Gain", 0.5f, 0, 1);
  widget.BindPort(gain->port.get());
  widget.Tick(1000);
  EXPECT_EQ(widget.refreshes, 1);

  widget.SuspendRefresh();  // a drag step
  widget.Tick(1100);
  widget.On_RefreshEnableTimer_Tick();  // the first period ends with the touch still fresh
  widget.Tick(2000);
  EXPECT_EQ(widget.refreshes, 1);
  widget.SuspendRefresh();  // another step during the second period
  widget.On_RefreshEnableTimer_Tick();
  EXPECT_TRUE(widget.RefreshSuspended());
  widget.On_RefreshEnableTimer_Tick();  // a whole period without a touch
  EXPECT_FALSE(widget.RefreshSuspended());
  widget.Tick(4000);
  EXPECT_EQ(widget.refreshes, 2);
}

TEST_F(WidgetBase, AWidgetUnboundWhileItsRefreshWaitsFollowsThePortItIsBoundToNext) {
  std::unique_ptr<kd::test::PostedPort> gain = kd::test::RealPort(host.callback, "Gain", 0.5f, 0, 1);
  std::unique_ptr<kd::test::PostedPort> pan = kd::test::RealPort(host.callback, "Pan", 0.5f, 0, 1);
  widget.BindPort(gain->port.get());
  widget.SuspendRefresh();  // the last drag step, then the control is mapped elsewhere at once
  widget.BindPort(nullptr);
  widget.BindPort(pan->port.get());
  EXPECT_FALSE(widget.RefreshSuspended());
  widget.Tick(1000);
  EXPECT_EQ(widget.refreshes, 1);
}

TEST_F(WidgetBase, TheTickRefreshesBoundOrAlwaysRefreshedWidgetsAndBlinksBlinkingOnes) {
  widget.Tick(10);
  EXPECT_EQ(widget.refreshes, 0);  // no port, no option
  widget.SetOptions(CO_ALWAYS_REFRESH);
  widget.Tick(20);
  EXPECT_EQ(widget.refreshes, 1);

  widget.StartBlink(501);
  EXPECT_EQ(widget.HalfBlinkPeriod(), 250u);
  widget.Tick(30);  // the base blink tick refreshes
  EXPECT_EQ(widget.refreshes, 2);
  widget.StopBlink();
  EXPECT_FALSE(widget.Blinking());
}

TEST_F(WidgetBase, AWidgetWithoutSettingsSavesNothing) {
  EXPECT_EQ(widget.SaveXMLState(), nullptr);
  TiXmlElement element("guicompo-config");
  EXPECT_EQ(widget.LoadXMLState(element), 0);
}

TEST_F(WidgetBase, ACompanionLabelFollowsPowerAndQueuesThePortsValue) {
  std::unique_ptr<kd::test::PostedPort> gain = kd::test::RealPort(host.callback, "Gain", 0.25f, 0, 1);
  TGUI_GLabel label("", &host.callback, 0, 0);
  widget.BindPort(gain->port.get());
  widget.LinkLabel(&label);
  EXPECT_EQ(label.text(), "");
  EXPECT_EQ(label.PendingCaption(), "0.25");
  widget.PowerOn();
  EXPECT_TRUE(widget.Powered());
  EXPECT_EQ(label.text(), "0.25");
  widget.PowerOff();
  EXPECT_EQ(label.text(), "");
}

TEST(Label, ShortensLongCaptionsToTheirEnd) {
  kd::test::TestApplication();
  struct Row {
    int max_length;
    std::string text, shown;
  };
  for (const Row& row : {
           Row{18, "Feedback Delay Left Chan", "... Delay Left Chan"},  // the last 16 of 24
           Row{18, "1234567890123456789012345", "...0123456789012345"},
           Row{18, "123456789012345678", "123456789012345678"},
           Row{0, "a caption that no limit shortens", "a caption that no limit shortens"},
           Row{5, "Réverbération", "...ion"},
       }) {
    TGUI_GLabel label(row.text, nullptr, 0, row.max_length);
    label.Light();
    EXPECT_EQ(label.text().toStdString(), row.shown) << row.text;
  }
  TGUI_GLabel label("", nullptr, 0, 18);
  EXPECT_EQ(label.Shortened("1234567890123456789012345").size(), 19u);
}

TEST(Label, CaptionsGivenWhileUnlitWaitForTheNextLight) {
  kd::test::TestApplication();
  TGUI_GLabel label("Dub Delay", nullptr, 0, 0);
  EXPECT_EQ(label.text(), "");  // not lit yet
  label.Light();
  EXPECT_EQ(label.text(), "Dub Delay");
  label.Unlight();
  label.Light();
  EXPECT_EQ(label.text(), "Dub Delay");  // what was shown comes back

  label.Unlight();
  label.SetCaption("Echoes");
  EXPECT_EQ(label.text(), "");
  label.Light();
  EXPECT_EQ(label.text(), "Echoes");
  label.SetCaption("Now");  // lit: at once
  EXPECT_EQ(label.text(), "Now");

  label.QueueCaption("");
  label.FlushCaption();  // an empty pending caption never blanks the text
  EXPECT_EQ(label.text(), "Now");
}

TEST(Label, ACaptionNotYetShownOutlivesUnlightingAndBlinking) {
  kd::test::TestApplication();
  TGUI_GLabel label("0.0 dB", nullptr, 0, 0);
  label.Light();
  label.QueueCaption("-6.0 dB");  // a value queued for the next light
  label.Unlight();
  label.Light();
  EXPECT_EQ(label.text().toStdString(), "-6.0 dB");

  label.Unlight();
  label.SetCaption("-12.0 dB");
  label.Unlight();  // a second power-off while dark
  label.Light();
  EXPECT_EQ(label.text().toStdString(), "-12.0 dB");

  label.QueueCaption("-15.0 dB");
  label.SetCaption("-16.0 dB");  // lit: shown at once, and newer than what waited
  label.FlushCaption();
  EXPECT_EQ(label.text().toStdString(), "-16.0 dB");

  label.StartBlink(1000);
  label.QueueCaption("-18.0 dB");
  label.BlinkTick(5000);  // dark phase
  label.BlinkTick(5500);
  EXPECT_EQ(label.text().toStdString(), "-18.0 dB");
}

TEST(Label, AnLedLabelKeepsItsPendingCaptionHiddenWhileUnlit) {
  kd::test::TestApplication();
  TGUI_GLabelLED label("Over", nullptr, 0, 0);
  label.FlushCaption();
  EXPECT_EQ(label.text(), "");
  EXPECT_EQ(label.PendingCaption(), "Over");
  label.Light();
  EXPECT_EQ(label.text(), "Over");
}

TEST(Label, BlinkingBlanksAndRestoresTheText) {
  kd::test::TestApplication();
  TGUI_GLabel label("Rec", nullptr, 0, 0);
  label.Light();
  label.StartBlink(1000);
  label.BlinkTick(5000);
  EXPECT_EQ(label.text(), "");
  label.BlinkTick(5400);  // before the half period
  EXPECT_EQ(label.text(), "");
  label.BlinkTick(5500);
  EXPECT_EQ(label.text(), "Rec");
}

}  // namespace
