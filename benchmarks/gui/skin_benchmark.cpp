// What the skin costs: drawing a strip the first time a panel asks for it, and finding it again.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include "gui/skin/skin.h"
#include "support/gui/application.h"

namespace {

// Times requests for skin pictures, whose cache outlives each benchmark: one empties it before
// every request, another fills it beforehand, and the last copies frames from a strip it already
// holds. Each calls TestApplication first, since Qt pixmaps need an application object. Ratios
// arrive in hundredths, so 200 asks for 2.0.
void DrawKnobStrip(benchmark::State& state) {
  kd::test::TestApplication();
  const qreal ratio = static_cast<qreal>(state.range(0)) / 100.0;
  for (auto _ : state) {
    kd::skin::ClearCache();
    benchmark::DoNotOptimize(kd::skin::Pixmap("KNOBSTRIP_D20_27", ratio));
  }
}
BENCHMARK(DrawKnobStrip)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void DrawPanelPlate(benchmark::State& state) {
  kd::test::TestApplication();
  kd::skin::PlateText text;
  text.title = QStringLiteral("Dub Delay");
  // Captions start at 10, 70 and so on up to 310; the last ends at 366, inside the plate's 394.
  for (int i = 0; i < 6; ++i)
    text.captions.push_back({QRect(10 + 60 * i, 28, 56, 12), QStringLiteral("Feedback")});
  for (auto _ : state)
    benchmark::DoNotOptimize(kd::skin::Plate("MOD_DUBDELAY_BACK_BMP", QSize(394, 42), text, 1.0));
}
BENCHMARK(DrawPanelPlate)->Unit(benchmark::kMicrosecond);

void FindCachedStrip(benchmark::State& state) {
  kd::test::TestApplication();
  // Requested once outside the timing, so the loop measures finding the strip whatever ran before.
  kd::skin::Pixmap("BTNROW_V18_PLAY_23", 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(kd::skin::Pixmap("BTNROW_V18_PLAY_23", 1.0));
}
BENCHMARK(FindCachedStrip);

// A knob's paint: one frame copied from the strip.
void DrawOneFrame(benchmark::State& state) {
  kd::test::TestApplication();
  const QPixmap strip = kd::skin::Pixmap("KNOBSTRIP_D20_27", 1.0);
  QImage target(27, 27, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&target);
  int frame = 0;
  for (auto _ : state) {
    kd::skin::DrawFrame(painter, {0, 0}, strip, {27, 27}, frame);
    // Wraps from 71 to 0.
    frame = (frame + 1) % 72;
  }
}
BENCHMARK(DrawOneFrame);

}  // namespace
