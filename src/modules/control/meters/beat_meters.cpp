/*
 * Turns filtered audio into a beat flash or a tempo reading. A shared front end prepares its
 * filters and detectors in Connect; from then on each Process hands two callbacks to Scan, which
 * picks up the control values before it walks the frames. The flash meter restarts a decaying
 * smoother at a beat, while the tempo meter times the gap to the previous beat and averages recent
 * results. Both are described by one parameter table, so they take the same three controls.
 */
#include "modules/control/meters/beat_meters.h"

#include <cmath>
#include <memory>

#include "base/sample_format.h"
#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/rc_envelopes.h"

namespace {

// FollowControls fetches this parameter's envelope as the same concrete class, so the type made
// here and the type named there must change together.
std::unique_ptr<TMB_Envelope> SensitivityEnvelope(const TMod_CPORT& port) {
  auto envelope = std::make_unique<TMB_EnvelopeFA_RCFilterFVEC2>(port.hostCallback, port.Value().AsFloat(),
                                                                 -48.0f, 48.0f);
  // Scan multiplies samples by the envelope's current value directly, so the step from decibels to
  // a linear factor has to happen inside the envelope.
  envelope->SetTableRequest(kd::acu::kTypeLog48dB, kd::acu::kQualityAutomatic);
  return envelope;
}

// The defaults sit at the outer ends of both cut-off ranges, so an untouched meter listens to the
// widest band.
constexpr ParameterDescription kBeatControls[] = {
    {.name = "Hi-Pass",
     .description = "High-pass pre-filter cut-off frequency.",
     .value = 1.0f,
     .lower = 1.0f,
     .upper = 4000.0f,
     .unit = UNIT_HERTZ,
     .law = ParameterLaw::Log,
     .timing = TIMING_BLOCK},
    {.name = "Low-Pass",
     .description = "Low-pass pre-filter cut-off frequency.",
     .value = 22000.0f,
     .lower = 1.0f,
     .upper = 22000.0f,
     .unit = UNIT_HERTZ,
     .law = ParameterLaw::Log,
     .timing = TIMING_BLOCK},
    {.name = "Sensitivity",
     .description =
         "Pre-amplification or attenuation to adjust the signal level to make it cross the detector "
         "treshold.",
     .value = 0.0f,
     .lower = -12.0f,
     .upper = 48.0f,
     .unit = UNIT_DECIBEL,
     .envelope = SensitivityEnvelope,
     .timing = TIMING_BLOCK},
};

constexpr ProcessingModuleDescription BeatMeter(std::string_view name, std::string_view description,
                                                std::string_view bitmap, std::string_view presets,
                                                std::string_view failure) {
  return {.name = name,
          .description = description,
          .smallBitmap = bitmap,
          .presetsTypeId = presets,
          .panelFailureText = failure,
          .bypass = false,
          .parameters = kBeatControls};
}

constexpr ProcessingModuleDescription kBeatMeter =
    BeatMeter("Beat Meter",
              "Simple beat detection meter module. The detection band can be adjusted with the parameters. "
              "Nice visual aid to stay in sync!",
              "MOD_BEAT_METER_SMALL_BMP", "ZN_MOD_BEATMETER", "BEAT DETECTION METER GET GUI");
constexpr ProcessingModuleDescription kBpmMeter =
    BeatMeter("BPM Meter",
              "Simple bpm counter module. The detection band can be adjusted with the parameters. Not very "
              "robust but very CPU efficient.",
              "MOD_BPM_METER_SMALL_BMP", "ZN_MOD_BPMMETER", "BPM DETECTION METER GET GUI");

// Indices into controlPorts; they must keep the order of kBeatControls.
enum BeatControl : uint32_t { HI_PASS = 0, LOW_PASS = 1, SENSITIVITY = 2 };

constexpr double kFlashTimeConstant = 0.3;
// Limits the averaged tempo when it is shown; the stored history is not limited.
constexpr double kTempoLimit = 999.99;
constexpr double kLongestPause = 60.0;  // seconds between two beats that still measure a tempo

}  // namespace

namespace kd::meters {

BeatFrontEnd::BeatFrontEnd(const kd::CoreCallback& host, const ProcessingModuleDescription& description)
    : TProcessingModule(host, description) {
  identity.ownPanelHeight = identity.panelHeight = 2;
}

int BeatFrontEnd::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  const double rate = SampleRateToReal(token.sample_rate);
  // Both channels are prepared even for mono use. The rate goes into a stage before SetCutoff,
  // which receives nothing but the frequency.
  for (BeatChannel& channel : channels_) {
    for (TMB_RCFilter2_LP& stage : channel.lowPass) {
      stage.period = 1.0 / rate;
      stage.SetCutoff(controlPorts[LOW_PASS]->Value().AsFloat());
    }
    for (TMB_RCFilter2_HP& stage : channel.highPass) {
      stage.sample_rate = rate;
      stage.SetCutoff(controlPorts[HI_PASS]->Value().AsFloat());
    }
    channel.detector.SetSampleRate(static_cast<float>(rate));
  }
  const bool left = audioInputs[0]->Connected();
  stereo_ = left && audioInputs[1]->Connected();
  // With neither input linked this selects input 1, and Scan then reads the silence buffer in its
  // place.
  monoInput_ = left ? 0 : 1;
  return 0;
}

