// Reading and setting the connected flag of one audio port in a module's port list. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/audio_port.h"

namespace kd::masters {

inline void SetConnected(std::vector<std::unique_ptr<TMod_APORT>>& ports, uint32_t index, bool on) {
  if (index < ports.size() && ports[index]) ports[index]->SetConnected(on);
}

inline bool IsConnected(const std::vector<std::unique_ptr<TMod_APORT>>& ports, uint32_t index) {
  return index < ports.size() && ports[index] && ports[index]->Connected();
}

}  // namespace kd::masters
