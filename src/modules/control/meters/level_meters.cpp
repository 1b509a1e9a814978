/*
 * Measures blocks of audio and publishes a level, a channel mask or a phase reading, then passes
 * the audio on. The peak and presence meters start afresh in every block and keep no history. The
 * RMS and phase meters carry smoother state from block to block and need Connect first, since it
 * gives them the sample period; the RMS meter also allocates its sample rings there. The
 * eight-channel meters choose their channels through one shared helper, and the decibel meters
 * share one LED scale.
 */
#include "modules/control/meters/level_meters.h"

#include <algorithm>
#include <cmath>

#include "base/sample_format.h"

namespace kd::meters {

uint32_t LedCount(double decibels) {
  // -27 dB lights 2 LEDs, each 3 dB more one LED more, up to 14 at +9 dB.
  uint32_t count = 1;
  // The steps are whole numbers, so repeated addition stays exact and the last one, 9, is reached.
  // A level of 0 dB passes ten steps and lights 11; a NaN fails the comparison and lights 1.
  for (double step = -27.0; step <= 9.0 && decibels >= step; step += 3.0) ++count;
  return count;
}

}  // namespace kd::meters

float TMB_RMS::ComputeDb(std::vector<float>& ring) {
  float sum = 0.0f;
  for (float& x : ring) {
    // Going through a float with 1e-10 added rounds away values far below it, so denormals do not
    // linger in the ring. A sample such as 0.5 comes back unchanged.
    x = static_cast<float>(static_cast<float>(x + 1e-10) - 1e-10);
    sum += x * x;
  }
  // An empty ring counts as silence, which avoids dividing zero by zero.
  const auto mean = ring.empty() ? 0.0f : sum / static_cast<float>(ring.size());
  // The small offset keeps the logarithm finite and sets the floor at -150 dB. A full-scale square
  // wave gives 0 dB, a full-scale sine about -3 dB.
  return 10.0f * std::log10(mean + 1e-15f);
}

namespace {

constexpr ProcessingModuleDescription Meter(std::string_view name, std::string_view description,
                                            std::string_view bitmap, std::string_view failure,
                                            uint32_t channels) {
  return {.name = name,
          .description = description,
          .smallBitmap = bitmap,
          .panelFailureText = failure,
          .inputs = channels,
          .outputs = channels,
          .bypass = false};
}

constexpr ProcessingModuleDescription kPeakMeter = Meter("Peak Meter", "Simple instant-peak meter module.",
                                                         "MOD_PEAK_METER_SMALL_BMP", "PEAK METER GET GUI", 8);
constexpr ProcessingModuleDescription kRmsMeter =
    Meter("RMS Meter",
          "Simple RMS meter module, fast integration time (125 ms). When metering multiple channels the "
          "maximum RMS value is displayed.",
          "MOD_PEAK_METER_SMALL_BMP", "RMS METER GET GUI", 8);
constexpr ProcessingModuleDescription kPresenceMeter =
    Meter("Presence Meter", "Simple presence and signal over range meter module for up to 8 sources.",
          "MOD_PRESENCE_METER_SMALL_BMP", "PRESENCE METER GET GUI", 8);
constexpr ProcessingModuleDescription kPhaseMeter =
    Meter("Phase Correlation Meter",
          "Simple phase correlation meter module. Displays the cross-correlation product of two signals.",
          "MOD_PHASE_METER_SMALL_BMP", "PHASE CORRELATION METER GET GUI", 2);

constexpr double kRmsTimeConstant = 0.0790150697856971;
constexpr double kPhaseTimeConstant = 0.4;
constexpr float kSilent = 1e-15f;
constexpr double kSettled = 1e-9;  // dB

// Runs meter(channel, in, frames) over every channel whose input and output are both linked.
template <typename Meter>
void ForEachMetered(const TModule& module, Meter&& meter) {
  for (uint32_t c = 0; c < module.audioInputs.size() && c < module.audioOutputs.size(); ++c) {
    const TMod_APORT& in = *module.audioInputs[c];
    const TMod_APORT& out = *module.audioOutputs[c];
    // The port index is handed on, not a running count, so a gap in the links does not shift the
    // channels after it.
    if (in.Connected() && in.Buffer() && out.Connected() && out.Buffer()) meter(c, in.Buffer());
  }
}

uint32_t Frames(const AUDIO_TOKEN& token) { return std::min(token.frame_size, kd::frame::kMaxFrames); }

}  // namespace

TModule_PEAKMETER::TModule_PEAKMETER(const kd::CoreCallback& host) : TProcessingModule(host, kPeakMeter) {}

int TModule_PEAKMETER::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = Frames(token);
  // Starting at 1e-7 gives silence a reading of -140 dB and keeps zero out of the logarithm.
  float peak = 1.0e-7f;
  ForEachMetered(*this, [&](uint32_t, const float* in) {
    // A NaN sample loses the comparison inside std::max and leaves the peak as it was.
    for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(in[i]));
  });
  const double decibels = 20.0 * std::log10(double{peak});
  peakDb_.store(static_cast<float>(decibels), std::memory_order_relaxed);
  // A peak of 0.5 is about -6.02 dB, just under the -6 dB step, and lights 8 LEDs.
  litCount_.store(kd::meters::LedCount(decibels), std::memory_order_relaxed);
  PassThroughAudio(token);
  return 0;
}

TModule_RMSMETER::TModule_RMSMETER(const kd::CoreCallback& host) : TProcessingModule(host, kRmsMeter) {}

