// The control port: one parameter of a module, a master, a global service or a clock, as set, automated,
// mapped, shown, stored in presets and saved. It holds one 32-bit word whose kind (real, unsigned, switch,
// signed) its flags tell, four pairs of bounds, and five replaceable conversions between the value, the
// display units and the control position of a knob's travel.
//
// Construction, closure replacement, text and display conversions, (de)serialisation and detent reads run on
// the GUI thread. `value` is a relaxed atomic: the audio thread writes it while the patch runs, panels read
// it at their refresh tick; other threads set it directly only while the port's patch is not running, and
// otherwise post through `postValue`. The conversion closures are also run by the posting closure on any
// thread, so they use nothing but their arguments and the port's bounds.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/core_requests.h"
#include "base/hot_heap.h"
#include "base/requests.h"
#include "base/types.h"
#include "dsp/blocks/envelope.h"

class TiXmlElement;

using kd::ControlValue;

// Behaviour bits of `TMod_CPORT::flags`.
enum CPortFlag : uint32_t {
  CPF_REAL = 0x1,
  CPF_UNSIGNED = 0x2,
  CPF_SWITCH = 0x4,
  CPF_SIGNED = 0x8,
  CPF_SYSTEM = 0x10,         // not owned by a document: its event track survives a document reset
  CPF_LOWER_FIXED = 0x20,    // the user may not move the lower user bound
  CPF_UPPER_FIXED = 0x40,    // nor the upper one
  CPF_VALUE_PENDING = 0x80,  // a value waits in `pendingValue`
  CPF_KEEP_SIMULTANEOUS = 0x100,
  CPF_DETENT = 0x200,
  CPF_HIDDEN = 0x400,  // offered to no mapping or remote-control picker
};

// What a port is for (`TMod_CPORT::type`).
enum CPortType : uint32_t {
  CPT_REAL = 0,
  CPT_SYSTEM_REAL = 1,
  CPT_UNSIGNED = 2,
  CPT_PRESETS = 3,
  CPT_PATTERNS = 4,
  CPT_TARGET = 5,
  CPT_TIME_SIGNATURE = 6,
  CPT_TRANSPORT = 7,
  CPT_NOTES = 8,
  CPT_MIDI = 9,
  CPT_SYSTEM_UNSIGNED = 10,
  CPT_SWITCH = 11,
  CPT_MUTE = 12,
  CPT_BYPASS = 13,
  CPT_SYSTEM_SWITCH = 14,
  CPT_SIGNED = 15,
  CPT_SIGNED_ALT = 16,
};

// How events reach the port (`TMod_CPORT::timing`).
enum CPortTiming : uint32_t {
  TIMING_BLOCK = 0,   // one value per block
  TIMING_SAMPLE = 1,  // a list of events with frame offsets
};

enum CPortUnit : uint32_t {
  UNIT_NONE = 0,
  UNIT_PERCENT = 1,
  UNIT_DECIBEL = 2,
  UNIT_HERTZ = 3,
  UNIT_SAMPLE = 4,
  UNIT_NANOSEC = 5,
  UNIT_MICROSEC = 6,
  UNIT_MILLISEC = 7,
  UNIT_SECOND = 8,
  UNIT_MINUTE = 9,
  UNIT_HOUR = 10,
  UNIT_PPQN = 11,
  UNIT_BPM = 12,
  UNIT_QNPM = 13,
  UNIT_PRESET_NUMBER = 14,
  UNIT_PATTERN_NUMBER = 15,
  UNIT_TRANSPORT = 16,
  UNIT_TIME_SIGNATURE = 17,
  UNIT_TARGET_MODULE = 18,
  UNIT_TARGET_CPORT = 19,
  UNIT_TARGET_NPORT = 20,
};

// The suffix a unit appends to a value's text, and the unit's description in the port dialog.
std::string_view UnitSuffixText(uint32_t unit);
std::string_view UnitDescriptionText(uint32_t unit);

// When a posted value takes effect: now, or at an absolute stream position.
using PostTime = std::optional<StreamPosition>;
inline constexpr PostTime kPostNow = std::nullopt;

// A shared table that an owner obtained for the port; the grant gives it back when destroyed.
class PortTableGrant {
 public:
  virtual ~PortTableGrant() = default;
};

class alignas(64) TMod_CPORT : public kd::HotHeapObject {
 public:
  // Converts a value word in place (value, display or control position, as the slot says).
  using Conversion = std::function<void(const TMod_CPORT& port, ControlValue& word)>;
  // Writes the text of a value; a closure may leave the text as it was.
  using TextConversion = std::function<void(const TMod_CPORT& port, std::string& text, ControlValue value)>;
  // Installed by the event sequencer when the port registers.
  using PostClosure = std::function<void(TMod_CPORT& port, PostTime time, ControlValue position)>;
  using ListClosure = std::function<void(TMod_CPORT& port, CPORT_EVENT* first, CPORT_EVENT* last)>;
  using PendingClosure = std::function<std::optional<ControlValue>(const TMod_CPORT& port)>;

  static std::unique_ptr<TMod_CPORT> ConstructReal(const kd::CoreCallback& host, uint32_t type,
                                                   uint32_t timing, std::string_view name,
                                                   std::string_view description, float value, float lower,
                                                   float upper, uint32_t unit, bool registered);
  static std::unique_ptr<TMod_CPORT> ConstructUInt(const kd::CoreCallback& host, uint32_t type,
                                                   uint32_t timing, std::string_view name,
                                                   std::string_view description, uint32_t value,
                                                   uint32_t lower, uint32_t upper, uint32_t unit,
                                                   bool registered);
  static std::unique_ptr<TMod_CPORT> ConstructSwitch(const kd::CoreCallback& host, uint32_t type,
                                                     uint32_t timing, std::string_view name,
                                                     std::string_view description, uint32_t value,
                                                     uint32_t unit, bool registered);
  // The presets (type 3) and patterns (type 4) ports; always sample-accurate and registered.
  static std::unique_ptr<TMod_CPORT> ConstructSequencePort(const kd::CoreCallback& host, uint32_t type);

  virtual ~TMod_CPORT();
  TMod_CPORT(const TMod_CPORT&) = delete;
  TMod_CPORT& operator=(const TMod_CPORT&) = delete;

  bool IsReal() const { return flags & CPF_REAL; }
  bool IsSigned() const { return !IsReal() && (flags & CPF_SIGNED); }
  bool IsSampleAccurate() const { return timing == TIMING_SAMPLE; }

  ControlValue Value() const { return value.load(std::memory_order_relaxed); }
  void SetValue(ControlValue word) { value.store(word, std::memory_order_relaxed); }
  ControlValue UserLower() const { return userLower.load(std::memory_order_relaxed); }
  ControlValue UserUpper() const { return userUpper.load(std::memory_order_relaxed); }

  // Orders and clamps words as the port's value kind.
  bool Less(ControlValue a, ControlValue b) const;
  ControlValue Clamp(ControlValue word, ControlValue low, ControlValue high) const;

  // The control position at `position` (0..1) of the control range, or of the user bounds.
  ControlValue ValueFromPosition(float position) const;
  ControlValue ValueFromUserPosition(float position) const;
  // The control position the port is about to take: the last one posted to it while the engine has not
  // reached it yet, else its own value through value-to-curve. A step computed from the port starts here,
  // so that a second input within the output latency steps on from the first.
  ControlValue ComingPosition() const;

  void SetDetent(float position, float tolerance, uint32_t hold_count);

  // The port's text for a value (in the value domain).
  std::string Text(ControlValue word) const;

  // Writes and reads a preset cell's "value" attribute, in display units.
  void SerializeValue(TiXmlElement& element, ControlValue word) const;
  // What a file keeps for a control position, in display units: of the values about the position's own that
  // a reader takes back to that same position, the one shortest to write. Where a curve gives several values
  // one position, the number the user typed is kept rather than the one the position turns back into.
  ControlValue DisplayOfPosition(ControlValue position) const;
  void SerializePosition(TiXmlElement& element, ControlValue position) const;
  ControlValue UnserializeValue(const TiXmlElement& element) const;

  // Inserts `node` into the list at `events`, ordered by frame offset, walking from `first` (or the head);
  // answers the node that holds the event. At an equal offset a port that keeps simultaneous events links the
  // node after the one there; any other port keeps the existing node (taking the new value when `replace` is
  // set) and answers it, and the caller then gives `node` back to where it came from.
  CPORT_EVENT* InsertEvent(CPORT_EVENT* node, CPORT_EVENT* first, bool replace);

  // Posts a control position through the event sequencer; ignored while the port has no track.
  void Post(PostTime time, ControlValue position) {
    if (postValue) postValue(*this, time, position);
  }

  // What the audio thread reads and writes every block comes first, in the object's first cache line.
  // Value domain.
  std::atomic<ControlValue> value;
  std::unique_ptr<TMB_Envelope> envelope;
  // Owned by the event sequencer: the block's events.
  CPORT_EVENT* events = nullptr;
  CPORT_EVENT* eventsTail = nullptr;
  // Raised by every post and kept while the track holds anything for a later block; a delivery finds a port
  // without it at rest and looks no further.
  std::atomic<bool> eventsDue{false};

