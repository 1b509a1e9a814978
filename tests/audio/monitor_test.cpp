// The audio monitor: its channel reservation, what its three output modes put on which channels, mono
// sources and mono mixing, switching sources while blocks run, and its groups in the live file.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <cmath>

#include "audio/hook_rig.h"
#include "audio/monitor/preview_engine.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "support/dsp/table_host.h"

namespace kd::audio {
namespace {

using test::Delivery;
using test::TapModule;
constexpr uint32_t kFrames = 32;

float DbGain(float db) { return std::pow(10.0f, db / 20.0f); }

// The volume's gain comes from the shared decibel table, whose interpolation is within 0.03 dB.
MATCHER_P(Level, expected, "") { return std::fabs(arg - expected) <= 3.5e-3f * std::fabs(expected) + 1e-6f; }

CONNECTION_GRID GridWithOutputs(std::initializer_list<int> used, uint32_t offset = 0) {
  CONNECTION_GRID grid;
  for (int c : used) grid.output_flags[c] = kGridUsed;
  grid.output_offset = offset;
  return grid;
}

std::string Flags(const CONNECTION_GRID& grid, int count) {
  return std::string(grid.output_flags.begin(), grid.output_flags.begin() + count);
}

// A monitor on a rig patch: taps 1 (stereo), 2 (mono) and 3 (three channels), device outputs that hold
// the patch's own signal, one block after another.
class Monitor : public ::testing::Test {
 protected:
  Monitor() {
    tables_.callback.Serve(CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
      for (TapModule* tap : {&stereo, &mono, &triple})
        if (tap->identity.uniqueId == uid) return tap;
      return nullptr;
    });
    for (uint32_t k = 0; k < 3; ++k) {
      for (uint32_t i = 0; i < kFrames; ++i) {
        stereo.buffers[0][i] = 0.25f;
        stereo.buffers[1][i] = -0.5f;
        mono.buffers[0][i] = 0.125f;
        triple.buffers[k][i] = 0.1f * static_cast<float>(k + 1);
      }
    }
    for (uint32_t c = 0; c < kGridChannels; ++c) outputs_[c] = device_[c].data();
  }
  ~Monitor() override {
    monitor.reset();
    Config().ResetToDefaults();
  }

  void Make(uint32_t mode, uint32_t count, uint32_t base, float volume_db, uint32_t extra = 0) {
    Config().Set(config::MON_MonitorMode, mode);
    Config().Set(config::MON_DedicatedChanCount, count);
    Config().Set(config::MON_DedicatedBaseChan, base);
    Config().Set(config::MON_Volume, volume_db);
    Config().Set(config::MON_OverlayType, extra & 1);
    Config().Set(config::MON_DedicatedMonoMixMode, (extra & 2) ? 0u : 1u);
    monitor = std::make_unique<TZN_PreviewEngine>(tables_.callback);
    monitor->SetHookHost(&host);
  }
  int Connect(const CONNECTION_GRID& grid) {
    grid_ = grid;
    if (monitor->ReserveOutputChannels(grid_) != 0) return 1;
    return monitor->Connect(token, grid_, outputs_, false);
  }
  void AddGroup(std::vector<MONITOR_HOOK_SLOT*> slots) {
    HookGroupList groups;
    for (const auto& group : monitor->Sources().Groups())
      groups.push_back(std::make_unique<HOOK_GROUP>(*group));
    groups.push_back(std::make_unique<HOOK_GROUP>(HOOK_GROUP{"Group", std::move(slots)}));
    monitor->Sources().ReplaceGroups(std::move(groups), {}, {});
  }
  // One block: the patch writes `patch` on every device channel, the hooks run, then the monitor.
  void Block(std::optional<uint32_t> select = std::nullopt, float patch = 0.0f) {
    Delivery delivery;
    if (select) delivery.Add(monitor->SelectionPort(), 0, ControlValue::FromUInt(*select));
    for (auto& channel : device_) std::fill(channel.begin(), channel.end(), patch);
    ASSERT_EQ(host.RunHooks(token), 0);
    ASSERT_EQ(monitor->OutputProcess(token), 0);
  }
  float Out(uint32_t channel) const { return device_[channel][kFrames - 1]; }

