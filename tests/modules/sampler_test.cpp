// The one-shot sampler on samples loaded by the real sample manager: playback from the start offset at the
// speed the pitch and the rates give, self-stop, looping to the start offset, the status captions, and the
// sample carried by presets and the module's saved state.
#include <gmock/gmock.h>
#include <sndfile.h>
#include <tinyxml.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/samples/sample_manager.h"
#include "base/core_requests.h"
#include "drive_host.h"
#include "modules/control/sampler/one_shot_sampler.h"
#include "support/framework/block_rig.h"

namespace {

namespace fs = std::filesystem;
using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::Settle;

constexpr uint32_t kBlock = 64;
constexpr uint32_t kLength = 1000;
// 0 dB through the interpolated gain table.
constexpr double kGainError = 0.002;

// Sample k holds k / 1000: the B-spline of a straight line is the line, so every output frame tells the
// read position.
float Ramp(double k) { return static_cast<float>(k / kLength); }

fs::path WriteRamp(const fs::path& path, uint32_t rate, float scale = 1.0f) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> frames(kLength);
  for (uint32_t k = 0; k < kLength; ++k) frames[k] = scale * Ramp(k);
  sf_writef_float(file, frames.data(), kLength);
  sf_close(file);
  return path;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Sampler : public ::testing::Test {
 protected:
  Sampler() {
    host.tables.acu.Serve(host.tables.callback, master);
    samples.Serve(host.tables.callback);
    fs::create_directories(folder);
    AUDIO_TOKEN token;
    token.frame_size = kBlock;
    token.sample_rate = 48000;
    samples.CreateWorkspace();
    samples.Connect(token);
    Config().Set(kd::config::SAM_SampleLoadingMethod, 5u);
    samples.SetDialogs({.openSample = [this](const std::string&) { return chosen; }});
    module.powered = true;
    Settle(module, MTS_VOLUME, 0.0f);
  }
  ~Sampler() override {
    Config().Set(kd::config::SAM_SampleLoadingMethod, 0u);
    fs::remove_all(folder);
  }
  static TZN_ConfigObject& Config() { return kd::Config(); }

  // Loads a ramp at `rate` through the load key and runs blocks until it is ready.
  void LoadRamp(BlockRig& rig, uint32_t rate, const std::string& tag = {}) {
    chosen = WriteRamp(folder / ("ramp" + std::to_string(rate) + tag + ".wav"), rate).string();
    ASSERT_TRUE(module.LoadSample(false));
    ASSERT_TRUE(WaitFor([&] {
      rig.Step();
      return module.CaptionKind() == SamplerCaption::Ready;
    }));
  }
  // The start offset takes effect while the sampler rests, as it does when the knob is turned before Play.
  void Play(BlockRig& rig) {
    rig.Step();
    rig.Post(*module.controlPorts[MTS_PLAY_STATUS], 0, ControlValue::FromUInt(1));
  }
  std::vector<float> Render(BlockRig& rig, uint32_t blocks) {
    std::vector<float> out;
    for (uint32_t b = 0; b < blocks; ++b) {
      rig.Step();
      out.insert(out.end(), rig.Output(0).begin(), rig.Output(0).end());
    }
    return out;
  }

  kd::test::DriveHost host;
  kd::MasterCallback master{host.tables.callback};
  kd::audio::TZN_DIOthread disk;
  TZN_SampleManager samples{host.tables.callback, disk};
  TModule_OSMTS1 module{host.callback()};
  std::string chosen;
  fs::path folder = fs::temp_directory_path() / ("sampler-" + std::to_string(::getpid()));
};

TEST_F(Sampler, PlaysOnceFromTheStartOffsetAndStopsItself) {
  BlockRig rig(module, 48000, kBlock);
  EXPECT_EQ(module.Caption(), "RovUduz - please load a sample");
  rig.Step();
  LoadRamp(rig, 48000);
  EXPECT_EQ(module.Caption(), chosen);
  // A new sample waits for Play.
  EXPECT_THAT(Render(rig, 2), ::testing::Each(0.0f));
  Settle(module, MTS_START_OFFSET, 50.0f);
  Play(rig);
  const std::vector<float> out = Render(rig, 12);
  // The last frame meets the zero guard after the sample.
  for (uint32_t f = 1; f < 499; ++f) ASSERT_NEAR(out[f], Ramp(500 + f), kGainError) << f;
  EXPECT_FALSE(module.Playing());
  EXPECT_EQ(module.controlPorts[MTS_PLAY_STATUS]->Value().AsUInt(), 0u);
  for (uint32_t f = 510; f < out.size(); ++f) ASSERT_EQ(out[f], 0.0f) << f;
}

TEST_F(Sampler, PitchAndTheRatesSetTheSpeed) {
  struct Case {
    uint32_t file_rate;
    uint32_t loading;  // the configured loading mode
    float pitch;
    double step;  // frames of the file an output frame
    double tolerance;
  };
  const Case cases[] = {{48000, 5, 100.0f, 2.0, kGainError},
                        {44100, 5, 0.0f, 44100.0 / 48000.0, kGainError},
                        {48000, 5, -50.0f, 0.5, kGainError},
                        // Resampled to the engine's rate at load, or while playing: the same pitch.
                        {44100, 1, 0.0f, 44100.0 / 48000.0, 0.003},
                        {44100, 2, 0.0f, 44100.0 / 48000.0, 0.003},
                        {44100, 3, 100.0f, 2 * 44100.0 / 48000.0, 0.003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.file_rate) + " mode " + std::to_string(c.loading));
    Config().Set(kd::config::SAM_SampleLoadingMethod, c.loading);
    BlockRig rig(module, 48000, kBlock);
    // A file of its own, so that no sample stored in another mode is shared.
    LoadRamp(rig, c.file_rate, "-" + std::to_string(c.loading) + "-" + std::to_string(c.pitch));
    ASSERT_EQ(module.CurrentTicket()->ticketMode, c.loading == 5 ? 5u : c.loading);
    Settle(module, MTS_PITCH, c.pitch);
    Settle(module, MTS_START_OFFSET, 0.0f);
    Play(rig);
    const std::vector<float> out = Render(rig, 4);
    for (uint32_t f = 8; f < 200; ++f) ASSERT_NEAR(out[f], Ramp(f * c.step), c.tolerance) << f;
  }
}

