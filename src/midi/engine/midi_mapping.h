// A MIDI mapping binds one kind of incoming message on one device and channel to one port, through a value
// converter chosen by its converter mode. The engine finds the mappings of a message in its slot table by
// arithmetic on (device, channel, kind, number), each slot heading a chain that the MIDI input threads walk
// while the GUI thread links and unlinks records: the forward links are atomic, a record is complete before
// it is published, and an unlinked record is freed only once no walk can stand on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/types.h"
#include "dsp/blocks/control_event.h"
#include "midi/engine/midi_input_state.h"

class TMod_CPORT;
class TModule;
class TZN_MIDIBrain;
struct MIDI_MAPPING;

// Converter modes.
enum MidiConverterMode : uint32_t {
  MCM_LINEAR = 0,
  MCM_INVERTED_LINEAR = 1,
  MCM_EXPONENTIAL = 2,
  MCM_LOGARITHMIC = 3,
  MCM_SWITCH = 4,
  MCM_INVERTED_SWITCH = 5,
  MCM_INCREMENT = 6,
  MCM_DECREMENT = 7,
  MCM_JOG_WHEEL = 8,
  MCM_INERT = 2222,
  MCM_MIDI_PORT_CHANNEL = 2223,  // the forwarders are written with these for MIDI ports
  MCM_MIDI_PORT_DEVICE = 2224,
  MCM_NOTE_PORT_CHANNEL_INERT = 2225,
  MCM_NOTE_PORT_DEVICE_INERT = 2226,
};

// Called by the dispatch on an input thread with the message and its stream position.
using MidiConverter = void (*)(TZN_MIDIBrain& engine, MIDI_MAPPING& mapping, uint32_t message,
                               StreamPosition position);

struct MIDI_MAPPING {
  uint32_t mode = MCM_INERT;
  uint32_t kind = MMK_NONE;
  uint32_t code = kMidiNoDeviceChannel;  // device x 16 + channel; 128 + device for device-wide
  uint32_t index = 0;
  TMod_CPORT* port = nullptr;
  TModule* module = nullptr;  // none for a global port
  std::atomic<bool> active{true};
  bool fromLiveSet = false;  // belongs to the live-set, not to the document: never written into a live file
  const MidiStateValue* state = nullptr;
  // Step converters, on the mapping's input thread.
  uint32_t running = 0;   // control-position bits last posted
  uint32_t lastStep = 0;  // millisecond tick of the last step; 0 = armed (jog wheel)
  MidiConverter converter = nullptr;
  // What the mapping monitor shows: the messages that reached the converter and the last of them, written
  // by the input threads.
  std::atomic<uint32_t> heard{0};
  std::atomic<uint32_t> lastHeard{0};
  MIDI_MAPPING* previous = nullptr;  // GUI thread only
  std::atomic<MIDI_MAPPING*> next{nullptr};
  MIDI_MAPPING* retiredNext = nullptr;  // in the list of records waiting to be freed
};

// The slot table's layout: per channel the heads of every kind, then two device-wide heads per device.
namespace midi_slots {
inline constexpr uint32_t kControlChange = 0;
inline constexpr uint32_t kControlChange14 = kControlChange + 128;
inline constexpr uint32_t kNrpn = kControlChange14 + 32;
inline constexpr uint32_t kNote = kNrpn + kNrpnCount;
inline constexpr uint32_t kNoteAftertouch = kNote + 128;
inline constexpr uint32_t kChannelPressure = kNoteAftertouch + 128;
inline constexpr uint32_t kPitchBend = kChannelPressure + 1;
inline constexpr uint32_t kProgramChange = kPitchBend + 1;
inline constexpr uint32_t kChannelWide = kProgramChange + 1;
inline constexpr uint32_t kPerChannel = kChannelWide + 2;
inline constexpr uint32_t kPerDevice = kPerChannel * 16 + 2;
static_assert(kPerChannel == 16805 && kPerDevice == 268882);
}  // namespace midi_slots

// The device and channel of a device-channel code.
struct MidiDeviceChannel {
  uint32_t device;
  uint32_t channel;
};
constexpr MidiDeviceChannel SplitDeviceChannel(uint32_t code) {
  return code < 128 ? MidiDeviceChannel{code / 16, code % 16} : MidiDeviceChannel{code - 128, 0};
}

// True when the index lies in the range of the kind (kinds without a number take any index).
bool MappingIndexValid(uint32_t kind, uint32_t index);

// The curve converters (modes 0-5): the control position for value v of a 7-bit (R = 127) or 14-bit
// (R = 16383) kind, between the port's user bounds; none for a mode without a curve.
std::optional<kd::ControlValue> CurveConvert(uint32_t mode, uint32_t v, bool wide, const TMod_CPORT& port);
// One step of an increment (up) or decrement (down) from `running`, a control position of the port; a real
// port steps by a `range`-th of its user range.
kd::ControlValue StepConvert(bool up, kd::ControlValue running, const TMod_CPORT& port, uint32_t range);
// The converter of a (kind, mode) pair, or none.
MidiConverter SelectMidiConverter(uint32_t kind, uint32_t mode);

// The display name of a mapped message, as "CC#7" or "pitch bend"; empty for the wide kinds.
std::string MidiMessageName(uint32_t kind, uint32_t index);
