// What every meter, generator and utility must do whatever its arithmetic: the same samples however the
// stream is cut into blocks, a saved state that sounds the same once reloaded, finite output with every
// control at either end at every rate, no allocation while processing, and the identity each row builds.
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "drive_host.h"
#include "modules/control/generators/generators.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"
#include "table_checks.h"

namespace {

using kd::ControlValue;
using kd::test::Between;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::IsParameter;
using kd::test::Settle;

std::vector<const MODULE_CLASS*> Rows() {
  std::vector<const MODULE_CLASS*> rows;
  for (const auto folder :
       {kd::catalogue::MeterRows, kd::catalogue::GeneratorRows, kd::catalogue::ToolRows}) {
    for (const MODULE_CLASS& row : folder()) rows.push_back(&row);
  }
  return rows;
}

// Every noise generator starts from the same state, so that two runs can be compared.
std::unique_ptr<TModule> Make(const DriveHost& host, const MODULE_CLASS& row) {
  auto module = row.make(host.callback(), row.variant);
  if (auto* white = dynamic_cast<TModule_WHITEGEN*>(module.get())) white->Block().generator.state = 99;
  if (auto* pink = dynamic_cast<TModule_PINKGEN*>(module.get())) pink->Block().state = 99;
  if (auto* brown = dynamic_cast<TModule_BROWNGEN*>(module.get())) brown->Block().state = 99;
  return module;
}

// The stress tool's controls stall the thread: its own test covers it.
bool Renders(const MODULE_CLASS& row) { return std::string(row.class_id) != "STRESSTOOL"; }

// A signal with beats in it: a 60 Hz burst every 8000 frames over a quiet sine.
float Signal(uint32_t t) {
  const double burst = t % 8000 < 800 ? 0.9 * std::sin(0.0079 * t) : 0.0;
  return static_cast<float>(burst + 0.2 * std::sin(0.031 * t));
}

std::vector<std::vector<float>> Render(TModule& module, uint32_t rate, uint32_t block, uint32_t frames) {
  int failures = 0;
  auto out = kd::test::RenderMoving(module, rate, block, frames, Signal, failures);
  EXPECT_EQ(failures, 0) << module.identity.name;
  return out;
}

TEST(MeterAndSourceTable, BlockSizesGiveTheSameSamples) {
  constexpr uint32_t kFrames = 20000;
  for (const MODULE_CLASS* row : Rows()) {
    if (!Renders(*row)) continue;
    // The Mk1 sine takes its controls once a block, at the block's start: its samples follow the blocks.
    if (std::string(row->class_id) == "SINTESTGEN1") continue;
    DriveHost host;
    const auto reference = Render(*Make(host, *row), 48000, 1024, kFrames);
    for (const uint32_t block : {32u, 100u}) {
      const auto cut = Render(*Make(host, *row), 48000, block, kFrames);
      // The sine's phase is wrapped after every block, which may move its last bit.
      for (size_t n = 0; n < reference.size(); ++n) {
        for (uint32_t t = 0; t < kFrames; ++t) {
          ASSERT_NEAR(cut[n][t], reference[n][t], 1e-6) << row->class_id << " " << block << " frame " << t;
        }
      }
    }
    double energy = 0.0;
    for (const float x : reference[0]) energy += double{x} * x;
    EXPECT_GT(energy, 1e-3) << row->class_id;
  }
}

TEST(MeterAndSourceTable, RecalledStateSoundsTheSame) {
  for (const MODULE_CLASS* row : Rows()) {
    DriveHost host;
    const auto stored = Make(host, *row);
    const auto recalled = Make(host, *row);
    if (!stored->presets) continue;
    for (uint32_t k = 0; k < stored->controlPorts.size(); ++k) {
      if (IsParameter(*stored, k)) Settle(*stored, k, Between(*stored->controlPorts[k], 0.8f));
    }
    const auto record = stored->StorePreset(STORE_FULL_STATE, 0);
    ASSERT_NE(record, nullptr) << row->class_id;
    ASSERT_EQ(recalled->RecallPreset(RECALL_FULL_STATE, *record, 0, kPostNow), 0) << row->class_id;
    for (uint32_t k = 0; k < stored->controlPorts.size(); ++k) {
      EXPECT_NEAR(recalled->controlPorts[k]->Value().AsFloat(), stored->controlPorts[k]->Value().AsFloat(),
                  1e-3f * std::fabs(stored->controlPorts[k]->Value().AsFloat()) + 1e-6f)
          << row->class_id << " " << k;
    }
    if (!Renders(*row)) continue;
    BlockRig a(*stored, 44100, 256), b(*recalled, 44100, 256);
    for (uint32_t block = 0; block < 8; ++block) {
      for (uint32_t n = 0; n < stored->audioInputs.size(); ++n) {
        for (uint32_t i = 0; i < 256; ++i) a.Input(n)[i] = b.Input(n)[i] = Signal(block * 256 + i);
      }
      a.Step();
      b.Step();
      for (uint32_t n = 0; n < stored->audioOutputs.size(); ++n) {
        // The record holds control positions: a logarithmic travel there and back may move a frequency by an
        // ulp, which a sine's phase adds up.
        for (uint32_t i = 0; i < 256; ++i) ASSERT_NEAR(a.Output(n)[i], b.Output(n)[i], 1e-4) << row->class_id;
      }
    }
  }
}

TEST(MeterAndSourceTable, EveryControlAtEitherEndStaysFinite) {
  for (const MODULE_CLASS* row : Rows()) {
    if (Renders(*row)) kd::test::ExpectFiniteAtEitherEnd(*row, Signal);
  }
}

TEST(MeterAndSourceTable, Identities) {
  struct Identity {
    const char* id;
    const char* name;
    const char* presets;
    std::vector<std::string> ports;
    uint32_t kind, inputs, outputs, panelHeight;
    bool inPlace;
  };
  const std::vector<std::string> band = {"Hi-Pass", "Low-Pass", "Sensitivity"};
  const std::vector<std::string> noise = {"Amplitude", "Mute"};
  const std::vector<std::string> sine = {"Amplitude", "Frequency", "Mute"};
  const Identity identities[] = {
      {"PEAKMETER", "Peak Meter", "", {}, MODULE_PROCESSOR, 8, 8, 1, true},
      {"RMSMETER", "RMS Meter", "", {}, MODULE_PROCESSOR, 8, 8, 1, true},
      {"PRESENCEMETER1", "Presence Meter", "", {}, MODULE_PROCESSOR, 8, 8, 1, true},
      {"PHASEMETER", "Phase Correlation Meter", "", {}, MODULE_PROCESSOR, 2, 2, 1, true},
      {"BEATMETER", "Beat Meter", "ZN_MOD_BEATMETER", band, MODULE_PROCESSOR, 2, 2, 2, true},
      {"BPMMETER1", "BPM Meter", "ZN_MOD_BPMMETER", band, MODULE_PROCESSOR, 2, 2, 2, true},
      {"WHITENOISE1", "White Noise WNG1", "ZN_MOD_WHITEGEN", noise, MODULE_SOURCE, 0, 1, 1, false},
      {"PINKNOISE1", "Pink Noise PNG1", "ZN_MOD_PINKGEN", noise, MODULE_SOURCE, 0, 1, 1, false},
      {"BROWNNOISE1", "Brown Noise BNG1", "ZN_MOD_BROWNGEN", noise, MODULE_SOURCE, 0, 1, 1, false},
      {"SINTESTGEN1", "Sin Test-Gen Mk1", "ZN_MOD_SIN_TESTGEN_MK1", sine, MODULE_SOURCE, 0, 1, 1, false},
      {"SINTESTGEN2", "Sin Test-Gen Mk2", "ZN_MOD_SIN_TESTGEN2", sine, MODULE_SOURCE, 0, 1, 1, false},
      {"PHASEINVERT", "Phase Inverter", "", {}, MODULE_PROCESSOR, 8, 8, 1, true},
      {"STRESSTOOL",
       "Stress Tool",
       "",
       {"Stress Amount", "Constant Mode", "Burst Mode"},
       MODULE_PROCESSOR,
       0,
       0,
       1,
       false},
  };
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), std::size(identities));
  for (size_t k = 0; k < rows.size(); ++k) {
    const Identity& expected = identities[k];
    EXPECT_EQ(rows[k]->class_id, std::string(expected.id));  // the menu order
    ASSERT_NE(FindModuleClass(expected.id), nullptr) << expected.id;
    EXPECT_EQ(FindModuleClass(expected.id)->name, rows[k]->name);
    DriveHost host;
    const auto module = rows[k]->make(host.callback(), 0);
    EXPECT_EQ(module->identity.name, expected.name);
    EXPECT_EQ(rows[k]->name, expected.name);
    EXPECT_EQ(module->identity.maker, "Ostrel");
    EXPECT_EQ(module->presets ? module->presets->typeId : std::string(), expected.presets) << expected.id;
    std::vector<std::string> ports;
    for (const auto& port : module->controlPorts) ports.push_back(port->name);
    EXPECT_EQ(ports, expected.ports) << expected.id;
    EXPECT_EQ(module->identity.kind, expected.kind) << expected.id;
    EXPECT_EQ(module->audioInputs.size(), expected.inputs) << expected.id;
    EXPECT_EQ(module->audioOutputs.size(), expected.outputs) << expected.id;
    EXPECT_EQ(module->identity.panelHeight, expected.panelHeight) << expected.id;
    EXPECT_EQ(module->identity.inPlace, expected.inPlace) << expected.id;
  }
}

}  // namespace