TEST_F(Sampler, AHeadOfMoreThanTenFramesAFrameReadsOnPastItsFirstSpan) {
  // A sample kept in its file's format and read at the file's rate is converted span by span as it is
  // read; at 500 % and twice the engine's rate the head moves 12 frames a frame, more than a span holds.
  BlockRig rig(module, 48000, kBlock);
  Config().Set(kd::config::SAM_SampleLoadingMethod, 3u);
  LoadRamp(rig, 96000, "-kept");
  SAMPLE_TICKET_REQUEST request{SAR_SHARED, SLM_REAL_AT_FILE_RATE, chosen};
  auto owned = std::make_unique<PRESET_SLOT>(5, ZN_NONE);
  owned->tickets[4] = samples.RequestTicket(request);
  ASSERT_NE(owned->tickets[4], nullptr);
  ASSERT_EQ(owned->tickets[4]->ticketMode, 5u);
  ASSERT_EQ(module.LoadCustomPCell(RECALL_EVENTS, *owned, 4, kPostNow), 0);
  ASSERT_TRUE(WaitFor([&] {
    rig.Step();
    return module.CaptionKind() == SamplerCaption::Ready && module.CurrentTicket()->ticketMode == 5;
  }));
  Settle(module, MTS_PITCH, 500.0f);
  Play(rig);
  const std::vector<float> out = Render(rig, 2);
  for (uint32_t f = 1; f * 12 < kLength - 3; ++f) ASSERT_NEAR(out[f], Ramp(f * 12.0), kGainError) << f;
  module.DeletePreset(ZN_NONE, std::move(owned));
  module.CollectReleased();
}

TEST_F(Sampler, ALoopGoesBackToTheStartOffsetNotToTheFirstFrame) {
  BlockRig rig(module, 48000, kBlock);
  LoadRamp(rig, 48000);
  Settle(module, MTS_START_OFFSET, 80.0f);
  module.controlPorts[MTS_LOOP]->SetValue(ControlValue::FromUInt(1));
  Play(rig);
  const std::vector<float> out = Render(rig, 10);
  EXPECT_TRUE(module.Playing());
  for (uint32_t f = 0; f < out.size(); ++f) {
    const uint32_t k = 800 + f % 200;
    if (k == 800 || k >= 998) continue;  // the wrap's neighbourhood mixes both ends
    ASSERT_NEAR(out[f], Ramp(k), kGainError) << f;
  }
}

