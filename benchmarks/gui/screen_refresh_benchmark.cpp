// What the refresh tick costs against repainting: a shown 1920 x 1080 page full of real panels, every control
// moving between two ticks (the tick and the repaints it causes), and the same page painted whole.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <memory>
#include <vector>

#include "base/config.h"
#include "base/types.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/screens/garage.h"
#include "gui/screens/screen_page.h"
#include "modules/module_catalogue.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"

namespace {

struct FullScreen {
  FullScreen() : container(ZN_NONE, 1920, 1080, 0), page(0, 1920, 1080, 0, &container) {
    TZNGUI_Screen::InitSharedResources({}, nullptr, nullptr);
    InstallPanelMakers();
    for (int round = 0; round < 3; ++round) {
      for (const MODULE_CLASS& row : ModuleCatalogue()) {
        std::unique_ptr<TModule> module = row.make(host.callback, row.variant);
        if (!module) continue;
        module->guiWrapperType = kWrapperOwnPanel;
        TMod_GUI* panel = CreateWrapperGUI(module.get());
        if (!panel) continue;
        const std::optional<GRID_CELL> cell = page.FindFreePlace(panel->WidthUnits(), panel->HeightUnits());
        if (!cell || page.PlaceGUI(*panel, cell->column, cell->row) != 0) continue;
        panel->PowerOn();
        modules.push_back(std::move(module));
      }
    }
    container.show();
    page.ShowPage();
    QCoreApplication::processEvents();
  }
  ~FullScreen() {
    for (TMod_GUI* panel : std::vector<TMod_GUI*>(page.Panels())) kd::screens::Park(*panel);
    TZNGUI_Screen::ReleaseSharedResources();
  }
  // The first `per_panel` controls of every panel to the other end of their travel (all with 0).
  void Move(bool up, size_t per_panel) {
    for (auto& module : modules) {
      size_t moved = 0;
      for (auto& port : module->controlPorts) {
        if (per_panel != 0 && moved++ == per_panel) break;
        port->SetValue(up ? port->upper : port->lower);
      }
    }
  }

  QApplication& application = kd::test::TestApplication();
  kd::test::HostRig host;
  TZNGUI_Screen container;
  TZNGUI_Screen page;
  std::vector<std::unique_ptr<TModule>> modules;
};

// Argument: the controls moving on each panel between two ticks, 0 for all of them.
void RefreshTickOfAFullScreen(benchmark::State& state) {
  FullScreen screen;
  const auto per_panel = static_cast<size_t>(state.range(0));
  bool up = false;
  uint64_t now = 1000;
  for (auto _ : state) {
    screen.Move(up = !up, per_panel);
    screen.page.RefreshTick(now += 17);
    QCoreApplication::processEvents();  // the repaints the tick asked for
  }
  state.counters["panels"] = static_cast<double>(screen.page.Panels().size());
}
BENCHMARK(RefreshTickOfAFullScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The tick alone, nothing moving: what a tick costs the panels that have nothing new to show.
void RefreshTickOfAStillScreen(benchmark::State& state) {
  FullScreen screen;
  uint64_t now = 1000;
  screen.page.RefreshTick(now);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    screen.page.RefreshTick(now += 17);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(RefreshTickOfAStillScreen)->Unit(benchmark::kMillisecond);

void RepaintOfAFullScreen(benchmark::State& state) {
  FullScreen screen;
  QImage target(screen.page.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The page and every panel on it painted whole, as an exposed screen is.
    screen.page.render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
  state.counters["panels"] = static_cast<double>(screen.page.Panels().size());
}
BENCHMARK(RepaintOfAFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace
