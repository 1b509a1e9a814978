/*
 * Converts a control port's value between its forms: the stored word, the number shown and saved,
 * the position on its curve, and text. The factories build ports whose numeric conversions change
 * nothing; replacing the function pointers and ranges gives a port another law, which text and XML
 * then follow without knowing it. Saving turns a value or position into a display number, and
 * loading parses, clamps in display units and converts back. The log, fader and pan conversions
 * come in pairs, where the forward one searches neighbouring floats for one that its inverse
 * returns to the same value. A port's events form a linked list sorted by offset.
 */
#include "framework/control_port.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "base/numeric.h"
#include "base/xml_gate.h"

namespace {

struct UnitRow {
  std::string_view suffix;
  std::string_view description;
};

// Indexed directly by the unit number, so the rows must stay in the order of the unit constants.
// Units with an empty suffix add nothing to a value's text.
constexpr std::array<UnitRow, 21> kUnits{{
    {"", "Unit : none"},
    {" %", "Unit: percent"},
    {" dB", "Unit: decibel"},
    {" Hz", "Unit: Hertz"},
    {" samples", "Unit: sample"},
    {" ns", "Unit: nanosec"},
    {" \u00b5s", "Unit: microsec"},
    {" ms", "Unit: millisec"},
    {" sec", "Unit: second"},
    {" min", "Unit: minute"},
    {" h", "Unit: hour"},
    {" PPQN", "Unit: PPQN"},
    {" BPM", "Unit: BPM"},
    {" QNPM", "Unit: QNPM"},
    {"", "Preset number"},
    {"", "Pattern number"},
    {"", "Transport trigger"},
    {"", "Time signature"},
    {" module", "Target: module"},
    {" c-port", "Target: c-port"},
    {" n-port", "Target: n-port"},
}};

// The constructors' flags, and the type whose ports are system ports.
constexpr uint32_t kRealFlags = CPF_REAL;
constexpr uint32_t kUnsignedFlags = CPF_UNSIGNED;
// A switch has both ends of its range marked fixed; a sequence port, below, only its lower end.
constexpr uint32_t kSwitchFlags = CPF_SWITCH | CPF_LOWER_FIXED | CPF_UPPER_FIXED;
constexpr uint32_t kSequenceFlags = CPF_UNSIGNED | CPF_LOWER_FIXED;

// Each factory passes the one system type of its own value kind; any other type adds no bit.
constexpr uint32_t SystemFlag(uint32_t type, uint32_t system_type) {
  return type == system_type ? static_cast<uint32_t>(CPF_SYSTEM) : 0u;
}

// The longest result, 4294967295, has 10 characters and the longest signed one, -2147483648, has
// 11. Both fit the 16-byte buffer, so the conversion cannot fail and the error code is not tested.
std::string UnsignedText(uint32_t value) {
  std::array<char, 16> buffer;
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), end);
}

std::string SignedText(int32_t value) {
  std::array<char, 16> buffer;
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), end);
}

// The curve range, and a value's place in it. Worked in double and rounded once, so that a conversion and
// its inverse meet again on the same float.
double CurveFraction(const TMod_CPORT& port, float value) {
  const double low = port.curveLower.AsFloat();
  const double high = port.curveUpper.AsFloat();
  // The curve bounds must differ, or this divides by zero. The fraction is not clamped: a value
  // outside the curve range gives one below 0 or above 1.
  return (value - low) / (high - low);
}

float CurveValue(const TMod_CPORT& port, double fraction) {
  const double low = port.curveLower.AsFloat();
  const double high = port.curveUpper.AsFloat();
  return static_cast<float>(low + (high - low) * fraction);
}

constexpr double kLn10 = 2.302585092994045684;
// How many floats KeepingFloat tries on each side of the nearest one, which makes nine candidates
// in all.
constexpr int kKeepingSteps = 4;

// The fader law's segments: where each ends in travel and in value fraction, and its two slopes.
struct FaderSegment {
  float position_end;
  float fraction_end;
  float position_to_fraction;
  float fraction_to_position;
};
// Each segment starts where the one before it ends, and its two slopes are reciprocals, such as
// 2.0 and 0.5. Change one number and the others must follow, or the two directions of the law no
// longer undo each other.
constexpr std::array<FaderSegment, 3> kFaderSegments{{
    {0.25f, 0.5f, 2.0f, 0.5f},
    {0.5f, 0.75f, 1.0f, 1.0f},
    {1.0f, 1.0f, 0.5f, 2.0f},
}};

}  // namespace

