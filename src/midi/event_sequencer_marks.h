// The marks the sequencer's posting side and its engine thread share in a track's words and queues.
#pragma once

#include <cstdint>

#include "midi/event_sequencer.h"

namespace kd::seq {

inline constexpr uint64_t kHeldMark = uint64_t{1} << 32;

// Marks a queue that the engine thread has emptied and not handed back yet; never dereferenced. One object
// for the whole program.
inline SeqEvent* Closed() {
  static SeqEvent mark;
  return &mark;
}

// Serials compare across their wrap.
inline bool After(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

inline uint64_t SlotWord(uint32_t serial, ControlValue value) {
  return uint64_t{serial} << 32 | value.Bits();
}

}  // namespace kd::seq
