// Meter readings against values worked out from the meters' definitions: the LED bars, the RMS window and
// its smoothing, presence and over-range, the phase correlation, the beat flash and the tempo of a click
// track.
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "drive_host.h"
#include "modules/control/meters/beat_meters.h"
#include "modules/control/meters/level_meters.h"
#include "support/framework/block_rig.h"
#include "support/modules/patch_rig.h"

namespace {

using kd::test::BlockRig;
using kd::test::DriveHost;

void Fill(BlockRig& rig, uint32_t input, float value) {
  std::fill(rig.Input(input).begin(), rig.Input(input).end(), value);
}

TEST(PeakMeter, LitLedsFollowTheBlockPeak) {
  struct Case {
    float peak;
    uint32_t leds;
  };
  // 20 log10 of the peak against the bar's 3 dB steps: 1.0 is 0 dB, 0.5 is -6.02 dB, 2.9 is +9.25 dB.
  const Case cases[] = {{0.0f, 1},    {1.0f, 11},   {0.5f, 8},  {2.9f, 14},
                        {0.0446f, 1}, {0.0447f, 2}, {1.99f, 12}};
  DriveHost host;
  TModule_PEAKMETER meter(host.callback());
  BlockRig rig(meter, 44100, 64);
  for (const Case& c : cases) {
    Fill(rig, 3, 0.01f);
    rig.Input(3)[17] = -c.peak;  // the sign does not matter
    if (c.peak == 0.0f) Fill(rig, 3, 0.0f);
    rig.Step();
    EXPECT_EQ(meter.LitCount(), c.leds) << c.peak;
    EXPECT_EQ(rig.Output(3), rig.Input(3));
  }
  Fill(rig, 3, 0.0f);
  rig.Step();
  EXPECT_NEAR(meter.PeakDb(), -140.0f, 1e-4f);
}

TEST(LevelMeters, OnlyChannelsLinkedBothWaysAreMeteredAndUnfedOutputsAreSilent) {
  DriveHost host;
  TModule_PEAKMETER peak(host.callback());
  TModule_PRESENCEMETER presence(host.callback());
  for (TModule* meter : {static_cast<TModule*>(&peak), static_cast<TModule*>(&presence)}) {
    BlockRig rig(*meter, 48000, 32);
    Fill(rig, 0, 1.0f);  // output unlinked: ignored
    rig.DisconnectOutput(0);
    Fill(rig, 1, 0.25f);  // metered and passed
    rig.DisconnectInput(2);
    Fill(rig, 2, 0.9f);  // input unlinked: its output gets silence, not its last block
    Fill(rig, 0, 1.0f);
    rig.Output(2).assign(32, 0.7f);
    rig.Step();
    EXPECT_EQ(rig.Output(1), rig.Input(1));
    EXPECT_EQ(rig.Output(2), std::vector<float>(32, 0.0f));
  }
  EXPECT_EQ(peak.LitCount(), 6u);  // 0.25 is -12.04 dB, under -12
  EXPECT_EQ(presence.PresentMask(), 0b10u);
  EXPECT_EQ(presence.OverMask(), 0u);
}

TEST(PresenceMeter, ThresholdsOfPresenceAndFullScale) {
  DriveHost host;
  TModule_PRESENCEMETER meter(host.callback());
  BlockRig rig(meter, 44100, 16);
  const float samples[8] = {1.0f, 0.9999f, 1e-14f, 1e-16f, -1.0f, 0.0f, -2.0f, 0.5f};
  for (uint32_t c = 0; c < 8; ++c) {
    Fill(rig, c, 0.0f);
    rig.Input(c)[9] = samples[c];
  }
  rig.Step();
  EXPECT_EQ(meter.PresentMask(), 0b11010111u);
  EXPECT_EQ(meter.OverMask(), 0b01010001u);
  for (uint32_t c = 0; c < 8; ++c) Fill(rig, c, 0.0f);
  rig.Step();
  EXPECT_EQ(meter.PresentMask(), 0u);  // every block starts afresh
}

TEST(RmsMeter, WindowIsTheBlockOrAtLeast25Milliseconds) {
  struct Case {
    uint32_t rate, block, window;
  };
  const Case cases[] = {{44100, 512, 1102}, {44100, 2048, 2048}, {48000, 64, 1200}, {96000, 2400, 2400}};
  for (const Case& c : cases) {
    DriveHost host;
    TModule_RMSMETER meter(host.callback());
    BlockRig rig(meter, c.rate, c.block);
    EXPECT_EQ(meter.Window(), c.window) << c.rate << " " << c.block;
  }
}

TEST(RmsMeter, SettlesAtTheSignalsRmsAndClimbsWithItsTimeConstant) {
  constexpr double kTau = 0.0790150697856971, kPeriod = 1.0 / 44100;
  const double decay = kTau / (kPeriod + kTau);  // the smoother's weight of its state, per sample
  DriveHost host;
  TModule_RMSMETER meter(host.callback());
  BlockRig rig(meter, 44100, 441);
  EXPECT_EQ(meter.LitCount(), 1u);
  // A full-scale square wave from silence: the 1102-sample window holds k x 441 samples of it after k
  // blocks, so the block's level is 10 log10(min(441 k, 1102) / 1102), and the smoother takes it 441 times.
  double expected = -150.0;
  for (uint32_t block = 1; block <= 30; ++block) {
    for (uint32_t i = 0; i < 441; ++i) rig.Input(5)[i] = (i / 21) % 2 ? 1.0f : -1.0f;
    rig.Step();
    const double level = 10.0 * std::log10(std::min(441.0 * block, 1102.0) / 1102.0 + 1e-15);
    const double weight = std::pow(decay, 441.0);
    expected = weight * expected + (1.0 - weight) * level;
    EXPECT_NEAR(meter.LevelDb(), expected, 1e-3) << block;
  }
  // 79 ms after the window filled the bar has climbed to about a third of the way from -150 dB.
  EXPECT_LT(meter.LevelDb(), -0.5);
  // The smoother reaches 0 dB itself once its distance falls under the denormal guard.
  for (uint32_t block = 0; block < 800; ++block) rig.Step();
  EXPECT_EQ(meter.LevelDb(), 0.0f);
  EXPECT_EQ(meter.LitCount(), 11u);
  // A full-scale sine: 10 log10(1/2) = -3.01 dB, just below -3.
  for (uint32_t block = 0; block < 200; ++block) {
    for (uint32_t i = 0; i < 441; ++i) {
      rig.Input(5)[i] =
          static_cast<float>(std::sin(2.0 * std::numbers::pi * 100.0 * (block * 441.0 + i) / 44100));
    }
    rig.Step();
  }
  EXPECT_NEAR(meter.LevelDb(), -3.0103, 0.01);
  EXPECT_EQ(meter.LitCount(), 9u);
}

TEST(RmsMeter, ChannelsLinkedAfterConnectAreNotMetered) {
  DriveHost host;
  TModule_RMSMETER meter(host.callback());
  meter.audioInputs[0]->SetConnected(true);
  BlockRig rig(meter, 44100, 256);
  rig.DisconnectInput(2);
  meter.Disconnect();
  meter.Connect(rig.token);  // seven channels counted
  meter.audioInputs[2]->SetConnected(true);
  for (uint32_t c = 0; c < 8; ++c) Fill(rig, c, 0.5f);
  for (uint32_t block = 0; block < 400; ++block) ASSERT_EQ(rig.Step(), 0);
  EXPECT_NEAR(meter.LevelDb(), 20.0 * std::log10(0.5), 0.01);
}

// In a patch the master hands out the buffers only after every module has connected: the meter counts its
// linked channels all the same, and the signal passing through it lights the bar.
TEST(RmsMeter, MetersWhatPassesThroughItInAPatch) {
  kd::test::PatchRig rig({.frames = 441, .sampleRate = 44100});
  auto& meter = rig.Add<TModule_RMSMETER>();
  rig.Link(0, 0, kd::test::PatchRig::Uid(meter), 0);
  rig.Link(kd::test::PatchRig::Uid(meter), 0, 0, 0);
  ASSERT_EQ(rig.Build(), 0u);
  const auto play = [&](auto&& wave, uint32_t blocks) {
    for (uint32_t block = 0; block < blocks; ++block) {
      for (uint32_t i = 0; i < 441; ++i) rig.EngineInput(0)[i] = wave(block * 441 + i);
      ASSERT_EQ(rig.Step(), 0);
    }
  };
  // Full scale, 0 dB: eleven LEDs.
  play([](uint32_t n) { return (n / 21) % 2 ? 1.0f : -1.0f; }, 1000);
  EXPECT_EQ(meter.LitCount(), 11u);
  EXPECT_EQ(rig.EngineOutput(0)[20], 1.0f) << "the audio passes";
  // A full-scale sine, 10 log10(1/2) = -3.01 dB: nine.
  play([](uint32_t n) { return static_cast<float>(std::sin(2.0 * std::numbers::pi * 100.0 * n / 44100)); },
       300);
  EXPECT_NEAR(meter.LevelDb(), -3.0103, 0.01);
  EXPECT_EQ(meter.LitCount(), 9u);
  EXPECT_EQ(rig.TakeDown(), 0);
}

TEST(PhaseMeter, SameSignsReadOneOppositeZeroSilenceAHalf) {
  struct Case {
    float rightScale;  // right = scale x left
    float low, high;
  };
  // After 2 s the smoother is within e^-5 of its input, from 0.5.
  const Case cases[] = {{1.0f, 0.99f, 1.0f}, {0.3f, 0.99f, 1.0f}, {-1.0f, 0.0f, 0.01f}, {0.0f, 0.5f, 0.5f}};
  for (const Case& c : cases) {
    DriveHost host;
    TModule_PHASEMETER meter(host.callback());
    BlockRig rig(meter, 48000, 480);
    for (uint32_t block = 0; block < 200; ++block) {
      for (uint32_t i = 0; i < 480; ++i) {
        // Quiet enough that l r / |l r| would underflow in single precision.
        const auto left = static_cast<float>(1e-12 * std::sin(0.05 * (block * 480 + i) + 0.1));
        rig.Input(0)[i] = left;
        rig.Input(1)[i] = c.rightScale * left;
      }
      rig.Step();
    }
    EXPECT_GE(meter.Correlation(), c.low) << c.rightScale;
    EXPECT_LE(meter.Correlation(), c.high) << c.rightScale;
    EXPECT_EQ(rig.Output(1), rig.Input(1));
  }
}

TEST(PhaseMeter, AMissingInputShowsAHalfAndTheSmootherResumes) {
  DriveHost host;
  TModule_PHASEMETER meter(host.callback());
  BlockRig rig(meter, 48000, 480);
  Fill(rig, 0, 0.5f);
  Fill(rig, 1, 0.5f);
  for (uint32_t block = 0; block < 200; ++block) rig.Step();
  const float before = meter.Correlation();
  EXPECT_GT(before, 0.99f);
  rig.DisconnectInput(1);
  rig.Step();
  EXPECT_EQ(meter.Correlation(), 0.5f);
  meter.audioInputs[1]->SetConnected(true);
  rig.Step();
  EXPECT_GE(meter.Correlation(), before);
}

// A click: 20 ms of an 80 Hz sine, the rest of the period silent.
std::vector<float> ClickTrack(uint32_t rate, uint32_t period, uint32_t frames, float amplitude) {
  std::vector<float> track(frames, 0.0f);
  for (uint32_t t = 0; t < frames; ++t) {
    const uint32_t phase = t % period;
    if (phase < rate / 50)
      track[t] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 80.0 * phase / rate));
  }
  return track;
}

