// The engines' devices for a test without a sound server: the silent, clock-paced one chosen for output and
// input, with short blocks so that what the audio thread does shows soon and restarts take little time. The
// CPU overload protection is off: on a loaded test machine a descheduled engine thread reads as an overload,
// and audio would go off under the test. Everything is put back at destruction.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/config.h"

namespace kd::test {

class SilentDevices {
 public:
  SilentDevices();
  ~SilentDevices();
  SilentDevices(const SilentDevices&) = delete;
  SilentDevices& operator=(const SilentDevices&) = delete;

 private:
  std::vector<std::pair<config::Key<config::Kind::UInt>, uint32_t>> blocks_;
  bool overload_protection_ = true;
};

}  // namespace kd::test
