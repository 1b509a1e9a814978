// A core callback for framework tests: serves the port registrations and records every one, in order.
#pragma once

#include <string>
#include <vector>

#include "base/requests.h"
#include "framework/control_port.h"
#include "framework/note_port.h"

namespace kd::test {

class HostRig {
 public:
  HostRig();

  // "register 12 Gain", "unregister-note 3 MIDI input", ... in call order.
  std::vector<std::string> calls;
  CoreCallback callback;
};

}  // namespace kd::test
