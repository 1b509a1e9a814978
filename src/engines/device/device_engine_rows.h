// What the MME and the DirectSound tables of rows share: the layout names, the polling engines' timer
// step, and the keys of a row by driver and tag (KD_DEVICE_2B(MME, LWP): the "MME-LWP" size, rate and
// depth keys, no "bcount" key). Only the two row files include it.
#pragma once

#include <cstdint>

#include "base/config.h"
#include "engines/device/device_engine_row.h"

namespace kd::device_rows {

inline constexpr DeviceLayoutKind kStereo = DeviceLayoutKind::Stereo;
inline constexpr DeviceLayoutKind kSingle = DeviceLayoutKind::Single;
inline constexpr DeviceLayoutKind kMulti = DeviceLayoutKind::Multi;
inline constexpr uint32_t kTimerStep = 488'200;  // ns

}  // namespace kd::device_rows

#define KD_DEVICE_KEYS(api, tag) \
  kd::config::api##_##tag##bsize, kd::config::api##_##tag##srate, kd::config::api##_##tag##bitdepth
#define KD_DEVICE_2B(api, tag) KD_DEVICE_KEYS(api, tag), nullptr
#define KD_DEVICE_MB(api, tag) KD_DEVICE_KEYS(api, tag), &kd::config::api##_##tag##bcount