std::string_view UnitSuffixText(uint32_t unit) { return unit < kUnits.size() ? kUnits[unit].suffix : ""; }

// An unknown unit is described as "none", so the table is never read past its end.
std::string_view UnitDescriptionText(uint32_t unit) {
  return unit < kUnits.size() ? kUnits[unit].description : kUnits[UNIT_NONE].description;
}

// The user, curve and display ranges all start as copies of the value range, which fits the
// default conversions because they leave a word unchanged. Whoever installs a conversion that
// changes the scale must also set the range that goes with it.
TMod_CPORT::TMod_CPORT(const kd::CoreCallback& host, uint32_t type, uint32_t timing, std::string_view name,
                       std::string_view description, ControlValue value, ControlValue lower,
                       ControlValue upper, uint32_t flags, uint32_t unit)
    : value(value),
      lower(lower),
      upper(upper),
      userLower(lower),
      userUpper(upper),
      curveLower(lower),
      curveUpper(upper),
      displayLower(lower),
      displayUpper(upper),
      flags(flags),
      type(type),
      timing(timing),
      unit(unit),
      name(name),
      description(description),
      unitText(UnitSuffixText(unit)),
      hostCallback(host),
      valueToText(DefaultValueToText),
      valueToDisplay(DefaultValueToDisplay),
      displayToValue(DefaultDisplayToValue),
      valueToCurve(DefaultValueToCurve),
      curveToValue(DefaultCurveToValue) {}

// Only a port that was announced is withdrawn; one built with registered set to false leaves
// without a callback.
TMod_CPORT::~TMod_CPORT() {
  if (registered_) hostCallback(kd::CCB_UNREGISTER_CONTROL_PORT, *this);
}

// Hands the host the port object itself, so the factories call it only once the port is fully
// constructed on the heap.
void TMod_CPORT::Register() {
  registered_ = true;
  hostCallback(kd::CCB_REGISTER_CONTROL_PORT, *this);
}

std::unique_ptr<TMod_CPORT> TMod_CPORT::ConstructReal(const kd::CoreCallback& host, uint32_t type,
                                                      uint32_t timing, std::string_view name,
                                                      std::string_view description, float value, float lower,
                                                      float upper, uint32_t unit, bool registered) {
  std::unique_ptr<TMod_CPORT> port(new TMod_CPORT(
      host, type, timing, name, description, ControlValue::FromFloat(value), ControlValue::FromFloat(lower),
      ControlValue::FromFloat(upper), kRealFlags | SystemFlag(type, CPT_SYSTEM_REAL), unit));
  if (registered) port->Register();
  return port;
}

std::unique_ptr<TMod_CPORT> TMod_CPORT::ConstructUInt(const kd::CoreCallback& host, uint32_t type,
                                                      uint32_t timing, std::string_view name,
                                                      std::string_view description, uint32_t value,
                                                      uint32_t lower, uint32_t upper, uint32_t unit,
                                                      bool registered) {
  std::unique_ptr<TMod_CPORT> port(new TMod_CPORT(
      host, type, timing, name, description, ControlValue::FromUInt(value), ControlValue::FromUInt(lower),
      ControlValue::FromUInt(upper), kUnsignedFlags | SystemFlag(type, CPT_SYSTEM_UNSIGNED), unit));
  if (registered) port->Register();
  return port;
}

std::unique_ptr<TMod_CPORT> TMod_CPORT::ConstructSwitch(const kd::CoreCallback& host, uint32_t type,
                                                        uint32_t timing, std::string_view name,
                                                        std::string_view description, uint32_t value,
                                                        uint32_t unit, bool registered) {
  std::unique_ptr<TMod_CPORT> port(new TMod_CPORT(
      host, type, timing, name, description, ControlValue::FromUInt(value), ControlValue::FromUInt(0),
      ControlValue::FromUInt(1), kSwitchFlags | SystemFlag(type, CPT_SYSTEM_SWITCH), unit));
  if (registered) port->Register();
  return port;
}

