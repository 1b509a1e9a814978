// Words shared by every layer: the "none" mark and the stream position.
#pragma once

#include <cstdint>

// Marks "none" in channel indices, unique ids, handles and engine models wherever a stored format or a
// peer needs a number for it. New code keeps "none" as a state (std::optional, a flag) where it can.
inline constexpr uint32_t ZN_NONE = 0xDEADFACE;

// A position in a sample stream, in frames. 64 bits: it never wraps within a show.
using StreamPosition = int64_t;

// A module's unique id within its document; the master is 0.
using ModuleUid = uint32_t;
