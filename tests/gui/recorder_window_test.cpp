// The recorder's window: its meter scale, time and peak texts, disk thresholds, compact and expanded layout,
// its options menu and what its buttons, knob and peak display do with the pointer.
#include <gmock/gmock.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "audio/hook_rig.h"
#include "audio/recorder.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"
#include "framework/control_port.h"
#include "gui/dialogs/recorder/recorder_window.h"
#include "gui/forms/form_style.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

namespace rw = kd::recorder_window;
namespace fs = std::filesystem;

TEST(RecorderReadouts, MeterScaleTimeAndPeakTexts) {
  struct Led {
    float db;
    uint32_t lit;
  } leds[] = {{3, 32},  {0, 32},  {-1, 31}, {-10, 22}, {-12, 21}, {-14, 20},
              {-40, 7}, {-45, 6}, {-65, 2}, {-66, 1},  {-200, 1}};
  for (auto [db, lit] : leds) EXPECT_EQ(rw::MeterLeds(std::pow(10.0f, db / 20.0f) * 1.0001f), lit) << db;

  EXPECT_EQ(rw::ElapsedText(59999), "000:00:59.999");
  EXPECT_EQ(rw::ElapsedText(83456), "000:01:23.456");
  EXPECT_EQ(rw::ElapsedText(100ull * 3600000), "100:00:00.000");
  EXPECT_EQ(rw::PeakText(0.0f), "-160");
  EXPECT_EQ(rw::PeakText(0.5f), "-6.0");
  EXPECT_EQ(rw::PeakText(2.0f), "6.0");

  EXPECT_EQ(rw::DiskLightFor(52428799), rw::DiskLight::kLit);
  EXPECT_EQ(rw::DiskLightFor(52428800), rw::DiskLight::kBlinking);
  EXPECT_EQ(rw::DiskLightFor(524287999), rw::DiskLight::kBlinking);
  EXPECT_EQ(rw::DiskLightFor(524288000), rw::DiskLight::kDark);
}

class RecorderWindow : public testing::Test {
 protected:
  RecorderWindow() {
    kd::Config().ResetToDefaults();
    kd::audio::HookGroupList groups;
    groups.push_back(std::make_unique<kd::audio::HOOK_GROUP>(kd::audio::HOOK_GROUP{"Vocals", {}}));
    recorder.Sources().ReplaceGroups(std::move(groups), {}, {});
    window.free_space = [this] { return free; };
  }
  ~RecorderWindow() override { kd::Config().ResetToDefaults(); }

  // The application comes before any widget.
  bool styled_ = (kd::forms::ApplyProgramStyle(kd::test::TestApplication()), true);
  kd::CoreCallback core;
  kd::audio::TZN_DIOthread disk;
  fs::path folder = fs::temp_directory_path() / ("recorder-window-" + std::to_string(::getpid())) / "";
  kd::audio::TZN_AudioRecorder recorder{core, disk, folder};
  TZNGUI_AudioRecorder window{core, recorder};
  std::optional<uint64_t> free = uint64_t{1} << 40;
};

TEST_F(RecorderWindow, IsCompactWithoutASourceAndExpandsForOne) {
  free = 100u << 20;  // low: the disk LED blinks from the first refresh on
  window.SetWindowVisible(true);
  window.PowerOn();
  window.OnRefreshTimer();
  EXPECT_TRUE(window.DiskLed().Blinking());
  EXPECT_EQ(window.size(), QSize(306, 30));
  EXPECT_EQ(window.windowTitle(), "Audio Recorder : no source selected");
  // The narrow window's title bar cuts its caption: the tool tip says it whole.
  EXPECT_EQ(window.toolTip(), "Audio Recorder : no source selected");
  kd::test::SaveToGallery(window, "recorder_window_compact");

  recorder.Sources().SetCurrent(recorder.Sources().Groups()[0].get());
  window.OnRefreshTimer();
  EXPECT_EQ(window.size(), QSize(306, 111));
  EXPECT_EQ(window.windowTitle(), "Audio Recorder : Vocals");
  EXPECT_EQ(window.toolTip(), "Audio Recorder : Vocals");
  EXPECT_EQ(window.SourceDisplay().ShownCaption(), "Vocals");
  // Without a connected patch the recorder has no channels: level and peak stay dark.
  EXPECT_EQ(window.PeakDisplay().ShownCaption(), "");
  EXPECT_EQ(window.LevelMeter().LitCount(), 0u);
  kd::test::SaveToGallery(window, "recorder_window_expanded");

  // The source menu lists the groups between "no source" and the single-source choice.
  QStringList items;
  for (QAction* item : window.SourceMenu().actions()) items << item->text();
  EXPECT_EQ(items, QStringList({"None (disabled)", "Vocals", "Select single source..."}));
  window.PowerOff();
  EXPECT_FALSE(window.Expanded());
}

