// A MIDI input on JACK: a client of its own with one input port, connected to a source port. Each cycle's
// events are copied out of the port's buffer in one pass and handed on from the copy. A buffer the client
// has read already, or one that the next cycle may have rewritten while it was read, gives nothing: a
// machine too slow for a cycle loses that cycle's messages, and never hands one on twice.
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
  };

  static int Process(jack_nframes_t frames, void* self);
  // Copies the buffer's events into the staging area; false when they did not all fit.
  bool Copy(void* buffer);
  void Deliver(std::span<const uint8_t> event);

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  Handler handler_;
  size_t bufferBytes_ = 0;

  // The process thread's own.
  std::vector<uint8_t> staged_;
  std::vector<Event> events_;
  size_t stagedEvents_ = 0;
  std::vector<uint8_t> sysex_;  // a system exclusive message split over several events, as it gathers
  bool gathering_ = false;
  bool read_ = false;           // a cycle's buffer has been read, the one that began at `readCycle_`
  jack_nframes_t readCycle_ = 0;
  bool overran_ = false;        // the last call ended in a later cycle than it began
};

}  // namespace kd::midi