// Runs once a block, at the start of Scan, and returns the linear gain for the whole block.
float BeatFrontEnd::FollowControls() {
  TakeParameterEvents();
  auto& sensitivity = ParameterEnvelope<TMB_EnvelopeFA_RCFilterFVEC2>(SENSITIVITY);
  // The gain follows the control without smoothing.
  sensitivity.SetValue(controlPorts[SENSITIVITY]->Value());
  if (TakeBlockValue(*controlPorts[HI_PASS])) {
    // One stage computes the coefficient and the other seven copy it, which saves repeating the
    // calculation. Only coefficients are copied: the filter states stay, so the signal history
    // survives a control move.
    TMB_RCFilter2_HP& first = channels_[0].highPass[0];
    first.SetCutoff(controlPorts[HI_PASS]->Value().AsFloat());
    for (BeatChannel& channel : channels_) {
      for (TMB_RCFilter2_HP& stage : channel.highPass) stage.a = first.a;
    }
  }
  if (TakeBlockValue(*controlPorts[LOW_PASS])) {
    TMB_RCFilter2_LP& first = channels_[0].lowPass[0];
    first.SetCutoff(controlPorts[LOW_PASS]->Value().AsFloat());
    for (BeatChannel& channel : channels_) {
      for (TMB_RCFilter2_LP& stage : channel.lowPass) {
        // The low-pass stages carry two coefficients, and both have to move together.
        stage.a = first.a;
        stage.b = first.b;
      }
    }
  }
  return sensitivity.Current();
}

}  // namespace kd::meters

TModule_BEATMETER::TModule_BEATMETER(const kd::CoreCallback& host) : BeatFrontEnd(host, kBeatMeter) {}

int TModule_BEATMETER::Connect(const AUDIO_TOKEN& token) {
  if (BeatFrontEnd::Connect(token) != 0) return 1;
  flashSmoother_.period = 1.0 / SampleRateToReal(token.sample_rate);
  flashSmoother_.SetTimeConstant(kFlashTimeConstant);
  return 0;
}

int TModule_BEATMETER::Process(const AUDIO_TOKEN& token) {
  bool seen = false;
  float flash = 0.0f;
  Scan(
      token,
      [&](uint32_t) {
        seen = true;
        flash = 1.0f;
        // Setting the state instead of ticking towards 1 makes every beat restart the decay from
        // full height, however far the last flash had faded.
        flashSmoother_.state = 1.0;
      },
      [&] { flash = static_cast<float>(flashSmoother_.Tick(0.0)); });
  // A beat early in the block has already decayed by its last frame, so the block that holds it is
  // forced to 1 to keep short flashes visible.
  flash_.store(seen ? 1.0f : flash, std::memory_order_relaxed);
  return 0;
}

uint32_t TModule_BEATMETER::LitCount() const {
  // The first LED stays lit at zero: a flash of 0 gives 1, 0.5 gives 6 + 1 = 7 and 1 gives 13.
  return static_cast<uint32_t>(std::lround(std::clamp(Flash(), 0.0f, 1.0f) * 12.0f)) + 1;
}

TModule_BPMMETER::TModule_BPMMETER(const kd::CoreCallback& host) : BeatFrontEnd(host, kBpmMeter) {}

void TModule_BPMMETER::RegisterBeat(const AUDIO_TOKEN& token, uint32_t frame) {
  const auto t = static_cast<uint32_t>(token.sample_position + frame);
  // The position is cut to 32 bits and may also jump back. An interval that is not positive is
  // skipped, but the beat still becomes the reference for the next one.
  if (lastBeatTime_ != 0 && t > lastBeatTime_ && token.sample_rate > 0) {
    const auto seconds = static_cast<float>(static_cast<double>(t - lastBeatTime_) / token.sample_rate);
    if (seconds > kLongestPause) {
      // The beat that ends a long pause leaves no tempo, so the reading is 0 until another beat
      // follows it.
      history_.fill(0.0f);
      historyCount_ = 0;
      historyIndex_ = 0;
    } else {
      // At a sample rate of 48000, beats 24000 frames apart are 0.5 s, which is stored as 120.
      history_[historyIndex_] = 60.0f / seconds;
      historyCount_ = std::min<uint32_t>(historyCount_ + 1, 8);
      // The mask wraps the index and works because the history has eight entries, a power of two;
      // the oldest entry is overwritten.
      historyIndex_ = (historyIndex_ + 1) & 7;
    }
  }
  lastBeatTime_ = t;
}

int TModule_BPMMETER::Process(const AUDIO_TOKEN& token) {
  bool seen = false;
  Scan(
      token,
      [&](uint32_t i) {
        seen = true;
        RegisterBeat(token, i);
      },
      [] {});
  float sum = 0.0f;
  // Until the ring is full its entries lie at 0 to historyCount_ - 1, because clearing also resets
  // the index. Tempi are averaged, not intervals: 120 and 60 show 90.
  for (uint32_t k = 0; k < historyCount_; ++k) sum += history_[k];
  float tempo = historyCount_ > 0 ? sum / static_cast<float>(historyCount_) : 0.0f;
  if (tempo > kTempoLimit) tempo = static_cast<float>(kTempoLimit);
  beat_.store(seen, std::memory_order_relaxed);
  tempo_.store(tempo, std::memory_order_relaxed);
  return 0;
}
