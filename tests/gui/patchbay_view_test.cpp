// The bay's world and view: zones, pan limits, the module zone, view modes, the horizontal layout, zoom,
// the animations, the limiter and the picture's switches.
#include <gmock/gmock.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include "base/config.h"
#include "gui/patchbay/patch_bay.h"
#include "support/gui/patchbay_rig.h"
#include "support/modules/patch_rig.h"

namespace {

namespace cfg = kd::config;
using kd::test::BayRig;
using kd::test::ScopedSetting;

TEST(BayView, DefaultAreaHasItsBandsAtTheEdges) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.ResetView(true);
  EXPECT_EQ(bay.PatchArea().left, -768);
  EXPECT_EQ(bay.PatchArea().right, 768);
  EXPECT_EQ(bay.PatchArea().top, 542);
  EXPECT_EQ(bay.PatchArea().bottom, -542);
  EXPECT_EQ(bay.AudioInputZone().top, 542);
  EXPECT_EQ(bay.AudioInputZone().bottom, 462);
  EXPECT_EQ(bay.AudioOutputZone().bottom, -542);
  EXPECT_EQ(bay.MidiInputZone().bottom, 557);
}

TEST(BayView, AViewLargerThanTheAreaStaysOnItsCentre) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.SetPan(QPointF(300, -200));
  bay.ClampPan();
  const ART_QUAD& area = bay.PatchArea();
  EXPECT_EQ(bay.Pan(),
            QPointF(std::floor((area.left + area.right) / 2), std::floor((area.top + area.bottom) / 2)));
  // At a quarter of the size the view can travel, and no further than the area's edge (plus 8).
  bay.SetZoom(1.0f);
  rig.AddBox(1, {}, {}, -3000, 0);
  rig.AddBox(2, {}, {}, 3000, 0);
  bay.SetPan(QPointF(-100000, 100000));
  bay.ClampPan();
  EXPECT_EQ(bay.Pan().x(), area.left + 500 - 8);
  EXPECT_EQ(bay.Pan().y(), std::floor((area.top + area.bottom) / 2));  // the area is no taller than the view
  bay.SetPan(QPointF(100000, 0));
  bay.ClampPan();
  EXPECT_EQ(bay.Pan().x(), area.right - 500 + 8);
}

TEST(BayView, ModuleZoneShrinksWithItsBoxesOnlyWhenAskedTo) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  rig.AddBox(1, {}, {}, 0, 0);
  TZNGUI_PatchObjectGL* box = bay.PatchObjects().front().get();
  {
    ScopedSetting shrink(cfg::GUI_PatcherAutoShrink, true);
    bay.SetObjectPosition(box, 2000, 0);
    EXPECT_EQ(bay.ModuleZone().left, 1950);
    EXPECT_EQ(bay.ModuleZone().right, 2000 + box->Width + 50);
    EXPECT_EQ(bay.ModuleZone().top, 50);
    EXPECT_EQ(bay.ModuleZone().bottom, -box->Height - 80);
  }
  ScopedSetting grow(cfg::GUI_PatcherAutoShrink, false);
  bay.SetObjectPosition(box, -500, 300);
  EXPECT_EQ(bay.ModuleZone().left, -550);
  EXPECT_EQ(bay.ModuleZone().right, 2000 + box->Width + 50);  // kept
  EXPECT_EQ(bay.ModuleZone().top, 350);
  // The area always holds the zone.
  EXPECT_LE(bay.PatchArea().left, -550);
  EXPECT_GE(bay.PatchArea().right, 2000 + box->Width + 50);
}

TEST(BayView, SequencerViewPutsTheMidiBandsOutsideTheAudioBands) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  rig.AddBox(1, {}, {}, 0, 0);
  const ART_QUAD audio_input = bay.AudioInputZone();
  bay.SetViewMode(VIEW_SEQUENCER);
  EXPECT_EQ(bay.MidiInputZone().top, bay.PatchArea().top);
  EXPECT_EQ(bay.MidiInputZone().bottom, bay.AudioInputZone().top + 15);
  EXPECT_EQ(bay.MidiOutputZone().bottom, bay.PatchArea().bottom);
  EXPECT_EQ(bay.MidiOutputZone().top, bay.AudioOutputZone().bottom - 15);
  EXPECT_LT(bay.AudioInputZone().top, audio_input.top);
  EXPECT_GE(bay.AudioInputZone().bottom, bay.ModuleZone().top);
  bay.SetViewMode(VIEW_AUDIO);
  EXPECT_EQ(bay.AudioInputZone().top, audio_input.top);
  EXPECT_EQ(bay.AudioInputZone().top, bay.PatchArea().top);
}

