// The panels of the delay tools: the delay display with SET, MODE and their lights on the latency report and
// the two delays, saved and loaded with the panel; PING on the round-trip out part; the in part's reading,
// and its FULL/DIFF choice, which the file keeps whichever panel shows the part.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "base/core_requests.h"
#include "base/module_events.h"
#include "framework/connectors/retard.h"
#include "gui/panels/latency/latency_panels.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "modules/control/latency/latency_tools.h"
#include "support/framework/block_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

struct Host {
  Host() {
    callback.Serve(kd::CCB_FOCUS_MODULE, [](TModule&, TMod_GUI*) {});
    callback.Serve(kd::CCB_SHOW_MODULE_POPUP, [](TMod_GUI&, SCREEN_POINT) {});
    callback.Serve(kd::CCB_ADD_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { events.Add(l); });
    callback.Serve(kd::CCB_REMOVE_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { events.Remove(l); });
    callback.Serve(kd::CCB_REQUEST_ENGINE_RESET, [this] { ++resets; });
    InstallPanelMakers();
  }
  QApplication& application = kd::test::TestApplication();
  kd::CoreCallback callback;
  kd::ModuleEventListeners events;
  int resets = 0;
};

void Press(TGUI_Compo& widget, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mousePress(&widget, button, {}, widget.rect().center());
  QTest::mouseRelease(&widget, button, {}, widget.rect().center());
}

bool Lit(const TMod_GUI& panel, size_t idc) {
  return static_cast<TGUI_GLed&>(*panel.Widgets()[idc]).DrawnLit();
}

std::vector<uint32_t> Glyphs(const TGUI_GDragDigit& display) {
  std::vector<uint32_t> glyphs;
  for (uint32_t i = 0; i < display.Positions(); ++i) glyphs.push_back(display.Glyph(i));
  return glyphs;
}

// The latency the module declares when it connects at a rate.
uint32_t LatencyAt(TModule_DELAY8& module, uint32_t rate) {
  kd::test::BlockRig rig(module, rate, 32);
  return module.identity.latency;
}

using Report = TModule_LATENCY_REPORT_GUI;

// A panel's saved state with a "settings" child of these attributes; a null mode is left out.
TiXmlElement SavedState(const char* delay, const char* mode) {
  TiXmlElement state("modgui-config");
  TiXmlElement settings("settings");
  settings.SetAttribute("delay", delay);
  if (mode) settings.SetAttribute("mode", mode);
  state.InsertEndChild(settings);
  return state;
}

TEST(LatencyPanel, OnePanelForTheReportAndBothDelays) {
  Host host;
  TModule_LATENCY_REPORT report(host.callback);
  TModule_DC_RETARD compensated(host.callback);
  TModule_NDC_RETARD plain(host.callback);
  const struct {
    TModule_DELAY8* module;
    const char* background;
    const char* picture;
  } cases[] = {{&report, "MOD_LATENCY_REPORT_BACK_BMP", "latency_report"},
               {&compensated, "MOD_DCRETARD_BACK_BMP", "latency_dcretard"},
               {&plain, "MOD_NDCRETARD_BACK_BMP", "latency_ndcretard"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    auto& panel = dynamic_cast<Report&>(*c.module->GetGUI());
    EXPECT_EQ(panel.size(), QSize(197, 42));
    EXPECT_EQ(panel.BackgroundName(), c.background);
    EXPECT_EQ(panel.RegionName(), "SIMPLE_FRAME");
    // The saved "idc" order: display, SET, MODE, SMP, MS.
    const QPoint places[] = {{23, 14}, {111, 15}, {138, 15}, {159, 25}, {159, 12}};
    ASSERT_EQ(panel.Widgets().size(), 5u);
    for (size_t idc = 0; idc < 5; ++idc) EXPECT_EQ(panel.Widgets()[idc]->pos(), places[idc]) << idc;
    // Every printed caption keeps clear of the keys and lights.
    const auto& rows = panel.Layout().rows;
    for (size_t n = 0; n < rows.size(); ++n) {
      for (const auto& widget : panel.Widgets())
        EXPECT_FALSE(rows[n].caption_box.intersects(widget->geometry())) << rows[n].caption;
    }
    EXPECT_EQ(panel.Display().Positions(), 5u);
    EXPECT_EQ(panel.Display().Maximum(), 50000.0f);
    panel.PowerOn();
    EXPECT_EQ(Glyphs(panel.Display()), (std::vector<uint32_t>{1, 1, 1, 1, 1}));  // five zeros
    EXPECT_TRUE(Lit(panel, Report::MS_LED));
    EXPECT_FALSE(Lit(panel, Report::SMP_LED));
    kd::test::SaveToGallery(panel, c.picture);
  }
  EXPECT_EQ(LatencyAt(report, 48000), 0u);
}

TEST(LatencyPanel, SetTakesTheShownAmountAndResetsTheEngine) {
  Host host;
  TModule_LATENCY_REPORT report(host.callback);
  auto& panel = dynamic_cast<Report&>(*report.GetGUI());
  panel.PowerOn();
  panel.Display().SetValue(480.0f);
  EXPECT_EQ(LatencyAt(report, 48000), 0u);  // the display alone changes nothing
  Press(*panel.Widgets()[Report::SET_BUTTON]);
  EXPECT_EQ(host.resets, 1);
  EXPECT_EQ(LatencyAt(report, 48000), 23040u);  // 480 ms
  Press(*panel.Widgets()[Report::MODE_BUTTON]);
  EXPECT_TRUE(Lit(panel, Report::SMP_LED));
  EXPECT_FALSE(Lit(panel, Report::MS_LED));
  Press(*panel.Widgets()[Report::SET_BUTTON]);
  EXPECT_EQ(host.resets, 2);
  EXPECT_EQ(LatencyAt(report, 48000), 480u);

  // The middle button, and any press while the panel is off, do nothing.
  panel.Display().SetValue(100.0f);
  Press(*panel.Widgets()[Report::SET_BUTTON], Qt::MiddleButton);
  Press(*panel.Widgets()[Report::MODE_BUTTON], Qt::MiddleButton);
  EXPECT_EQ(host.resets, 2);
  EXPECT_TRUE(report.DelayInSamples());
  // Power-off takes the shown amount without a reset.
  panel.Display().SetValue(1200.0f);
  panel.PowerOff();
  EXPECT_EQ(report.DelayAmount(), 1200u);
  Press(*panel.Widgets()[Report::SET_BUTTON]);
  EXPECT_EQ(host.resets, 2);
}

TEST(LatencyPanel, SettingsSavedAndLoadedWithThePanelHeldToItsMaximum) {
  Host host;
  TModule_DC_RETARD module(host.callback);
  auto& panel = dynamic_cast<Report&>(*module.GetGUI());
  ASSERT_EQ(panel.LoadXMLState(SavedState("250", "1")), 0);
  panel.PowerOn();
  EXPECT_EQ(Glyphs(panel.Display()), (std::vector<uint32_t>{1, 1, 3, 6, 1}));  // 00250
  EXPECT_TRUE(Lit(panel, Report::SMP_LED));
  EXPECT_EQ(LatencyAt(module, 44100), 250u);

  std::unique_ptr<TiXmlElement> saved = panel.SaveXMLState();
  ASSERT_TRUE(saved);
  const TiXmlElement* written = saved->FirstChildElement("settings");
  ASSERT_TRUE(written);
  EXPECT_STREQ(written->Attribute("delay"), "250");
  EXPECT_STREQ(written->Attribute("mode"), "1");

  // Milliseconds: 5 ms at 44100 Hz is 220.5 samples, a half rounded up.
  ASSERT_EQ(panel.LoadXMLState(SavedState("5", "0")), 0);
  EXPECT_EQ(LatencyAt(module, 44100), 221u);

  // A file's amount beyond what the display shows is held to it; a malformed one leaves the amount.
  ASSERT_EQ(panel.LoadXMLState(SavedState("4294967295", nullptr)), 0);
  EXPECT_EQ(module.DelayAmount(), 50000u);
  EXPECT_EQ(panel.Display().Value(), 50000.0f);
  ASSERT_EQ(panel.LoadXMLState(SavedState("12x", nullptr)), 0);
  EXPECT_EQ(module.DelayAmount(), 50000u);
  EXPECT_FALSE(module.DelayInSamples());
}

TEST(LatencyPanel, PingAsksForOnePulse) {
  Host host;
  TModule_LATENCY_CALIBRATION_OUT out(host.callback);
  auto& panel = dynamic_cast<TModule_LATENCY_CALIBRATION_OUT_GUI&>(*out.GetGUI());
  EXPECT_EQ(panel.BackgroundName(), "MOD_ROUNDTRIP_OUT_BACK_BMP");
  EXPECT_EQ(panel.Widgets()[0]->pos(), QPoint(138, 15));
  Press(*panel.Widgets()[0]);
  EXPECT_FALSE(out.PingRequested());  // unpowered
  panel.PowerOn();
  Press(*panel.Widgets()[0], Qt::MiddleButton);
  EXPECT_FALSE(out.PingRequested());
  Press(*panel.Widgets()[0]);
  EXPECT_TRUE(out.PingRequested());
  kd::test::SaveToGallery(panel, "latency_roundtrip_out");
}

TEST(LatencyPanel, InPartShowsReadyThenTheFullOrTheDifference) {
  using In = TModule_LATENCY_CALIBRATION_IN_GUI;
  Host host;
  RoundTripPing().sent = false;
  TModule_LATENCY_CALIBRATION_IN in(host.callback);
  auto& panel = dynamic_cast<In&>(*in.GetGUI());
  EXPECT_EQ(panel.BackgroundName(), "MOD_ROUNDTRIP_IN_BACK_BMP");
  const QPoint places[] = {{138, 15}, {159, 12}, {159, 25}};  // MODE, FULL, DIFF
  ASSERT_EQ(panel.Widgets().size(), 3u);
  for (size_t idc = 0; idc < 3; ++idc) EXPECT_EQ(panel.Widgets()[idc]->pos(), places[idc]) << idc;
  EXPECT_EQ(panel.Status().pos(), QPoint(24, 15));
  EXPECT_EQ(panel.Status().font().family(), "DejaVu Sans Condensed");
  panel.PowerOn();
  panel.RefreshTick(0);
  EXPECT_EQ(panel.Status().ShownCaption(), "Ready");
  EXPECT_TRUE(Lit(panel, In::FULL_LED));
  EXPECT_FALSE(Lit(panel, In::DIFF_LED));
  kd::test::SaveToGallery(panel, "latency_roundtrip_in");

  // A pulse 300 samples after the ping, with no engine latency known: full 300, difference 300.
  {
    kd::test::BlockRig rig(in, 48000, 64);
    RoundTripPing().position = rig.token.sample_position + 64 - 300;
    RoundTripPing().sent = true;
    rig.Input(0)[0] = 1.0f;
    rig.Step();
  }
  ASSERT_TRUE(in.ResultReady());
  panel.RefreshTick(100);
  EXPECT_EQ(panel.Status().ShownCaption(), "300");
  Press(*panel.Widgets()[In::MODE_BUTTON]);
  EXPECT_FALSE(panel.FullMode());
  EXPECT_TRUE(Lit(panel, In::DIFF_LED));
  panel.RefreshTick(200);
  EXPECT_EQ(panel.Status().ShownCaption(), "300");

  std::unique_ptr<TiXmlElement> saved = panel.SaveXMLState();
  ASSERT_TRUE(saved && saved->FirstChildElement("settings"));
  EXPECT_STREQ(saved->FirstChildElement("settings")->Attribute("mode"), "0");
  in.DestroyGUI();
  auto& again = dynamic_cast<In&>(*in.GetGUI());
  EXPECT_FALSE(again.FullMode()) << "a panel made again comes back as the last one went";
  ASSERT_EQ(again.LoadXMLState(*saved), 0);
  EXPECT_FALSE(again.FullMode());
  // Unpowered, the reading waits as the label's pending text.
  again.RefreshTick(300);
  EXPECT_EQ(again.Status().PendingCaption(), std::to_string(in.Difference()));
}

// Shown by a wrapper, the in part still saves its FULL/DIFF choice; loaded again, its own panel shows it.
TEST(LatencyPanel, InPartKeepsItsModeInTheFileWhileAWrapperShowsIt) {
  using In = TModule_LATENCY_CALIBRATION_IN_GUI;
  Host host;
  TModule_LATENCY_CALIBRATION_IN in(host.callback);
  auto& panel = dynamic_cast<In&>(*in.GetGUI());
  panel.PowerOn();
  Press(*panel.Widgets()[In::MODE_BUTTON]);
  ASSERT_FALSE(panel.FullMode());
  const auto settings = [](const TiXmlElement& state) -> const TiXmlElement* {
    const TiXmlElement* gui = state.FirstChildElement("modgui-config");
    return gui ? gui->FirstChildElement("settings") : nullptr;
  };
  const auto mode = [&settings](const TiXmlElement& state) -> std::string {
    const char* text = settings(state) ? settings(state)->Attribute("mode") : nullptr;
    return text ? text : "none";
  };
  const std::unique_ptr<TiXmlElement> with_own = in.SaveXMLState();
  ASSERT_EQ(mode(*with_own), "0");
  EXPECT_EQ(settings(*with_own)->NextSiblingElement("settings"), nullptr);  // written once

  in.DestroyGUI();
  SetModuleGUIWrapper(&in, kWrapperBlankMini);
  ASSERT_NE(CreateWrapperGUI(&in), nullptr);
  const std::unique_ptr<TiXmlElement> state = in.SaveXMLState();
  EXPECT_EQ(mode(*state), "0");

  TModule_LATENCY_CALIBRATION_IN loaded(host.callback);
  SetModuleGUIWrapper(&loaded, kWrapperBlankMini);
  ASSERT_NE(CreateWrapperGUI(&loaded), nullptr);
  ASSERT_EQ(loaded.LoadXMLState(*state), 0);
  loaded.DestroyGUI();
  SetModuleGUIWrapper(&loaded, kWrapperOwnPanel);
  auto& own = dynamic_cast<In&>(*loaded.GetGUI());
  EXPECT_FALSE(own.FullMode());
  own.PowerOn();
  EXPECT_TRUE(Lit(own, In::DIFF_LED));
  EXPECT_FALSE(Lit(own, In::FULL_LED));
}

}  // namespace
