// A live file of the large patches: the test tone (444 Hz at -24 dB) through gains in series at unity to both
// of the master's outputs, no panel on a screen but the master's.
#pragma once

#include <string>

namespace kd::test {

inline constexpr double kGainSeriesTone = 444.0;       // hertz
inline constexpr double kGainSeriesToneLevel = -24.0;  // dB full scale, the generator's default amplitude

std::string GainSeries(int gains);

}  // namespace kd::test
