/*
 * Routes three table requests of the callback to the conversion unit held beside it. The handlers
 * capture this, so the host must stay where it was built, which its deleted copies enforce.
 */
#include "support/dsp/table_host.h"

#include "base/core_requests.h"

namespace kd::test {

TableHost::TableHost() {
  callback.Serve(CCB_GRANT_WAVETABLE,
                 [this](const WAVETABLE_REQUEST& request) { return acu.GrantWavetable(request); });
  callback.Serve(CCB_GRANT_INTERPOLATOR,
                 [this](int32_t type, const ACU_TABLE* table) { return acu.GrantInterpolator(type, table); });
  callback.Serve(CCB_RELEASE_WAVETABLE, [this](const ACU_TABLE* table, const ACU_INTERPOLATOR* interpolator) {
    return acu.ReleaseWavetable(table, interpolator);
  });
}

}  // namespace kd::test
