/*
 * Truncates every sample onto the grid of a smoothed bit depth; Connect sets how fast the depth
 * follows its control, and Process keeps the last grid in members shared by the eight channels, so
 * it is rebuilt only when the depth moves.
 */
#include "modules/processing/filters/bit_quantize.h"

#include "modules/processing/drive/drive_parameters.h"

namespace {

constexpr ParameterDescription kParameters[] = {
    {.name = "Quantization",
     .description = "Number of bits to quantize to.",
     .value = 32.0f,
     .lower = 4.0f,
     .upper = 32.0f,
     .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>},
};

constexpr ProcessingModuleDescription kQuantize = kd::drive::EightChannel(
    "Bit Quantization",
    "Simple bit quantization distortion effect. Progressively reduces the signal bitdepth until it becomes "
    "very "
    "low-fi.",
    "MOD_BITQUANTIZE_SMALL_BMP", "ZN_MOD_BITQUANTIZE", "MOD BITQUANTIZE GET GUI", kParameters);

}  // namespace

TModule_BITQUANTIZE::TModule_BITQUANTIZE(const kd::CoreCallback& host) : TProcessingModule(host, kQuantize) {}

int TModule_BITQUANTIZE::Connect(const AUDIO_TOKEN& token) {
  if (TProcessingModule::Connect(token) != 0) return 1;
  ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0).SetTimeConstant(0.0025f);
  return 0;
}

int TModule_BITQUANTIZE::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(
      token,
      [this](float x, float bits) {
        // The initial bits_ of -1 lies below the control's range of 4 to 32, so the first sample
        // builds the grid. At 4 bits there are 7 steps per unit: 0.5 becomes 3.5, is truncated to
        // 3 and leaves as 3/7, about 0.429.
        if (bits != bits_) {
          bits_ = bits;
          steps_ = kd::quantize::Steps(bits);
          step_ = 1.0 / steps_;
        }
        return kd::quantize::Quantize(x, steps_, step_);
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0));
}
