// Another program on a test's JACK server: it keeps what reaches its inputs and plays a known signal on its
// outputs, so that a test can hear an engine and feed it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using jack_client_t = struct _jack_client;
using jack_port_t = struct _jack_port;

namespace kd::test {

// Frame n of channel c: exact in a float, never 0, and telling where in the signal it comes from.
float PeerSample(std::uint64_t n, int c);

class JackPeer {
 public:
  explicit JackPeer(int channels);
  ~JackPeer();
  JackPeer(const JackPeer&) = delete;
  JackPeer& operator=(const JackPeer&) = delete;

  bool Joined() const { return client_ != nullptr; }
  // Connects a port of the server to input c, or output c to a port of the server.
  bool Hear(const std::string& port, int c);
  bool Feed(int c, const std::string& port);
  // Asks the server for another period and waits until it runs with it.
  bool SetPeriod(std::uint32_t frames);

  // True once `frames` consecutive frames of the signal have arrived on input c, PeerSample(n, channel)
  // for some start n. A loaded machine may make the server skip a cycle now and then: any unbroken run
  // counts.
  bool Heard(int c, int channel, std::size_t frames) const;
  // What has arrived on input c so far.
  std::vector<float> Taped(int c) const;

 private:
  static int Process(std::uint32_t frames, void* self);

  static constexpr std::size_t kCapacity = 1 << 17;
  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> inputs_;
  std::vector<jack_port_t*> outputs_;
  std::vector<std::vector<float>> samples_;
  std::atomic<std::size_t> count_{0};
  std::uint64_t played_ = 0;
};

}  // namespace kd::test