// Runs a track through a meter's first input (and its second when `both`), calling `after` after each block.
template <typename After>
void Play(BlockRig& rig, const std::vector<float>& track, uint32_t block, bool both, After&& after) {
  for (size_t start = 0; start + block <= track.size(); start += block) {
    std::copy_n(track.begin() + static_cast<long>(start), block, rig.Input(0).begin());
    if (both) std::copy_n(track.begin() + static_cast<long>(start), block, rig.Input(1).begin());
    rig.Step();
    after();
  }
}

TEST(BpmMeter, ReadsAClickTracksTempo) {
  struct Case {
    uint32_t rate, period;
    double bpm;
  };
  const Case cases[] = {{44100, 22050, 120.0}, {48000, 25000, 115.2}, {44100, 13230, 200.0}};
  for (const Case& c : cases) {
    DriveHost host;
    TModule_BPMMETER meter(host.callback());
    BlockRig rig(meter, c.rate, 512);
    uint32_t beatBlocks = 0;
    Play(rig, ClickTrack(c.rate, c.period, c.period * 12, 0.9f), 512, true,
         [&] { beatBlocks += meter.BeatSeen(); });
    EXPECT_EQ(beatBlocks, 12u) << c.bpm;  // simultaneous beats on both channels count once
    EXPECT_NEAR(meter.Tempo(), c.bpm, 0.01) << c.bpm;
  }
}