namespace {

struct SequenceSetup {
  uint32_t value = 0;
  std::string_view name, description;
  uint32_t unit = UNIT_NONE;
};

// A type that is neither presets nor patterns gets an empty name and description, the value 0 and
// no unit.
SequenceSetup SequenceSetupOf(uint32_t type) {
  if (type == CPT_PRESETS) {
    return {127, "Presets",
            "These are the module presets. Each preset is a snapshot of all parameters and the module state. "
            "Presets may be saved then recalled, allowing easy and quick parameter changes.",
            UNIT_PRESET_NUMBER};
  }
  if (type == CPT_PATTERNS) {
    return {
        0, "Patterns",
        "This port represents the patterns / sequences associated to the module. Each pattern is a sequence "
        "of notes.",
        UNIT_PATTERN_NUMBER};
  }
  return {};
}

}  // namespace

// The setup is fetched anew for each argument because a delegating constructor has no place for a
// local. Its views point at string literals, so they remain valid after each temporary is gone.
TMod_CPORT::TMod_CPORT(const kd::CoreCallback& host, uint32_t sequence_type)
    : TMod_CPORT(host, sequence_type, TIMING_SAMPLE, SequenceSetupOf(sequence_type).name,
                 SequenceSetupOf(sequence_type).description,
                 ControlValue::FromUInt(SequenceSetupOf(sequence_type).value), ControlValue::FromUInt(0),
                 ControlValue::FromUInt(127), kSequenceFlags, SequenceSetupOf(sequence_type).unit) {}

// Unlike the other factories, this one leaves no choice about registration.
std::unique_ptr<TMod_CPORT> TMod_CPORT::ConstructSequencePort(const kd::CoreCallback& host, uint32_t type) {
  std::unique_ptr<TMod_CPORT> port(new TMod_CPORT(host, type));
  port->Register();
  return port;
}

// The same word orders differently as a float, a signed or an unsigned number, so the port's kind
// decides; unsigned is what remains when the port is neither real nor signed.
bool TMod_CPORT::Less(ControlValue a, ControlValue b) const {
  if (IsReal()) return a.AsFloat() < b.AsFloat();
  if (IsSigned()) return a.AsInt() < b.AsInt();
  return a.AsUInt() < b.AsUInt();
}

ControlValue TMod_CPORT::Clamp(ControlValue word, ControlValue low, ControlValue high) const {
  // Both comparisons below are false for NaN, which would let it through as a value; it becomes
  // the lower bound instead.
  if (IsReal() && std::isnan(word.AsFloat())) return low;
  if (Less(word, low)) return low;
  if (Less(high, word)) return high;
  return word;
}

namespace {

// Maps a position from 0 to 1 onto a range in the port's own kind. Signed -10 to 10 at 0.25 gives
// 20 * 0.25 - 10 = -5; unsigned 0 to 127 at 0.5 gives 63.5, rounded up to 64. The position itself
// is not clamped.
ControlValue PositionIn(const TMod_CPORT& port, ControlValue low, ControlValue high, float position) {
  if (port.IsReal()) {
    const float a = low.AsFloat(), b = high.AsFloat();
    return ControlValue::FromFloat(a + (b - a) * position);
  }
  if (port.IsSigned()) {
    // The difference is taken in int, so a signed range may span at most 2147483647.
    const float span = static_cast<float>(high.AsInt() - low.AsInt());
    return ControlValue::FromInt(RoundToInt(span * position) + low.AsInt());
  }
  // Halves up, like RoundToInt, but over the whole unsigned range.
  const double product = static_cast<float>(static_cast<float>(high.AsUInt() - low.AsUInt()) * position);
  // The negated test sends NaN as well as negative products to 0. The upper test is needed because
  // the full range becomes 4294967296 as a float, one more than the cast can hold; it saturates
  // instead.
  const uint32_t offset = !(product > 0.0)          ? 0u
                          : product >= 4294967295.0 ? UINT32_MAX
                                                    : static_cast<uint32_t>(std::floor(product + 0.5));
  return ControlValue::FromUInt(offset + low.AsUInt());
}

}  // namespace

