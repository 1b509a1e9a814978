// The audio conversion unit: the one place where shared read-only audio tables live (wavetables, windows and
// interpolators, counted by reference), and the source of sample converters and resamplers. The core owns one
// for the program's lifetime; everything else reaches it through the core and master callbacks.
//
// Threads: grants, releases, ReleaseAll and StatusDump run on the GUI thread (module connect and disconnect);
// the tables they hand out are read by the engine thread without a lock. The converter and resampler services
// keep no state in the unit and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/requests.h"
#include "dsp/acu/acu_tables.h"
#include "dsp/acu/converter_types.h"
#include "dsp/acu/resampler.h"

class TZN_ConfigObject;

// What a sample manager or recorder asks for: a converter between two formats.
struct CONVERTER_REQUEST {
  int32_t source_format = 0;
  int32_t destination_format = 0;
  int32_t flags = 0;  // kConvertClip, kConvertDither
};
inline constexpr int32_t kConvertClip = 1 << 0;
inline constexpr int32_t kConvertDither = 1 << 1;  // only together with kConvertClip

class TZN_ACU {
 public:
  // Reads its settings from config whenever a request needs them, so that a change applies at once.
  explicit TZN_ACU(const TZN_ConfigObject& config);
  ~TZN_ACU();
  TZN_ACU(const TZN_ACU&) = delete;
  TZN_ACU& operator=(const TZN_ACU&) = delete;

  // Serves the unit's requests: the tables, converters and resamplers on the core callback, the engines'
  // converters on the master callback. GUI thread, before the callbacks are handed out.
  void Serve(kd::CoreCallback& core, kd::RequestCallback<kd::MasterFamily>& master);

  // Tables. A grant answers null when the request cannot be served; every grant is matched by one release.
  const ACU_TABLE* GrantWavetable(const WAVETABLE_REQUEST& request);
  const ACU_INTERPOLATOR* GrantInterpolator(int32_t type, const ACU_TABLE* table);
  // Gives back a table, and the interpolator made on it when one is given. 0 on success, 1 on failure.
  int ReleaseWavetable(const ACU_TABLE* table, const ACU_INTERPOLATOR* interpolator);
  // Frees every table and interpolator whatever their counts (the live document closes). 0, or 1 on failure.
  int ReleaseAll();
  // Writes the unit's part of the status dump to the general log.
  void StatusDump() const;

  // Sample converters between REAL and a device's or file's format; null when there is none.
  SampleConverter GetInputConverter(int32_t format) const;
  SampleConverter GetOutputConverter(int32_t format) const;
  // Replaces REAL by FLOAT32 in the request.
  static SampleConverter GetConverter(CONVERTER_REQUEST& request);
  static SampleConverter SelectInputConverter(int32_t format);
  static SampleConverter SelectOutputConverter(int32_t format);
  static SampleConverter SelectClippingOutputConverter(int32_t format);
  static SampleConverter SelectDitheringOutputConverter(int32_t format);
  static SampleConverter SelectCopyConverter(int32_t format, bool clip);

  // Resamplers. The request's quality is clamped into the type's range and written back.
  static std::unique_ptr<AUDIO_RESAMPLER> GetAudioResampler(RESAMPLER_REQUEST& request);
  // Fill in type, quality and mode from the settings of real-time or one-time resampling on either side.
  std::unique_ptr<AUDIO_RESAMPLER> GetInputRealtimeResampler(RESAMPLER_REQUEST& request) const;
  std::unique_ptr<AUDIO_RESAMPLER> GetOutputRealtimeResampler(RESAMPLER_REQUEST& request) const;
  std::unique_ptr<AUDIO_RESAMPLER> GetInputOnetimeResampler(RESAMPLER_REQUEST& request) const;
  std::unique_ptr<AUDIO_RESAMPLER> GetOutputOnetimeResampler(RESAMPLER_REQUEST& request) const;
  static void ReleaseResampler(std::unique_ptr<AUDIO_RESAMPLER> resampler);
  // The name of a resampler type, and its quality range packed as (minimum << 16) + maximum (0: no range).
  static std::string_view GetResamplerTypeName(int32_t type);
  static uint32_t GetResamplerParamRange(int32_t type);

  // Table builders (GUI thread). An empty answer is no table.
  static std::vector<float> CreateWavetableData(int32_t type, uint32_t size);
  // Window 10000 + index of the given length; the three parametric windows take their fixed parameter.
  static std::vector<float> CreateWindowData(uint32_t index, uint32_t length);
  // Coefficient tables of an interpolator type, in the order of acu_tables.h; empty for an unknown type.
  static std::vector<std::vector<float>> CreateInterpolationData(int32_t type, const ACU_TABLE& source);
  // The generators behind it; an order or number of points they do not know gives nothing.
  static std::vector<float> CreateLinearInterpolationTable(const ACU_TABLE& source);
  static std::vector<std::vector<float>> CreateLagrangeInterpolationTables(int32_t order,
                                                                           const ACU_TABLE& source);
  static std::vector<std::vector<float>> CreateBSplineInterpolationTables(int32_t order,
                                                                          const ACU_TABLE& source);
  static std::vector<std::vector<float>> CreateHermiteInterpolationTables(int32_t order, int32_t points,
                                                                          const ACU_TABLE& source);
  static std::vector<std::vector<float>> Create2OOInterpolationTables(int32_t points,
                                                                      const ACU_TABLE& source);
  // The modified Bessel function of the first kind of order zero.
  static double BesselI0(double x);

 private:
  int* CounterOf(int32_t size);
  bool Accepts(int32_t size) const;
  ACU_TABLE* CreateWavetable(int32_t type, int32_t size);
  ACU_TABLE* CreateWindowingTable(int32_t type, int32_t quality_code, int32_t length);
  std::vector<const ACU_TABLE*> CreateInterpolationTables(int32_t type, const ACU_TABLE& source);
  void Free(const ACU_TABLE* table);
  enum class ResamplerUse { InputRealtime, OutputRealtime, InputOnetime, OutputOnetime };
  std::unique_ptr<AUDIO_RESAMPLER> ConfiguredResampler(RESAMPLER_REQUEST& request, ResamplerUse use) const;

  const TZN_ConfigObject& config_;
  std::vector<std::unique_ptr<ACU_TABLE>> tables_;  // creation order
  std::vector<std::unique_ptr<ACU_INTERPOLATOR>> interpolators_;
  std::array<int, 4> counts_{};  // live tables of 1024, 4096, 16384 and 65536 entries
};
