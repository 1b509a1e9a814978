// The measurement of the program's clocks against the 10 MHz counter, once a run: the millisecond tick (its
// rate and where it comes from), the processor's time-stamp counter (its rate) and the counter itself (how
// long a read takes). It runs on a thread of its own, at real-time priority where the system grants it and
// pinned to the first processor of the process, so that the launcher can begin it early and the rest of the
// start-up runs beside it; the first one who needs the results waits for them.
//
// Threads: any thread begins it or asks for the results; the measurement itself runs on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kd::platform {

// What the measurement found.
struct ClockCalibration {
  double tickFrequency = 1000.0;
  uint32_t tickSource = 0;  // 0 unknown, 1 timer chip, 3 real-time clock
  double counterFrequency = 0.0;
  bool counterPresent = false;
  bool counterSlow = false;
  double tscFrequency = 0.0;
  bool tscPresent = false;
};

// A line of the measurement's report, for the log of whoever takes the results.
struct CalibrationLine {
  enum Kind : uint8_t {
    kStep,     // a step and what it found
    kResult,   // a clock's rate as it will be used
    kWarning,  // a clock that cannot be used as it should
    kCrash,    // a measurement that failed with an exception: the name of the measurement
    kReason,   // what the exception said
  };
  Kind kind;
  std::string text;
};

struct ClockCalibrationReport {
  ClockCalibration clocks;
  std::vector<CalibrationLine> lines;  // in the order the measurement made them
};

// Starts the measurement; later calls do nothing.
void BeginClockCalibration();
// Begins the measurement when nobody has yet and waits until it has ended.
const ClockCalibrationReport& ClockCalibrationResults();

// The measurement itself, on the calling thread, for what tests need of it.
ClockCalibrationReport MeasureClocks();

}  // namespace kd::platform
