// What the MIDI engine remembers of each input device: the last value of every message kind per channel,
// the held notes, the 14-bit controllers and the NRPN numbers and values. The mapping converters read their
// values here. Each device's record is written by that device's input thread; the held notes are also
// cleared by the GUI thread when it releases them, so every field is a relaxed atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "base/config_midi_filter.h"

// Message kinds of learning, of the mapping-slot table and of the mapping record.
enum MidiMessageKind : uint32_t {
  MMK_NONE = 0,
  MMK_CONTROL_CHANGE = 1,
  MMK_CONTROL_CHANGE_14 = 2,
  MMK_NOTE = 3,
  MMK_NOTE_AFTERTOUCH = 4,
  MMK_CHANNEL_PRESSURE = 5,
  MMK_PITCH_BEND = 6,
  MMK_PROGRAM_CHANGE = 7,
  MMK_NRPN = 8,
  MMK_CHANNEL_WIDE = 9,
  MMK_DEVICE_WIDE = 10,
};

inline constexpr uint32_t kMidiNoDeviceChannel = 0x88;  // device-channel code "none"
inline constexpr uint32_t kNrpnCount = 16384;

using MidiStateValue = std::atomic<uint16_t>;

struct MIDI_CHANNEL_STATE {
  std::atomic<uint32_t> lastMessageTime{0};
  std::array<MidiStateValue, 128> controllers{};
  std::array<MidiStateValue, 32> controllers14{};
  std::array<MidiStateValue, kNrpnCount> nrpnValues{};
  std::array<MidiStateValue, 128> velocities{};  // 0: not held
  std::array<MidiStateValue, 128> polyAftertouch{};
  MidiStateValue channelPressure{0};
  MidiStateValue pitchBend{0};
  MidiStateValue program{0};
  MidiStateValue nrpnNumber{0};
};

struct MIDI_INPUT_STATE {
  std::array<MIDI_CHANNEL_STATE, kMIDIChannelCount> channels;
  std::atomic<uint32_t> lastMessageTime{0};
  std::atomic<uint32_t> lastActiveSensing{0};
};

// The 14-bit value of two 7-bit data bytes: second x 128 + first.
constexpr uint16_t Make14BitValue(uint32_t first, uint32_t second) {
  return static_cast<uint16_t>(((second & 0x7F) << 7) | (first & 0x7F));
}

constexpr uint8_t MidiStatus(uint32_t message) { return message & 0xFF; }
constexpr uint8_t MidiData1(uint32_t message) { return (message >> 8) & 0x7F; }
constexpr uint8_t MidiData2(uint32_t message) { return (message >> 16) & 0x7F; }
constexpr uint32_t MidiShortMessage(uint32_t status, uint32_t data1, uint32_t data2) {
  return (status & 0xFF) | ((data1 & 0x7F) << 8) | ((data2 & 0x7F) << 16);
}