TEST(BayView, HorizontalLayoutTurnsTheViewAndItsClicks) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  rig.AddBox(1, {}, {}, 0, 0);
  const TZNGUI_PatchObjectGL& box = *bay.PatchObjects().front();
  bay.SetHorizontalLayout(true);
  bay.ResetView(false);
  bay.UpdateModuleZone(true);
  // World y upwards points to the left: the box's top edge is its left edge on the screen.
  const QPoint top = bay.WorldToScreen(QPointF(box.X + box.Width / 2, box.Y), true);
  const QPoint bottom = bay.WorldToScreen(QPointF(box.X + box.Width / 2, box.Y - box.Height), true);
  EXPECT_EQ(top.y(), bottom.y());
  EXPECT_EQ(bottom.x() - top.x(), box.Height);
  // A click converts through the same turn.
  QPointF world;
  const QPoint centre = bay.WorldToScreen(QPointF(box.X + box.Width / 2, box.Y - box.Height / 2), true);
  ASSERT_TRUE(bay.ScreenToWorld(centre.x(), centre.y(), true, world));
  EXPECT_EQ(bay.FindObjectAt(world, true).code, HIT_MODULE_BOX);
  bay.SetHorizontalLayout(false);
}

TEST(BayView, MasterBoxesSitInTheMiddleOfBandsOfTheirHeightAndTheOffsetCentresTheArea) {
  BayRig rig;
  kd::test::PatchRig patch(kd::test::PatchRigOptions{4, 2});
  TZNGUI_PatchBayGL& bay = rig.Bay();
  rig.AddBox(1, {}, {}, -40, 30);
  ASSERT_EQ(bay.CreateMasterObjects(patch.master.get()), 0);
  bay.UpdateModuleZone(true);
  const ART_QUAD& area = bay.PatchArea();
  for (const auto& [box, zone] : {std::pair{bay.MasterInputsObject(), bay.AudioInputZone()},
                                  std::pair{bay.MasterOutputsObject(), bay.AudioOutputZone()}}) {
    EXPECT_EQ(zone.Height(), box->Height + 10);
    EXPECT_EQ(box->X, std::floor((zone.left + zone.right) / 2 - box->Width / 2));
    EXPECT_EQ(box->Y, std::floor((zone.top + zone.bottom) / 2 + box->Height / 2));
  }
  EXPECT_EQ(bay.AudioInputZone().top, area.top);
  EXPECT_EQ(bay.AudioOutputZone().bottom, area.bottom);
  EXPECT_EQ(bay.CentreOffset(),
            QPointF(std::floor(-(area.left + area.right)), std::floor(-(area.top + area.bottom))));
  // The world point at the control's centre is minus the sum of the offset and the pan.
  QPointF centre;
  ASSERT_TRUE(bay.ScreenToWorld((bay.width() & ~1) / 2.0, (bay.height() & ~1) / 2.0, true, centre));
  EXPECT_EQ(centre, -(bay.CentreOffset() + bay.Pan()));
}

TEST(BayView, WorldPointsBecomePixelsCutAsTheViewCountsThem) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  rig.AddBox(1, {}, {}, -3000, 2000);
  rig.AddBox(2, {}, {}, 3000, -2000);
  rig.frame->ZoomBar().setValue(70);
  bay.CentreViewOn(10, 20);
  const double z = bay.Zoom();
  const double w = bay.width() & ~1;
  const double h = bay.height() & ~1;
  for (const QPointF world : {QPointF(10.3, 20.3), QPointF(10.9, 19.6), QPointF(-35.25, 61.75)}) {
    // Window coordinates count from the bottom-left corner; the pixel's row is the height less the cut.
    const double window_x = (world.x() + bay.CentreOffset().x() + bay.Pan().x()) * z + w / 2;
    const double window_y = (world.y() + bay.CentreOffset().y() + bay.Pan().y()) * z + h / 2;
    const QPoint expected(static_cast<int>(std::trunc(window_x)),
                          static_cast<int>(h) - static_cast<int>(std::trunc(window_y)));
    EXPECT_EQ(bay.WorldToScreen(world, true), expected) << world.x() << ", " << world.y();
  }
}

