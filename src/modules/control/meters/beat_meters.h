// The beat and tempo meters. Both scale a mono or stereo signal by Sensitivity, band-limit each channel by
// four one-pole low-pass and four one-pole high-pass stages and look for beats in it; with both inputs linked
// a beat on either channel counts. The audio passes through unchanged; the readings are relaxed atomics that
// the panel reads on its refresh tick.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/blocks/beat_detector.h"
#include "dsp/blocks/filters.h"
#include "framework/processing_module.h"

namespace kd::meters {

// One channel's pre-filter and detector.
struct BeatChannel {
  std::array<TMB_RCFilter2_LP, 4> lowPass{TMB_RCFilter2_LP(0.0), TMB_RCFilter2_LP(0.0), TMB_RCFilter2_LP(0.0),
                                          TMB_RCFilter2_LP(0.0)};
  std::array<TMB_RCFilter2_HP, 4> highPass{TMB_RCFilter2_HP(0.0), TMB_RCFilter2_HP(0.0),
                                           TMB_RCFilter2_HP(0.0), TMB_RCFilter2_HP(0.0)};
  TMB_BeatDetector detector;

  // 1 on the frame where a beat starts.
  int Tick(float x) {
    double v = x;
    for (TMB_RCFilter2_LP& stage : lowPass) v = stage.Tick(v);
    for (TMB_RCFilter2_HP& stage : highPass) v = stage.Tick(v);
    return detector.Tick(static_cast<float>(v));
  }
};

// What the two meters share: the controls, the two channels and the scan of a block.
class BeatFrontEnd : public TProcessingModule {
 public:
  int Connect(const AUDIO_TOKEN& token) override;

  bool Stereo() const { return stereo_; }
  uint32_t MonoInput() const { return monoInput_; }
  const BeatChannel& Channel(uint32_t n) const { return channels_[n]; }

 protected:
  BeatFrontEnd(const kd::CoreCallback& host, const ProcessingModuleDescription& description);

  // Follows the controls, then calls beat(i) at every frame i where a beat starts and quiet() at every other
  // frame. The audio is passed through afterwards.
  template <typename Beat, typename Quiet>
  void Scan(const AUDIO_TOKEN& token, Beat&& beat, Quiet&& quiet);

 private:
  // The block's cut-offs and gain.
  float FollowControls();

  std::array<BeatChannel, 2> channels_;
  bool stereo_ = false;
  uint32_t monoInput_ = 0;
};

}  // namespace kd::meters

// Flashes at every beat: full on the block of the beat, then decaying with a 0.3 s time constant.
class TModule_BEATMETER final : public kd::meters::BeatFrontEnd {
 public:
  explicit TModule_BEATMETER(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  // 1 in a block with a beat, then the decaying flash.
  float Flash() const { return flash_.load(std::memory_order_relaxed); }
  // The lit count of the 13-LED bar.
  uint32_t LitCount() const;

 private:
  TMB_RCFilter2_LP flashSmoother_{0.0};
  std::atomic<float> flash_{0.0f};
};

// Lights at every block with a beat and shows the mean of the last (up to) eight tempi measured between
// beats; a pause of more than a minute starts a new measurement.
class TModule_BPMMETER final : public kd::meters::BeatFrontEnd {
 public:
  explicit TModule_BPMMETER(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;

  bool BeatSeen() const { return beat_.load(std::memory_order_relaxed); }
  // In beats per minute; 0 until an interval is measured.
  float Tempo() const { return tempo_.load(std::memory_order_relaxed); }

 private:
  void RegisterBeat(const AUDIO_TOKEN& token, uint32_t frame);

  std::array<float, 8> history_{};
  uint32_t historyCount_ = 0;
  uint32_t historyIndex_ = 0;
  uint32_t lastBeatTime_ = 0;  // 0: none yet
  std::atomic<bool> beat_{false};
  std::atomic<float> tempo_{0.0f};
};

template <typename Beat, typename Quiet>
void kd::meters::BeatFrontEnd::Scan(const AUDIO_TOKEN& token, Beat&& beat, Quiet&& quiet) {
  const float gain = FollowControls();
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  auto input = [&](uint32_t n) {
    const TMod_APORT& port = *audioInputs[n];
    return port.Connected() && port.Buffer() ? port.Buffer() : kd::frame::kSilence.data();
  };
  const float* a = input(stereo_ ? 0 : monoInput_);
  const float* b = input(1);
  for (uint32_t i = 0; i < frames; ++i) {
    int found = channels_[0].Tick(a[i] * gain);
    if (stereo_) found |= channels_[1].Tick(b[i] * gain);
    if (found) {
      beat(i);
    } else {
      quiet();
    }
  }
  PassThroughAudio(token);
}
