/*
 * Joins a JACK server as a client that tapes its inputs and plays PeerSample on its outputs. The
 * server's thread runs Process, which appends each cycle to the tapes and then publishes their new
 * length through count_; the test's thread reads no further than that length. A sample's value
 * tells its place in the signal, so Heard can recognise a run wherever it starts on the tape.
 */
#include "support/engines/jack_peer.h"

#include <jack/jack.h>

#include <algorithm>
#include <cmath>

#include "platform/sound/jack_clients.h"
#include "platform/sound/port_buffers.h"
#include "platform/sound/server_callback.h"
#include "support/platform/server_rigs.h"

namespace kd::test {

// Frame 0 gives 1/8192 and frame 4095 gives 0.5, then the ramp repeats; odd channels carry it
// negated, so a swap of an even and an odd channel shows.
float PeerSample(std::uint64_t n, int c) {
  const float value = static_cast<float>(n % 4096 + 1) / 8192.0f;
  return c % 2 == 0 ? value : -value;
}

// The tapes get their full size here, so Process never allocates. The ports are all registered
// before activation, since Process walks both port lists without a lock.
JackPeer::JackPeer(int channels)
    : samples_(static_cast<std::size_t>(channels), std::vector<float>(kCapacity)) {
  jack_status_t status;
  client_ = jack_client_open("peer", JackNoStartServer, &status);
  if (!client_) return;
  for (int c = 0; c < channels; ++c) {
    inputs_.push_back(jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                         JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    outputs_.push_back(jack_port_register(client_, ("out_" + std::to_string(c + 1)).c_str(),
                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
  }
  jack_set_process_callback(client_, &JackPeer::Process, this);
  jack_activate(client_);
}

JackPeer::~JackPeer() {
  if (client_) sound::CloseClient(client_);
}

// Run whole: the client library cancels the process thread where it stands when the client closes.
int JackPeer::Process(std::uint32_t frames, void* self) {
  sound::ServerCallback([&] {
    auto* peer = static_cast<JackPeer*>(self);
    const std::size_t at = peer->count_.load(std::memory_order_relaxed);
    // Once the tape is full n is 0: nothing more is kept, but the outputs play on.
    const std::size_t n = std::min<std::size_t>(frames, kCapacity - at);
    for (std::size_t c = 0; c < peer->inputs_.size(); ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(peer->inputs_[c], frames));
      sound::TakePortBuffer(in);
      std::copy_n(in, n, peer->samples_[c].begin() + static_cast<std::ptrdiff_t>(at));
      sound::HandOverPortBuffer(in);
      auto* out = static_cast<float*>(jack_port_get_buffer(peer->outputs_[c], frames));
      sound::TakePortBuffer(out);
      for (std::uint32_t i = 0; i < frames; ++i) out[i] = PeerSample(peer->played_ + i, static_cast<int>(c));
      sound::HandOverPortBuffer(out);
    }
    peer->played_ += frames;
    // The release pairs with the acquire in Heard and Taped: whoever sees the new count also sees
    // the samples below it.
    peer->count_.store(at + n, std::memory_order_release);
  });
  return 0;
}

bool JackPeer::Hear(const std::string& port, int c) {
  return client_ &&
         jack_connect(client_, port.c_str(), jack_port_name(inputs_[static_cast<std::size_t>(c)])) == 0;
}

bool JackPeer::Feed(int c, const std::string& port) {
  return client_ &&
         jack_connect(client_, jack_port_name(outputs_[static_cast<std::size_t>(c)]), port.c_str()) == 0;
}

bool JackPeer::SetPeriod(std::uint32_t frames) {
  if (!client_ || jack_set_buffer_size(client_, frames) != 0) return false;
  return WaitFor([&] { return jack_get_buffer_size(client_) == frames; });
}

bool JackPeer::Heard(int c, int channel, std::size_t frames) const {
  const std::vector<float>& taped = samples_[static_cast<std::size_t>(c)];
  const std::size_t count = count_.load(std::memory_order_acquire);
  std::size_t start = 0;
  while (start + frames <= count) {
    const float first = taped[start];
    // Silence is skipped, as the signal has no zero.
    if (first == 0.0f) {
      ++start;
      continue;
    }
    // Inverts PeerSample: 0.25 * 8192 is 2048, so n0 is 2047. The sign is left to the comparison
    // with the wanted channel.
    const auto n0 = static_cast<std::uint64_t>(std::lround(std::fabs(first) * 8192.0f) - 1);
    std::size_t run = 0;
    while (start + run < count && taped[start + run] == PeerSample(n0 + run, channel)) ++run;
    if (run >= frames) return true;
    // A run that broke off too early cannot hold a longer one, so the search goes on at the frame
    // that broke it, or one further when nothing matched.
    start += std::max<std::size_t>(run, 1);
  }
  return false;
}

std::vector<float> JackPeer::Taped(int c) const {
  const std::vector<float>& taped = samples_[static_cast<std::size_t>(c)];
  return {taped.begin(), taped.begin() + static_cast<std::ptrdiff_t>(count_.load(std::memory_order_acquire))};
}

}  // namespace kd::test
