#include "modules/processing/filters/bit_quantize.h"

namespace {

constexpr ParameterDescription kParameters[] = {
    {.name = "Quantization",
     .description = "Number of bits to quantize to.",
     .value = 32.0f,
     .lower = 4.0f,
     .upper = 32.0f,
     .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>},
};

constexpr ProcessingModuleDescription kQuantize{
    .name = "Bit Quantization",
    .description =
        "Simple bit quantization distortion effect. Progressively reduces the signal bitdepth until it "
        "becomes very low-fi.",
    .smallBitmap = "MOD_BITQUANTIZE_SMALL_BMP",
    .presetsTypeId = "ZN_MOD_BITQUANTIZE",
    .panelFailureText = "MOD BITQUANTIZE GET GUI",
    .inputs = 8,
    .outputs = 8,
    .parameters = kParameters,
};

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
        if (bits != bits_) {
          bits_ = bits;
          steps_ = kd::quantize::Steps(bits);
          step_ = 1.0 / steps_;
        }
        return kd::quantize::Quantize(x, steps_, step_);
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0));
}
