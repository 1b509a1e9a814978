/*
 * Builds a device record from the given values, naming kDriverChannelNameCount channels each way,
 * numbered from 1, however many channels the device is said to have.
 */
#include "support/base/audio_device_records.h"

namespace kd::test {

ZN_AUDIO_DRIVER_INFO AudioDevice(const std::string& name, uint32_t id, uint32_t inputs, uint32_t outputs) {
  ZN_AUDIO_DRIVER_INFO device;
  device.name = name;
  device.device_id = id;
  device.input_channels = inputs;
  device.output_channels = outputs;
  for (size_t i = 0; i < kDriverChannelNameCount; ++i) {
    device.input_channel_names[i] = "in_" + std::to_string(i + 1);
    device.output_channel_names[i] = "out_" + std::to_string(i + 1);
  }
  return device;
}

}  // namespace kd::test
