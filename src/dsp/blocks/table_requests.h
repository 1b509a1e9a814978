// The core's services of shared tables that the curve envelopes use: a gain table and an interpolator on it,
// granted when the owner connects and given back together when it disconnects (GUI thread).
#pragma once

#include <cstdint>

#include "base/requests.h"
#include "dsp/acu/acu_tables.h"

// Pending: the core's request table in base/ declares these three; this namespace goes once it lands.
namespace kd::table_requests {

inline constexpr CoreRequest<56, const ACU_TABLE*(const WAVETABLE_REQUEST&)> CCB_GRANT_WAVETABLE;
inline constexpr CoreRequest<57, int(const ACU_TABLE*, const ACU_INTERPOLATOR*)> CCB_RELEASE_WAVETABLE;
inline constexpr CoreRequest<58, const ACU_INTERPOLATOR*(int32_t, const ACU_TABLE*)> CCB_GRANT_INTERPOLATOR;

}  // namespace kd::table_requests
