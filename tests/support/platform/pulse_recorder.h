// Another program on a test's pulseaudio: it records a source as 16-bit stereo at 44100 Hz, so that a test
// can look at what reached the server's sink through its monitor.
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

  // Records `source` from now on, up to `seconds` of it.
  explicit PulseRecorder(const char* source, std::uint32_t seconds = 60);
  ~PulseRecorder() { Finish(); }
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  // Stops recording; what was taped stays.
  void Finish();
  // The interleaved samples taped so far.
  std::vector<std::int16_t> Taped() const;

 private:
  pa_simple* stream_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::int16_t> taped_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kd::test
