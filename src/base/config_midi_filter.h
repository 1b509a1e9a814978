// The MIDI input filter: which classes of MIDI message to drop. The configuration keeps 138 of them (global,
// default per module, one per input device, one per device and channel); the message-filter effect carries
// its own. The XML operations run on the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/config_records.h"

class TiXmlElement;

// Message class of a MIDI status byte: (status >> 4) - 8.
enum MIDIMessageClass : uint8_t {
  MIDI_CLASS_NOTE_OFF,
  MIDI_CLASS_NOTE_ON,
  MIDI_CLASS_POLY_AFTERTOUCH,
  MIDI_CLASS_CONTROL_CHANGE,
  MIDI_CLASS_PROGRAM_CHANGE,
  MIDI_CLASS_CHANNEL_PRESSURE,
  MIDI_CLASS_PITCH_BEND,
  MIDI_CLASS_SYSTEM,  // 0xF0 to 0xFF, clock and the other synchronisation messages included
};
inline constexpr size_t kMIDIMessageClassCount = 8;

struct MIDI_FILTER {
  bool active = false;                                 // the record takes part in filtering
  std::array<bool, kMIDIMessageClassCount> filters{};  // a set flag drops its class
  bool operator==(const MIDI_FILTER&) const = default;
};

void ClearMIDIFilter(MIDI_FILTER& filter);
// Reads "active" and "filters" into the record; answers the number of failures (a missing "active" keeps the
// active flag, a missing "filters" clears the flags).
int LoadMIDIFilterXML(const TiXmlElement* element, MIDI_FILTER& filter);
// A new element of that name holding the record, as in "active"="1" "filters"="00010001".
std::unique_ptr<TiXmlElement> SaveMIDIFilterXML(std::string_view name, const MIDI_FILTER& filter);

// The configuration's records, in their stored order.
inline constexpr size_t kMIDIFilterGlobal = 0;
inline constexpr size_t kMIDIFilterDefaultModule = 1;
inline constexpr size_t kMIDIChannelCount = 16;
inline constexpr size_t kMIDIFilterCount = 2 + kMIDIDeviceSlotCount * (1 + kMIDIChannelCount);
static_assert(kMIDIFilterCount == 138);
// Device slots and channels count from 0.
constexpr size_t MIDIDeviceFilterIndex(size_t device) { return 2 + device; }
constexpr size_t MIDIChannelFilterIndex(size_t device, size_t channel) {
  return 2 + kMIDIDeviceSlotCount + device * kMIDIChannelCount + channel;
}
