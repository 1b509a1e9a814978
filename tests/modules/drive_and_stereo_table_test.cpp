// One table over every drive and stereo module: the same sound whatever the block size and on every channel,
// with no allocation in a block, the bypass crossfade, a stored and recalled state, and finite output with
// every control at either end at every supported rate.
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/sample_format.h"
#include "drive_host.h"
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

// Stereo rows come first, then drive rows. Identities pairs its table with this order by index, so
// the two loops cannot be swapped alone. The pointers are kept after the loops end, so the rows'
// storage has to last beyond this call.
std::vector<const MODULE_CLASS*> Classes() {
  std::vector<const MODULE_CLASS*> rows;
  for (const auto& row : kd::catalogue::StereoRows()) rows.push_back(&row);
  for (const auto& row : kd::catalogue::DriveRows()) rows.push_back(&row);
  return rows;
}

// The value depends on t alone, so every split into blocks is fed the same samples. The two sines
// stay within 1.1, and the 0.4 spike on frames 5, 1002, 1999 and so on gives filters a sudden edge
// and can take the level up to 1.5.
float Signal(uint32_t t) {
  return static_cast<float>(0.8 * std::sin(0.031 * t) + 0.3 * std::sin(0.0071 * t) +
                            (t % 997 == 5 ? 0.4 : 0.0));
}

// RenderMoving settles the parameters at 30 % of their range, posts 70 % for frame 450 and runs
// each block under RtGuard. The check is an EXPECT because a fatal googletest assertion cannot
// stand in a function that returns a value.
std::vector<std::vector<float>> Render(TModule& module, uint32_t rate, uint32_t block, uint32_t frames) {
  int failures = 0;
  auto out = kd::test::RenderMoving(module, rate, block, frames, Signal, failures);
  EXPECT_EQ(failures, 0) << module.identity.name;
  return out;
}

TEST(DriveAndStereoTable, BlockSizesAndChannelsAgree) {
  constexpr uint32_t kFrames = 3200;
  for (const MODULE_CLASS* row : Classes()) {
    DriveHost host;
    std::vector<std::vector<std::vector<float>>> renders;
    // The change at frame 450 lands elsewhere for each size: offset 2 of the block starting at
    // 448, offset 50 of the one at 400, offset 450 of the first. The 3200 frames make 100 blocks,
    // 32 blocks, or four blocks cut back from 4096. A module is built for each size, so no memory
    // passes between renders.
    for (const uint32_t block : {32u, 100u, 1024u}) {
      const auto module = row->make(host.callback(), row->variant);
      renders.push_back(Render(*module, 48000, block, kFrames));
    }
    const auto& reference = renders[0];
    double energy = 0.0;
    // Silent renders would agree at any block size, so the first output must carry some energy for
    // the comparison to mean anything.
    for (const float x : reference[0]) energy += double{x} * x;
    EXPECT_GT(energy, 1e-3) << row->class_id;
    // The 32-frame render is the reference, so r = 1 is the 100-frame one and r = 2 the 1024-frame
    // one.
    for (size_t r = 1; r < renders.size(); ++r) {
      for (size_t n = 0; n < reference.size(); ++n) {
        for (uint32_t t = 0; t < kFrames; ++t) {
          ASSERT_NEAR(renders[r][n][t], reference[n][t], 1e-6)
              << row->class_id << " render " << r << " out " << n << " frame " << t;
        }
      }
    }
    // Every channel that sees the same input sounds the same; the panner and the Haas delay differ by side.
    const std::string id(row->class_id);
    // The averager has a single output, which leaves no second channel to compare.
    if (id == "STPAN" || id == "PSEUDOSTEREO" || id == "NTO1AVERAGER") continue;
    // Channels of one render share their block boundaries, so they must match exactly, without the
    // 1e-6 allowed between renders.
    for (size_t n = 1; n < reference.size(); ++n)
      EXPECT_EQ(reference[n], reference[0]) << row->class_id << " " << n;
  }
}

