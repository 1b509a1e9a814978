/*
 * Answers the port and listener requests of a module under test. Registrations are only noted as
 * text in calls, in the order they come, while listeners are really added and removed, so that
 * events sent through module_events reach them. The handlers write into this very rig.
 */
#include "support/framework/host_rig.h"

namespace kd::test {

HostRig::HostRig() {
  callback.Serve(CCB_ADD_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { module_events.Add(l); });
  callback.Serve(CCB_REMOVE_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { module_events.Remove(l); });
  callback.Serve(CCB_REGISTER_CONTROL_PORT,
                 [this](TMod_CPORT& port) { calls.push_back("register " + port.name); });
  callback.Serve(CCB_UNREGISTER_CONTROL_PORT,
                 [this](TMod_CPORT& port) { calls.push_back("unregister " + port.name); });
  callback.Serve(CCB_REGISTER_NOTE_PORT,
                 [this](TMod_NPORT& port) { calls.push_back("register-note " + port.name); });
  callback.Serve(CCB_UNREGISTER_NOTE_PORT,
                 [this](TMod_NPORT& port) { calls.push_back("unregister-note " + port.name); });
}

}  // namespace kd::test