TEST(BpmMeter, TheFirstBeatOnlyStartsTheClockAndALongPauseClearsTheHistory) {
  DriveHost host;
  TModule_BPMMETER meter(host.callback());
  BlockRig rig(meter, 44100, 4410);
  const auto click = ClickTrack(44100, 22050, 22050, 0.9f);
  Play(rig, click, 4410, false, [] {});
  EXPECT_EQ(meter.Tempo(), 0.0f);
  Play(rig, click, 4410, false, [] {});
  EXPECT_NEAR(meter.Tempo(), 120.0f, 0.01);
  // A restarted running position only moves the reference.
  rig.token.sample_position = 0;
  Play(rig, click, 4410, false, [] {});
  Play(rig, click, 4410, false, [] {});
  EXPECT_NEAR(meter.Tempo(), 120.0f, 0.01);
  // 61 s of silence, then a beat: the history is cleared and the display shows 0.
  const std::vector<float> silence(4410 * 610, 0.0f);
  Play(rig, silence, 4410, false, [] {});
  EXPECT_NEAR(meter.Tempo(), 120.0f, 0.01);  // without beats the last mean stays
  Play(rig, click, 4410, false, [] {});
  EXPECT_EQ(meter.Tempo(), 0.0f);
}

TEST(BeatMeter, SensitivityLiftsAQuietClickOverTheThreshold) {
  // The detector's two 150 Hz poles pass 80 Hz at 1 / (1 + (80/150)^2) = 0.78: a click of 0.25 peaks near
  // 0.19, under the 0.3 threshold, and near 0.39 with +6 dB.
  for (const float sensitivity : {0.0f, 6.0f}) {
    DriveHost host;
    TModule_BEATMETER meter(host.callback());
    kd::test::Settle(meter, 2, sensitivity);
    BlockRig rig(meter, 44100, 256);
    uint32_t flashes = 0;
    Play(rig, ClickTrack(44100, 22050, 22050 * 3, 0.25f), 256, false,
         [&] { flashes += meter.Flash() == 1.0f; });
    EXPECT_EQ(flashes, sensitivity > 0.0f ? 3u : 0u) << sensitivity;
  }
}

