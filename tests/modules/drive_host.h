// What the drive and stereo modules need of the core in tests: the conversion unit's gain tables and port
// registration, served as the core serves them at run time; and a module's settings set as a loaded file sets
// them.
#pragma once

#include "base/core_requests.h"
#include "framework/module.h"
#include "support/dsp/table_host.h"

namespace kd::test {

class DriveHost {
 public:
  DriveHost() {
    tables.callback.Serve(CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    tables.callback.Serve(CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
  }
  const CoreCallback& callback() const { return tables.callback; }

  TableHost tables;
};

// A port's value and its envelope's, with no ramp: what a full-state load does.
inline void Settle(TModule& module, uint32_t port, float value) {
  TMod_CPORT& p = *module.controlPorts[port];
  p.SetValue(ControlValue::FromFloat(value));
  if (p.envelope) p.envelope->SetValue(p.Value());
}

}  // namespace kd::test