// A posted change that has yet to arrive wins over the current value. The pending word is returned
// as it stands, already a position, while the stored value has to pass through the curve first.
ControlValue TMod_CPORT::ComingPosition() const {
  if (pendingPost) {
    if (const std::optional<ControlValue> pending = pendingPost(*this)) return *pending;
  }
  ControlValue word = Value();
  if (valueToCurve) valueToCurve(*this, word);
  return word;
}

ControlValue TMod_CPORT::ValueFromPosition(float position) const {
  return PositionIn(*this, lower, upper, position);
}

// Same mapping as ValueFromPosition, but over the range the user has narrowed the port to.
ControlValue TMod_CPORT::ValueFromUserPosition(float position) const {
  return PositionIn(*this, UserLower(), UserUpper(), position);
}

void TMod_CPORT::SetDetent(float position, float tolerance, uint32_t hold_count) {
  detentPosition = position;
  detentTolerance = tolerance;
  detentHoldCount = hold_count;
  flags |= CPF_DETENT;
}

// The string starts empty because a writer may leave it untouched, as TransportValueToText does
// for a value outside its table.
std::string TMod_CPORT::Text(ControlValue word) const {
  std::string text;
  if (valueToText) valueToText(*this, text, word);
  return text;
}

// Keeps the list sorted by offset and returns the node that now stands for the event. That need
// not be the node passed in: without CPF_KEEP_SIMULTANEOUS, an event at an offset already taken is
// not linked, and the caller must compare the pointers to learn whether its node is in use.
CPORT_EVENT* TMod_CPORT::InsertEvent(CPORT_EVENT* node, CPORT_EVENT* first, bool replace) {
  // Covers the empty list and a new head, so the walk below always starts at a node whose offset
  // is not past the new one.
  if (!events || node->offset < events->offset) {
    node->next = events;
    events = node;
    return node;
  }
  // A hint that lies past the node's offset would misplace it: walk from the head then.
  CPORT_EVENT* at = first && first->offset <= node->offset ? first : events;
  for (;;) {
    if (at->offset == node->offset) {
      if (flags & CPF_KEEP_SIMULTANEOUS) {
        node->next = at->next;
        at->next = node;
        return node;
      }
      // Only the value is taken over; the existing node keeps its place and its link.
      if (replace) at->value = node->value;
      return at;
    }
    // With events at 0 and 64, a node at 32 stops here on the first one, since 64 lies past it,
    // and is linked between them.
    if (!at->next || at->next->offset > node->offset) {
      node->next = at->next;
      at->next = node;
      return node;
    }
    at = at->next;
  }
}

// The word is first turned into display units, so the text shows the number that would be saved.
// The port's type, not its value flags, then picks the format.
void DefaultValueToText(const TMod_CPORT& port, std::string& text, ControlValue value) {
  ControlValue display = value;
  port.valueToDisplay(port, display);
  switch (port.type) {
    case CPT_REAL:
    case CPT_SYSTEM_REAL:
      text = kd::FixedPointText(display.AsFloat(), 7, 2);
      break;
    case CPT_UNSIGNED:
    case CPT_PRESETS:
    case CPT_PATTERNS:
    case CPT_SYSTEM_UNSIGNED:
      text = UnsignedText(display.AsUInt());
      break;
    case CPT_NOTES:
    case CPT_MIDI:
      // Only the low 16 bits are shown for these types.
      text = UnsignedText(display.AsUInt() & 0xFFFF);
      break;
    case CPT_SWITCH:
    case CPT_MUTE:
    case CPT_BYPASS:
    case CPT_SYSTEM_SWITCH:
      text = display.AsUInt() == 1 ? "true" : "false";
      break;
    case CPT_SIGNED:
    case CPT_SIGNED_ALT:
      text = SignedText(display.AsInt());
      break;
    case CPT_TARGET:
      text = "target";
      break;
    default:
      break;  // time signatures and transports have their owners' texts
  }
  if (port.unit != UNIT_NONE) {
    // Exactly -150 stands for silence. The suffix is still added, so the text reads "-inf dB".
    if (port.unit == UNIT_DECIBEL && display.AsFloat() == -150.0f) text = "-inf";
    text += port.unitText;
  }
}

