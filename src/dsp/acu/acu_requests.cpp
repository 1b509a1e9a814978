// The unit's services on the two callbacks.
#include <string>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "dsp/acu/acu.h"

// Closures that need the unit's tables or settings keep a bare pointer to it, so the unit must
// outlive the last request made through either callback. The others call static functions and
// depend on no unit.
void TZN_ACU::Serve(kd::CoreCallback& core, kd::RequestCallback<kd::MasterFamily>& master) {
  using namespace kd;
  core.Serve(CCB_GRANT_WAVETABLE,
             [this](const WAVETABLE_REQUEST& request) { return GrantWavetable(request); });
  // The requester gets no result back; a refused release shows only in the log.
  core.Serve(CCB_RELEASE_WAVETABLE, [this](const ACU_TABLE* table, const ACU_INTERPOLATOR* interpolator) {
    if (ReleaseWavetable(table, interpolator) != 0)
      TDELWIN::LogError("COULD NOT RELEASE WAVETABLE", LOG_GENERAL);
  });
  core.Serve(CCB_GRANT_INTERPOLATOR, [this](uint32_t type, const ACU_TABLE* table) {
    return GrantInterpolator(static_cast<int32_t>(type), table);
  });
  // The request is taken by reference because the format in it may be rewritten, and the caller
  // sees the change.
  core.Serve(CCB_GET_CONVERTER, [](CONVERTER_REQUEST& request) { return GetConverter(request); });
  core.Serve(CCB_GET_RESAMPLER, [](RESAMPLER_REQUEST& request) { return GetAudioResampler(request); });
  // The name is copied into a string, so the answer owns its characters.
  core.Serve(CCB_GET_RESAMPLER_NAME,
             [](uint32_t type) { return std::string(GetResamplerTypeName(static_cast<int32_t>(type))); });
  core.Serve(CCB_GET_RESAMPLER_RANGE,
             [](uint32_t type) { return GetResamplerParamRange(static_cast<int32_t>(type)); });
  // These four go through the unit, since type, quality and mode come from its settings and not
  // from the asker.
  core.Serve(CCB_GET_RT_INPUT_RESAMPLER,
             [this](RESAMPLER_REQUEST& request) { return GetInputRealtimeResampler(request); });
  core.Serve(CCB_GET_RT_OUTPUT_RESAMPLER,
             [this](RESAMPLER_REQUEST& request) { return GetOutputRealtimeResampler(request); });
  core.Serve(CCB_GET_OT_INPUT_RESAMPLER,
             [this](RESAMPLER_REQUEST& request) { return GetInputOnetimeResampler(request); });
  core.Serve(CCB_GET_OT_OUTPUT_RESAMPLER,
             [this](RESAMPLER_REQUEST& request) { return GetOutputOnetimeResampler(request); });
  // Ownership moves in with the call, so the requester is left without the resampler.
  core.Serve(CCB_RELEASE_RESAMPLER,
             [](std::unique_ptr<AUDIO_RESAMPLER> resampler) { ReleaseResampler(std::move(resampler)); });

  master.Serve(MCB_GET_INPUT_CONVERTER,
               [this](uint32_t format) { return GetInputConverter(static_cast<int32_t>(format)); });
  master.Serve(MCB_GET_OUTPUT_CONVERTER,
               [this](uint32_t format) { return GetOutputConverter(static_cast<int32_t>(format)); });
}
