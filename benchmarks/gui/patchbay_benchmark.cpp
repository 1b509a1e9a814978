// What one frame of the patch bay costs on the processor alone: 200 boxes with 400 links all in view, and
// the same 200 in view among 2000 boxes (the rest far off to the side), each box linked to the next
// of its block. And the opening of a file of 1000 boxes in series, twenty to a row, played to its end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <memory>
#include <vector>

#include "framework/patch_list.h"
#include "gui/patchbay/patch_bay.h"
#include "support/gui/patchbay_rig.h"

namespace {

void PaintFrame(benchmark::State& state) {
  const int boxes = static_cast<int>(state.range(0));
  kd::test::BayRig rig(QSize(1600, 1000));
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.SetFrozen(true);
  std::vector<std::unique_ptr<PATCH_LINK>> links;
  for (int i = 0; i < boxes; ++i) {
    // Twenty columns by ten rows in view; the rest a long way to the right.
    const int block = i / 200;
    const int in_block = i % 200;
    const float x = static_cast<float>(block * 20000 + (in_block % 20) * 150 - 1500);
    const float y = static_cast<float>((in_block / 20) * 180 - 900);
    rig.AddBox(static_cast<uint32_t>(i + 1), {0, 0}, {0, 0}, x, y);
  }
  for (int i = 0; i < boxes; ++i) {
    // Each box feeds the next one of its block of 200, the last one the first.
    const int next = (i / 200) * 200 + (i % 200 + 1) % 200;
    for (uint32_t port = 0; port < 2; ++port) {
      links.push_back(std::make_unique<PATCH_LINK>(
          PATCH_LINK{static_cast<uint32_t>(next + 1), static_cast<uint32_t>(i + 1), port, port, 0}));
      bay.AddPatchLink(links.back().get());
    }
  }
  bay.SetFrozen(false);
  bay.SetZoom(0.5f);
  bay.CentreViewOn(0, 0);
  int in_view = 0;
  const QRectF view(QPointF(-1650, -1050), QPointF(1650, 1050));
  for (const auto& box : bay.PatchObjects()) in_view += view.contains(box->WorldRect());
  bay.RenderFrame();  // the boxes' pictures are made once
  for (auto _ : state) benchmark::DoNotOptimize(bay.RenderFrame());
  state.counters["boxes_in_view"] = in_view;
  state.counters["links"] = static_cast<double>(bay.PatchLinks().size());
}
BENCHMARK(PaintFrame)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void OpeningAnimation(benchmark::State& state) {
  const int boxes = static_cast<int>(state.range(0));
  kd::test::BayRig rig(QSize(1000, 700));
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.SetFrozen(true);
  std::vector<std::unique_ptr<PATCH_LINK>> links;
  for (int i = 0; i < boxes; ++i) {
    rig.AddBox(static_cast<uint32_t>(i + 1), {0}, {0}, static_cast<float>(20 + (i % 20) * 120),
               static_cast<float>(-100 - (i / 20) * 80));
  }
  for (int i = 1; i < boxes; ++i) {
    links.push_back(std::make_unique<PATCH_LINK>(
        PATCH_LINK{static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1), 0, 0, 0}));
    bay.AddPatchLink(links.back().get());
  }
  bay.SetFrozen(false);
  bay.UpdateModuleZone(true);
  bay.RenderFrame();  // the boxes' pictures are made once
  uint64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    const uint64_t before = bay.PaintCount();
    const auto start = std::chrono::steady_clock::now();
    bay.StartAnimation(ANIMATION_OPEN);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += bay.PaintCount() - before;
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["seconds_to_settle"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(OpeningAnimation)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
