// What the MIDI engine remembers of each input device: the last value of every message kind per channel,
// the held notes, the 14-bit controllers and the NRPN numbers and values. The mapping converters read their
// values here. Each device's record is written by that device's input thread; the held notes are also
// cleared by the GUI thread when it releases them, so every field is a relaxed atomic.
// The records are half a megabyte a device, nearly all of it NRPN values: they are plain words read and
// written atomically, so that the records can live in memory that reads zero from the start and a page
// that no message has written costs no resident memory.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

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

// A word that one thread writes and others read, loaded and stored atomically. It has no initialiser: it
// holds what its memory held (the records' memory is zeroed).
template <typename T>
class AtomicWord {
 public:
  T load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return Ref().load(order); }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
    Ref().store(value, order);
  }

 private:
  std::atomic_ref<T> Ref() const noexcept { return std::atomic_ref<T>(const_cast<T&>(value_)); }
  alignas(std::atomic_ref<T>::required_alignment) T value_;
};

using MidiStateValue = AtomicWord<uint16_t>;

struct MIDI_CHANNEL_STATE {
  AtomicWord<uint32_t> lastMessageTime;
  std::array<MidiStateValue, 128> controllers;
  std::array<MidiStateValue, 32> controllers14;
  std::array<MidiStateValue, kNrpnCount> nrpnValues;
  std::array<MidiStateValue, 128> velocities;  // 0: not held
  std::array<MidiStateValue, 128> polyAftertouch;
  MidiStateValue channelPressure;
  MidiStateValue pitchBend;
  MidiStateValue program;
  MidiStateValue nrpnNumber;
};

struct MIDI_INPUT_STATE {
  std::array<MIDI_CHANNEL_STATE, kMIDIChannelCount> channels;
  AtomicWord<uint32_t> lastMessageTime;
  AtomicWord<uint32_t> lastActiveSensing;
  AtomicWord<uint32_t> heard;  // 1 once a message came since the last reset: only then has the record values
};
static_assert(std::is_trivially_default_constructible_v<MIDI_INPUT_STATE> &&
              std::is_trivially_destructible_v<MIDI_INPUT_STATE>);

// Records of `count` devices, every field 0. The program has the C library give a block this large pages of
// its own (`MapLargeBlocksApart`), fresh ones that read zero without being written.
struct FreeInputStates {
  void operator()(MIDI_INPUT_STATE* states) const noexcept { std::free(states); }
};
using InputStates = std::unique_ptr<MIDI_INPUT_STATE[], FreeInputStates>;
inline InputStates ZeroedInputStates(size_t count) {
  void* memory = std::calloc(count, sizeof(MIDI_INPUT_STATE));
  if (!memory) throw std::bad_alloc();
  return InputStates(static_cast<MIDI_INPUT_STATE*>(memory));
}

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
