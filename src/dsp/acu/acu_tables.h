// The shared read-only tables of the audio conversion unit, as a module or DSP block sees them: gain curves
// in dB, one-period waveforms, windows and the coefficient tables of interpolators. A block asks for a table
// (core callback CCB_GRANT_WAVETABLE) and an interpolator on it (CCB_GRANT_INTERPOLATOR) when its module
// connects, on the GUI thread, and gives both back with one CCB_RELEASE_WAVETABLE when it disconnects. While
// granted, a table keeps its address and its contents, so the audio thread reads it without a lock.
//
// Reading a 4-point Lagrange interpolator (type 2) at index i + f, 0 <= f < 1:
//
//   const float* y = table->data.data();
//   const float* c1 = interpolator->tables[0]->data.data();   // and c2, c3 likewise
//   float value = ((c3[i] * f + c2[i]) * f + c1[i]) * f + y[i];
#pragma once

#include <cstdint>
#include <vector>

namespace kd::acu {

// Table types.
inline constexpr int32_t kTypeLogTo0dB = 0;   // gain of -150 dB (0.0) to 0 dB
inline constexpr int32_t kTypeLogTo12dB = 1;  // -150 dB (0.0) to +12 dB
inline constexpr int32_t kTypeLogTo36dB = 2;  // -150 dB (0.0) to +36 dB
inline constexpr int32_t kTypeLog12dB = 3;    // -12 dB to +12 dB
inline constexpr int32_t kTypeLog48dB = 4;    // -48 dB to +48 dB
inline constexpr int32_t kTypeLog96dB = 5;    // -96 dB to +96 dB
inline constexpr int32_t kTypeSine = 1000;    // one period each, interpolation wraps round
inline constexpr int32_t kTypeTriangle = 1001;
inline constexpr int32_t kTypeSquare = 1002;
inline constexpr int32_t kTypeSawRising = 1003;
inline constexpr int32_t kTypeSawFalling = 1004;
inline constexpr int32_t kTypeFirstWindow = 10000;   // 10000 + the window's index
inline constexpr int32_t kTypeFirstRefused = 22000;  // no request may ask for this type or a higher one
inline constexpr int32_t kTypeInterpolation = 22010;

// Quality codes and sizes of a request.
inline constexpr int32_t kQualityWindow = 222222;     // a windowing table; the size is its exact length
inline constexpr int32_t kQualityAutomatic = 222223;  // the size follows from the quality level
inline constexpr int32_t kSizeAny = 222223;           // no smallest acceptable size

// Quality levels and the table sizes they stand for.
inline constexpr int32_t kLevelStandard = 0;  // 1024 entries
inline constexpr int32_t kLevelHigh = 1;      // 4096
inline constexpr int32_t kLevelDeluxe = 2;    // 16384
inline constexpr int32_t kLevelBest = 3;      // 65536

// Interpolator types.
inline constexpr int32_t kInterpolationNone = 0;
inline constexpr int32_t kInterpolationLinear = 1;        // 2 points, 1st order: c1
inline constexpr int32_t kInterpolationLagrange4 = 2;     // 4 points, 3rd order: c1 c2 c3
inline constexpr int32_t kInterpolationBSpline4 = 3;      // 4 points, 3rd order: c0 c1 c2 c3
inline constexpr int32_t kInterpolationHermite4 = 4;      // 4 points, 3rd order: c1 c2 c3
inline constexpr int32_t kInterpolationHermite6_3 = 5;    // 6 points, 3rd order: c1 c2 c3
inline constexpr int32_t kInterpolationLagrange6 = 6;     // 6 points, 5th order: c1 .. c5
inline constexpr int32_t kInterpolationBSpline6 = 7;      // 6 points, 5th order: c0 .. c5
inline constexpr int32_t kInterpolationHermite6_5 = 8;    // 6 points, 5th order: c1 .. c5
inline constexpr int32_t kInterpolationOsculating4 = 9;   // 4 points, 5th order in z = x - 1/2: c0 c1 c2 c5
inline constexpr int32_t kInterpolationOsculating6 = 10;  // 6 points, 5th order in z = x - 1/2: c0 .. c5

}  // namespace kd::acu

// What a block asks for. The quality code is a table size (64, 128, 256, 1024, 4096, 16384 or 65536),
// kQualityWindow or kQualityAutomatic. Until a type is set the request is refused.
struct WAVETABLE_REQUEST {
  int32_t type = kd::acu::kTypeFirstRefused + 11;
  int32_t quality_code = kd::acu::kQualityAutomatic;
  int32_t size = kd::acu::kSizeAny;  // smallest acceptable size; a window's exact length
  int32_t quality_level = kd::acu::kLevelStandard;
};

// A table, owned by the unit. Callers only read it.
struct ACU_TABLE {
  std::vector<float> data;
  int32_t type = 0;
  // The size for wavetables, kQualityWindow for windows, the source table's for coefficient tables.
  int32_t quality_code = 0;
  int32_t reference_count = 0;
  bool wrap = false;  // one period: neighbours of the ends wrap round instead of being clamped

  uint32_t size() const { return static_cast<uint32_t>(data.size()); }
};

// An interpolator: coefficient tables derived once from a granted table, so that the value between entries i
// and i + 1 needs the entries at i alone. Owned by the unit.
struct ACU_INTERPOLATOR {
  const ACU_TABLE* source = nullptr;     // the granted table it was made for (not owned)
  std::vector<const ACU_TABLE*> tables;  // type kTypeInterpolation, in the order of the type's comment above
  int32_t type = kd::acu::kInterpolationNone;
  int32_t reference_count = 0;

  uint32_t table_count() const { return static_cast<uint32_t>(tables.size()); }
};