  // Raises `eventsDue` and the module's mark; any thread. Sequentially consistent with the walk, which
  // lowers the module's mark and then reads the ports' flags: either it sees this port's flag raised, or
  // the mark stays raised for the next block.
  void RaiseEventsDue() noexcept {
    eventsDue.store(true, std::memory_order_seq_cst);
    if (std::atomic<bool>* mark = moduleEventsDue.load(std::memory_order_seq_cst))
      mark->store(true, std::memory_order_seq_cst);
  }
  // The walk, before it delivers the port: a post that still found no mark is seen in the port's flag.
  void BindModuleEventsDue(std::atomic<bool>& mark) noexcept {
    if (moduleEventsDue.load(std::memory_order_relaxed) == &mark) return;
    moduleEventsDue.store(&mark, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }

  // Control range, user bounds (control positions), curve range (value domain), display range.
  ControlValue lower, upper;
  std::atomic<ControlValue> userLower, userUpper;
  ControlValue curveLower, curveUpper;
  ControlValue displayLower, displayUpper;
  uint32_t flags = 0;
  float detentPosition = 0.0f;
  float detentTolerance = 0.0f;
  uint32_t detentHoldCount = 0;
  std::unique_ptr<PortTableGrant> tableGrant;
  uint32_t type = CPT_REAL;
  uint32_t timing = TIMING_BLOCK;
  uint32_t unit = UNIT_NONE;

  // Owned by the event sequencer.
  TMod_CPORT* linkTarget = nullptr;
  uint32_t track = 0;
  int32_t eventDelay = 0;
  // The mark of the module whose block delivers the port, raised with `eventsDue`, so that the walk passes
  // over a module at rest without a look at its ports. Bound by the walk; none for a port outside a module.
  // Out of the first line, which a resting block reads whole.
  std::atomic<std::atomic<bool>*> moduleEventsDue{nullptr};

  std::string name, description, unitText;
  ControlValue pendingValue;
  std::atomic<bool> powered{false};
  const kd::CoreCallback& hostCallback;

  PostClosure postValue;
  PostClosure setBlockValue;
  ListClosure deliverEvents;
  // The control position last posted to a sample-accurate port while the engine has not reached it yet
  // (a post for now is due one output latency ahead); empty once it is in force or without one.
  PendingClosure pendingPost;

  TextConversion valueToText;
  Conversion valueToDisplay;
  Conversion displayToValue;
  Conversion valueToCurve;
  Conversion curveToValue;

 protected:
  // Everything but the registration, which the constructing function or the derived class does.
  TMod_CPORT(const kd::CoreCallback& host, uint32_t type, uint32_t timing, std::string_view name,
             std::string_view description, ControlValue value, ControlValue lower, ControlValue upper,
             uint32_t flags, uint32_t unit);
  // A sequence port (presets or patterns) with its fixed texts, not yet registered.
  TMod_CPORT(const kd::CoreCallback& host, uint32_t sequence_type);
  void Register();

 private:
  bool registered_ = false;
};

// The standard closures that every constructor installs.
void DefaultValueToText(const TMod_CPORT& port, std::string& text, ControlValue value);
void DefaultValueToDisplay(const TMod_CPORT& port, ControlValue& word);
void DefaultDisplayToValue(const TMod_CPORT& port, ControlValue& word);
void DefaultValueToCurve(const TMod_CPORT& port, ControlValue& word);
void DefaultCurveToValue(const TMod_CPORT& port, ControlValue& word);

// Laws a module installs on a real port, with the curve range set to the value range and (0, 1) kept as the
// control range: a logarithmic travel, and the three-segment fader travel.
void ValueToLogCurve(const TMod_CPORT& port, ControlValue& word);
void LogCurveToValue(const TMod_CPORT& port, ControlValue& word);
void ValueToFaderCurve(const TMod_CPORT& port, ControlValue& word);
void FaderCurveToValue(const TMod_CPORT& port, ControlValue& word);

// The float next to `exact` that `inverse` turns back into `kept` exactly, the nearest first, a few steps
// either way; with `shortest`, of those the one with the shortest text. The float nearest `exact` when none
// is. A conversion picks its result so, and a value taken to a control position or to display units and back
// comes back as it was, however often it goes round.
float KeepingFloat(const TMod_CPORT& port, double exact, float kept,
                   float (*inverse)(const TMod_CPORT&, float), bool shortest = false);

// Pan: 0..1 with 0.5 the centre, shown as a percentage left or right (display range -100..100).
void PanValueToText(const TMod_CPORT& port, std::string& text, ControlValue value);
void PanToPercent(const TMod_CPORT& port, ControlValue& word);
void PercentToPan(const TMod_CPORT& port, ControlValue& word);

// Index ports shown and travelled from 1.
void IndexToNumberText(const TMod_CPORT& port, std::string& text, ControlValue value);
void IndexToDisplayNumber(const TMod_CPORT& port, ControlValue& word);
void DisplayNumberToIndex(const TMod_CPORT& port, ControlValue& word);
void IndexToCurveNumber(const TMod_CPORT& port, ControlValue& word);
void CurveNumberToIndex(const TMod_CPORT& port, ControlValue& word);
// An unsigned port that holds positions 0 .. count - 1 and shows, maps and prints them as 1 .. count: its
// value becomes 0, its curve range 0 .. count - 1, and it takes the five index closures above.
void MakeIndexPort(TMod_CPORT& port, uint32_t count);

void TransportValueToText(const TMod_CPORT& port, std::string& text, ControlValue value);
void TimeSignatureToText(const TMod_CPORT& port, std::string& text, ControlValue value);
void EmptyValueText(const TMod_CPORT& port, std::string& text, ControlValue value);

// A parsed stored number, or the "Invalid conversion" that the preset readers catch.
template <typename T>
T Parsed(std::optional<T> number) {
  if (!number) throw std::invalid_argument("Invalid conversion");
  return *number;
}
