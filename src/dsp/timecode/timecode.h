// Clock positions in their five location modes, the fourteen timecode formats, and the texts of a position:
// the transport bar shows them, the location dialog reads them back. Pure functions of their arguments; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How a location counts.
enum LOCATION_MODE : uint32_t {
  LOCATION_MUSICAL = 0,   // bar and beat, both from 0
  LOCATION_LINEAR = 1,    // milliseconds
  LOCATION_TIMECODE = 2,  // a timecode reading in milliseconds; the parameter is the timecode format
  LOCATION_SAMPLES = 3,
  LOCATION_PPQN = 4,       // quarter notes
  LOCATION_BAR_PHASE = 5,  // kept by the clock; it has no text
};
inline constexpr uint32_t kLocationModeCount = 5;  // the modes with a text

// The name under which the location dialog lists a mode with a text, else "".
std::string_view LocationModeName(uint32_t mode);

// A position as the clock keeps it: the value is `value` in every mode but musical time, which uses `bar` and
// `beat`.
struct CLOCK_POSITION {
  uint32_t mode = LOCATION_LINEAR;
  uint32_t parameter = 0;  // the timecode format in timecode mode
  double value = 0.0;
  uint32_t bar = 0;
  float beat = 0.0f;
};

// What a locate, a synchronisation, a cycle locator or the location dialog hands to the clock.
struct CLOCK_LOCATION : CLOCK_POSITION {
  static constexpr uint32_t kRunning = 0x1;  // the transport to adopt
  static constexpr uint32_t kBackward = 0x2;
  static constexpr uint32_t kCycle = 0x4;
  static constexpr uint32_t kKeepTransport = 0x8;
  static constexpr uint32_t kKeepTempo = 0x10;
  static constexpr uint32_t kKeepTimeSignature = 0x20;
  static constexpr uint32_t kRelative = 0x40;      // the value adds to the clock's position in the same mode
  static constexpr uint32_t kSampleOffset = 0x80;  // the value is an offset in samples from it

  uint32_t flags = 0;
  uint32_t timeSignature = 0x00040004;  // numerator in the low 16 bits, denominator in the high 16 bits
  float rate = 0.0f;                    // 0: the clock's current rate
  float tempo = 120.0f;                 // quarter notes a minute
};

// The timecode formats, by code; codes 14 and above answer 0.0 and false.
inline constexpr uint32_t kTimecodeFormatCount = 14;
double TimecodeActualRate(uint32_t format);
double TimecodeNominalRate(uint32_t format);
bool TimecodeIsPulledDown(uint32_t format);
bool TimecodeIsDropFrame(uint32_t format);
// The caption of the "Timecode format" menu ("29.97 drop"), or "" for the four formats it does not list.
std::string_view TimecodeCaption(uint32_t format);

// The elapsed milliseconds since timecode zero of a timecode reading.
double TimecodeToLinearMs(double timecode_ms, uint32_t format);

// The location's position in samples at its own rate. Musical and quarter-note locations are left holding
// their milliseconds in `value`.
double LocationToSamples(CLOCK_LOCATION& location);

// The text of a position in its mode ("12.04.500 b", "00:01:02.345 t", "01:02:03:15.00 tc", "4800.0 smp",
// "3.000 PPQN"); a mode without a text leaves `text` as it is.
void PositionToText(const CLOCK_POSITION& position, std::string& text);

// Reads the 14 character cells of the location dialog in the location's mode and parameter into its value:
// 0 on success; 1, with the location unchanged, for another length, a mode without a text or a field that is
// not a number.
int TextToPosition(std::string_view text, CLOCK_LOCATION& location);