TEST(BayView, ScrollBarsFollowThePanAndMoveItBack) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  rig.AddBox(1, {}, {}, -3000, 2000);
  rig.AddBox(2, {}, {}, 3000, -2000);
  QScrollBar& horizontal = rig.frame->HorizontalNav();
  QScrollBar& vertical = rig.frame->VerticalNav();
  // The page is the visible share of the area (plus 16) in millionths.
  const ART_QUAD& area = bay.PatchArea();
  EXPECT_EQ(horizontal.pageStep(), static_cast<int>(1000.0 / (area.right - area.left + 16) * 1000000));
  for (const QPointF pan : {QPointF(-1500, 900), QPointF(2000, -1200)}) {
    bay.SetPan(pan);
    bay.ClampPan();
    bay.UpdateScrollBars();
    const QPointF shown = bay.Pan();
    bay.SetPan(QPointF(0, 0));
    bay.On_HorizontalScroll(horizontal.value());
    bay.On_VerticalScroll(vertical.value());
    EXPECT_NEAR(bay.Pan().x(), shown.x(), 1.0);
    EXPECT_NEAR(bay.Pan().y(), shown.y(), 1.0);
  }
  // Further right in the world is further left on the bar, and higher up is further up.
  bay.SetPan(QPointF(-1500, 900));
  bay.UpdateScrollBars();
  {
    const double vw = (bay.width() & ~1) / bay.Zoom();
    const double vh = (bay.height() & ~1) / bay.Zoom();
    const double aw = area.right - area.left + 16;
    const double ah = area.top - area.bottom + 16;
    const double pw = std::trunc(vw / aw * 1000000);
    const double ph = std::trunc(vh / ah * 1000000);
    EXPECT_EQ(horizontal.value(),
              static_cast<int>(
                  std::trunc((1 - ((-1500 - (area.left - 8)) - vw / 2) / (aw - vw)) * (1000000 - pw))));
    EXPECT_EQ(
        vertical.value(),
        static_cast<int>(std::trunc((((900 - (area.bottom - 8)) - vh / 2) / (ah - vh)) * (1000000 - ph))));
  }
  const int left = horizontal.value();
  const int top = vertical.value();
  bay.SetPan(QPointF(1500, -900));
  bay.UpdateScrollBars();
  EXPECT_LT(horizontal.value(), left);
  EXPECT_LT(vertical.value(), top);
}

TEST(BayView, ZoomStaysWithinItsRange) {
  BayRig rig;
  rig.Bay().SetZoom(1.5f);
  EXPECT_EQ(rig.Bay().Zoom(), 1.0f);
  rig.Bay().SetZoom(-2.0f);
  EXPECT_EQ(rig.Bay().Zoom(), 0.0f);
  QPointF unchanged(7, 7);
  EXPECT_FALSE(rig.Bay().ScreenToWorld(10, 10, true, unchanged));
  EXPECT_EQ(unchanged, QPointF(7, 7));
}

TEST(BayView, AnimationsRunTheirTicksAndHoldTheMessages) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.StartAnimation(ANIMATION_OPEN);
  EXPECT_EQ(bay.AnimationTicks(), 15u);
  EXPECT_EQ(bay.Zoom(), 1.0f);
  EXPECT_EQ(bay.StretchX(), 1.0f);
  bay.StartAnimation(ANIMATION_CLOSE);
  EXPECT_EQ(bay.AnimationTicks(), 22u);
  EXPECT_GE(bay.StretchX(), 50.0f);
  EXPECT_THAT(rig.host.requests, testing::ElementsAre("hold on", "hold off", "hold on", "hold off"));
}