TEST_F(RecorderWindow, TheLevelMeterLightsForTheSourcesPeakAndAPressOnThePeakClearsItsHold) {
  TZN_ACU acu{kd::Config()};
  kd::MasterCallback master{core};
  acu.Serve(core, master);
  kd::test::HookRig host;
  kd::test::TapModule tap{core, 1, 1, 32};
  recorder.SetHookHost(&host);
  kd::audio::HookGroupList groups;
  groups.push_back(std::make_unique<kd::audio::HOOK_GROUP>(kd::audio::HOOK_GROUP{"Tap", {&tap.Slot()}}));
  recorder.Sources().ReplaceGroups(std::move(groups), {}, {});
  recorder.Sources().SetCurrent(recorder.Sources().Groups()[0].get());
  const AUDIO_TOKEN token{.frame_size = 32, .sample_rate = 48000};
  ASSERT_EQ(recorder.Connect(token, nullptr), 0);
  // A block whose largest sample is at -23.5 dB: 22 - ceil(13.5 / 2) = 15 of the 32 LEDs.
  std::fill(tap.buffers[0].begin(), tap.buffers[0].end(), std::pow(10.0f, -23.5f / 20.0f));
  for (int block = 0; block < 2; ++block) {
    ASSERT_EQ(host.RunHooks(token), 0);
    ASSERT_EQ(recorder.LazyProcess(token), 0);
  }
  window.SetWindowVisible(true);
  window.PowerOn();
  window.OnRefreshTimer();
  EXPECT_EQ(window.LevelMeter().LitCount(), 15u);
  EXPECT_EQ(window.LevelMeter().DrawnCount(), 15u);
  EXPECT_EQ(window.PeakDisplay().ShownCaption(), "-23.5");
  kd::test::SaveToGallery(window, "recorder_window_level");
  EXPECT_GT(recorder.PeakHold(), 0.0f);
  QTest::mousePress(&window.PeakDisplay(), Qt::LeftButton, {}, {2, 2});
  EXPECT_EQ(recorder.PeakHold(), 0.0f);
  window.PowerOff();
  recorder.Disconnect();
}

TEST_F(RecorderWindow, ButtonsAnswerThePointerAsTheirOwnAndTheKnobTurnsFinely) {
  TGUI_Compo* popped = nullptr;
  core.Serve(kd::CCB_SHOW_CONTROL_POPUP, [&](TGUI_Compo& widget, SCREEN_POINT) { popped = &widget; });
  window.SetWindowVisible(true);
  window.PowerOn();
  // A right press on the source button opens the control popup of its port, not the source menu.
  QTest::mousePress(&window.SourceButton(), Qt::RightButton, {}, {5, 5});
  QTest::mouseRelease(&window.SourceButton(), Qt::RightButton, {}, {5, 5});
  EXPECT_EQ(popped, &window.SourceButton());
  EXPECT_FALSE(window.SourceMenu().isVisible());
  // A right press on the window offers the selection port's popup, but not over the expanded upper part.
  std::vector<TMod_CPORT*> offered;
  core.Serve(kd::CCB_SHOW_PORT_POPUP, [&](TMod_CPORT& port, SCREEN_POINT) { offered.push_back(&port); });
  QTest::mousePress(&window, Qt::RightButton, {}, {150, 15});  // compact: the whole window
  recorder.Sources().SetCurrent(recorder.Sources().Groups()[0].get());
  window.OnRefreshTimer();
  ASSERT_TRUE(window.Expanded());
  QTest::mousePress(&window, Qt::RightButton, {}, {150, 80});   // above row 81: nothing
  QTest::mousePress(&window, Qt::RightButton, {}, {150, 100});  // the bottom strip
  EXPECT_EQ(offered, (std::vector<TMod_CPORT*>{&recorder.SelectionPort(), &recorder.SelectionPort()}));
  // The options button opens its menu on the release and comes back up.
  QTest::mouseClick(&window.OptionsButton(), Qt::LeftButton, {}, {5, 5});
  EXPECT_TRUE(window.OptionsMenu().isVisible());
  EXPECT_FALSE(window.OptionsButton().Pressed());
  EXPECT_EQ(window.OptionsButton().Face(), 0);
  window.OptionsMenu().close();
  QTest::mouseClick(&window.OptionsButton(), Qt::RightButton, {}, {5, 5});  // any button opens it
  EXPECT_TRUE(window.OptionsMenu().isVisible());
  window.OptionsMenu().close();
  // The volume knob's full travel takes 240 pixels, its fine step 0.0001.
  EXPECT_FLOAT_EQ(window.VolumeKnob().lms, 1.0f / 240.0f);
  EXPECT_FLOAT_EQ(window.VolumeKnob().lds, 0.0001f);
  // It sweeps frames 7 to 63 of its strip: -12 dB on frame 7, +12 dB on frame 63.
  TMod_CPORT& volume = recorder.VolumePort();
  for (auto [value, frame] : {std::pair{volume.upper, 63}, std::pair{volume.lower, 7}}) {
    volume.SetValue(value);
    window.OnRefreshTimer();
    EXPECT_EQ(window.VolumeKnob().Frame(), frame);
  }
  window.PowerOff();
}

