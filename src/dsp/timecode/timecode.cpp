/*
 * Converts clock positions between their own units, samples and display text, with a constant
 * table of formats supplying rates and flags by code. PositionToText takes a timecode position as
 * elapsed milliseconds and works out the reading, while TextToPosition stores the reading as
 * typed; TimecodeToLinearMs is the step from a reading back to elapsed time. Nothing is kept
 * between calls, so the only results are return values and the arguments passed by reference.
 */
#include "dsp/timecode/timecode.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include "base/numeric.h"
#include "base/sample_format.h"

namespace {

struct TimecodeFormat {
  std::string_view caption;
  double actual;  // frames a second
  double nominal;
  bool pulled_down;
  bool drop_frame;
};

// The index is the format code, so rows keep their places. The rows without a caption still answer
// rates above zero, which keeps divisions by them finite.
constexpr std::array<TimecodeFormat, kTimecodeFormatCount> kFormats = {{
    {"24 fps", 24.0, 24.0, false, false},
    {"25 fps", 25.0, 25.0, false, false},
    {"29.97 fps", 30000.0 / 1001.0, 30.0, true, false},
    {"30 fps", 30.0, 30.0, false, false},
    {"29.97 drop", 30000.0 / 1001.0, 30.0, true, true},
    {"30 drop (non std)", 30.0, 30.0, false, true},
    {"", 24.0, 24.0, false, false},
    {"", 24.0, 24.0, false, false},
    {"", 1.0, 1.0, false, false},
    {"", 1.0, 1.0, false, false},
    {"23.976 fps", 24000.0 / 1001.0, 24.0, true, false},
    {"24.975 fps", 25000.0 / 1001.0, 25.0, true, false},
    {"59.94 fps", 60000.0 / 1001.0, 60.0, true, false},
    {"60 fps", 60.0, 60.0, false, false},
}};

constexpr std::array<std::string_view, kLocationModeCount> kModeNames = {"Musical time", "Linear time",
                                                                         "Timecode", "Samples", "PPQN"};

const TimecodeFormat* Format(uint32_t format) {
  return format < kFormats.size() ? &kFormats[format] : nullptr;
}

// Frames that drop-frame timecode leaves out in the first `minutes` minutes: two a minute, but none in every
// tenth minute.
double DroppedFrames(double minutes) {
  // Part minutes are cut off first. Minute 25 gives 18 * 2 + 2 * 5 = 46 frames, a full hour 108.
  const auto m = static_cast<int64_t>(minutes);
  return static_cast<double>(18 * (m / 10) + 2 * (m % 10));
}

// "0" before a number below 10.
void AppendPadded(std::string& text, int64_t number) {
  if (number < 10) text += '0';
  text += std::to_string(number);
}

// A field of the location dialog, blanks around it allowed.
std::string_view Field(std::string_view text, size_t first, size_t last) {
  // Columns count from 1 and both ends are included: 9 to 14 is six characters. The text must
  // reach `first`, which the length check in TextToPosition ensures.
  std::string_view field = text.substr(first - 1, last - first + 1);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

// Time signatures with a zero part count as 4/4 parts, so that no position becomes infinite.
void SignatureParts(uint32_t packed, double& numerator, double& denominator) {
  // 0x00080006 unpacks to 6 over 8.
  numerator = (packed & 0xFFFF) != 0 ? packed & 0xFFFF : 4;
  denominator = (packed >> 16) != 0 ? packed >> 16 : 4;
}

}  // namespace

std::string_view LocationModeName(uint32_t mode) { return mode < kModeNames.size() ? kModeNames[mode] : ""; }

double TimecodeActualRate(uint32_t format) { return Format(format) ? Format(format)->actual : 0.0; }
double TimecodeNominalRate(uint32_t format) { return Format(format) ? Format(format)->nominal : 0.0; }
bool TimecodeIsPulledDown(uint32_t format) { return Format(format) && Format(format)->pulled_down; }
bool TimecodeIsDropFrame(uint32_t format) { return Format(format) && Format(format)->drop_frame; }
std::string_view TimecodeCaption(uint32_t format) { return Format(format) ? Format(format)->caption : ""; }

double TimecodeToLinearMs(double t, uint32_t format) {
  if (TimecodeIsDropFrame(format)) {
    // The reading's whole minutes decide how many frame numbers were skipped. A 29.97 drop reading
    // of ten minutes (600000 ms) loses 18 frames, about 600.6 ms, and the pull-down below then
    // stretches it to about 599998.8 ms.
    t -= DroppedFrames(std::trunc(t / 60000.0)) * (1.0 / TimecodeActualRate(format)) * 1000.0;
  }
  if (TimecodeIsPulledDown(format)) t = t * 1.001 + 1e-8;
  return t;
}

// The cases fall through from bars to quarter notes to milliseconds to samples. Bar 2, beat 1 in
// 3/4 is (2 + 1/3) * 3 = 7 quarter notes, 3500 ms at tempo 120 and 168000 samples at 48000 Hz. A
// quarter-note location is overwritten on the way, so a second call would take its milliseconds
// for quarter notes. With `rate` still 0 the time modes answer 0, so the caller fills it in first.
double LocationToSamples(CLOCK_LOCATION& location) {
  double numerator, denominator;
  SignatureParts(location.timeSignature, numerator, denominator);
  switch (location.mode) {
    case LOCATION_MUSICAL:
      location.value = (location.bar + location.beat / numerator) * (numerator * 4.0 / denominator);
      [[fallthrough]];
    case LOCATION_PPQN:
      // A tempo of 0 would put the position at infinity: it counts as none, like a negative one.
      location.value = location.tempo > 0.0f ? location.value * 60000.0 / location.tempo : 0.0;
      [[fallthrough]];
    case LOCATION_LINEAR:
    case LOCATION_TIMECODE:
      return location.value * location.rate * 0.001;
    case LOCATION_SAMPLES:
      return location.value;
    default:
      return 0.0;
  }
}

void PositionToText(const CLOCK_POSITION& position, std::string& text) {
  // Before position zero (playing backward past it) a time reads as its distance from zero with a sign.
  if ((position.mode == LOCATION_LINEAR || position.mode == LOCATION_TIMECODE) && position.value < 0.0) {
    // The copy's value is positive, so the recursion goes one level deep, and no field below has
    // to deal with a negative remainder.
    CLOCK_POSITION distance = position;
    distance.value = -position.value;
    PositionToText(distance, text);
    text.insert(0, "-");
    return;
  }
  switch (position.mode) {
    case LOCATION_MUSICAL: {
      // Bars and beats are stored from 0 and shown from 1: bar 11, beat 3.5 becomes "12." and
      // "4.500 b", which is 7 characters long and gets a leading zero.
      std::string beat = kd::FixedPointText(double{position.beat} + 1.0, 7, 3) + " b";
      if (beat.size() < 8) beat.insert(0, "0");
      text = UIntToStr(position.bar + 1) + "." + beat;
      return;
    }
    case LOCATION_LINEAR: {
      const double ms = position.value;
      const double s = std::fmod(ms / 1000.0, 691200.0);  // the display wraps every 8 days
      const double minutes = s / 60.0;
      text.clear();
      AppendPadded(text, static_cast<int64_t>(minutes / 60.0));
      text += ':';
      AppendPadded(text, static_cast<int64_t>(minutes) % 60);
      text += ':';
      AppendPadded(text, static_cast<int64_t>(s) % 60);
      text += '.';
      // The wrap above removes whole seconds only, so the milliseconds can come from the unwrapped
      // value.
      const int64_t millis = static_cast<int64_t>(ms) % 1000;
      if (millis < 100) text += '0';
      if (millis < 10) text += '0';
      text += std::to_string(millis);
      text += " t";
      return;
    }
    case LOCATION_TIMECODE: {
      const uint32_t format = position.parameter;
      double t = position.value;
      // Undoes the pull-down: 1001 ms of elapsed time read as one second of timecode.
      if (TimecodeIsPulledDown(format)) t = t * 1000.0 / 1001.0;
      double s = std::fmod(t / 1000.0, 691200.0);
      double minutes = s / 60.0;
      if (TimecodeIsDropFrame(format)) {
        const double rate = TimecodeActualRate(format);
        // Adding the skipped frame numbers can carry the reading into another minute that skips
        // two more, hence the second pass, which adds only the difference. At 119.95 s, minute 1
        // gives 2 frames and moves the reading to about 120.017 s; minute 2 gives 4, so 2 more are
        // added.
        const double first = DroppedFrames(minutes);
        s += first / rate;
        minutes = s / 60.0;
        const double second = DroppedFrames(minutes);
        s += (second - first) / rate;
        minutes = s / 60.0;
      }
      text.clear();
      // Timecode hours start again at 24, while linear time counts on to hour 191.
      AppendPadded(text, static_cast<int64_t>(minutes / 60.0) % 24);
      text += ':';
      AppendPadded(text, static_cast<int64_t>(minutes) % 60);
      text += ':';
      AppendPadded(text, static_cast<int64_t>(s) % 60);
      text += ':';
      // Frame numbers run to the nominal rate: half a second of a 29.97 reading is frame 15.00,
      // not 14.99.
      std::string frames =
          kd::FixedPointText((s - std::trunc(s)) * TimecodeNominalRate(format), 7, 2) + " tc";
      if (frames.size() < 8) frames.insert(0, "0");
      text += frames;
      return;
    }
    case LOCATION_SAMPLES:
      text = kd::FixedPointText(position.value, 18, 1) + " smp";
      return;
    case LOCATION_PPQN:
      text = kd::FixedPointText(position.value, 18, 3) + " PPQN";
      return;
    default:
      return;
  }
}

int TextToPosition(std::string_view text, CLOCK_LOCATION& location) {
  // The fields sit in fixed columns, and the separator columns between them are not looked at. "
  // 12. 4.500" gives bar 11 and beat 3.5. Each case parses all its fields before it writes to the
  // location, so a failure changes nothing.
  if (text.size() != 14) return 1;
  switch (location.mode) {
    case LOCATION_MUSICAL: {
      const std::optional<int32_t> bar = kd::ParseInt(Field(text, 1, 7));
      const std::optional<float> beat = kd::ParseFloat(Field(text, 9, 14));
      // Bars count from 1 in the text: a bar below 1 names no position.
      if (!bar || !beat || *bar < 1) return 1;
      location.bar = static_cast<uint32_t>(*bar - 1);
      location.beat = *beat - 1.0f;
      return 0;
    }
    case LOCATION_LINEAR: {
      const std::optional<double> hours = kd::ParseDouble(Field(text, 1, 4));
      const std::optional<double> minutes = kd::ParseDouble(Field(text, 6, 7));
      const std::optional<double> seconds = kd::ParseDouble(Field(text, 9, 14));
      if (!hours || !minutes || !seconds) return 1;
      location.value = (*hours * 3600.0 + *minutes * 60.0 + *seconds) * 1000.0;
      return 0;
    }
    case LOCATION_TIMECODE: {
      const std::optional<double> hours = kd::ParseDouble(Field(text, 1, 2));
      const std::optional<double> minutes = kd::ParseDouble(Field(text, 4, 5));
      const std::optional<double> seconds = kd::ParseDouble(Field(text, 7, 8));
      const std::optional<double> frames = kd::ParseDouble(Field(text, 10, 14));
      const double nominal = TimecodeNominalRate(location.parameter);
      // An unknown format code has a nominal rate of 0 and is refused here, before the division.
      if (!hours || !minutes || !seconds || !frames || nominal == 0.0) return 1;
      // This is the reading, with neither dropped frames nor pull-down taken into account:
      // 01:00:00:15 at nominal 30 gives 3600500 ms.
      location.value = (((*hours * 60.0 + *minutes) * 60.0 + *seconds) + *frames / nominal) * 1000.0;
      return 0;
    }
    case LOCATION_SAMPLES:
    case LOCATION_PPQN: {
      const std::optional<double> value = kd::ParseDouble(Field(text, 1, 14));
      if (!value) return 1;
      location.value = *value;
      return 0;
    }
    default:
      return 1;
  }
}