// A frame that takes longer to paint than a tick holds up the ticks due meanwhile; they are taken together,
// so the animation reaches its end in its own time with fewer frames, not a frame a tick.
TEST(BayView, AnimationsTakeTheTicksOfALateFrameTogether) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  struct SlowPaint : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) QThread::msleep(70);
      return false;
    }
  } slow;
  bay.installEventFilter(&slow);
  const uint64_t before = bay.PaintCount();
  bay.StartAnimation(ANIMATION_OPEN);
  bay.removeEventFilter(&slow);
  EXPECT_EQ(bay.AnimationTicks(), 15u);
  EXPECT_EQ(bay.Zoom(), 1.0f);
  EXPECT_EQ(bay.StretchX(), 1.0f);
  // 15 ticks of 20 ms are 300 ms, at most five frames of 70 ms and the closing one.
  EXPECT_GE(bay.PaintCount() - before, 2u);
  EXPECT_LE(bay.PaintCount() - before, 7u);
}

TEST(BayView, LimiterIntervalComesFromTheFrameRate) {
  for (const auto& [fps, interval] : {std::pair{50u, 20}, {25u, 40}, {0u, 20}, {1u, 1000}}) {
    ScopedSetting rate(cfg::GUI_PatcherFPSlimiter, fps);
    EXPECT_EQ(TZNGUI_PatchBayGL::LimiterInterval(), interval) << fps;
  }
}

TEST(BayView, BurstsOfRedrawsArePaintedOncePerTick) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  // After a quiet second a request paints at once; the next one waits for the limiter.
  QTest::qWait(1100);
  const uint64_t before = bay.PaintCount();
  bay.Redraw(false);
  EXPECT_EQ(bay.PaintCount(), before + 1);
  bay.Redraw(false);
  EXPECT_EQ(bay.PaintCount(), before + 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bay.PaintCount() == before + 2; }));
  QTest::qWait(100);
  EXPECT_EQ(bay.PaintCount(), before + 2);
  // Frozen: nothing is painted.
  bay.SetFrozen(true);
  bay.Redraw(true);
  EXPECT_EQ(bay.PaintCount(), before + 2);
  bay.SetFrozen(false);
}

TEST(BayView, FarBoxesCostOnlyTheGridLinesInView) {
  BayRig rig;
  rig.AddBox(1, {}, {}, 2.0e9f, -2.0e9f);
  rig.AddBox(2, {}, {}, 0, 0);
  rig.Bay().FocusModule(rig.modules.back().get(), false);
  // Every 100 units across the whole area would be forty million lines.
  const QImage frame = rig.Bay().RenderFrame();
  EXPECT_FALSE(frame.isNull());
}

TEST(BayView, SharedPicturesAreCountedByName) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  const QPixmap* first = bay.AcquireSharedTexture("DISPATCH_MBACK_NOPIX");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(bay.AcquireSharedTexture("DISPATCH_MBACK_NOPIX"), first);
  EXPECT_EQ(bay.AcquireSharedTexture("DISPATCH_MBACK_NOPIX"), first);
  ASSERT_EQ(bay.SharedTextures().size(), 1u);
  EXPECT_EQ(bay.SharedTextures().front().RefCount, 3u);
  for (int i = 0; i < 3; ++i) bay.ReleaseSharedTexture("DISPATCH_MBACK_NOPIX");
  EXPECT_TRUE(bay.SharedTextures().empty());
  bay.ReleaseSharedTexture("DISPATCH_MBACK_NOPIX");
  EXPECT_EQ(bay.AcquireSharedTexture("NO_SUCH_PICTURE"), nullptr);
}

// The lamp hangs 0.000023 / 0.00000008 = 287.5 pixels in front of the bay's centre; a point r pixels off
// the centre faces it at a cosine of 287.5 / sqrt(r^2 + 287.5^2). Lit colour = own colour x (global
// ambient 0.2 + the set's ambient + cosine x the set's diffuse), each channel at most 1.
std::array<double, 3> ExpectedLight(bool alarm, double r) {
  const double facing = 287.5 / std::sqrt(r * r + 287.5 * 287.5);
  const std::array<double, 3> ambient =
      alarm ? std::array<double, 3>{0.005, 0.0, 0.0} : std::array<double, 3>{0.2, 0.2, 0.2};
  const std::array<double, 3> diffuse =
      alarm ? std::array<double, 3>{1.0, 0.0, 0.0} : std::array<double, 3>{0.7, 0.7, 0.8};
  std::array<double, 3> light{};
  for (size_t i = 0; i < 3; ++i) light[i] = std::min(1.0, 0.2 + ambient[i] + facing * diffuse[i]);
  return light;
}

