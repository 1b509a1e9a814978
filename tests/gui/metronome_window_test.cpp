// The metronome window: the beat number and the running lights from the clock's place in its bar, the
// dark display while the metronome is off or no clock is bound, the switches and knob on the metronome's
// ports, and its picture for the gallery.
#include "gui/dialogs/metronome/metronome_window.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QTest>

#include "framework/clock/clock.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/led.h"
#include "midi/metronome/metronome.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using kd::ControlValue;

struct MetronomeWindow : testing::Test {
  MetronomeWindow() {
    // With audio off a post sets the port at once, as the event sequencer does.
    for (uint32_t p = 0; p < kMetronomePortCount; ++p)
      metronome.Port(p).postValue = [](TMod_CPORT& port, PostTime, ControlValue value) {
        port.SetValue(value);
      };
    window.SetWindowVisible(true);
  }
  // The clock placed at a beat of its bar, as an audio block leaves it.
  void BarAt(float beat) {
    CLOCK_LOCATION at;
    at.mode = LOCATION_MUSICAL;
    at.beat = beat;
    at.flags = CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;
    clock.Locate(at, false);
    metronome.PreProcess(token);
    window.OnRefreshTimer();
  }
  void Enable(bool on) { metronome.Port(METRONOME_ENABLE).SetValue(ControlValue::FromUInt(on ? 1 : 0)); }
  std::vector<bool> Lights() const {
    std::vector<bool> lit;
    for (uint32_t k = 0; k < TZNGUI_Metronome::kEighthLeds; ++k)
      lit.push_back(window.EighthLed(k).DrawnLit());
    lit.push_back(window.OnBeatLed().DrawnLit());
    lit.push_back(window.BarLed().DrawnLit());
    return lit;
  }

  QApplication& application = kd::test::TestApplication();
  kd::test::HostRig host;
  kd::MasterCallback master{host.callback};
  TZN_Metronome metronome{master, host.callback, [](uint32_t, uint32_t, StreamPosition) {}};
  TMod_CLOCK clock{host.callback};
  AUDIO_TOKEN token;
  TZNGUI_Metronome window{host.callback, metronome};
};

TEST_F(MetronomeWindow, BeatNumberAndLightsFollowTheBarPosition) {
  EXPECT_EQ(window.size(), QSize(78, 232));
  // A tool window the user can drag by its bar and close there.
  EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
  metronome.Connect(token, &clock);
  window.PowerOn();
  ASSERT_TRUE(window.Active());
  Enable(true);
  struct Case {
    float position;
    uint32_t beat;
    int eighth;  // -1: the on-beat light
    bool bar;
  };
  const Case kCases[] = {
      {0.0f, 1, -1, true}, {2.5f, 3, 3, false}, {3.99f, 4, 6, false}, {1.0f, 2, -1, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.position);
    BarAt(c.position);
    EXPECT_EQ(window.BeatDisplay().Glyph(0), 1u + c.beat / 10);
    EXPECT_EQ(window.BeatDisplay().Glyph(1), 1u + c.beat % 10);
    std::vector<bool> expected(9, false);
    expected[c.eighth < 0 ? 7 : static_cast<size_t>(c.eighth)] = true;
    expected[8] = c.bar;
    EXPECT_EQ(Lights(), expected);
  }
  BarAt(2.5f);
  kd::test::SaveToGallery(window, "metronome_window");

  // Switched off: the display goes dark with every light.
  Enable(false);
  BarAt(2.5f);
  EXPECT_FALSE(window.BeatDisplay().Powered());
  EXPECT_EQ(Lights(), std::vector<bool>(9, false));
}

TEST_F(MetronomeWindow, WithoutAClockTheDigitsShowDashesAndAHiddenWindowStops) {
  window.PowerOn();
  EXPECT_EQ(window.BeatDisplay().Glyph(0), 21u);
  EXPECT_EQ(window.BeatDisplay().Glyph(1), 21u);
  EXPECT_FALSE(window.Active());  // until shown again
  metronome.Connect(token, &clock);
  window.SetWindowVisible(true);
  EXPECT_TRUE(window.Active());

  window.hide();
  window.OnRefreshTimer();
  EXPECT_FALSE(window.Active());
  window.SetWindowVisible(true);
  EXPECT_TRUE(window.Active());
  window.PowerOff();
  EXPECT_FALSE(window.Active());
}

TEST_F(MetronomeWindow, TheSwitchesAndTheKnobAreTheMetronomesPorts) {
  metronome.Connect(token, &clock);
  window.PowerOn();
  EXPECT_EQ(window.EnableSwitch().BoundPort(), &metronome.Port(METRONOME_ENABLE));
  EXPECT_EQ(window.VolumeKnob().BoundPort(), &metronome.Port(METRONOME_VOLUME));
  EXPECT_EQ(window.SoundSwitch(CLICK_BAR).BoundPort(), &metronome.Port(METRONOME_BAR_ENABLE));
  EXPECT_EQ(window.SoundSwitch(CLICK_BEAT).BoundPort(), &metronome.Port(METRONOME_BEAT_ENABLE));
  EXPECT_EQ(window.SoundSwitch(CLICK_SUB).BoundPort(), &metronome.Port(METRONOME_SUB_ENABLE));
  EXPECT_EQ(window.EnableSwitch().HintText(), "Metronome Enable");
  // The knob sweeps frames 8 to 63 and starts where its port stands: 50 of 0..100 is 8 + round(27.5).
  metronome.Port(METRONOME_VOLUME).SetValue(ControlValue::FromFloat(50.0f));
  TZNGUI_Metronome half(host.callback, metronome);
  EXPECT_EQ(half.VolumeKnob().Frame(), 36);

  QTest::mouseClick(&window.EnableSwitch(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(metronome.Port(METRONOME_ENABLE).Value().IsOn());
  QTest::mouseClick(&window.SoundSwitch(CLICK_SUB), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(metronome.Port(METRONOME_SUB_ENABLE).Value().IsOn());
}

// Every widget has its own place on the panel: none lies over another, so each takes its own clicks.
TEST_F(MetronomeWindow, NoWidgetLiesOverAnother) {
  const QList<QWidget*> widgets = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_GE(widgets.size(), 15);
  for (qsizetype i = 0; i < widgets.size(); ++i)
    for (qsizetype j = i + 1; j < widgets.size(); ++j)
      EXPECT_FALSE(widgets[i]->geometry().intersects(widgets[j]->geometry()))
          << widgets[i]->metaObject()->className() << " at " << widgets[i]->x() << "," << widgets[i]->y()
          << " " << widgets[i]->width() << "x" << widgets[i]->height() << " and "
          << widgets[j]->metaObject()->className() << " at " << widgets[j]->x() << "," << widgets[j]->y()
          << " " << widgets[j]->width() << "x" << widgets[j]->height();
}

}  // namespace
