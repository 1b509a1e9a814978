// A control port's value word and one timed control event. The event sequencer builds a port's events for a
// block as a list of `CPORT_EVENT` nodes from its pools and hands it over before the module runs; envelopes
// and modules only read it, and only during that block.
#pragma once

#include <bit>
#include <cstdint>

namespace kd {

// One 32-bit control value: a float for real ports, an unsigned or signed integer for integer and switch
// ports (a switch is on when the word is not 0). The word is stored as bits, so copying it never changes it.
class ControlValue {
 public:
  constexpr ControlValue() = default;

  static constexpr ControlValue FromBits(uint32_t bits) { return ControlValue(bits); }
  static constexpr ControlValue FromFloat(float value) {
    return ControlValue(std::bit_cast<uint32_t>(value));
  }
  static constexpr ControlValue FromUInt(uint32_t value) { return ControlValue(value); }
  static constexpr ControlValue FromInt(int32_t value) {
    return ControlValue(std::bit_cast<uint32_t>(value));
  }

  constexpr uint32_t Bits() const { return bits_; }
  constexpr float AsFloat() const { return std::bit_cast<float>(bits_); }
  constexpr uint32_t AsUInt() const { return bits_; }
  constexpr int32_t AsInt() const { return std::bit_cast<int32_t>(bits_); }
  constexpr bool IsOn() const { return bits_ != 0; }

  // Equal bits: +0.0 and -0.0 differ, and a NaN equals itself.
  friend constexpr bool operator==(ControlValue, ControlValue) = default;

 private:
  constexpr explicit ControlValue(uint32_t bits) : bits_(bits) {}

  uint32_t bits_ = 0;
};

}  // namespace kd

// One control event: the new value of a port from the given frame of the block on. A list is ordered by
// offset; late events may still arrive with offsets equal to or below an earlier one, or at or past the
// block's end, and every reader tolerates that.
struct CPORT_EVENT {
  uint32_t offset = 0;  // frames from the start of the block
  kd::ControlValue value;
  CPORT_EVENT* next = nullptr;
};
