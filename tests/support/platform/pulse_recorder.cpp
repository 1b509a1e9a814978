#include "support/platform/pulse_recorder.h"

#include <gmock/gmock.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace kd::test {

PulseRecorder::PulseRecorder(const char* source, std::uint32_t seconds) {
  pa_sample_spec sample_format{PA_SAMPLE_S16LE, kRate, 2};
  int error = 0;
  stream_ = pa_simple_new(nullptr, "recorder", PA_STREAM_RECORD, source, "recorder", &sample_format, nullptr,
                          nullptr, &error);
  if (!stream_) {
    ADD_FAILURE() << "cannot record " << source << ": " << pa_strerror(error);
    return;
  }
  taped_.reserve(std::size_t{kRate} * 2 * seconds);
  thread_ = std::thread([this] {
    std::vector<std::int16_t> chunk(512);
    while (!stop_ && pa_simple_read(stream_, chunk.data(), chunk.size() * 2, nullptr) == 0) {
      std::lock_guard lock(mutex_);
      const std::size_t room = taped_.capacity() - taped_.size();
      taped_.insert(taped_.end(), chunk.begin(),
                    chunk.begin() + static_cast<long>(std::min(room, chunk.size())));
    }
  });
}

void PulseRecorder::Finish() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (stream_) pa_simple_free(stream_);
  stream_ = nullptr;
}

std::vector<std::int16_t> PulseRecorder::Taped() const {
  std::lock_guard lock(mutex_);
  return taped_;
}

}  // namespace kd::test
