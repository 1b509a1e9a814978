/*
 * Runs each pulseaudio stream on a worker thread that moves 256 frames at a time until a stop flag
 * is set or the server reports an error. A failed connection is recorded as a test failure and
 * leaves neither stream nor thread, which the teardown allows for. Teardown sets the flag, joins
 * the thread and only then frees the stream, because the thread uses it up to its last call.
 */
#include "support/platform/pulse_recorder.h"

#include <gmock/gmock.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace kd::test {

PulseRecorder::PulseRecorder(const char* source, std::uint32_t seconds, std::uint32_t channels)
    : channels_(channels) {
  pa_sample_spec sample_format{PA_SAMPLE_S16LE, kRate, static_cast<std::uint8_t>(channels)};
  // Past eight channels the default layout goes on with aux channels, as a wide null sink has them.
  pa_channel_map map;
  pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
  int error = 0;
  stream_ = pa_simple_new(nullptr, "recorder", PA_STREAM_RECORD, source, "recorder", &sample_format, &map,
                          nullptr, &error);
  if (!stream_) {
    ADD_FAILURE() << "cannot record " << source << ": " << pa_strerror(error);
    return;
  }
  // The capacity doubles as the recording's limit, by default at least 44100 * 2 * 60 = 5,292,000
  // samples, so the vector never reallocates while it is filled.
  taped_.reserve(std::size_t{kRate} * channels * seconds);
  thread_ = std::thread([this] {
    std::vector<std::int16_t> chunk(256 * channels_);
    while (!stop_ && pa_simple_read(stream_, chunk.data(), chunk.size() * 2, nullptr) == 0) {
      std::lock_guard lock(mutex_);
      // Once the tape is full, room is 0: the thread goes on reading but drops the samples.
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
  // The destructor calls Finish again after a test has; the null pointer keeps it from freeing the
  // stream twice.
  stream_ = nullptr;
}

std::vector<std::int16_t> PulseRecorder::Taped() const {
  std::lock_guard lock(mutex_);
  return taped_;
}

PulsePlayer::PulsePlayer(const char* sink, Signal signal) {
  pa_sample_spec sample_format{PA_SAMPLE_S16LE, PulseRecorder::kRate, 2};
  int error = 0;
  stream_ = pa_simple_new(nullptr, "player", PA_STREAM_PLAYBACK, sink, "player", &sample_format, nullptr,
                          nullptr, &error);
  if (!stream_) {
    ADD_FAILURE() << "cannot play into " << sink << ": " << pa_strerror(error);
    return;
  }
  thread_ = std::thread([this, signal] {
    std::vector<std::int16_t> chunk(2 * 256);
    // n counts frames across chunks, so the signal goes on without a break: the second chunk
    // starts at frame 256.
    for (std::uint64_t n = 0; !stop_; n += 256) {
      for (std::uint32_t f = 0; f < 256; ++f) {
        for (std::uint32_t c = 0; c < 2; ++c) chunk[2 * f + c] = signal(n + f, c);
      }
      // Blocks while the server's buffer is full: the server's clock paces the loop.
      if (pa_simple_write(stream_, chunk.data(), chunk.size() * 2, nullptr) != 0) break;
    }
  });
}

PulsePlayer::~PulsePlayer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (stream_) pa_simple_free(stream_);
}

}  // namespace kd::test
