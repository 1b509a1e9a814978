// What the drive and stereo modules need of the core in tests: port registration and the conversion unit's
// gain tables, served as the core serves them at run time; and a module's settings set as a loaded file sets
// them.
#pragma once

#include <memory>

#include "base/config.h"
#include "dsp/acu/acu.h"
#include "dsp/blocks/table_requests.h"
#include "framework/module.h"
#include "support/framework/host_rig.h"

namespace kd::test {

class DriveHost {
 public:
  DriveHost() {
    rig.callback.Serve(kd::table_requests::CCB_GRANT_WAVETABLE,
                       [this](const WAVETABLE_REQUEST& r) { return acu.GrantWavetable(r); });
    rig.callback.Serve(
        kd::table_requests::CCB_GRANT_INTERPOLATOR,
        [this](int32_t type, const ACU_TABLE* table) { return acu.GrantInterpolator(type, table); });
    rig.callback.Serve(
        kd::table_requests::CCB_RELEASE_WAVETABLE,
        [this](const ACU_TABLE* table, const ACU_INTERPOLATOR* i) { return acu.ReleaseWavetable(table, i); });
  }
  const CoreCallback& callback() const { return rig.callback; }

  HostRig rig;
  TZN_ConfigObject config;
  TZN_ACU acu{config};
};

// A port's value and its envelope's, with no ramp: what a full-state load does.
inline void Settle(TModule& module, uint32_t port, float value) {
  TMod_CPORT& p = *module.controlPorts[port];
  p.SetValue(ControlValue::FromFloat(value));
  if (p.envelope) p.envelope->SetValue(p.Value());
}

}  // namespace kd::test
