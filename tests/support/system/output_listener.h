// A JACK client of the test's own that hears the program's eight outputs: its inputs are joined to them as
// soon as they appear, and it keeps the last second of each.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace kd::test {

class OutputListener {
 public:
  static constexpr int kChannels = 8;
  // A quarter of a second at the rig's 48000 Hz: a whole number of periods of every tone at a multiple of
  // 4 Hz.
  static constexpr uint64_t kWindow = 12000;

  OutputListener();
  ~OutputListener();
  OutputListener(const OutputListener&) = delete;
  OutputListener& operator=(const OutputListener&) = delete;

  bool Open() const { return client_ != nullptr; }
  // Joins every input to the program's output of the same number; true once all are joined.
  bool Join();
  // A window of every output heard from now on; none when the server stopped running the client.
  std::optional<std::array<std::vector<double>, kChannels>> Take();
  // The level of each output over such a window as the peak of a sine of that power, in dB full scale
  // (-200 for silence).
  std::optional<std::array<double, kChannels>> Levels();

 private:
  static constexpr uint64_t kFrames = 48000;
  static int Process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  std::array<jack_port_t*, kChannels> inputs_{};
  std::array<std::vector<float>, kChannels> heard_;
  std::atomic<uint64_t> written_{0};
};

}  // namespace kd::test
