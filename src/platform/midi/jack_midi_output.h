// A MIDI output on the JACK server: a client of its own with one MIDI port connected to the target. Messages
// are queued by the sender and written into the port's buffer by the client's process thread, in order; one
// that does not fit into a cycle's buffer waits for the next cycle.
//
// JACK drops what a cycle carries when the cycle overruns, and the cycles after a client joins the graph
// are the slowest: `Open` returns once the connected port has run a few cycles without an overrun, so that
// what is sent from then on reaches the other side.
//
// The server is asked on a line of the output's own (server_line.h): a server that does not answer in time
// fails the opening, and a close it does not answer is left to the line. What the line still has to do
// keeps the output alive; the owner holds it shared.
//
// Threads: opening, closing and listing on one thread, the requests to the server on the output's line;
// `Send` from one thread at a time; the process and overrun callbacks on the server's threads.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/sound/byte_fifo.h"
#include "platform/sound/jack_clients.h"
#include "platform/sound/server_line.h"

namespace kd::midi {

class JackMidiOutput : public std::enable_shared_from_this<JackMidiOutput> {
 public:
  enum class Status : uint8_t { Ok, NoServer, NotFound, Failed };
  // Picks the target among the full names of the ports the client can send to, by its place.
  using TargetChooser = std::function<std::optional<size_t>(const std::vector<std::string>& targets)>;

  JackMidiOutput();
  ~JackMidiOutput();
  JackMidiOutput(const JackMidiOutput&) = delete;
  JackMidiOutput& operator=(const JackMidiOutput&) = delete;

  // Opens a client as `client_name`, registers the port `port_name` and connects it to the target that
  // `choose` picks among the server's MIDI inputs, listed by the client itself. Made with
  // `std::make_shared`.
  Status Open(const std::string& client_name, const std::string& port_name, TargetChooser choose);
  // Lets what is queued leave first, up to a few cycles.
  void Close();
  // Waits until what is queued has left and a few cycles have run after it, so that an overrun that dropped
  // it has been told; false when it did not leave in time.
  bool Drain() const;
  // Overruns since `Open`, told by the server or seen as cycles the port missed: what such a cycle carried
  // may not have reached the other side.
  uint64_t Overruns() const { return xruns_.load(std::memory_order_acquire); }

  // Queues one whole message; false when it is larger than the queue, the client is gone or the queue stays
  // full.
  bool Send(std::span<const uint8_t> bytes);

  // Largest message `Send` takes.
  static constexpr size_t kMaxMessageBytes = 4096;

 private:
  // The requests to the server, on the line.
  Status OpenClient(const std::string& client_name, const std::string& port_name,
                    const TargetChooser& choose);
  void CloseClient();

  static int OnProcess(jack_nframes_t frames, void* self);
  static int OnXRun(void* self);
  void Process(jack_nframes_t frames);
  // Waits until the port has run `cycles` cycles in a row without an overrun, up to `seconds`.
  bool WaitForSteadyCycles(uint64_t cycles, double seconds) const;

  std::unique_ptr<kd::sound::ServerLine> line_;
  bool open_ = false;                // the owner's
  jack_client_t* client_ = nullptr;  // the line's, and the process thread's
  jack_port_t* port_ = nullptr;
  bool active_ = false;
  kd::sound::ByteFifo queue_;
  // The process thread's message in hand: taken from the queue, not yet in a cycle's buffer.
  std::unique_ptr<uint8_t[]> held_;
  uint32_t heldSize_ = 0;
  std::atomic<uint64_t> cycles_{0};
  std::atomic<uint64_t> xruns_{0};
  std::atomic<bool> gone_{false};
  kd::sound::GoneClientCloser closer_;
  jack_nframes_t lastFrame_ = 0;  // process thread
  bool started_ = false;          // process thread
};

}  // namespace kd::midi