// With these four in place, value, display number and curve position are the same word.
void DefaultValueToDisplay(const TMod_CPORT&, ControlValue&) {}
void DefaultDisplayToValue(const TMod_CPORT&, ControlValue&) {}
void DefaultValueToCurve(const TMod_CPORT&, ControlValue&) {}
void DefaultCurveToValue(const TMod_CPORT&, ControlValue&) {}

// Finds a float near the exact result that the inverse turns back into the kept value, so that
// converting there and back does not drift. If none of the candidates does, the nearest float is
// returned and the round trip may be slightly off.
float KeepingFloat(const TMod_CPORT& port, double exact, float kept,
                   float (*inverse)(const TMod_CPORT&, float), bool shortest) {
  const float nearest = static_cast<float>(exact);
  if (!std::isfinite(nearest)) return nearest;
  std::optional<float> found;
  size_t found_length = 0;
  // Nearest first: 0, -1, +1, -2, +2 ... steps from the nearest float.
  for (int step = 0; step <= 2 * kKeepingSteps; ++step) {
    const int offset = (step + 1) / 2 * (step % 2 ? -1 : 1);
    float candidate = nearest;
    for (int i = 0; i < std::abs(offset); ++i)
      candidate = std::nextafter(candidate, offset < 0 ? -INFINITY : INFINITY);
    // The comparison is exact on purpose: a tolerance would let a small change through on each
    // round trip.
    if (inverse(port, candidate) != kept) continue;
    if (!shortest) return candidate;
    const size_t length = kd::FormatFloat(candidate).length;
    // Only a strictly shorter text replaces the find, so among equal lengths the one nearest to
    // the exact result stays.
    if (!found || length < found_length) {
      found = candidate;
      found_length = length;
    }
  }
  return found.value_or(nearest);
}

namespace {

float LogValue(const TMod_CPORT& port, float position) {
  return CurveValue(port, std::expm1(position * kLn10) / 9.0);
}

// Walks the segments to the one holding the position, carrying the start of each from the end of
// the last. Position 0.75 falls in the third: (0.75 - 0.5) * 0.5 + 0.75 = 0.875 of the range.
float FaderValue(const TMod_CPORT& port, float position) {
  const double p = position;
  double x = p;
  double fraction_start = 0.0, position_start = 0.0;
  for (const FaderSegment& segment : kFaderSegments) {
    if (p < segment.position_end) {
      x = (p - position_start) * segment.position_to_fraction + fraction_start;
      break;
    }
    fraction_start = segment.fraction_end;
    position_start = segment.position_end;
  }
  // At position 1 no segment matches and x is still p, which gives the upper bound.
  return CurveValue(port, x);
}

float PanFromPercent(const TMod_CPORT&, float percent) {
  return static_cast<float>(static_cast<double>(percent) / 200.0 + 0.5);
}

}  // namespace

// The inverse of LogValue, log10(1 + 9x) for a fraction x: half the range sits at about 0.74 of
// the travel. Only for real ports, since the word is read as a float.
void ValueToLogCurve(const TMod_CPORT& port, ControlValue& word) {
  const float value = word.AsFloat();
  const double exact = std::log1p(9.0 * CurveFraction(port, value)) / kLn10;
  word = ControlValue::FromFloat(KeepingFloat(port, exact, value, LogValue));
}

void LogCurveToValue(const TMod_CPORT& port, ControlValue& word) {
  word = ControlValue::FromFloat(LogValue(port, word.AsFloat()));
}

// Runs the segments of FaderValue the other way, choosing by value fraction instead of travel. The
// fraction 0.875 gives (0.875 - 0.75) * 2 + 0.5 = 0.75, the position it came from.
void ValueToFaderCurve(const TMod_CPORT& port, ControlValue& word) {
  const float value = word.AsFloat();
  const double x = CurveFraction(port, value);
  double position = x;
  double fraction_start = 0.0, position_start = 0.0;
  for (const FaderSegment& segment : kFaderSegments) {
    if (x < segment.fraction_end) {
      position = (x - fraction_start) * segment.fraction_to_position + position_start;
      break;
    }
    fraction_start = segment.fraction_end;
    position_start = segment.position_end;
  }
  word = ControlValue::FromFloat(KeepingFloat(port, position, value, FaderValue));
}

