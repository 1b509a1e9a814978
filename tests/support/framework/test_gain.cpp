/*
 * Declares a gain with a single parameter from 0 to 2, starting at 0.5, and hands that description
 * to the base class, which is built from it.
 */
#include "support/framework/test_gain.h"

namespace kd::test {
namespace {

constexpr ParameterDescription kGainParameters[] = {
    {.name = "Gain",
     .description = "Scales the signal",
     .value = 0.5f,
     .lower = 0.0f,
     .upper = 2.0f,
     .envelope = RangeEnvelope<TMB_EnvelopeSA_LinFixSpeed>},
};

// The one channel count serves both sides, so each input has its output.
constexpr ProcessingModuleDescription Gain(uint32_t channels) {
  return {
      .name = "Test Gain",
      .description = "Scales the signal by its gain.",
      .smallBitmap = "MOD_TESTGAIN_SMALL_BMP",
      .presetsTypeId = "ZN_MOD_TESTGAIN",
      .panelFailureText = "MOD TESTGAIN GET GUI",
      .inputs = channels,
      .outputs = channels,
      .parameters = kGainParameters,
  };
}

}  // namespace

TestGain::TestGain(const CoreCallback& host, uint32_t channels) : TProcessingModule(host, Gain(channels)) {}

int TestGain::Connect(const AUDIO_TOKEN& token) {
  // A failed base Connect ends here as 1, before the envelope is touched; the speed is set anew on
  // every successful connect.
  if (TProcessingModule::Connect(token) != 0) return 1;
  gain().SetSpeed(10000.0f);  // the whole range in 10 ms
  return 0;
}

}  // namespace kd::test
