// The unit's services as modules and engines reach them: through the core and master callbacks.
#include <gmock/gmock.h>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "base/sample_format.h"
#include "dsp/acu/acu.h"
#include "dsp/acu_logs.h"

namespace {

using namespace kd;
using testing::ElementsAre;
using testing::IsEmpty;

// Sends requests through the core and master callbacks to a unit that the fixture's constructor
// has connected to both, and compares the answers with the unit's static functions or with fixed
// values. Member order matters: the log folder comes first, so logging starts before the unit
// exists and stops after it is gone, and the unit takes the configuration declared above it.
class AcuRequests : public testing::Test {
 protected:
  AcuRequests() { acu.Serve(core, master); }

  kd::test::AcuLogFolder logs;
  TZN_ConfigObject config;
  TZN_ACU acu{config};
  CoreCallback core;
  MasterCallback master{core};
};

TEST_F(AcuRequests, TablesAndInterpolators) {
  const WAVETABLE_REQUEST request{acu::kTypeLogTo0dB, acu::kQualityAutomatic, acu::kSizeAny,
                                  acu::kLevelStandard};
  const ACU_TABLE* table = core(CCB_GRANT_WAVETABLE, request);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size(), 1024u);
  const ACU_INTERPOLATOR* interpolator = core(CCB_GRANT_INTERPOLATOR, uint32_t{2}, table);
  ASSERT_NE(interpolator, nullptr);
  EXPECT_EQ(interpolator->table_count(), 3u);
  // One grant left one reference on each record, so this single call frees both, and the next
  // release finds no table.
  core(CCB_RELEASE_WAVETABLE, table, interpolator);
  EXPECT_THAT(logs.Entries(LOG_GENERAL), IsEmpty());
  // A second release fails, which the general log says.
  core(CCB_RELEASE_WAVETABLE, table, nullptr);
  EXPECT_THAT(logs.Entries(LOG_GENERAL), ElementsAre("error: [ERROR] COULD NOT RELEASE WAVETABLE"));
}

TEST_F(AcuRequests, Converters) {
  const auto real = static_cast<uint32_t>(SAMPLE_FORMAT::REAL);
  const auto f32 = static_cast<int32_t>(SAMPLE_FORMAT::FLOAT32);
  EXPECT_EQ(master(MCB_GET_INPUT_CONVERTER, real), TZN_ACU::SelectInputConverter(f32));
  EXPECT_EQ(master(MCB_GET_OUTPUT_CONVERTER, real), TZN_ACU::SelectCopyConverter(f32, true));
  EXPECT_EQ(master(MCB_GET_OUTPUT_CONVERTER, static_cast<uint32_t>(SAMPLE_FORMAT::INT64)), nullptr);
  CONVERTER_REQUEST request{static_cast<int32_t>(real), static_cast<int32_t>(SAMPLE_FORMAT::INT16),
                            kConvertClip};
  EXPECT_EQ(master(CCB_GET_CONVERTER, request),
            TZN_ACU::SelectClippingOutputConverter(static_cast<int32_t>(SAMPLE_FORMAT::INT16)));
  // The converter request is changed in place: REAL has been replaced by the concrete format,
  // FLOAT32.
  EXPECT_EQ(request.source_format, f32);
}

TEST_F(AcuRequests, Resamplers) {
  EXPECT_EQ(core(CCB_GET_RESAMPLER_NAME, uint32_t{1}), "Simple linear interpolation (no filtering)");
  // The lowest quality sits in the upper 16 bits and the highest in the lower 16, here 32 to 128.
  EXPECT_EQ(core(CCB_GET_RESAMPLER_RANGE, uint32_t{5}), (32u << 16) + 128);
  RESAMPLER_REQUEST request{44100, 48000};
  std::unique_ptr<AUDIO_RESAMPLER> resampler = core(CCB_GET_RT_INPUT_RESAMPLER, request);
  ASSERT_NE(resampler, nullptr);
  EXPECT_EQ(resampler->mode, kResampleBufferMode);
  core(CCB_RELEASE_RESAMPLER, std::move(resampler));
  config.Set(config::ACU_iOnetimeResamplingMethod, 2u);
  // The request still carries the type filled in by the realtime call, but each call takes its
  // settings from the configuration. Only the input method was changed, so the output below keeps
  // its default kernel.
  EXPECT_EQ(core(CCB_GET_OT_INPUT_RESAMPLER, request)->kernel, AUDIO_RESAMPLER::Kernel::Lagrange6);
  EXPECT_EQ(core(CCB_GET_OT_OUTPUT_RESAMPLER, request)->kernel, AUDIO_RESAMPLER::Kernel::BSpline6);
  EXPECT_EQ(core(CCB_GET_RT_OUTPUT_RESAMPLER, request)->mode, kResampleBlockMode);
  request = {44100, 48000, 17, 0, 0};
  EXPECT_EQ(core(CCB_GET_RESAMPLER, request), nullptr);
  core(CCB_RELEASE_RESAMPLER, nullptr);
}

}  // namespace