TEST(DriveAndStereoTable, BypassCrossfadesToTheInput) {
  for (const MODULE_CLASS* row : Classes()) {
    DriveHost host;
    const auto module = row->make(host.callback(), row->variant);
    if (!module->cutPort) continue;
    BlockRig rig(*module, 44100, 128);
    // Bypass goes on at frame 17 of the first block. At 44100 Hz, 9 ms is about 397 frames, so the
    // fade ends near frame 414, in the fourth block (384 to 511). The sixth block starts at 640
    // and lies wholly past it.
    rig.Post(*module->cutPort, 17, ControlValue::FromUInt(1));
    std::vector<float> before;
    for (uint32_t b = 0; b < 6; ++b) {
      for (uint32_t n = 0; n < 8; ++n) {
        for (uint32_t i = 0; i < 128; ++i) rig.Input(n)[i] = Signal(b * 128 + i);
      }
      rig.Step();
      // The first block is copied because the following steps replace the rig's output.
      if (b == 0) before = rig.Output(2);
    }
    // 9 ms of fade, then the plain input; before frame 17 the processed signal alone.
    EXPECT_EQ(rig.Output(2), rig.Input(2)) << row->class_id;
    const bool processes = before[10] != rig.Input(2)[0] || before[16] != Signal(16);
    EXPECT_TRUE(processes) << row->class_id;
  }
}

TEST(DriveAndStereoTable, RecalledStateSoundsTheSame) {
  for (const MODULE_CLASS* row : Classes()) {
    DriveHost host;
    const auto stored = row->make(host.callback(), row->variant);
    const auto recalled = row->make(host.callback(), row->variant);
    if (!stored->presets) continue;
    for (uint32_t k = 0; k < stored->controlPorts.size(); ++k) {
      // Only the stored module is moved, to 80 % of each range, so the other can match it only
      // through the record. Settle sets the envelope as well, so no ramp is under way when the
      // state is stored. The bypass port keeps its default.
      if (IsParameter(*stored, k)) Settle(*stored, k, Between(*stored->controlPorts[k], 0.8f));
    }
    const auto record = stored->StorePreset(STORE_FULL_STATE, 0);
    // Fatal, because the record is dereferenced on the next line.
    ASSERT_NE(record, nullptr) << row->class_id;
    ASSERT_EQ(recalled->RecallPreset(RECALL_FULL_STATE, *record, 0, kPostNow), 0) << row->class_id;
    // Neither module has processed audio yet, so their filter memories build up from the same
    // start and the outputs can be compared frame by frame.
    BlockRig a(*stored, 44100, 256), b(*recalled, 44100, 256);
    for (uint32_t block = 0; block < 4; ++block) {
      for (uint32_t n = 0; n < stored->audioInputs.size(); ++n) {
        for (uint32_t i = 0; i < 256; ++i) a.Input(n)[i] = b.Input(n)[i] = Signal(block * 256 + i);
      }
      a.Step();
      b.Step();
      // The record holds control positions: a logarithmic travel there and back may move a value by an ulp.
      for (uint32_t n = 0; n < stored->audioOutputs.size(); ++n) {
        for (uint32_t i = 0; i < 256; ++i) {
          ASSERT_NEAR(a.Output(n)[i], b.Output(n)[i], 1e-5)
              << row->class_id << " output " << n << " block " << block;
        }
      }
    }
  }
}

TEST(DriveAndStereoTable, EveryControlAtEitherEndStaysFinite) {
  // A fatal assertion inside the helper would return from the helper alone, so the remaining
  // classes are still run.
  for (const MODULE_CLASS* row : Classes()) kd::test::ExpectFiniteAtEitherEnd(*row, Signal);
}

}  // namespace

