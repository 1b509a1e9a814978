// A core callback for framework tests: serves the port registrations and records every one, in order.
#pragma once

#include <string>
#include <vector>

#include "base/module_events.h"
#include "base/requests.h"
#include "framework/control_port.h"
#include "framework/note_port.h"

namespace kd::test {

// Value words, short, for tables of expected values.
inline ControlValue F(float value) { return ControlValue::FromFloat(value); }
inline ControlValue U(uint32_t value) { return ControlValue::FromUInt(value); }
inline ControlValue I(int32_t value) { return ControlValue::FromInt(value); }

class HostRig {
 public:
  HostRig();

  // "register 12 Gain", "unregister-note 3 MIDI input", ... in call order.
  std::vector<std::string> calls;
  // Served for requests 50 and 51; a test sends events with Notify.
  ModuleEventListeners module_events;
  CoreCallback callback;
};

}  // namespace kd::test
