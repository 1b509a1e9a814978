// A JACK client of the test's own that hears the program's outputs: its inputs are joined to the program's
// outputs as soon as those appear, it keeps the last second of each and tells a level as the peak of a sine
// of that power.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace kd::test {

class OutputListener {
 public:
  // A window's length at the rig's 48000 Hz: a whole number of periods of every tone at a multiple of 4 Hz.
  static constexpr uint64_t kWindow = 12000;

  // Inputs for the program's first `channels` outputs.
  explicit OutputListener(int channels);
  ~OutputListener();
  OutputListener(const OutputListener&) = delete;
  OutputListener& operator=(const OutputListener&) = delete;

  bool Open() const { return client_ != nullptr; }
  // Joins every input to the program's output of the same number; true once all are joined.
  bool Join();
  // A quarter of a second of every output heard from now on; none when the server stopped running the client.
  std::optional<std::vector<std::vector<double>>> Take();
  // The levels of such a window as the peak of a sine of that power, in dB full scale (-200 for silence).
  std::optional<std::vector<double>> Levels();

 private:
  static constexpr uint64_t kFrames = 48000;

  static int Process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> inputs_;
  std::vector<std::vector<float>> heard_;
  std::atomic<uint64_t> written_{0};
};

}  // namespace kd::test
