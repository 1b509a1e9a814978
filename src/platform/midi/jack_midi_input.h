// A MIDI input on JACK: a client of its own with one input port, connected to a source port. The process
// callback only copies each cycle's events into a lock-free queue and wakes the input's own reader thread,
// which gathers system exclusive messages and runs the handler: however long the handler takes, no cycle
// waits for it. What finds the queue full is dropped and counted, and a system exclusive message that loses
// its middle so, or to a cycle that went unread, is handed on broken.
//
// The port's buffer is its source's own. The server wakes the client once the source has written it, but a
// wake-up that the machine delivers late, or one that the server gives while any client of the graph is
// behind, comes while the source is still to write the buffer or in the middle of it. So the buffer is
// copied twice: copies that differ were taken while it was being written, and give nothing. A copy that
// begins with the events handed on last, in the server's cycle they were read in or the two after, is the
// buffer its source has not rewritten yet, or the rest of one read while its source wrote it: only the
// events that follow them are new, and a copy with none leaves the cycle unread, as differing copies do,
// for the wake-up that the source's end brings. Later, the source has rewritten its buffer, and the same
// events are new ones, unless the copy goes on past all that the one read then held: however late, that
// is the rest of one read while its source wrote it, held up as long as a loaded machine holds it. (A
// source that begins a cycle within those two with the very same events, at the very same frames, as the
// whole of the cycle read before, or any later cycle with them and more after, has those taken for the
// ones before, and lost; one that wrote its buffer before it fell behind for longer, while the reader was
// woken to it, has them read twice.)
//
// A source that writes an event first takes its place in the buffer, then writes its bytes: a copy taken
// in between, twice alike while the source is held up, ends with an event whose bytes are still those that
// place held before. So the last event of a copy waits while it is, byte for byte, the event handed on last
// from its place: the copy that follows shows what the source wrote there, or, when the buffer is rewritten
// meanwhile, it was the source's own and is handed on then, a cycle late. The process call right after the
// copy that held an event back, which finds the events before it as they were and other bytes in its place,
// reads that buffer finished, however late the machine wakes it. (A source that began a new cycle there
// with the same events as before that place has those taken for the ones before, and lost.)
//
// The server is asked on a line of the input's own (server_line.h): a server that does not answer in time
// fails the opening, and a close it does not answer is left to the line. What the line still has to do
// keeps the input alive; the owner holds it shared.
//
// Threads: opening and closing on the GUI thread, the requests to the server on the input's line; the
// process callback on the client's process thread; the handler on the input's reader thread, one message at
// a time, from the moment the port is open until `Close` returns.
#pragma once

#include <jack/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/midi/midi_ports.h"
#include "platform/sound/byte_fifo.h"
#include "platform/sound/jack_clients.h"
#include "platform/sound/server_line.h"
#include "platform/thread.h"
#include "platform/waits.h"

namespace kd::midi {

class JackMidiInput : public std::enable_shared_from_this<JackMidiInput> {
 public:
  // One whole message, or what a broken one left: the handler judges. `time_us` is the server's clock
  // (`jack_get_time`) at the frame the message came in at (a system exclusive message's first event): the
  // reader thread may get to it later.
  using Handler = std::function<void(std::span<const uint8_t> message, uint64_t time_us)>;
  // Picks the source among the full names of the ports the client can listen to, by its place.
  using SourceChooser = std::function<std::optional<size_t>(const std::vector<std::string>& sources)>;

  JackMidiInput() = default;
  ~JackMidiInput() { Close(); }
  JackMidiInput(const JackMidiInput&) = delete;
  JackMidiInput& operator=(const JackMidiInput&) = delete;

  // Listens to the output port that `choose` picks among the server's MIDI outputs, listed by the client
  // itself; `port` is the name of ours. Events that find the queue to the reader thread full are counted in
  // `dropped`, which the input holds as long as a process call may come, its owner's or not. Made with
  // `std::make_shared`.
  MidiPortStatus Open(const std::string& client_name, SourceChooser choose, const std::string& port,
                      Handler handler, std::shared_ptr<std::atomic<uint64_t>> dropped);
  void Close();

