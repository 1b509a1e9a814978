/*
 * Rebuilds the configuration's lists of audio devices from what a sound backend reports, with one
 * scan for MME and one for DirectSound. Both go through the two directions, turn each device they
 * keep into a record with RecordOf and replace the stored list as a whole. They differ in
 * numbering: MME records keep the backend's id, DirectSound records are numbered by their place in
 * the list.
 */
#include "engines/device/device_detection.h"

#include <algorithm>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"

namespace {

using kd::sound::Direction;

ZN_AUDIO_DRIVER_INFO RecordOf(const kd::sound::DeviceInfo& device, Direction direction, uint32_t id) {
  ZN_AUDIO_DRIVER_INFO record;
  record.name = device.name;
  record.device_id = id;
  record.guid = device.guid;
  // Only the count of the scanned direction is set; the other one keeps the record's default.
  const uint32_t channels = std::min(device.channels, kd::sound::kMaxChannels);
  if (direction == Direction::kPlay) {
    record.output_channels = channels;
  } else {
    record.input_channels = channels;
  }
  return record;
}

}  // namespace

int DetectMMEDevices(kd::sound::SoundBackend& backend) {
  return kd::GuardedStepOr(
      "DETECTING MME AUDIO DEVICES",
      [&] {
        TDELWIN::LogInfo("[MME-WE] DETECTING MME AUDIO DEVICES...");
        for (const auto& [direction, list, what] : {std::tuple{Direction::kPlay, MME_OUTPUTS, "WAVE-OUT"},
                                                    std::tuple{Direction::kCapture, MME_INPUTS, "WAVE-IN"}}) {
          AudioDriverList records;
          for (const kd::sound::DeviceInfo& device : backend.Devices(direction)) {
            records.push_back(RecordOf(device, direction, device.id));
          }
          if (direction == Direction::kCapture) {
            // MME inputs are stored without a GUID, while the outputs keep theirs.
            for (auto& record : records) record.guid = {};
          }
          // The new list replaces the old one even when it is empty, so devices that have gone do
          // not linger after a rescan.
          kd::Config().AudioDrivers(list) = std::move(records);
          const size_t count = kd::Config().AudioDrivers(list).size();
          if (count) TDELWIN::LogInfoF(LOG_GENERAL, "[OK] FOUND %zu MME %s DEVICE(S)", count, what);
        }
        return 0;
      },
      1);
}

int DetectDXDevices(kd::sound::SoundBackend& backend) {
  return kd::GuardedStepOr(
      "DETECTING DIRECT-SOUND AUDIO DEVICES",
      [&] {
        TDELWIN::LogInfo("[DSOUND-WE] DETECTING DIRECTX AUDIO DEVICES...");
        for (const auto& [direction, list, what] : {std::tuple{Direction::kCapture, DX_INPUTS, "WAVE-IN"},
                                                    std::tuple{Direction::kPlay, DX_OUTPUTS, "WAVE-OUT"}}) {
          AudioDriverList records;
          for (const kd::sound::DeviceInfo& device : backend.Devices(direction)) {
            // The default device stands first, as the primary one; the silent device, alone without a
            // server, is a device of its own.
            if (device.id == 0 && device.name != kd::sound::kSilentDeviceName) continue;
            // A playback device lists the channels the server gives it, as an MME one does: a stereo
            // device serves two channels, not the grid's 32.
            records.push_back(RecordOf(device, direction, static_cast<uint32_t>(records.size())));
          }
          // Because the default device is skipped, backend ids 0, 1 and 2 become two records
          // numbered 0 and 1. These numbers are therefore not backend ids and must not be used to
          // open a device.
          kd::Config().AudioDrivers(list) = std::move(records);
          const size_t count = kd::Config().AudioDrivers(list).size();
          if (count) TDELWIN::LogInfoF(LOG_GENERAL, "[OK] FOUND %zu DX %s DEVICE(S)", count, what);
        }
        return 0;
      },
      1);
}