TEST(BayView, TheLightFallsOnTheBoxesFromTheCentreAndTheAlarmSetTurnsThemRed) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.SetZoom(1.0f);
  rig.AddBox(1, {0}, {0}, -60, 40);
  rig.AddBox(2, {0}, {0}, 300, 200);
  bay.CentreViewOn(0, 0);
  const auto render = [&](bool lighting, bool alarm) {
    ScopedSetting light(cfg::GUI_PatcherLighting, true);
    bay.SetLightColours(alarm);
    ScopedSetting wanted(cfg::GUI_PatcherLighting, lighting);
    return bay.RenderFrame().convertToFormat(QImage::Format_RGB32);
  };
  const QImage unlit = render(false, false);
  const QImage normal = render(true, false);
  const QImage alarm = render(true, true);
  bay.SetLightColours(false);
  // Where a box's picture lets the zone below show through, the zone is not lit: only the pixels that
  // stay the same without the zones are the box's alone.
  const QImage bare = [&] {
    ScopedSetting zones(cfg::GUI_PatcherShowZones, false);
    return render(false, false);
  }();

  std::vector<QRect> boxes;
  for (const auto& box : bay.PatchObjects()) {
    boxes.push_back(QRect(rig.Pixel(QPointF(box->X, box->Y)),
                          rig.Pixel(QPointF(box->X + box->Width, box->Y - box->Height)))
                        .normalized());
  }
  const QPointF centre(bay.width() / 2, bay.height() / 2);
  uint32_t checked = 0;
  for (int y = 0; y < unlit.height(); ++y) {
    for (int x = 0; x < unlit.width(); ++x) {
      const bool on_box = std::any_of(boxes.begin(), boxes.end(), [&](const QRect& r) {
        return r.adjusted(-1, -1, 1, 1).contains(x, y);
      });
      const bool inside_box = std::any_of(boxes.begin(), boxes.end(), [&](const QRect& r) {
        return r.adjusted(6, 6, -6, -6).contains(x, y);
      });
      if (!on_box) {
        // The ground, the zones, their labels and the names are not lit.
        ASSERT_EQ(normal.pixel(x, y), unlit.pixel(x, y)) << x << "," << y;
        ASSERT_EQ(alarm.pixel(x, y), unlit.pixel(x, y)) << x << "," << y;
        continue;
      }
      if (!inside_box || bare.pixel(x, y) != unlit.pixel(x, y)) continue;
      const double r = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
      const QColor own = unlit.pixelColor(x, y);
      for (const bool is_alarm : {false, true}) {
        const QColor got = (is_alarm ? alarm : normal).pixelColor(x, y);
        const std::array<double, 3> light = ExpectedLight(is_alarm, r);
        const std::array<int, 3> own_rgb{own.red(), own.green(), own.blue()};
        const std::array<int, 3> got_rgb{got.red(), got.green(), got.blue()};
        for (size_t i = 0; i < 3; ++i)
          ASSERT_NEAR(got_rgb[i], own_rgb[i] * light[i], 3.0)
              << x << "," << y << " channel " << i << (is_alarm ? " alarm" : "");
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 2000u);
  // With the lighting off there is no alarm light either.
  ScopedSetting off(cfg::GUI_PatcherLighting, false);
  bay.SetLightColours(true);
  EXPECT_FALSE(bay.AlarmLighting());
}

TEST(BayView, ClearingEmptiesTheBayAndShowsTheLogo) {
  BayRig rig;
  TZNGUI_PatchBayGL& bay = rig.Bay();
  rig.AddBox(1, {0}, {0}, 0, 0);
  bay.SetViewMode(VIEW_CLOCK);
  bay.ClearContent();
  EXPECT_TRUE(bay.PatchObjects().empty());
  EXPECT_TRUE(bay.SharedTextures().empty());
  EXPECT_TRUE(bay.ShowLogo());
  EXPECT_EQ(bay.ViewMode(), VIEW_AUDIO);
  EXPECT_EQ(bay.Selection().Kind, SELECTION_NOTHING);
  EXPECT_EQ(rig.frame->ZoomBar().value(), 100);
}

}  // namespace
