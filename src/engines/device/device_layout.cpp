/*
 * Assigns the used grid channels to sound devices and numbers them as engine channels, either pair
 * by pair or interleaved on one device. Both builders clear the map, find the end of the used
 * range, then walk the grid upwards, filling the map, the device plans and the left and right
 * channels together. Engine channel numbers therefore run from 0 without gaps, even where fill
 * channels lie between.
 */
#include "engines/device/device_layout.h"

namespace {

bool Used(char flag, bool output) { return flag == kGridUsed || (output && flag == kGridMonitor); }

constexpr char kGridFill = 'F';

uint32_t UsedEnd(const std::array<char, kGridChannels>& flags, bool output) {
  for (int c = kGridChannels - 1; c >= 0; --c) {
    if (Used(flags[c], output)) return static_cast<uint32_t>(c) + 1;
  }
  return 0;
}

// Relies on being called in ascending grid order; from the third used channel on it changes
// nothing.
void NoteStereo(SideLayout& layout, uint32_t channel) {
  if (layout.left == ZN_NONE) {
    layout.left = channel;
  } else if (layout.right == ZN_NONE) {
    layout.right = channel;
  }
}

}  // namespace

SideLayout BuildPairLayout(std::array<char, kGridChannels>& flags, std::array<uint32_t, kGridChannels>& map,
                           const LayoutOptions& options,
                           const std::function<uint32_t(uint32_t)>& device_of_pair) {
  SideLayout layout;
  map.fill(ZN_NONE);
  const uint32_t end = UsedEnd(flags, options.output);
  // Rounded up to a whole pair: if channel 4 is the last used one, end is 5 and the limit 6, so
  // pairs 0 to 2 open.
  const uint32_t fill_limit = end + (end % 2);
  for (uint32_t pair = 0; pair < kGridChannels / 2; ++pair) {
    const uint32_t c = 2 * pair;
    const bool used[2] = {Used(flags[c], options.output), Used(flags[c + 1], options.output)};
    const bool fill = options.fill && c < fill_limit;
    if (!used[0] && !used[1] && !fill) continue;
    DevicePlan device;
    device.pair = pair;
    device.device_id = device_of_pair(pair);
    // A pair opened in stereo keeps each channel on its own side; a lone channel is a mono device.
    const bool stereo = fill || (used[0] && used[1]);
    device.channels = stereo ? 2 : 1;
    for (uint32_t side = 0; side < 2; ++side) {
      const uint32_t channel = c + side;
      if (used[side]) {
        map[channel] = layout.channels;
        device.used.push_back({channel, stereo ? side : 0, layout.channels++});
        NoteStereo(layout, channel);
        device.mask |= 1u << channel;
      } else if (fill) {
        if (flags[channel] == kGridFree) flags[channel] = kGridFill;
        device.mask |= 1u << channel;
      }
    }
    if (!options.use_mask) device.mask = 0;
    layout.devices.push_back(std::move(device));
  }
  return layout;
}

SideLayout BuildInterleavedLayout(std::array<char, kGridChannels>& flags,
                                  std::array<uint32_t, kGridChannels>& map, const LayoutOptions& options,
                                  uint32_t device_id) {
  SideLayout layout;
  map.fill(ZN_NONE);
  const uint32_t end = UsedEnd(flags, options.output);
  // Without this, a direction with no used channel would still list a device of zero channels.
  if (end == 0) return layout;
  DevicePlan device;
  device.device_id = device_id;
  for (uint32_t c = 0; c < end; ++c) {
    if (Used(flags[c], options.output)) {
      map[c] = layout.channels;
      // Slots count fill channels, engine channels do not: with channels 0 and 2 used and fill on,
      // channel 2 gets slot 2 but engine channel 1.
      device.used.push_back({c, device.channels++, layout.channels++});
      NoteStereo(layout, c);
      device.mask |= 1u << c;
    } else if (options.fill) {
      if (flags[c] == kGridFree) flags[c] = kGridFill;
      ++device.channels;
      device.mask |= 1u << c;
    }
  }
  if (!options.use_mask) device.mask = 0;
  layout.devices.push_back(std::move(device));
  return layout;
}
