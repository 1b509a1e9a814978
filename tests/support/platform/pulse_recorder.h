// Other programs on a test's pulseaudio: one records a source as 16-bit samples at 44100 Hz, so that a test
// can look at what reached the server's sink through its monitor; one plays a signal into a sink, so that a
// test can record it from the sink's monitor.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct pa_simple;

namespace kd::test {

class PulseRecorder {
 public:
  static constexpr std::uint32_t kRate = 44100;

  // Records `channels` channels of `source` from now on, up to `seconds` of them.
  explicit PulseRecorder(const char* source, std::uint32_t seconds = 60, std::uint32_t channels = 2);
  ~PulseRecorder() { Finish(); }
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  // Stops recording; what was taped stays.
  void Finish();
  // The interleaved samples taped so far.
  std::vector<std::int16_t> Taped() const;
  std::uint32_t Channels() const { return channels_; }

 private:
  std::uint32_t channels_;
  pa_simple* stream_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::int16_t> taped_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PulsePlayer {
 public:
  // Frame n of channel c as a 16-bit sample.
  using Signal = std::int16_t (*)(std::uint64_t n, std::uint32_t c);

  // Plays `signal` on two channels into `sink` from now until it is destroyed.
  PulsePlayer(const char* sink, Signal signal);
  ~PulsePlayer();
  PulsePlayer(const PulsePlayer&) = delete;
  PulsePlayer& operator=(const PulsePlayer&) = delete;

 private:
  pa_simple* stream_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kd::test