void FaderCurveToValue(const TMod_CPORT& port, ControlValue& word) {
  word = ControlValue::FromFloat(FaderValue(port, word.AsFloat()));
}

void PanValueToText(const TMod_CPORT&, std::string& text, ControlValue value) {
  const float v = value.AsFloat();
  // Only the exact middle counts as centre; a pan just beside it is written as a percentage with a
  // side.
  if (v == 0.5f) {
    text = "Center";
    return;
  }
  // A pan of 0.25 gives -50 and is written as 50 to the left: the side replaces the sign, hence
  // the absolute value below.
  const float p = (v - 0.5f) * 200.0f;
  text = kd::FixedPointText(std::abs(p), 7, 2) + (p > 0.0f ? "% right" : "% left");
}

// The percentage is what a file holds: of those that come back as the pan, the shortest to write.
void PanToPercent(const TMod_CPORT& port, ControlValue& word) {
  const float pan = word.AsFloat();
  const double exact = (static_cast<double>(pan) - 0.5) * 200.0;
  word = ControlValue::FromFloat(KeepingFloat(port, exact, pan, PanFromPercent, true));
}
void PercentToPan(const TMod_CPORT& port, ControlValue& word) {
  word = ControlValue::FromFloat(PanFromPercent(port, word.AsFloat()));
}

// Indexes count from 0 but are shown from 1, so index 0 reads "1".
void IndexToNumberText(const TMod_CPORT&, std::string& text, ControlValue value) {
  text = UnsignedText(value.AsUInt() + 1);
}
void IndexToDisplayNumber(const TMod_CPORT&, ControlValue& word) {
  word = ControlValue::FromUInt(word.AsUInt() + 1);
}
// Expects a shown number of at least 1: the subtraction is unsigned, and 0 would wrap to
// 4294967295.
void DisplayNumberToIndex(const TMod_CPORT&, ControlValue& word) {
  word = ControlValue::FromUInt(word.AsUInt() - 1);
}
void IndexToCurveNumber(const TMod_CPORT&, ControlValue& word) {
  word = ControlValue::FromUInt(word.AsUInt() + 1);
}
void CurveNumberToIndex(const TMod_CPORT&, ControlValue& word) {
  word = ControlValue::FromUInt(word.AsUInt() - 1);
}

// Turns an unsigned port into a chooser among count entries, starting at the first. count must be
// at least 1 because count - 1 is unsigned.
void MakeIndexPort(TMod_CPORT& port, uint32_t count) {
  port.SetValue(ControlValue::FromUInt(0));
  port.curveLower = ControlValue::FromUInt(0);
  port.curveUpper = ControlValue::FromUInt(count - 1);
  port.valueToText = IndexToNumberText;
  port.valueToDisplay = IndexToDisplayNumber;
  port.displayToValue = DisplayNumberToIndex;
  port.valueToCurve = IndexToCurveNumber;
  port.curveToValue = CurveNumberToIndex;
}

// The value indexes the table; any value from 4 up leaves the text as the caller passed it.
void TransportValueToText(const TMod_CPORT&, std::string& text, ControlValue value) {
  static constexpr std::array<std::string_view, 4> kTexts{"stop", "play forward", "reset", "play backward"};
  if (value.AsUInt() < kTexts.size()) text = kTexts[value.AsUInt()];
}

// The numerator sits in the low 16 bits and the denominator in the high 16: 0x00040003 reads
// "3/4".
void TimeSignatureToText(const TMod_CPORT&, std::string& text, ControlValue value) {
  text = UnsignedText(value.AsUInt() & 0xFFFF) + "/" + UnsignedText(value.AsUInt() >> 16);
}

void EmptyValueText(const TMod_CPORT&, std::string& text, ControlValue) { text.clear(); }

namespace {

// A number in display units as the port's value kind writes it.
void WriteShown(const TMod_CPORT& port, TiXmlElement& element, ControlValue shown) {
  if (port.IsReal()) {
    TXMLGate::SetFloatAttr(&element, "value", shown.AsFloat());
  } else if (port.IsSigned()) {
    TXMLGate::SetIntAttr(&element, "value", shown.AsInt());
  } else {
    TXMLGate::SetUIntAttr(&element, "value", shown.AsUInt());
  }
}

}  // namespace