TEST_F(Sampler, PresetsSwitchTheSampleAtTheirFrameAndAnEmptyOneStops) {
  BlockRig rig(module, 48000, kBlock);
  chosen = WriteRamp(folder / "minus.wav", 48000, -1.0f).string();
  ASSERT_TRUE(module.LoadSample(false));
  ASSERT_TRUE(WaitFor([&] {
    rig.Step();
    return module.CaptionKind() == SamplerCaption::Ready;
  }));
  ASSERT_EQ(module.StorePreset(STORE_INTO_SLOT, 0), nullptr);
  ASSERT_NE(module.presets->Slot(0), nullptr);
  ASSERT_NE(module.presets->Slot(0)->tickets[4], nullptr);
  LoadRamp(rig, 48000);
  Settle(module, MTS_START_OFFSET, 10.0f);
  Play(rig);
  rig.Post(*module.presets, 20, ControlValue::FromUInt(0));
  const std::vector<float> out = Render(rig, 2);
  for (uint32_t f = 1; f < 19; ++f) ASSERT_NEAR(out[f], Ramp(100 + f), kGainError) << f;
  // From the event on, the preset's sample plays on from its start position.
  for (uint32_t f = 21; f < 2 * kBlock; ++f) ASSERT_NEAR(out[f], -Ramp(100 + f - 20), kGainError) << f;
  EXPECT_TRUE(module.Playing());

  // A preset without a sample takes the sample away and stops.
  auto empty = std::make_unique<PRESET_SLOT>(5, ZN_NONE);
  ASSERT_EQ(module.PlacePreset(empty, 1), 0);
  rig.Post(*module.presets, 5, ControlValue::FromUInt(1));
  const std::vector<float> after = Render(rig, 1);
  for (uint32_t f = 6; f < kBlock; ++f) ASSERT_EQ(after[f], 0.0f) << f;
  EXPECT_FALSE(module.Playing());
  EXPECT_EQ(module.Caption(), "RovUduz - please load a sample");
  module.CollectReleased();
}

TEST_F(Sampler, MissingFilesShowTheirCaptionAndStaySilent) {
  BlockRig rig(module, 48000, kBlock);
  chosen = (folder / "nothing.wav").string();
  EXPECT_FALSE(module.LoadSample(false));
  samples.AddMissingFile({SAR_SHARED, 5, "/gone/away.wav"});
  auto owned = std::make_unique<PRESET_SLOT>(5, ZN_NONE);
  PRESET_SLOT& record = *owned;
  ASSERT_EQ(module.UnserializeCustomPCell(0, record, 4, "L2dvbmUvYXdheS53YXY="), 0);
  ASSERT_EQ(module.LoadCustomPCell(RECALL_EVENTS, record, 4, kPostNow), 0);
  Play(rig);
  EXPECT_THAT(Render(rig, 2), ::testing::Each(0.0f));
  EXPECT_EQ(module.Caption(), "RovUduz MTS-1 - missing sample file");
  module.DeletePreset(ZN_NONE, std::move(owned));
}

TEST_F(Sampler, TheSavedStateCarriesTheSampleEvenBeforeTheFirstBlock) {
  chosen = WriteRamp(folder / "kept.wav", 48000).string();
  ASSERT_TRUE(module.LoadSample(false));
  auto state = module.SaveXMLState();
  ASSERT_NE(state, nullptr);
  TModule_OSMTS1 loaded{host.callback()};
  ASSERT_EQ(loaded.LoadXMLState(*state), 0);
  BlockRig rig(loaded, 48000, kBlock);
  ASSERT_TRUE(WaitFor([&] {
    rig.Step();
    return loaded.CaptionKind() == SamplerCaption::Ready;
  }));
  EXPECT_EQ(loaded.Caption(), chosen);
  // A module without a sample saves and loads as one.
  TModule_OSMTS1 empty{host.callback()};
  auto none = empty.SaveXMLState();
  TModule_OSMTS1 again{host.callback()};
  EXPECT_EQ(again.LoadXMLState(*none), 0);
}

}  // namespace