TEST_F(RecorderWindow, OptionsFollowTheConfigurationAndKeepClipAndDitherTogether) {
  namespace cfg = kd::config;
  recorder.Sources().SetCurrent(recorder.Sources().Groups()[0].get());
  window.ShowSource();
  auto item = [&](const char* text) -> QAction& {
    for (QAction* action : window.OptionsMenu().actions())
      if (action->text() == text) return *action;
    ADD_FAILURE() << text;
    return *window.OptionsMenu().actions()[0];
  };
  window.PrepareOptionsMenu();
  EXPECT_EQ(window.OptionsMenu().actions()[0]->text(), "0 channel selected");

  kd::Config().Set(cfg::REC_OutputBitdepth, static_cast<uint32_t>(SAMPLE_FORMAT::INT16));
  window.PrepareOptionsMenu();
  EXPECT_TRUE(item("16 bit").isChecked());
  EXPECT_TRUE(item("Dither").isEnabled());
  // Clearing "Clip" clears "Dither"; setting "Dither" sets "Clip".
  item("Clip").trigger();
  EXPECT_FALSE(kd::Config().Get(cfg::REC_ClipIntOutput));
  EXPECT_FALSE(kd::Config().Get(cfg::REC_DitherIntOutput));
  window.PrepareOptionsMenu();
  item("Dither").trigger();
  EXPECT_TRUE(kd::Config().Get(cfg::REC_DitherIntOutput));
  EXPECT_TRUE(kd::Config().Get(cfg::REC_ClipIntOutput));

  // Float output: "Clip" stands for float clipping, "Dither" is off and disabled.
  item("32 bit (IEEE float)").trigger();
  window.PrepareOptionsMenu();
  EXPECT_TRUE(item("32 bit (IEEE float)").isChecked());
  EXPECT_FALSE(item("16 bit").isChecked());
  EXPECT_FALSE(item("Dither").isEnabled());
  EXPECT_FALSE(item("Dither").isChecked());
  EXPECT_EQ(item("Clip").isChecked(), kd::Config().Get(cfg::REC_ClipFloatOutput));
  // With float output "Clip" leaves the integer clipping alone, and a clear one still clears "Dither".
  kd::Config().Set(cfg::REC_DitherIntOutput, true);
  kd::Config().Set(cfg::REC_ClipIntOutput, false);
  window.PrepareOptionsMenu();
  item("Clip").trigger();
  EXPECT_EQ(kd::Config().Get(cfg::REC_ClipFloatOutput), item("Clip").isChecked());
  EXPECT_FALSE(kd::Config().Get(cfg::REC_ClipIntOutput));
  EXPECT_FALSE(kd::Config().Get(cfg::REC_DitherIntOutput));
  item("One file per channel").trigger();
  EXPECT_TRUE(kd::Config().Get(cfg::REC_OneFilePerChannel));
}

}  // namespace