 private:
  // A cycle's events as the queue carries them: a `CycleHeader`, then for each event its size and its frame
  // (32 bits each) and its bytes.
  struct CycleHeader {
    uint32_t bytes = 0;     // what follows the header
    uint32_t gap = 0;       // 1: events may be missing just before this cycle's
    uint64_t start_us = 0;  // the server's clock at the cycle's first frame
    double frame_us = 0.0;  // the length of a frame on it
  };
  // A cycle's events, each as the queue carries it.
  struct Copy {
    std::vector<uint8_t> bytes;
    size_t count = 0;
    size_t used = 0;
    size_t last = 0;  // where the last event begins
    bool operator==(const Copy& other) const;
    // The same events as the first `used` bytes of `other`, frame for frame and byte for byte, come first.
    bool BeginsWith(const Copy& other, size_t used) const;
    bool BeginsWith(const Copy& other) const { return BeginsWith(other, other.used); }
    // The same events as these, frame for frame and byte for byte, lie in `other` from its byte `at` on.
    bool IsAt(const Copy& other, size_t at) const;
    // The events from `count` on are dropped.
    void Keep(size_t count);
  };

  // The requests to the server, on the line.
  MidiPortStatus OpenClient(const std::string& client_name, const SourceChooser& choose,
                            const std::string& port);
  void CloseClient();

  static int Process(jack_nframes_t frames, void* self);
  int Read(jack_nframes_t frames);
  // Copies the buffer's events into `copy`; false when they did not all fit or were being rewritten.
  bool Take(void* buffer, Copy& copy) const;
  // Queues the events of `copy` from the byte `from` to the byte `to`, `count` of them.
  void Queue(const Copy& copy, size_t from, size_t to, size_t count);
  void Run(std::stop_token stop);
  void Deliver(std::span<const uint8_t> event, uint64_t time_us);

  std::unique_ptr<sound::ServerLine> line_;
  bool open_ = false;                 // the owner's: the client opened and the reader runs
  std::atomic<bool> closing_{false};  // the process calls leave the port alone
  jack_client_t* client_ = nullptr;   // the line's, and the process thread's
  jack_port_t* port_ = nullptr;
  sound::GoneClientCloser closer_;  // the client, until its owner or its server's end closes it
  Handler handler_;
  size_t bufferBytes_ = 0;

  // The process thread's own: two copies of the buffer, and the events of the one read last that were
  // handed on.
  Copy staged_, check_, read_;
  // The last event of the copy read last, while it waits to be told from what its place held before.
  Copy held_;
  // For each place in the buffer, what the event handed on last from it held: its size and bytes, hashed.
  std::vector<uint64_t> seen_;
  bool wasRead_ = false;  // a cycle's buffer has been read, the one that began at `readCycle_`
  jack_nframes_t readCycle_ = 0;
  uint64_t callsSinceRead_ = 0;  // process calls since the one that read last
  // Events were dropped, or a cycle went unread, since the last cycle queued.
  bool gap_ = false;
  // The server's clock at the first frame of the cycle being read, and the length of a frame on it.
  uint64_t cycleStartUs_ = 0;
  double frameUs_ = 0.0;

  std::vector<uint8_t> outgoing_;  // a cycle as it goes into the queue
  std::unique_ptr<sound::ByteFifo> queue_;
  platform::AutoResetEvent queued_;
  std::shared_ptr<std::atomic<uint64_t>> dropped_;

  // The reader thread's own: a cycle taken from the queue, and a system exclusive message split over
  // several events, as it gathers.
  std::vector<uint8_t> cycle_;
  std::vector<uint8_t> sysex_;
  uint64_t sysexTimeUs_ = 0;  // when the message gathering began
  bool gathering_ = false;
  std::unique_ptr<platform::Thread> reader_;
};

}  // namespace kd::midi
