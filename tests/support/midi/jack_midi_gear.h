// External MIDI gear on a private jackd: a JACK client "gear" with a MIDI output "out", which sends what the
// test queues, and a MIDI input "in", which records every message it receives. Written on libjack directly,
// so that the program's own MIDI layer is tested against an independent peer.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kd::test {

class JackMidiGear {
 public:
  JackMidiGear() = default;
  ~JackMidiGear() { Close(); }
  JackMidiGear(const JackMidiGear&) = delete;
  JackMidiGear& operator=(const JackMidiGear&) = delete;

  bool Open();
  void Close();

  // Queued messages leave in order, one per frame, in the next cycle.
  void Send(std::vector<std::vector<uint8_t>> messages);
  bool Sent() const { return pending_.load(std::memory_order_acquire) == 0; }
  std::vector<std::vector<uint8_t>> Received();
  size_t ReceivedCount();

 private:
  static int Process(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  std::mutex mutex_;  // the test's queue and record; the process callback only tries it
  std::vector<std::vector<uint8_t>> outgoing_;
  std::vector<std::vector<uint8_t>> received_;
  std::atomic<size_t> pending_{0};
};

}  // namespace kd::test
