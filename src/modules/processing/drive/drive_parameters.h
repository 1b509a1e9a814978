// Parameters that the drive modules share: the pre-gain "Amp", whose knob rests at 0 dB, and the decibel
// levels read from the conversion unit's gain tables, so that the smoothing happens on the gain.
#pragma once

#include <memory>

#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/linear_envelopes.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/processing_module.h"

namespace kd::drive {

// The knob detent of the controls that have a natural middle.
inline constexpr ParameterDetent kMiddleDetent = {.position = 0.5f, .tolerance = 0.009f, .holdCount = 10};

// A gain of -12 to +12 dB, whatever the port's own range.
inline std::unique_ptr<TMB_Envelope> TrimEnvelope(const TMod_CPORT& port) {
  auto envelope = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(port.hostCallback, port.Value().AsFloat(),
                                                                 -12.0f, 12.0f);
  envelope->SetTableRequest(acu::kTypeLog12dB, acu::kQualityAutomatic);
  return envelope;
}

// A gain of -150 dB (silence) to 0 dB.
inline std::unique_ptr<TMB_Envelope> LevelEnvelope(const TMod_CPORT& port) {
  auto envelope = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(port.hostCallback, port.Value().AsFloat(),
                                                                 -150.0f, 0.0f);
  envelope->SetTableRequest(acu::kTypeLogTo0dB, acu::kQualityAutomatic);
  return envelope;
}

// A switch whose weight moves between 0 and 1 at a fixed speed, from the port's state.
inline std::unique_ptr<TMB_Envelope> SwitchEnvelope(const TMod_CPORT& port) {
  return std::make_unique<TMB_EnvelopeFA_LinFixSpeedTrigger>(port.Value().IsOn() ? 1 : 0, 0.0f, 1.0f);
}

// A level of -150 dB (silence) to 0 dB on the fader's travel.
constexpr ParameterDescription LevelParameter(std::string_view name, std::string_view description,
                                              float value) {
  return {.name = name,
          .description = description,
          .value = value,
          .lower = -150.0f,
          .upper = 0.0f,
          .unit = UNIT_DECIBEL,
          .law = ParameterLaw::Fader,
          .envelope = LevelEnvelope};
}

// A percentage smoothed by the 5 ms RC.
constexpr ParameterDescription Percent(std::string_view name, std::string_view description, float value) {
  return {.name = name,
          .description = description,
          .value = value,
          .lower = 0.0f,
          .upper = 100.0f,
          .unit = UNIT_PERCENT,
          .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>};
}

// A frequency in Hz on a logarithmic knob, ramped at a fixed speed.
constexpr ParameterDescription Frequency(std::string_view name, std::string_view description, float value,
                                         float lower, float upper) {
  return {.name = name,
          .description = description,
          .value = value,
          .lower = lower,
          .upper = upper,
          .unit = UNIT_HERTZ,
          .law = ParameterLaw::Log,
          .envelope = RangeEnvelope<TMB_EnvelopeSA_LinFixSpeed>};
}

// "Amp" from -range to +range dB.
constexpr ParameterDescription AmpParameter(float range) {
  return {.name = "Amp",
          .description = "Pre-amplification. Allow to boost or cut the signal before entering the overdrive.",
          .value = 0.0f,
          .lower = -range,
          .upper = range,
          .unit = UNIT_DECIBEL,
          .detent = ParameterDetent{.position = 0.5f, .tolerance = 0.00833333283662796f, .holdCount = 10},
          .envelope = TrimEnvelope};
}

// The RC filters' "Gain", -12 to +12 dB, smoothed as a factor.
constexpr ParameterDescription RcGainParameter() {
  return {.name = "Gain",
          .description = "Volume control. Works as attenuator or gain depending on setting.",
          .value = 0.0f,
          .lower = -12.0f,
          .upper = 12.0f,
          .unit = UNIT_DECIBEL,
          .detent = ParameterDetent{0.5f, 0.0083333328f, 10},
          .envelope = TrimEnvelope};
}

// The description of an eight-channel effect with a bypass, processed in place.
constexpr ProcessingModuleDescription EightChannel(std::string_view name, std::string_view description,
                                                   std::string_view bitmap, std::string_view presets,
                                                   std::string_view failure,
                                                   std::span<const ParameterDescription> ports) {
  return {.name = name,
          .description = description,
          .smallBitmap = bitmap,
          .presetsTypeId = presets,
          .panelFailureText = failure,
          .inputs = 8,
          .outputs = 8,
          .parameters = ports};
}

}  // namespace kd::drive
