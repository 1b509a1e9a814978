// The document's audio format record and its map of engine channels. The engine fills the record before the
// patch is connected and advances its position on the engine thread; modules read it while processing.
#pragma once

#include <array>
#include <cstdint>

#include "base/types.h"

inline constexpr uint32_t kSampleFormatReal = 11;

struct AUDIO_TOKEN {
  uint32_t frame_size = 32;            // frames per block
  StreamPosition sample_position = 0;  // running position; the engine adds the frame size before a block
  uint32_t frame_count = 2;            // number of device buffers
  uint32_t xrun_count = 0;             // output x-runs since the token was bound
  uint32_t xrun_snapshot = 0;          // x-run count as copied between two blocks
  uint32_t noise_floor = 96;           // dB: 6 x the output format's resolution bits
  uint32_t control_period = 32;        // frames between two control updates
  uint32_t sample_rate = 44100;        // Hz
  uint32_t sample_format = kSampleFormatReal;
  float oversampling_ratio = 1.0f;
};

inline constexpr int kGridChannels = 32;

// A channel's state in the grid.
inline constexpr char kGridFree = '0';
inline constexpr char kGridUsed = '1';
inline constexpr char kGridMonitor = 'M';  // reserved by the audio monitor's dedicated channels

// Maps the patch's (and the monitor's) channels to engine channels: 32 outputs and 32 inputs. A map entry is
// an engine channel or ZN_NONE; the offsets are the first engine channel of the master's channels.
struct CONNECTION_GRID {
  std::array<char, kGridChannels> output_flags = Filled(kGridFree);
  std::array<char, kGridChannels> input_flags = Filled(kGridFree);
  std::array<uint32_t, kGridChannels> output_map = Unmapped();
  std::array<uint32_t, kGridChannels> input_map = Unmapped();
  uint32_t output_offset = 0;
  uint32_t input_offset = 0;

  static constexpr std::array<char, kGridChannels> Filled(char flag) {
    std::array<char, kGridChannels> flags{};
    flags.fill(flag);
    return flags;
  }
  static constexpr std::array<uint32_t, kGridChannels> Unmapped() {
    std::array<uint32_t, kGridChannels> map{};
    map.fill(ZN_NONE);
    return map;
  }
};
