// A JACK server inside the benchmark's own process, for the engine's block without a sound server: the
// client library's calls that the program makes are answered here (a device of two capture and two playback
// channels at 48000 Hz and 128 frames, ports, connections), and a cycle is one call of an active client's
// process callback, made on the caller's thread, as the server's process thread of that client makes it.
// Nothing else calls the callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kd::bench {

inline constexpr std::uint32_t kStandInRate = 48000;
inline constexpr std::uint32_t kStandInPeriod = 128;

// One cycle of the active client of that name: false when there is none or it has no process callback.
bool RunStandInCycle(std::string_view client);
// The largest magnitude in a port's buffer after the last cycle; 0 for a port that is not there.
float StandInPeak(std::string_view port);
// The clients open on the server, for a failure's report.
std::string StandInClients();

}  // namespace kd::bench
