#include "modules/processing/modulation/limiter.h"

#include "modules/processing/drive/drive_parameters.h"

namespace {

// The amplitude through the decibel taper of -150 to 0 dB, whose lowest point is silence.
constexpr ParameterDescription kLimiterParameters[] = {
    kd::drive::LevelParameter("Amplitude", "Maximum signal amplitude after inversion.", -40.0f)};

constexpr ProcessingModuleDescription kLimiter = kd::drive::EightChannel(
    "Infinite Limiter",
    "Infinite limiter waveshaper. Completely removes the amplitude envelope from the source signal. Use with "
    "caution, can be very loud!",
    "MOD_INFLIMITER_SMALL_BMP", "ZN_MOD_INFLIMITER", "MOD INFLIMITER GET GUI", kLimiterParameters);

}  // namespace

TModule_INFLIMITER::TModule_INFLIMITER(const kd::CoreCallback& host) : TProcessingModule(host, kLimiter) {}