  test::TableHost tables_;
  test::HookRig host;
  TapModule stereo{tables_.callback, 1, 2, kFrames};
  TapModule mono{tables_.callback, 2, 1, kFrames};
  TapModule triple{tables_.callback, 3, 3, kFrames};
  AUDIO_TOKEN token{.frame_size = kFrames, .sample_rate = 48000};
  std::unique_ptr<TZN_PreviewEngine> monitor;
  CONNECTION_GRID grid_;
  std::array<std::vector<float>, kGridChannels> device_{[] {
    std::array<std::vector<float>, kGridChannels> channels;
    for (auto& channel : channels) channel.assign(kFrames, 0.0f);
    return channels;
  }()};
  std::array<float*, kGridChannels> outputs_{};
};

TEST_F(Monitor, ReservesItsChannelsAndShiftsThePatchAboveThem) {
  struct Case {
    uint32_t mode, count, base, offset;
    std::vector<int> used;
    int result;
    std::string flags;
  } cases[] = {
      {0, 2, 2, 0, {0, 1, 2, 3}, 0, "11MM11"},
      {0, 2, 0, 0, {0, 1}, 0, "MM1100"},
      {0, 2, 4, 0, {0, 1}, 0, "1100MM"},
      {0, 2, 1, 0, {1, 2}, 0, "0MM110"},
      {0, 1, 0, 1, {1}, 0, "M01000"},  // channel 0 lies below the offset: the patch moves up
      {0, 3, 0, 0, std::vector<int>(30, 1), 1, ""},
      {0, 2, 31, 0, {0}, 1, ""},          // past the last channel with no collision
      {0, 0, 2, 0, {0, 1}, 0, "110000"},  // no dedicated channel: nothing to reserve
      {1, 2, 2, 0, {0, 1, 2, 3}, 0, "111100"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Make(c.mode, c.count, c.base, 0.0f);
    std::vector<int> used = c.used;
    if (used.size() == 30)
      for (int i = 0; i < 30; ++i) used[i] = i;
    CONNECTION_GRID grid;
    for (int ch : used) grid.output_flags[ch] = kGridUsed;
    grid.output_offset = c.offset;
    const CONNECTION_GRID before = grid;
    std::array<uint32_t, kGridChannels> moves{};
    EXPECT_EQ(monitor->ReserveOutputChannels(grid, &moves), c.result);
    if (c.result != 0) {
      EXPECT_EQ(grid.output_flags, before.output_flags);
      continue;
    }
    EXPECT_EQ(Flags(grid, 6), c.flags);
    // Every patch output lands where its flag went, in its order.
    std::vector<int> landed;
    for (int ch : used) landed.push_back(static_cast<int>(moves[ch]));
    for (int ch : landed) EXPECT_EQ(grid.output_flags[ch], kGridUsed) << ch;
    EXPECT_TRUE(std::is_sorted(landed.begin(), landed.end()));
  }
}

TEST_F(Monitor, TheThreeOutputModesGiveTheirLevelsOnTheirChannels) {
  const float g = DbGain(-6.0f);
  struct Case {
    const char* name;
    uint32_t mode, extra;
    float volume;
    float patch;
    uint32_t first;  // the first channel the monitor plays on
    float left, right;
  } cases[] = {
      {"dedicated", 0, 0, -6.0f, 0.3f, 2, 0.25f * g, -0.5f * g},
      {"mix", 1, 0, -6.0f, 0.3f, 0, 0.3f + 0.25f * g, 0.3f - 0.5f * g},
      {"talk-over", 1, 1, -6.0f, 0.3f, 0, 0.3f * (1 - g) + 0.25f * g, 0.3f * (1 - g) - 0.5f * g},
      {"talk-over at +6 dB", 1, 1, 6.0f, 0.3f, 0, 0.25f * DbGain(6), -0.5f * DbGain(6)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.mode, 2, 2, c.volume, c.extra);
    AddGroup({&stereo.Slot()});
    ASSERT_EQ(Connect(GridWithOutputs({0, 1})), 0);
    Block(1, c.patch);  // attaches; the hooks run from the next block
    Block(std::nullopt, c.patch);
    // Within the table's error on the monitored part (at most 1.0 here).
    EXPECT_NEAR(Out(c.first), c.left, 3.5e-3);
    EXPECT_NEAR(Out(c.first + 1), c.right, 3.5e-3);
    if (c.mode == 0) {
      EXPECT_EQ(Flags(grid_, 6), "11MM00");
      EXPECT_FLOAT_EQ(Out(0), c.patch);
    }
    EXPECT_EQ(monitor->Disconnect(), 0);
    EXPECT_EQ(monitor->ChannelCount(), 0u);  // until the next connection reads the settings again
    monitor->LoadSettings();
    EXPECT_EQ(monitor->ChannelCount(), 2u);
  }
}

// A volume change glides from the block it arrives in by the one-pole step y = c1 x + c2 y
// (c1 = T / (T + tau), tau = 4 ms), alike on every monitor channel.
TEST_F(Monitor, AVolumeChangeGlidesAlikeOnEveryChannel) {
  const double g = DbGain(-6.0f);
  Make(0, 2, 2, -6.0f);
  AddGroup({&stereo.Slot()});
  ASSERT_EQ(Connect(GridWithOutputs({0, 1})), 0);
  Block(1);
  Block();
  Delivery change;
  change.Add(monitor->VolumePort(), 0, ControlValue::FromFloat(0.0f));
  Block();
  change.Clear();
  const double c1 = 1.0 / 48000 / (1.0 / 48000 + 0.004), c2 = 1.0 - c1;
  double y = g;
  for (uint32_t i = 0; i < kFrames; ++i) {
    y = c1 * 1.0 + c2 * y;
    EXPECT_THAT(device_[2][i], Level(static_cast<float>(0.25 * y))) << i;
    EXPECT_THAT(device_[3][i], Level(static_cast<float>(-0.5 * y))) << i;
  }
  // The next block goes on from where this one ended.
  Block();
  y = c1 * 1.0 + c2 * y;
  EXPECT_THAT(device_[2][0], Level(static_cast<float>(0.25 * y)));
}

TEST_F(Monitor, MonoSourcesAndMonoMixing) {
  struct Case {
    const char* name;
    uint32_t count, extra;
    bool expand;
    TapModule* tap;
    std::vector<uint32_t> unplugged;
    std::vector<float> expected;
  } cases[] = {
      {"mono expanded", 2, 0, true, &mono, {}, {0.125f, 0.125f}},
      {"mono not expanded", 2, 0, false, &mono, {}, {0.125f, 0.0f}},
      {"stereo mixed to one", 1, 0, true, &stereo, {}, {(0.25f - 0.5f) / 2}},
      {"stereo, first channel", 1, 2, true, &stereo, {}, {0.25f}},
      {"three with the first unplugged", 1, 0, true, &triple, {0}, {(0.2f + 0.3f) / 3}},
      {"first channel mode without it", 1, 2, true, &triple, {0}, {0.0f}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config().Set(config::MON_ExpandMonoSources, c.expand);
    Make(0, c.count, 0, 0.0f, c.extra);
    for (uint32_t k : c.unplugged) c.tap->Unplug(k);
    AddGroup({&c.tap->Slot()});
    ASSERT_EQ(Connect(GridWithOutputs({0, 1})), 0);
    Block(1);
    Block();
    for (uint32_t k = 0; k < c.expected.size(); ++k) EXPECT_THAT(Out(k), Level(c.expected[k])) << k;
    EXPECT_EQ(monitor->Disconnect(), 0);
    for (uint32_t k : c.unplugged) c.tap->audioOutputs[k]->SetConnected(true);
  }
}

TEST_F(Monitor, SwitchingSourcesWhileBlocksRun) {
  Make(0, 2, 0, 0.0f);
  AddGroup({&stereo.Slot()});
  AddGroup({&mono.Slot()});
  Config().Set(config::MON_ExpandMonoSources, false);
  ASSERT_EQ(Connect(GridWithOutputs({0, 1})), 0);
  Block(1);
  Block();
  EXPECT_THAT(Out(1), Level(-0.5f));
  // The switching block still plays what the stereo hooks summed; then the mono source alone.
  Block(2);
  EXPECT_THAT(Out(0), Level(0.25f));
  EXPECT_THAT(Out(1), Level(-0.5f));
  Block();
  EXPECT_THAT(Out(0), Level(0.125f));
  EXPECT_FLOAT_EQ(Out(1), 0.0f);  // no longer filled: silent rather than repeating
  EXPECT_EQ(host.hooks.size(), 1u);
  // Clearing the selection silences the dedicated channels at once and unhooks.
  Block(0);
  EXPECT_FLOAT_EQ(Out(0), 0.0f);
  EXPECT_TRUE(host.hooks.empty());
  // A value that selects nothing keeps what was there.
  Block(1);
  Block(200);
  EXPECT_EQ(host.hooks.size(), 1u);
}

// The channels a selection fills are counted afresh for every source: what a wider source filled before
// goes back to the patch, and the count connect starts from follows the mono setting of that moment.
TEST_F(Monitor, ANarrowerSourceGivesTheOtherChannelsBackToThePatch) {
  const float g = DbGain(-6.0f);
  Make(1, 2, 0, -6.0f, 1);
  AddGroup({&stereo.Slot()});
  AddGroup({&mono.Slot()});
  Config().Set(config::MON_ExpandMonoSources, false);
  monitor->Sources().SetCurrent(monitor->Sources().Groups()[1].get());
  ASSERT_EQ(Connect(GridWithOutputs({0, 1})), 0);
  EXPECT_EQ(monitor->RealChannelPeak(), 1u);
  Block(1, 0.3f);
  Block(std::nullopt, 0.3f);
  EXPECT_EQ(monitor->RealChannelPeak(), 2u);
  EXPECT_NEAR(Out(1), 0.3f * (1 - g) - 0.5f * g, 3.5e-3);
  Block(2, 0.3f);
  Block(std::nullopt, 0.3f);
  EXPECT_EQ(monitor->RealChannelPeak(), 1u);
  EXPECT_NEAR(Out(0), 0.3f * (1 - g) + 0.125f * g, 3.5e-3);
  EXPECT_FLOAT_EQ(Out(1), 0.3f);
  Block(0, 0.3f);
  EXPECT_EQ(monitor->RealChannelPeak(), 0u);
  EXPECT_EQ(monitor->CurrentChannelPeak(), 0u);
}

TEST_F(Monitor, ASingleSourceTogglesTheSelectionAndSurvivesARemovedModule) {
  Make(1, 2, 0, 0.0f);
  ASSERT_EQ(Connect(GridWithOutputs({0, 1})), 0);
  monitor->SelectSingleSource(&mono.Slot());
  EXPECT_EQ(monitor->Sources().SingleSource(monitor->Sources().SingleSourceIndex()).name,
            "All outputs - Tap 2");
  Block(kSingleSourceA);
  Block();
  EXPECT_THAT(Out(0), Level(0.125f));
  EXPECT_THAT(Out(1), Level(0.125f));
  // Choosing again posts the other marker, so the audio thread sees a change.
  monitor->SelectSingleSource(&stereo.Slot());
  Block(kSingleSourceB);
  Block();
  EXPECT_THAT(Out(1), Level(-0.5f));
  // A module that leaves for good leaves no slot behind.
  monitor->OnModuleEvent(MODULE_DESTROYING, stereo);
  EXPECT_EQ(monitor->Sources().SingleSource(monitor->Sources().SingleSourceIndex()).slots[0], nullptr);
}

TEST_F(Monitor, GroupsAndSelectionReadBackFromTheLiveFile) {
  Make(1, 2, 0, 0.0f);
  AddGroup({&stereo.Slot(), &mono.Slot()});
  AddGroup({&triple.Slot()});
  monitor->SelectionPort().SetValue(ControlValue::FromUInt(2));
  const auto saved = monitor->SaveXMLState();
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  saved->Accept(&printer);
  EXPECT_EQ(
      std::string(printer.CStr()),
      "<monitor-groups gid=\"2\"><monitor-group name=\"Group\"><monitor-hook-slot uid=\"1\" mhs=\"0\" />"
      "<monitor-hook-slot uid=\"2\" mhs=\"0\" /></monitor-group><monitor-group name=\"Group\">"
      "<monitor-hook-slot uid=\"3\" mhs=\"0\" /></monitor-group></monitor-groups>");

  struct Case {
    const char* attributes;
    size_t groups;
    const MONITOR_HOOK_SLOT* current;
  } cases[] = {
      {"gid=\"2\"", 2, &triple.Slot()},
      {"gid=\"3\"", 2, nullptr},
      {"gid=\"128\"", 2, nullptr},
      {"gid=\"3735943886\" uid=\"2\" mhs=\"0\"", 2, &mono.Slot()},
      {"gid=\"3735943886\" uid=\"9\" mhs=\"0\"", 2, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    Make(1, 2, 0, 0.0f);
    std::string text = std::string(printer.CStr());
    text.replace(text.find("gid=\"2\""), 7, c.attributes);
    TiXmlDocument document;
    document.Parse(text.c_str());
    ASSERT_EQ(monitor->LoadXMLState(document.RootElement()), 0);
    ASSERT_EQ(monitor->Sources().Groups().size(), c.groups);
    EXPECT_EQ(monitor->Sources().Groups()[0]->slots.size(), 2u);
    const HookSources& sources = monitor->Sources();
    const HOOK_GROUP* current = sources.Current();
    if (c.current == &mono.Slot()) {
      EXPECT_EQ(sources.SingleSource(sources.SingleSourceIndex()).slots[0], c.current);
    } else if (c.current) {
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current->slots[0], c.current);
    } else {
      EXPECT_EQ(current, nullptr);
    }
  }
}

}  // namespace
}  // namespace kd::audio