// The word is a copy, so converting it to display units here leaves the port's own value alone. It
// is written without clamping.
void TMod_CPORT::SerializeValue(TiXmlElement& element, ControlValue word) const {
  valueToDisplay(*this, word);
  WriteShown(*this, element, word);
}

// Looks for the shortest display number that leads back to the given position when loaded. On a
// port from 0 to 1 without conversions, 0.25 fails with one digit, where 0.2, 0.1 and 0.3 are
// tried, and is found with two.
ControlValue TMod_CPORT::DisplayOfPosition(ControlValue position) const {
  ControlValue value = position;
  curveToValue(*this, value);
  ControlValue display = value;
  valueToDisplay(*this, display);
  // Integers are written exactly and need no search; for an infinite or NaN value no comparison
  // could succeed.
  if (!IsReal() || !std::isfinite(value.AsFloat())) return display;
  // As a reader takes a stored number back: clamped to the display range, to the value, to the position.
  const auto returns = [&](ControlValue shown) {
    ControlValue word = Clamp(shown, displayLower, displayUpper);
    if (word != shown) return false;  // a number past the range would say what the port cannot hold
    displayToValue(*this, word);
    valueToCurve(*this, word);
    return word.AsFloat() == position.AsFloat();
  };
  // Zero first: a curve that no float takes to exactly 0 leaves a trace of a few millionths, which no
  // rounding to significant digits ever turns into the 0 the user set.
  if (const ControlValue zero = ControlValue::FromFloat(0.0f); returns(zero)) return zero;
  // The number rounded to ever more significant digits, and its neighbours at that digit: the first that
  // comes back is the shortest.
  const double shown = display.AsFloat();
  for (int digits = 1; digits <= 9; ++digits) {
    std::array<char, 40> text;
    const auto written = std::to_chars(text.data(), text.data() + text.size(), shown,
                                       std::chars_format::scientific, digits - 1);
    double rounded = shown;
    std::from_chars(text.data(), written.ptr, rounded);
    // One step in the last digit kept: for 0.33 at two digits, 10^(-1 - 1) = 0.01, so 0.32 and
    // 0.34 are tried as well. If rounding gave 0, the magnitude comes from the number shown.
    const double unit = std::pow(
        10.0, std::floor(std::log10(std::fabs(rounded) > 0 ? std::fabs(rounded) : std::fabs(shown))) -
                  (digits - 1));
    for (const double candidate : {rounded, rounded - unit, rounded + unit}) {
      const ControlValue word = ControlValue::FromFloat(static_cast<float>(candidate));
      // An infinite or NaN step would spoil the neighbours, so such candidates are refused before
      // the trial.
      if (std::isfinite(unit) && returns(word)) return word;
    }
  }
  // Nine significant digits tell any two floats apart, so this is reached when the conversions
  // themselves do not lead back to the position.
  return display;
}

// For a caller that holds a curve position rather than a value; loading the result is meant to
// restore that position.
void TMod_CPORT::SerializePosition(TiXmlElement& element, ControlValue position) const {
  WriteShown(*this, element, DisplayOfPosition(position));
}

// Returns the loaded value without storing it in the port; setting it is up to the caller. A
// missing attribute is parsed like an empty text.
ControlValue TMod_CPORT::UnserializeValue(const TiXmlElement& element) const {
  const char* attribute = element.Attribute("value");
  const std::string_view text = attribute ? attribute : "";
  ControlValue word;
  if (IsReal()) {
    word = ControlValue::FromFloat(Parsed(kd::ParseFloat(text)));
  } else if (IsSigned()) {
    word = ControlValue::FromInt(Parsed(kd::ParseInt(text)));
  } else {
    word = ControlValue::FromUInt(StrToUInt(text));
  }
  // The clamp must come before the conversion because its bounds are in display units. For a real
  // port it also turns a NaN into the lower bound.
  word = Clamp(word, displayLower, displayUpper);
  displayToValue(*this, word);
  return word;
}
