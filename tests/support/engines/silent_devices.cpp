/*
 * Changes the process-wide configuration for as long as the object lives, so it must be built
 * before the engines read their devices and block sizes from it.
 */
#include "support/engines/silent_devices.h"

#include "engines/device/device_detection.h"
#include "engines/device/device_engine_row.h"

namespace kd::test {

SilentDevices::SilentDevices() {
  DetectMMEDevices();
  TZN_ConfigObject& config = Config();
  // Read before the next line overwrites it, for the destructor.
  overload_protection_ = config.Get(config::CPU_OverloadProtection);
  config.Set(config::CPU_OverloadProtection, false);
  // With an empty driver list the setting stays as it is, since front() needs an element.
  if (!config.AudioDrivers(MME_OUTPUTS).empty())
    config.Set(config::SMME_woDeviceID, config.AudioDrivers(MME_OUTPUTS).front().device_id);
  if (!config.AudioDrivers(MME_INPUTS).empty())
    config.Set(config::SMME_wiDeviceID, config.AudioDrivers(MME_INPUTS).front().device_id);
  for (const auto preferred : {config::SMME_PrefNIMO, config::SMME_PrefMIMO}) {
    // A preferred engine without a row keeps its block size.
    if (const DeviceEngineRow* row = FindDeviceEngineRow(config.Get(preferred))) {
      blocks_.emplace_back(row->bsize, config.Get(row->bsize));
      config.Set(row->bsize, 512u);
    }
  }
}

SilentDevices::~SilentDevices() {
  Config().Set(config::SMME_woDeviceID, ZN_NONE);
  Config().Set(config::SMME_wiDeviceID, ZN_NONE);
  for (const auto& [key, frames] : blocks_) Config().Set(key, frames);
  Config().Set(config::CPU_OverloadProtection, overload_protection_);
}

}  // namespace kd::test
