// The audio monitor's window on a running monitor: one level row per monitored channel, its size, its
// source menu and caption.
#include <gmock/gmock.h>
#include <QTest>

#include <QApplication>

#include "audio/hook_rig.h"
#include "audio/monitor/preview_engine.h"
#include "base/config.h"
#include "base/module_events.h"
#include "gui/dialogs/monitor/monitor_window.h"
#include "gui/dialogs/monitor/tap_window_parts.h"
#include "gui/forms/form_style.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/meter.h"
#include "support/dsp/table_host.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using kd::audio::TZN_PreviewEngine;
// Every buffer in the fixture is this long, and the constructor plants its peaks at frames 3 and
// 7, so it must stay above 7.
constexpr uint32_t kFrames = 32;

TEST(LevelScale, LightsOneLedADbThenTwoThenFive) {
  // In decibels: 1.0 is 0 dB and lights 32, 0.5 is -6.02 dB and lights 25, 0.11 is -19.17 dB and
  // lights 17, 0.0125 is -38.06 dB and lights 7, 0.0011 is -59.17 dB and lights 3. The step per
  // LED widens on the way down, and one LED stays lit even for silence.
  struct Case {
    float peak;
    uint32_t lit;
  } cases[] = {{1.0f, 32}, {0.5f, 25}, {1e-7f, 1}, {0.0f, 1}, {0.11f, 17}, {0.0125f, 7}, {0.0011f, 3}};
  for (auto [peak, lit] : cases) EXPECT_EQ(kd::tap_window::LitLeds(peak), lit) << peak;
}

// The order of the members matters: the style and the served callback requests must be in place
// before the monitor and the window are built, and the window is destroyed before the monitor it
// was given.
class MonitorWindow : public testing::Test {
 protected:
  MonitorWindow() {
    // The settings are shared by the whole process, so they are written before LoadSettings and
    // put back to their defaults in the destructor.
    kd::Config().Set(kd::config::MON_MonitorMode, 0u);
    kd::Config().Set(kd::config::MON_DedicatedBaseChan, 0u);
    monitor.LoadSettings();  // as the core's pre-connect does
    monitor.SetHookHost(&host);
    kd::audio::HookGroupList groups;
    // The one group becomes entry 1 of the source menu, after "None (disabled)", which is why
    // Block(1) selects "Keys".
    groups.push_back(
        std::make_unique<kd::audio::HOOK_GROUP>(kd::audio::HOOK_GROUP{"Keys", {&stereo.Slot()}}));
    monitor.Sources().ReplaceGroups(std::move(groups), {}, {});
    // One sample per channel carries the peak. The right one is negative, so a full-scale reading
    // on row 1 shows that the meter takes the magnitude.
    for (uint32_t i = 0; i < kFrames; ++i) {
      stereo.buffers[0][i] = i == 3 ? 0.5f : 0.0f;
      stereo.buffers[1][i] = i == 7 ? -1.0f : 0.0f;
    }
    for (uint32_t c = 0; c < kGridChannels; ++c) outputs[c] = device[c].data();
    CONNECTION_GRID grid;
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here is reported and the test body still runs.
    EXPECT_EQ(monitor.ReserveOutputChannels(grid), 0);
    EXPECT_EQ(monitor.Connect(token, grid, outputs, false), 0);
  }
  ~MonitorWindow() override {
    monitor.Disconnect();
    kd::Config().ResetToDefaults();
  }
  // Runs one audio block by hand: the hooks first, to take in the module's output, then the
  // monitor's output. A given selection is delivered to the port before both, and the delivery
  // lives until the block ends.
  void Block(std::optional<uint32_t> select = std::nullopt) {
    kd::test::Delivery delivery;
    if (select) delivery.Add(monitor.SelectionPort(), 0, kd::ControlValue::FromUInt(*select));
    host.RunHooks(token);
    monitor.OutputProcess(token);
  }

  // The comma expression runs the style call as a member initializer, ahead of the window's
  // construction; the stored true has no other use.
  bool styled_ = (kd::forms::ApplyProgramStyle(kd::test::TestApplication()), true);
  kd::test::TableHost tables;
  kd::ModuleEventListeners module_events;
  // Listeners registered through the callback end up in module_events, so a test can send a module
  // event itself.
  bool listening_ = (tables.callback.Serve(kd::CCB_ADD_MODULE_LISTENER,
                                           [this](MODULE_EVENT_LISTENER& l) { module_events.Add(l); }),
                     tables.callback.Serve(kd::CCB_REMOVE_MODULE_LISTENER,
                                           [this](MODULE_EVENT_LISTENER& l) { module_events.Remove(l); }),
                     true);
  kd::test::HookRig host;
  kd::test::TapModule stereo{tables.callback, 1, 2, kFrames};
  AUDIO_TOKEN token{.frame_size = kFrames, .sample_rate = 48000};
  std::array<std::vector<float>, kGridChannels> device{[] {
    std::array<std::vector<float>, kGridChannels> channels;
    for (auto& channel : channels) channel.assign(kFrames, 0.0f);
    return channels;
  }()};
  std::array<float*, kGridChannels> outputs{};
  TZN_PreviewEngine monitor{tables.callback};
  TZNGUI_AudioMonitor window{monitor, tables.callback};
};

