#include "support/framework/host_rig.h"

namespace kd::test {

HostRig::HostRig() {
  callback.Serve(CCB_REGISTER_CONTROL_PORT, [this](TMod_CPORT* port) {
    calls.push_back("register " + port->name);
    return 0;
  });
  callback.Serve(CCB_UNREGISTER_CONTROL_PORT, [this](TMod_CPORT* port) {
    calls.push_back("unregister " + port->name);
    return 0;
  });
  callback.Serve(CCB_REGISTER_NOTE_PORT, [this](TMod_NPORT* port) {
    calls.push_back("register-note " + port->name);
    return 0;
  });
  callback.Serve(CCB_UNREGISTER_NOTE_PORT, [this](TMod_NPORT* port) {
    calls.push_back("unregister-note " + port->name);
    return 0;
  });
}

}  // namespace kd::test
