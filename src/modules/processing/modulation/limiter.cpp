#include "modules/processing/modulation/limiter.h"

namespace {

// The amplitude through the decibel taper of -150 to 0 dB, whose lowest point is silence.
std::unique_ptr<TMB_Envelope> AmplitudeEnvelope(const TMod_CPORT& port) {
  auto envelope = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(
      port.hostCallback, port.Value().AsFloat(), port.curveLower.AsFloat(), port.curveUpper.AsFloat());
  envelope->SetTableRequest(0, 222223);
  return envelope;
}

constexpr ParameterDescription kLimiterParameters[] = {
    {.name = "Amplitude",
     .description = "Maximum signal amplitude after inversion.",
     .value = -40.0f,
     .lower = -150.0f,
     .upper = 0.0f,
     .unit = UNIT_DECIBEL,
     .law = ParameterLaw::Fader,
     .envelope = AmplitudeEnvelope},
};

constexpr ProcessingModuleDescription kLimiter{
    .name = "Infinite Limiter",
    .description =
        "Infinite limiter waveshaper. Completely removes the amplitude envelope from the source "
        "signal. Use with caution, can be very loud!",
    .smallBitmap = "MOD_INFLIMITER_SMALL_BMP",
    .presetsTypeId = "ZN_MOD_INFLIMITER",
    .panelFailureText = "MOD INFLIMITER GET GUI",
    .inputs = 8,
    .outputs = 8,
    .parameters = kLimiterParameters,
};

}  // namespace

TModule_INFLIMITER::TModule_INFLIMITER(const kd::CoreCallback& host) : TProcessingModule(host, kLimiter) {}
