// What the mixing modules share: their decibel gain parameters, whose smoothing runs on the gain read from
// the conversion unit's tables, the port-group records of their eight-channel groups, and the regrouping of a
// module frame's ports into named groups of eight.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/processing_module.h"

namespace kd::mixers {

// A level of -150 dB (silence) to +36 dB, and one of -150 dB to +12 dB.
std::unique_ptr<TMB_Envelope> Gain36Envelope(const TMod_CPORT& port);
std::unique_ptr<TMB_Envelope> Gain12Envelope(const TMod_CPORT& port);

// A decibel gain on the fader travel, with its stop at 0 dB.
constexpr ParameterDescription GainParameter(std::string_view name, std::string_view description, float value,
                                             float upper) {
  return {.name = name,
          .description = description,
          .value = value,
          .lower = -150.0f,
          .upper = upper,
          .unit = UNIT_DECIBEL,
          .law = ParameterLaw::Fader,
          .detent = ParameterDetent{upper > 12.0f ? 0.6129032f : 0.8518518f, 0.005f, 10},
          .envelope = upper > 12.0f ? Gain36Envelope : Gain12Envelope};
}

// The texts and panel size of one size of a module family.
struct FamilyVariant {
  uint32_t size;
  std::string_view name, description, bitmap, presets, failure;
  uint32_t panelWidth, panelHeight;
};
// The variant of a size, or the largest.
const FamilyVariant& VariantOf(std::span<const FamilyVariant> variants, uint32_t size);
// The matrices' and routers' sizes: 4, 8 or 16 groups, other counts taken to the nearer end.
constexpr uint32_t MatrixSize(uint32_t n) { return n <= 4 ? 4 : n <= 8 ? 8 : 16; }

// The group records of the matrices, routers and switches: every group follows the others' pin counts, and
// the numbered groups follow each other too.
constexpr PIN_RANGE NumberedGroup(const char* name) {
  return {1, 8, 1, kAllPorts, 1, 1, kAllPorts, 1, 1, name};
}
inline constexpr PIN_RANGE kSingleInput = {1, 8, 1, kAllPorts, 1, 1, ZN_NONE, 0, 0, "Input"};
inline constexpr PIN_RANGE kSingleOutput = {1, 8, 1, kAllPorts, 1, 1, ZN_NONE, 0, 0, "Output"};
inline constexpr PIN_RANGE kNumberedInputs[] = {
    NumberedGroup("Input 1"),  NumberedGroup("Input 2"),  NumberedGroup("Input 3"),
    NumberedGroup("Input 4"),  NumberedGroup("Input 5"),  NumberedGroup("Input 6"),
    NumberedGroup("Input 7"),  NumberedGroup("Input 8"),  NumberedGroup("Input 9"),
    NumberedGroup("Input 10"), NumberedGroup("Input 11"), NumberedGroup("Input 12"),
    NumberedGroup("Input 13"), NumberedGroup("Input 14"), NumberedGroup("Input 15"),
    NumberedGroup("Input 16")};
inline constexpr PIN_RANGE kNumberedOutputs[] = {
    NumberedGroup("Output 1"),  NumberedGroup("Output 2"),  NumberedGroup("Output 3"),
    NumberedGroup("Output 4"),  NumberedGroup("Output 5"),  NumberedGroup("Output 6"),
    NumberedGroup("Output 7"),  NumberedGroup("Output 8"),  NumberedGroup("Output 9"),
    NumberedGroup("Output 10"), NumberedGroup("Output 11"), NumberedGroup("Output 12"),
    NumberedGroup("Output 13"), NumberedGroup("Output 14"), NumberedGroup("Output 15"),
    NumberedGroup("Output 16")};

// One group of eight ports: its first port and its record, which names it.
struct Group {
  uint32_t first;
  const PIN_RANGE* record;
};

// A tap point: a direction and a group number, or kAllPorts.
struct Hook {
  uint32_t kind;
  uint32_t group;
};
// Rebuilds a module's audio ports as the given groups of eight, and its tap points as the given list.
void Regroup(TModule& module, std::span<const Group> inputs, std::span<const Group> outputs,
             std::span<const Hook> hooks);

// Whether a port has a buffer to read or write this block.
inline bool Linked(const std::unique_ptr<TMod_APORT>& port) {
  return port && port->Connected() && port->Buffer();
}

// Gains whose envelope ran no pass this block (nothing linked: played[k] false for control port k) jump to
// their port's value, so that a channel linked later sounds at the current setting rather than at an old one.
void FollowUnplayed(TModule& module, std::span<const bool> played);

// Overload readings that the audio thread writes once a block and a panel reads on its refresh tick.
template <size_t N>
class OverReadings {
 public:
  void Set(size_t k, bool over) { lit_[k].store(over, std::memory_order_relaxed); }
  bool Lit(size_t k) const { return lit_[k].load(std::memory_order_relaxed); }

 private:
  std::array<std::atomic<bool>, N> lit_{};
};

}  // namespace kd::mixers