namespace {

// What each catalogue entry builds: its identity, presets id, ports and panel size.
TEST(DriveAndStereoTable, Identities) {
  // What one catalogue row should build. Entries are matched to rows by position, not looked up by
  // id, so a new module needs its entry at the same place.
  struct Identity {
    const char* id;
    const char* name;
    const char* presets;
    std::vector<std::string> ports;
    uint32_t outputs, panelHeight;
    bool inPlace;
  };
  // The vectors are compared whole, so order counts as well as names. Other drive tests address
  // these ports by index: 0 is Amp, 1 is Drive, 2 is Tone.
  const std::vector<std::string> fiveKnob = {"Amp", "Drive", "Tone", "Hi-Pass", "Low-Pass", "Bypass"};
  const Identity identities[] = {
      {"STPAN", "Stereo Pan", "ZN_MOD_STEREOPAN", {"Pan"}, 2, 1, false},
      {"NTO1AVERAGER", "N to 1 Averager", "", {}, 1, 1, true},
      {"PSEUDOSTEREO", "Haas Pseudo-Stereo", "ZN_MOD_PSEUDOSTEREO", {"Position"}, 2, 1, false},
      {"AMPINVERT", "Amplitude Inverter", "ZN_MOD_AMPINVERT", {"Amplitude", "Bypass"}, 8, 1, true},
      {"SPECINVERT", "Spectrum Inverter", "ZN_MOD_SPECINVERT", {"Wet/dry mix", "Bypass"}, 8, 1, true},
      {"ASYMGAIN", "Asymmetrical Gain", "ZN_MOD_ASYMGAIN", {"Gain 1", "Gain 2", "Bypass"}, 8, 1, true},
      {"ASYMSAT", "Asymmetrical Saturation", "ZN_MOD_ASYMSAT", {"Sat 1", "Sat 2", "Bypass"}, 8, 1, true},
      {"ODRIVE1", "Overdrive Mk1", "ZN_MOD_OVERDRIVE1", {"Amp", "Drive", "Tone", "Bypass"}, 8, 1, true},
      {"ODRIVE2", "Overdrive Mk2", "ZN_MOD_OVERDRIVE2", fiveKnob, 8, 4, true},
      {"RIVIZIDAVU1", "RivizIdavu", "ZN_MOD_OVERDRIVE3", fiveKnob, 8, 4, true},
      {"ZIZORURU1", "ZizOruru Mk1", "ZN_MOD_ZIZORURU1", fiveKnob, 8, 4, true},
      {"BLACKFUZZ1", "Davov Izev Mk1", "ZN_MOD_BLACKFUZZ1", fiveKnob, 8, 4, true},
      {"BLACKFUZZ2", "Davov Izev Mk2", "ZN_MOD_BLACKFUZZ2", fiveKnob, 8, 4, true},
      {"PINKFUZZ1", "Rova Zidu", "ZN_MOD_PINKFUZZ1", fiveKnob, 8, 4, true},
      {"SOFTCLIP2", "Soft Clip Mk2", "ZN_MOD_SOFTCLIP2", {"Softness", "Bypass"}, 8, 1, true},
      {"SASQUATCH",
       "Ruvorazar Orovavedir",
       "ZN_MOD_SASQUATCH",
       {"Amp", "S", "Q", "Tone", "Hi-Pass", "Low-Pass", "Bypass"},
       8,
       4,
       true},
  };
  const auto rows = Classes();
  // Fatal, because the loop indexes both lists with the same k.
  ASSERT_EQ(rows.size(), std::size(identities));
  for (size_t k = 0; k < rows.size(); ++k) {
    const Identity& expected = identities[k];
    EXPECT_EQ(rows[k]->class_id, expected.id);  // the menu order
    DriveHost host;
    const auto module = rows[k]->make(host.callback(), 0);
    EXPECT_EQ(module->identity.name, expected.name);
    EXPECT_EQ(rows[k]->name, expected.name);
    // A module may have no presets, so the pointer is tested before its typeId is read.
    EXPECT_EQ(module->presets ? module->presets->typeId : std::string(), expected.presets) << expected.id;
    std::vector<std::string> ports;
    for (const auto& port : module->controlPorts) ports.push_back(port->name);
    EXPECT_EQ(ports, expected.ports) << expected.id;
    EXPECT_EQ(module->audioOutputs.size(), expected.outputs) << expected.id;
    EXPECT_EQ(module->identity.panelHeight, expected.panelHeight) << expected.id;
    EXPECT_EQ(module->identity.inPlace, expected.inPlace) << expected.id;
  }
  // The Amp range of the fuzzes and ZizOruru spans 12 dB each way, the others' 6 dB.
  DriveHost host;
  // The id is in lower case while the row's is PINKFUZZ1, so this line relies on a lookup that
  // ignores case.
  EXPECT_EQ(FindModuleClass("pinkfuzz1")->make(host.callback(), 0)->controlPorts[0]->curveUpper.AsFloat(),
            12.0f);
  EXPECT_EQ(FindModuleClass("ODRIVE2")->make(host.callback(), 0)->controlPorts[0]->curveLower.AsFloat(),
            -6.0f);
  // Port 2 is Tone, the third name in fiveKnob; its cut-off range ends at 22000 Hz.
  EXPECT_EQ(FindModuleClass("ODRIVE2")->make(host.callback(), 0)->controlPorts[2]->curveUpper.AsFloat(),
            22000.0f);
}

}  // namespace
