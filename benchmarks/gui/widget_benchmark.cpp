// What the widgets cost at the refresh tick: a panel's worth of knobs whose ports did not change (the usual
// case, paid for every visible panel at every tick), and one whose port moved.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <vector>

#include "gui/widgets/knob.h"
#include "gui/widgets/meter.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

// Builds widgets on a WidgetHost and times their Tick, once the setup has run outside the loop.
// The knobs read ports bound to them beforehand; the moving knob's timing also includes setting
// its port, while the meter has no port and keeps one lit count throughout.
void TickUnchangedKnobs(benchmark::State& state) {
  kd::test::TestApplication();
  kd::test::WidgetHost host;
  // Declared before the knobs, so the ports are destroyed after the knobs bound to them.
  std::vector<std::unique_ptr<kd::test::PostedPort>> ports;
  std::vector<std::unique_ptr<TGUI_GPot>> knobs;
  for (int i = 0; i < state.range(0); ++i) {
    ports.push_back(kd::test::RealPort(host.callback, "Gain", 0.5f, 0, 1));
    knobs.push_back(std::make_unique<TGUI_GPot>("KNOBSTRIP_D20_27", &host.callback, 0.0f, 8, 64));
    knobs.back()->BindPort(ports.back()->port.get());
    knobs.back()->Refresh();
  }
  // The clock moves on by 40 for each knob, not each round: with 16 knobs, any one sees 640 pass
  // between its ticks.
  uint64_t now = 0;
  for (auto _ : state)
    for (auto& knob : knobs) knob->Tick(now += 40);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(TickUnchangedKnobs)->Arg(16)->Arg(102);

void TickMovingKnob(benchmark::State& state) {
  kd::test::TestApplication();
  kd::test::WidgetHost host;
  auto port = kd::test::RealPort(host.callback, "Gain", 0.5f, 0, 1);
  TGUI_GPot knob("KNOBSTRIP_D20_27", &host.callback, 0.0f, 8, 64);
  knob.BindPort(port->port.get());
  float value = 0.0f;
  for (auto _ : state) {
    // Climbs by 0.01 and drops to 0 once above 0.99, so each tick follows a changed value.
    port->port->SetValue(kd::ControlValue::FromFloat(value = value > 0.99f ? 0.0f : value + 0.01f));
    knob.Tick(0);
  }
}
BENCHMARK(TickMovingKnob);

void TickUnchangedMeters(benchmark::State& state) {
  kd::test::TestApplication();
  kd::test::WidgetHost host;
  TGUI_GVumeter meter("VUROW_F15_126", &host.callback, 14, false);
  meter.SetOptions(CO_ALWAYS_REFRESH);
  meter.SetLitCount(9);
  meter.Tick(0);
  for (auto _ : state) meter.Tick(0);
}
BENCHMARK(TickUnchangedMeters);

}  // namespace