TEST_F(MonitorWindow, TheSourceButtonsRightPressOpensItsPortsPopupAndTheKnobTurnsFinely) {
  TGUI_Compo* popped = nullptr;
  tables.callback.Serve(kd::CCB_SHOW_CONTROL_POPUP,
                        [&](TGUI_Compo& widget, SCREEN_POINT) { popped = &widget; });
  window.SetWindowVisible(true);
  window.PowerOn();
  // The right press must ask for the control popup and leave the button's own source menu closed.
  QTest::mousePress(&window.SourceButton(), Qt::RightButton, {}, {5, 5});
  QTest::mouseRelease(&window.SourceButton(), Qt::RightButton, {}, {5, 5});
  EXPECT_EQ(popped, &window.SourceButton());
  EXPECT_FALSE(window.SourceMenu().isVisible());
  TMod_CPORT* offered = nullptr;
  tables.callback.Serve(kd::CCB_SHOW_PORT_POPUP, [&](TMod_CPORT& port, SCREEN_POINT) { offered = &port; });
  QTest::mousePress(&window, Qt::RightButton, {}, {120, 10});  // on the window itself
  EXPECT_EQ(offered, &monitor.SelectionPort());
  EXPECT_FLOAT_EQ(window.VolumeKnob().lms, 0.005f);
  EXPECT_FLOAT_EQ(window.VolumeKnob().lds, 0.0001f);
  // The knob sweeps frames 8 to 63 of its strip: +12 dB on frame 63, the lowest volume on frame 8.
  TMod_CPORT& volume = monitor.VolumePort();
  for (auto [value, frame] : {std::pair{volume.curveUpper, 63}, std::pair{volume.curveLower, 8}}) {
    volume.SetValue(value);
    // The refresh is called directly, so the knob takes up the port's new value without waiting
    // for a timer.
    window.OnRefreshTimer();
    EXPECT_EQ(window.VolumeKnob().Frame(), frame);
  }
  window.PowerOff();
}

TEST_F(MonitorWindow, ShowsOneLevelRowPerMonitoredChannel) {
  window.SetWindowVisible(true);
  window.PowerOn();
  window.OnRefreshTimer();
  EXPECT_EQ(window.size(), QSize(258, 30));
  EXPECT_EQ(window.windowTitle(), "Audio Monitor : no source selected");
  // The narrow window's title bar cuts its caption: the tool tip says it whole.
  EXPECT_EQ(window.toolTip(), "Audio Monitor : no source selected");
  kd::test::SaveToGallery(window, "monitor_window_no_source");

  QStringList items;
  for (QAction* item : window.SourceMenu().actions()) items << item->text();
  EXPECT_EQ(items, QStringList({"None (disabled)", "Keys", "Select single source..."}));

  // The block that selects the source brings the rows but no peaks yet, so a single LED is lit
  // until the next block.
  Block(1);
  window.OnRefreshTimer();  // the new source: two rows, at rest
  EXPECT_EQ(window.windowTitle(), "Audio Monitor : Keys");
  EXPECT_EQ(window.toolTip(), "Audio Monitor : Keys");
  EXPECT_EQ(window.ShownRows(), 2u);
  EXPECT_EQ(window.size(), QSize(258, 88));
  EXPECT_EQ(window.Row(0).LitCount(), 1u);
  Block();  // the stereo source's first heard block: its peaks reach the window
  window.OnRefreshTimer();
  EXPECT_EQ(window.Row(0).LitCount(), 25u);  // 0.5 is -6.02 dB
  EXPECT_EQ(window.Row(1).LitCount(), 32u);  // full scale
  EXPECT_EQ(window.SourceDisplay().ShownCaption(), "Keys");
  kd::test::SaveToGallery(window, "monitor_window_stereo");

  // The module of a one-slot source is renamed: the single source's name follows.
  monitor.SelectSingleSource(&stereo.Slot());
  Block(kd::audio::kSingleSourceA);
  window.OnRefreshTimer();
  EXPECT_EQ(window.windowTitle(), "Audio Monitor : All outputs - Tap 1");
  stereo.identity.name = "Piano";
  // The title must follow the rename at once; the source display is read after the next refresh.
  module_events.Notify(kd::MODULE_RENAMED, stereo);
  EXPECT_EQ(window.windowTitle(), "Audio Monitor : All outputs - Piano");
  window.OnRefreshTimer();
  EXPECT_EQ(window.SourceDisplay().ShownCaption(), "... outputs - Piano");  // held to 18 characters

  // Clearing takes the two rows away at once, with no refresh between: the height falls from 88
  // back to 30.
  window.ClearSource();
  EXPECT_EQ(window.size(), QSize(258, 30));
}

}  // namespace
