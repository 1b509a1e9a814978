/*
 * Keeps the newest second of every input in a ring and measures windows of it. Process runs on
 * JACK's thread and fills the rings, while Take and Levels run on the caller's; they share the
 * frame counter `written_`, whose release and acquire order hands the samples over. After
 * construction a caller checks Open, then repeats Join until it is true, and only then takes
 * windows that hold the program's sound.
 */
#include "support/system/output_listener.h"

#include <cmath>
#include <string>

#include "platform/sound/jack_clients.h"
#include "platform/sound/server_callback.h"
#include "support/platform/server_rigs.h"

namespace kd::test {

OutputListener::OutputListener(int channels)
    : inputs_(static_cast<size_t>(channels)),
      heard_(static_cast<size_t>(channels), std::vector<float>(kFrames, 0.0f)) {
  jack_status_t status{};
  // Without a running server the open fails rather than starting one, and Open then tells false.
  client_ = jack_client_open("listener", JackNoStartServer, &status);
  if (!client_) return;
  for (size_t c = 0; c < inputs_.size(); ++c) {
    inputs_[c] = jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                    JackPortIsInput, 0);
  }
  // The ports and the callback are in place before activation, because Process may run from then
  // on and reads `inputs_` without a lock.
  jack_set_process_callback(client_, &OutputListener::Process, this);
  if (jack_activate(client_) != 0) {
    sound::CloseClient(client_);
    client_ = nullptr;
  }
}

OutputListener::~OutputListener() {
  if (client_) sound::CloseClient(client_);
}

bool OutputListener::Join() {
  bool all = true;
  for (size_t c = 0; c < inputs_.size(); ++c) {
    const std::string output = "Korvanda:out_" + std::to_string(c + 1);
    // An output not there yet is passed over and makes the result false. Joined ones are left
    // alone, so Join can be called again and again.
    if (!jack_port_by_name(client_, output.c_str())) {
      all = false;
      continue;
    }
    if (!jack_port_connected_to(inputs_[c], output.c_str()))
      jack_connect(client_, output.c_str(), jack_port_name(inputs_[c]));
    all = all && jack_port_connected_to(inputs_[c], output.c_str());
  }
  return all;
}

std::optional<std::vector<std::vector<double>>> OutputListener::Take() {
  const uint64_t from = written_.load();
  // Waiting for a whole window beyond `from` keeps out whatever sounded before the call. Ten
  // seconds without that many frames means the callback no longer runs.
  if (!WaitFor([&] { return written_.load() >= from + kWindow; }, 10.0)) return std::nullopt;
  const uint64_t end = written_.load(std::memory_order_acquire);
  std::vector<std::vector<double>> taken(inputs_.size(), std::vector<double>(kWindow));
  for (size_t c = 0; c < inputs_.size(); ++c) {
    // With `end` at 50000 the window starts at index 38000, runs to 47999 and goes on from 0 to
    // 1999. The writer has 36000 more frames to go before it reaches the oldest of these.
    for (uint64_t f = 0; f < kWindow; ++f) taken[c][f] = heard_[c][(end - kWindow + f) % kFrames];
  }
  return taken;
}

std::optional<std::vector<double>> OutputListener::Levels() {
  const auto taken = Take();
  if (!taken) return std::nullopt;
  std::vector<double> levels(taken->size());
  for (size_t c = 0; c < taken->size(); ++c) {
    double power = 0.0;
    for (const double x : (*taken)[c]) power += x * x;
    const double rms = std::sqrt(power / kWindow);
    // A full-scale sine has an RMS of about 0.707, which the square root of 2 brings back to 1, so
    // 0 dB; a peak of 0.5 gives about -6 dB. Zero is set apart because its logarithm is not
    // finite.
    levels[c] = rms > 0.0 ? 20.0 * std::log10(rms * std::sqrt(2.0)) : -200.0;
  }
  return levels;
}

// Run whole: the client library cancels the process thread where it stands when the client closes.
int OutputListener::Process(jack_nframes_t frames, void* self) {
  sound::ServerCallback([&] {
    auto* listener = static_cast<OutputListener*>(self);
    // Relaxed is enough here, as this thread alone writes the counter.
    const uint64_t at = listener->written_.load(std::memory_order_relaxed);
    for (size_t c = 0; c < listener->inputs_.size(); ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(listener->inputs_[c], frames));
      for (jack_nframes_t f = 0; f < frames; ++f) listener->heard_[c][(at + f) % kFrames] = in[f];
    }
    // Stored after the samples with release order, so a reader that sees the new count sees the
    // samples below it too.
    listener->written_.store(at + frames, std::memory_order_release);
  });
  return 0;
}

}  // namespace kd::test
