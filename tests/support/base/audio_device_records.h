// Records of detected audio devices for tests that fill the configuration's device lists by hand.
#pragma once

#include <cstdint>
#include <string>

#include "base/config_records.h"

namespace kd::test {

// A device with its channel counts; its channels are named "in_1".. and "out_1"...
ZN_AUDIO_DRIVER_INFO AudioDevice(const std::string& name, uint32_t id, uint32_t inputs, uint32_t outputs);

}  // namespace kd::test
