// MIDI ports of the system: the ALSA sequencer where /dev/snd/seq exists, else JACK MIDI. Ports are listed
// under stable names without client numbers, made unique by a " #2", " #3" suffix, so that a configuration
// can name a device. An input delivers only whole messages: short messages with 7-bit data bytes and system
// exclusive messages of 1 to 512 bytes; anything else is dropped and counted. An input can route what it
// receives straight to an output (MIDI thru). On JACK an input is a client of our own, which hands on each
// cycle's messages once, from a thread of its own, however long the handlers take (jack_midi_input.h); so
// is an output, ready once its connection carries (jack_midi_output.h).
//
// Threads: listing, opening and closing on the GUI thread. The input callbacks run on the MIDI system's own
// thread, one at a time per port. `Send` may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class RtMidiIn;
class RtMidiOut;

namespace kd::midi {

class JackMidiInput;
class JackMidiOutput;

enum class MidiPortStatus : uint8_t {
  Ok = 0,
  NotFound,  // no port of that name
  Busy,      // the system refused to connect the port
  NoSystem,  // neither the sequencer nor a JACK server can be reached
  Failed,
};

inline constexpr size_t kMaxSysexBytes = 512;

// A short message packed as status in bits 0-7, first data byte in bits 8-15, second in bits 16-23.
// Nothing when the bytes are not exactly one complete short message with 7-bit data.
std::optional<uint32_t> PackShortMessage(std::span<const uint8_t> bytes);
// The bytes of a packed short message: 1 to 3, by its status.
size_t ShortMessageLength(uint8_t status);

// The unique names of the ports that can be opened, in the system's order.
struct MidiPortLists {
  std::vector<std::string> inputs, outputs;
};
MidiPortLists ListPorts();

// The name a port is listed under: the system's name without its client and port numbers.
std::string StablePortName(std::string_view system_name);

class MidiOutputPort {
 public:
  MidiOutputPort();
  ~MidiOutputPort();
  MidiOutputPort(const MidiOutputPort&) = delete;
  MidiOutputPort& operator=(const MidiOutputPort&) = delete;

  MidiPortStatus Open(std::string_view name);
  void Close();
  bool IsOpen() const { return open_.load(std::memory_order_acquire); }
  const std::string& Name() const { return name_; }

  // Sends a packed short message, or raw bytes of one whole message; false when closed or refused.
  bool SendShort(uint32_t message);
  bool Send(std::span<const uint8_t> bytes);
  // Lets go of whatever the device still plays, as a device reset does: a note-off for every note of every
  // channel, then the channel's sustain pedal up. False when closed or refused.
  bool Reset();

 private:
  std::unique_ptr<RtMidiOut> port_;       // the sequencer's
  std::shared_ptr<JackMidiOutput> jack_;  // JACK's
  std::mutex sending_;                    // the system's output is written by the worker and by thru routing
  std::atomic<bool> open_{false};
  std::string name_;
};

class MidiInputPort {
 public:
  // `late` is how long ago, in seconds, the message came in, as far as the system tells: the thread that
  // runs the handler may get to it later than that.
  using ShortHandler = std::function<void(uint32_t message, double late)>;
  using SysexHandler = std::function<void(std::span<const uint8_t> message, double late)>;

  MidiInputPort();
  ~MidiInputPort();
  MidiInputPort(const MidiInputPort&) = delete;
  MidiInputPort& operator=(const MidiInputPort&) = delete;

  // The handlers run on the MIDI system's thread from the moment the port is open.
  MidiPortStatus Open(std::string_view name, ShortHandler on_short, SysexHandler on_sysex);
  void Close();
  bool IsOpen() const { return port_ != nullptr || jack_ != nullptr; }
  const std::string& Name() const { return name_; }

  // Every whole message received is also sent to `target` (none stops it). The target must outlive the
  // routing or be removed first.
  void SetThru(MidiOutputPort* target) { thru_.store(target, std::memory_order_release); }

  // Messages dropped because they were incomplete, had 8-bit data or oversized system exclusive, and, on
  // JACK, events dropped because they came faster than the handlers took them.
  uint64_t RejectedCount() const {
    return rejected_.load(std::memory_order_relaxed) + jackDropped_->load(std::memory_order_relaxed);
  }

  // The system's callback: validates and hands on one message that came in `late` seconds ago.
  void Receive(std::span<const uint8_t> bytes, double late = 0.0);

 private:
  std::unique_ptr<RtMidiIn> port_;  // the sequencer's
  std::shared_ptr<JackMidiInput> jack_;
  ShortHandler onShort_;
  SysexHandler onSysex_;
  // Set once the handlers are in place: the system's thread may call before the port reports itself open.
  std::atomic<bool> ready_{false};
  std::atomic<MidiOutputPort*> thru_{nullptr};
  std::atomic<uint64_t> rejected_{0};
  // Counted by a JACK client's process calls, which a close that the server does not answer in time
  // leaves running after the port has gone.
  std::shared_ptr<std::atomic<uint64_t>> jackDropped_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::string name_;
};

}  // namespace kd::midi
