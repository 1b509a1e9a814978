// The target word of the remote controls and the automation LFO: which control port, presets port or global
// port of the patch a surface or an oscillator drives. The high half is the target module's unique id, the
// low half the port's position among its control ports; 0xFFFF in the low half is its presets port, 0xFFFF in
// the high half a global port of the meta sequencer, and the whole word 0xFFFFFFFF no target. The surface
// that drives the presets of a whole module holds its bare unique id instead. GUI thread: the requests walk
// the document.
#pragma once

#include <cstdint>

#include "base/requests.h"

class TModule;
class TMod_CPORT;

namespace kd::remote {

inline constexpr uint32_t kNoTarget = 0xFFFFFFFF;
inline constexpr uint32_t kPresetsPortIndex = 0xFFFF;
inline constexpr uint32_t kGlobalModule = 0xFFFF;
inline constexpr uint32_t kGlobalPortCount = 24;

constexpr uint32_t TargetWord(uint32_t module, uint32_t index) { return (module << 16) | (index & 0xFFFF); }
constexpr uint32_t TargetModuleOf(uint32_t word) { return word >> 16; }
constexpr uint32_t TargetIndexOf(uint32_t word) { return word & 0xFFFF; }

// What a word names now: the port and, unless it is a global port, its module. Both null when the word names
// nothing (its module is gone, or the index is past the module's ports).
struct ResolvedTarget {
  TModule* module = nullptr;
  TMod_CPORT* port = nullptr;
};
ResolvedTarget ResolveTarget(const CoreCallback& host, uint32_t word);

// The word that names a port: a control port of a module in the document, its presets port, or a global
// port; kNoTarget for any other port.
uint32_t WordOfPort(const CoreCallback& host, const TMod_CPORT& port);

}  // namespace kd::remote