int TModule_RMSMETER::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  // The master assigns the buffers only after every module's Connect: the links alone say what is metered.
  uint32_t active = 0;
  for (uint32_t c = 0; c < audioInputs.size() && c < audioOutputs.size(); ++c)
    if (audioInputs[c]->Connected() && audioOutputs[c]->Connected()) ++active;
  const double rate = SampleRateToReal(token.sample_rate);
  // The window is one block or 25 ms, whichever is longer. At 48 kHz, blocks of 512 frames get
  // 1200 samples and blocks of 2048 get 2048, so a block of the connected size never overwrites
  // its own samples.
  window_ = token.frame_size / rate >= 0.025 ? token.frame_size : static_cast<uint32_t>(0.025 * rate);
  // An empty ring would make the first write in Process run out of bounds.
  window_ = std::max<uint32_t>(window_, 1);
  writePosition_ = 0;
  // The rings start silent, so the level climbs while the first window fills.
  rings_.assign(active, std::vector<float>(window_, 0.0f));
  smoother_.period = 1.0 / rate;
  smoother_.SetTimeConstant(kRmsTimeConstant);
  return 0;
}

int TModule_RMSMETER::Disconnect() {
  if (TModule::Disconnect() != 0) return 1;
  // Without rings Process meters no channel until the next Connect.
  rings_.clear();
  // The next connection then rises from silence instead of falling from the old level.
  smoother_.state = -150.0;
  return 0;
}

int TModule_RMSMETER::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = Frames(token);
  // Taken before the loop because the first channel already moves writePosition_; a later channel
  // reading that would start one block too far along. With a window of 1200 and blocks of 512 the
  // start goes 0, 512, 1024, 336.
  const uint32_t start = writePosition_;
  size_t j = 0;
  // Every channel writes the same ring positions; links made since Connect are not metered, since only the
  // channels counted there have a ring.
  ForEachMetered(*this, [&](uint32_t, const float* in) {
    if (j == rings_.size()) return;
    std::vector<float>& ring = rings_[j++];
    uint32_t position = start;
    for (uint32_t i = 0; i < frames; ++i) {
      ring[position] = in[i];
      if (++position == window_) position = 0;
    }
    writePosition_ = position;
  });
  float level = -150.0f;
  // The whole window is summed again in every block, so no rounding error builds up as a running
  // sum would allow.
  for (std::vector<float>& ring : rings_) level = std::max(level, TMB_RMS::ComputeDb(ring));
  // One tick a frame keeps the smoothing time independent of the block size, though the level is
  // constant within the block.
  for (uint32_t i = 0; i < frames; ++i) smoother_.Tick(level);
  // The denormal guard rounds the state to a grid that stops it a few 1e-28 dB short of a steady level, which
  // would keep a full-scale square wave one LED under 0 dB for ever: within a hair it takes the level.
  if (std::fabs(smoother_.state - level) < kSettled) smoother_.state = level;
  const auto shown = static_cast<float>(smoother_.state);
  levelDb_.store(shown, std::memory_order_relaxed);
  litCount_.store(kd::meters::LedCount(shown), std::memory_order_relaxed);
  PassThroughAudio(token);
  return 0;
}

TModule_PRESENCEMETER::TModule_PRESENCEMETER(const kd::CoreCallback& host)
    : TProcessingModule(host, kPresenceMeter) {}

int TModule_PRESENCEMETER::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = Frames(token);
  uint32_t present = 0, over = 0;
  ForEachMetered(*this, [&](uint32_t c, const float* in) {
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(in[i]));
    // Channels 0 and 2 carrying signal give a mask of 5. If only channel 2 touches 1.0 or -1.0,
    // the over mask is 4, since exact full scale counts.
    if (peak > kSilent) present |= 1u << c;
    if (peak >= 1.0f) over |= 1u << c;
  });
  present_.store(present, std::memory_order_relaxed);
  over_.store(over, std::memory_order_relaxed);
  PassThroughAudio(token);
  return 0;
}

TModule_PHASEMETER::TModule_PHASEMETER(const kd::CoreCallback& host) : TProcessingModule(host, kPhaseMeter) {}

int TModule_PHASEMETER::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  smoother_.period = 1.0 / SampleRateToFloat(token.sample_rate);
  smoother_.SetTimeConstant(kPhaseTimeConstant);
  return 0;
}

int TModule_PHASEMETER::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = Frames(token);
  const TMod_APORT& left = *audioInputs[0];
  const TMod_APORT& right = *audioInputs[1];
  // Shown when an input is missing or the block is empty; the smoother is not ticked then and
  // keeps its state.
  float shown = 0.5f;
  if (left.Connected() && left.Buffer() && right.Connected() && right.Buffer()) {
    for (uint32_t i = 0; i < frames; ++i) {
      const float l = left.Buffer()[i], r = right.Buffer()[i];
      // The signs are compared rather than l r / |l r|, whose product underflows on quiet signals.
      double agreement = 0.5;
      // Silence on either side counts as the neutral 0.5, so the reading drifts back to the middle
      // when one channel stops. Zeros are excluded first, so a sample that is not above zero is
      // truly negative.
      if (std::fabs(l) > kSilent && std::fabs(r) > kSilent) agreement = (l > 0.0f) == (r > 0.0f) ? 1.0 : 0.0;
      // If signs agree in three frames out of four, the reading settles around 0.75.
      shown = static_cast<float>(smoother_.Tick(agreement));
    }
  }
  correlation_.store(shown, std::memory_order_relaxed);
  PassThroughAudio(token);
  return 0;
}