TEST(BeatMeter, FlashesFullThenDecaysWithItsTimeConstant) {
  constexpr uint32_t kRate = 44100, kBlock = 441;
  DriveHost host;
  TModule_BEATMETER meter(host.callback());
  BlockRig rig(meter, kRate, kBlock);
  // Only the second input linked: it is the one analysed.
  rig.DisconnectInput(0);
  meter.Disconnect();
  meter.Connect(rig.token);
  EXPECT_FALSE(meter.Stereo());
  EXPECT_EQ(meter.MonoInput(), 1u);
  const auto track = ClickTrack(kRate, kRate, kRate, 0.9f);
  uint32_t beatBlock = 0, block = 0;
  std::vector<float> flashes;
  for (size_t start = 0; start + kBlock <= track.size(); start += kBlock, ++block) {
    std::copy_n(track.begin() + static_cast<long>(start), kBlock, rig.Input(1).begin());
    rig.Step();
    flashes.push_back(meter.Flash());
    if (meter.Flash() == 1.0f && beatBlock == 0) beatBlock = block + 1;
  }
  ASSERT_GT(beatBlock, 0u);
  EXPECT_EQ(meter.LitCount(), static_cast<uint32_t>(std::lround(flashes.back() * 12.0f)) + 1);
  // k blocks after the beat the flash is 1 decayed by e^(-t / 0.3 s), t from the beat's frame: between
  // k - 1 and k blocks of decay.
  const double decay = 0.3 / (1.0 / kRate + 0.3);
  for (uint32_t k = 1; k < 30; ++k) {
    const float flash = flashes[beatBlock - 1 + k];
    EXPECT_LE(flash, std::pow(decay, (k - 1) * kBlock) + 1e-6) << k;
    EXPECT_GE(flash, std::pow(decay, (k + 1) * kBlock) - 1e-6) << k;
  }
}

}  // namespace
