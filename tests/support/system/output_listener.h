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
  // Inputs for the program's first `channels` outputs.
  explicit OutputListener(int channels);
  ~OutputListener();
  OutputListener(const OutputListener&) = delete;
  OutputListener& operator=(const OutputListener&) = delete;

  bool Open() const { return client_ != nullptr; }
  // Joins every input to the program's output of the same number; true once all are joined.
  bool Join();
  // The levels of a quarter of a second heard from now on, in dB full scale (-200 for silence); none when
  // the server stopped running the client.
  std::optional<std::vector<double>> Levels();

 private:
  static constexpr uint64_t kFrames = 48000;
  static constexpr uint64_t kWindow = 12000;

  static int Process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> inputs_;
  std::vector<std::vector<float>> heard_;
  std::atomic<uint64_t> written_{0};
};

}  // namespace kd::test
