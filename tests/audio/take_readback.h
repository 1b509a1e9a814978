// What the take tests share: a ramp that every take format stores exactly, a bounded wait for the disk
// thread, and a take file read back with libsndfile.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/platform/server_rigs.h"

namespace kd::test {

// A ramp that moves by 8/128 a frame, exact in every take format, and differs per channel.
inline float Ramp(uint64_t frame, uint32_t channel) {
  return static_cast<float>((static_cast<int>((frame + 5 * channel) % 24) - 12) * 8) / 128.0f;
}

struct ReadBack {
  int frames = 0, channels = 0, rate = 0, format = 0;
  std::vector<float> samples;
};
inline ReadBack Read(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ReadBack back;
  if (!file) return back;
  back = {static_cast<int>(info.frames), info.channels, info.samplerate, info.format, {}};
  back.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, back.samples.data(), info.frames);
  sf_close(file);
  return back;
}

}  // namespace kd::test
