// Where each engine channel lies on the devices: made from the document's connection grid when it is set, on
// the GUI thread, and read by the engine thread's transfer loop. Two builders: one device a channel pair
// (stereo and multi-device engines), or every channel of a direction interleaved on one device.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/audio_token.h"

// One grid channel on a device: its slot in the device frame and its engine channel (the index of its float
// buffer). Fill slots are not listed: they stay silent.
struct DeviceChannel {
  uint32_t grid_channel;
  uint32_t slot;
  uint32_t engine_channel;
};

struct DevicePlan {
  uint32_t pair = ZN_NONE;  // the channel pair the device serves; ZN_NONE on an interleaved device
  uint32_t device_id = 0;   // in the sound layer's listing
  uint32_t channels = 0;    // slots in a device frame
  uint32_t mask = 0;        // grid channel bits, 0 when masks are off
  std::vector<DeviceChannel> used;
};

struct SideLayout {
  std::vector<DevicePlan> devices;
  uint32_t left = ZN_NONE;  // the first and second used grid channel
  uint32_t right = ZN_NONE;
  uint32_t channels = 0;  // engine channels in use
};

struct LayoutOptions {
  bool output = true;  // outputs count 'M' channels as used, inputs only '1'
  bool fill = false;   // open the silent channels between the used ones ('F')
  bool use_mask = true;
};

// One device for each pair that holds a used channel (or a fill channel); `device_of_pair` gives its id.
// Marks fill channels 'F' and writes the map.
SideLayout BuildPairLayout(std::array<char, kGridChannels>& flags, std::array<uint32_t, kGridChannels>& map,
                           const LayoutOptions& options,
                           const std::function<uint32_t(uint32_t)>& device_of_pair);

// One device holding every used channel in grid order (and with fill, every channel below the last used one).
SideLayout BuildInterleavedLayout(std::array<char, kGridChannels>& flags,
                                  std::array<uint32_t, kGridChannels>& map, const LayoutOptions& options,
                                  uint32_t device_id);
