// A MIDI input on JACK: a client of its own with one input port, connected to a source port. Each cycle's
// events are copied out of the port's buffer and handed on from the copy. A buffer the client has read
// already, or one that the next cycle may have rewritten while it was read, gives nothing: a machine too
// slow for a cycle loses that cycle's messages, and never hands one on twice.
//
// The port's buffer is its source's own. The server wakes the client once the source has written it, but a
// wake-up that the machine delivers late, or one left from a cycle gone by, comes while the source is still
// to write the buffer or in the middle of it. So the buffer is copied twice: copies that differ were taken
// while it was being written, and a copy equal to the one handed on last is the buffer its source has not
// rewritten yet. Either way nothing is handed on and the cycle stays unread: the source wakes the client
// again once it has written. (A source that writes the very same events at the very same frames two cycles
// running has its second cycle taken for the first, and lost.)
//
// Threads: opening and closing on the GUI thread; the handler runs on the client's process thread, one
// message at a time, from the moment the port is open until `Close` returns.
#pragma once

#include <jack/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/midi/midi_ports.h"

namespace kd::midi {

class JackMidiInput {
 public:
  // One whole message, or what a broken one left: the handler judges.
  using Handler = std::function<void(std::span<const uint8_t> message)>;

  JackMidiInput() = default;
  ~JackMidiInput() { Close(); }
  JackMidiInput(const JackMidiInput&) = delete;
  JackMidiInput& operator=(const JackMidiInput&) = delete;

  // `source` is the JACK name of the output port to listen to ("gear:out"), `port` the name of ours.
  MidiPortStatus Open(const std::string& client_name, const std::string& source, const std::string& port,
                      Handler handler);
  void Close();

 private:
  struct Event {
    uint32_t offset;
    uint32_t size;
    uint32_t time;
    bool operator==(const Event&) const = default;
  };
  // A copy of a cycle's events: their bytes one after the other, and where each lies.
  struct Copy {
    std::vector<uint8_t> bytes;
    std::vector<Event> events;
    size_t count = 0;
    size_t used = 0;
    // The same events, frame for frame and byte for byte.
    bool Matches(const Copy& other) const;
  };

  static int Process(jack_nframes_t frames, void* self);
  int Read(jack_nframes_t frames);
  // Copies the buffer's events into `copy`; false when they did not all fit.
  bool Take(void* buffer, Copy& copy) const;
  void Deliver(std::span<const uint8_t> event);

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  Handler handler_;
  size_t bufferBytes_ = 0;

  // The process thread's own: the two copies of the buffer, and the one handed on last.
  Copy staged_, check_, delivered_;
  std::vector<uint8_t> sysex_;  // a system exclusive message split over several events, as it gathers
  bool gathering_ = false;
  bool read_ = false;           // a cycle's buffer has been read, the one that began at `readCycle_`
  jack_nframes_t readCycle_ = 0;
  bool overran_ = false;        // the last call ended in a later cycle than it began
};

}  // namespace kd::midi
