// The mappings of the MIDI engine: the converters, the slot table, the operations on mappings and their
// "MIDI-mapping" elements.
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/clock/clock.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "framework/presets_port.h"
#include "midi/engine/midi_brain.h"

using kd::ControlValue;

namespace {

// Turns MIDI input into posts on ports. CreateMapping checks its arguments, gets the slot of the
// message and links a finished record at the tail of its chain, while `mappings_` lists the same
// records for lookup and saving. NewMapping chooses the converter once, from kind and mode, and
// binds the input value it reads. The kind, code, mode and index of a linked record are not
// edited: ChangeMapping puts a new record in its place. Records taken out pass through Retire and
// wait until CollectRetired finds no walker or is told to free all.
constexpr uint32_t kStepReloadMs = 1000;

// Says how a port's control bits are read: as float, signed or unsigned integer, or as plain 0 and
// 1.
enum class PortArithmetic { Real, Signed, Unsigned, OnOff };

// The flags are tested in this order, so the real flag wins over the integer ones. A port with
// none of the three is treated as a switch.
PortArithmetic ArithmeticOf(const TMod_CPORT& port) {
  if (port.flags & CPF_REAL) return PortArithmetic::Real;
  if (port.flags & CPF_SIGNED) return PortArithmetic::Signed;
  if (port.flags & CPF_UNSIGNED) return PortArithmetic::Unsigned;
  return PortArithmetic::OnOff;
}

// The curve's part of the user span at v (the logarithm's top above the span), or none for a switch mode.
// The span is multiplied before it is divided, so that an integer port meets every whole step exactly.
std::optional<long double> CurveProduct(uint32_t mode, uint32_t v, uint32_t range, long double span) {
  switch (mode) {
    case MCM_LINEAR:
    case MCM_INVERTED_LINEAR:
      return span * v / range;
    // Reaches the whole span at the top, where (10 - 1) / 9 is 1, but rises slowly: v = 64 of 127
    // over a span of 100 gives about 24.3.
    case MCM_EXPONENTIAL:
      return span * (std::pow(10.0L, static_cast<long double>(v) / range) - 1.0L) / 9.0L;
    case MCM_LOGARITHMIC:
      // log10(11) is about 1.04, so a span of 100 would end near 104. In 7 bits the curve passes
      // the span from v = 115 on, and FromCurve cuts it there.
      return span * std::log10(1.0L + 10.0L * v / range);
    default:
      return std::nullopt;
  }
}

// T is int64_t for both integer kinds, which holds the signed and the unsigned 32-bit bounds
// alike.
template <typename T>
std::optional<T> FromCurve(uint32_t mode, uint32_t v, uint32_t range, T lower, T upper) {
  // The span is negative when the user bounds are reversed. The curve then runs downwards, and the
  // clamp below sorts the bounds because std::clamp needs the smaller one first.
  const long double span = static_cast<long double>(upper) - static_cast<long double>(lower);
  std::optional<long double> product = CurveProduct(mode, v, range, span);
  if (!product) return std::nullopt;
  // Truncated before the bound is applied, so that the inverted line mirrors the straight one.
  // From 0 to 100 at v = 100 the product 78.7 becomes 78: linear gives 78 and inverted 22, where
  // truncating last would give 21.
  if constexpr (!std::is_floating_point_v<T>) *product = std::trunc(*product);
  long double result = mode == MCM_INVERTED_LINEAR ? static_cast<long double>(upper) - *product
                                                   : static_cast<long double>(lower) + *product;
  // The logarithmic curve overshoots its top: never past the user's upper bound.
  result = std::clamp(result, std::min<long double>(lower, upper), std::max<long double>(lower, upper));
  return static_cast<T>(result);
}

ControlValue CurveOf(uint32_t mode, uint32_t v, uint32_t range, const TMod_CPORT& port) {
  // The upper half starts at 64 in 7 bits and at 8192 in 14 bits. Switch modes have no curve, so
  // FromCurve returns none and the port gets one of its user bounds by this flag.
  const bool high = v >= (range + 1) / 2;
  const ControlValue lo = port.UserLower(), hi = port.UserUpper();
  const bool upper_side = (mode == MCM_INVERTED_SWITCH) ? !high : high;
  switch (ArithmeticOf(port)) {
    case PortArithmetic::Real:
      if (auto x = FromCurve<long double>(mode, v, range, lo.AsFloat(), hi.AsFloat()))
        return ControlValue::FromFloat(static_cast<float>(*x));
      return upper_side ? hi : lo;
    case PortArithmetic::Signed:
      if (auto x = FromCurve<int64_t>(mode, v, range, lo.AsInt(), hi.AsInt()))
        return ControlValue::FromInt(static_cast<int32_t>(*x));
      return upper_side ? hi : lo;
    case PortArithmetic::Unsigned:
      if (auto x = FromCurve<int64_t>(mode, v, range, lo.AsUInt(), hi.AsUInt()))
        return ControlValue::FromUInt(static_cast<uint32_t>(*x));
      return upper_side ? hi : lo;
    case PortArithmetic::OnOff:
      break;
  }
  // A port of two states has no curve: every mode becomes a threshold. Linear gives 0 for v = 63
  // and 1 for v = 64, and the two inverted modes swap them.
  const bool on = (mode == MCM_INVERTED_LINEAR || mode == MCM_INVERTED_SWITCH) ? !high : high;
  return ControlValue::FromUInt(on ? 1 : 0);
}

// Every converter hands its value over here, timed by the stream position of its message.
void Post(MIDI_MAPPING& mapping, StreamPosition position, ControlValue value) {
  mapping.port->Post(PostTime(position), value);
}

// Within the reload interval steps build on `running`, the value last posted, and not on the port,
// which may not have reached it yet. After 1000 ms without a step the port's own position counts
// again, so a change made elsewhere is picked up.
void Step(MIDI_MAPPING& mapping, bool up, uint32_t range, StreamPosition position) {
  // The ticks are unsigned, so their difference stays right when the 32-bit counter wraps between
  // two steps.
  const uint32_t t = TZN_MIDIBrain::MillisecondTick();
  // After a pause, or a jog wheel re-armed, the step starts from the port: from a value posted to it that the
  // engine has not reached yet, if any, so that a quick second flick steps on from the first.
  if (t - mapping.lastStep > kStepReloadMs) mapping.running = mapping.port->ComingPosition().Bits();
  const ControlValue next = StepConvert(up, ControlValue::FromBits(mapping.running), *mapping.port, range);
  Post(mapping, position, next);
  // The clipped value is remembered, so turning on past a bound builds up nothing that must be
  // turned back.
  mapping.running = next.Bits();
  mapping.lastStep = t;
}

// Takes the value from the input record and not from the message, so the record must have been
// updated before the converter is called. `state` is not null here: NewMapping gives no such
// converter to a mapping without one.
template <bool kWide>
void CurveConverter(TZN_MIDIBrain&, MIDI_MAPPING& m, uint32_t, StreamPosition position) {
  if (auto value = CurveConvert(m.mode, m.state->load(std::memory_order_relaxed), kWide, *m.port))
    Post(m, position, *value);
}

// The value of the message plays no part: each message that arrives is one step. `kWide` only
// makes the steps of a real port finer, 16383 instead of 127 over its range.
template <bool kWide, bool kUp>
void StepConverter(TZN_MIDIBrain&, MIDI_MAPPING& m, uint32_t, StreamPosition position) {
  Step(m, kUp, kWide ? 16383 : 127, position);
}

template <bool kWide>
void JogConverter(TZN_MIDIBrain&, MIDI_MAPPING& m, uint32_t, StreamPosition position) {
  const uint32_t v = m.state->load(std::memory_order_relaxed);
  // The middle zone is 54 to 72 in 7 bits and 4096 to 12287 in 14 bits. From `high` on the wheel
  // steps up, below `low` it steps down.
  const uint32_t low = kWide ? 4096 : 54, high = kWide ? 12288 : 73;
  if (v >= low && v < high) {
    m.lastStep = 0;  // the wheel came back to the middle: armed again
    return;
  }
  // One step for each turn away from the middle: values 80, 90 and 100 in a row give a single step
  // up, and the next one needs a value such as 64 in between.
  if (m.lastStep != 0) return;
  // A 14-bit wheel too moves a real port by a 127th of its range. As an armed wheel has `lastStep`
  // 0, Step starts from the port's position.
  Step(m, v >= high, 127, position);
}

void ChannelForwarder(TZN_MIDIBrain&, MIDI_MAPPING& m, uint32_t message, StreamPosition position) {
  // Clears the channel bits of the status byte, so the port hears one channel whatever the sender
  // used: status 0x93 arrives as 0x90, with the data bytes unchanged.
  Post(m, position, ControlValue::FromUInt(message & ~0x0Fu));
}

// The message keeps its channel bits, as a device-wide mapping brings all 16 channels to one port.
void DeviceForwarder(TZN_MIDIBrain&, MIDI_MAPPING& m, uint32_t message, StreamPosition position) {
  Post(m, position, ControlValue::FromUInt(message));
}

// These kinds have values of 0 to 16383; the converters of all others scale by 127.
bool IsWideKind(uint32_t kind) {
  return kind == MMK_CONTROL_CHANGE_14 || kind == MMK_PITCH_BEND || kind == MMK_NRPN;
}

bool IsNoteOrMidiPort(const TMod_CPORT& port) { return port.type == CPT_NOTES || port.type == CPT_MIDI; }

}  // namespace

// GetStateValue and GetMappingSlot use the index as an array offset once this has passed it, so a
// limit here must not exceed the arrays of MIDI_CHANNEL_STATE or the slot layout.
bool MappingIndexValid(uint32_t kind, uint32_t index) {
  switch (kind) {
    case MMK_CONTROL_CHANGE:
    case MMK_NOTE:
    case MMK_NOTE_AFTERTOUCH:
      return index < 128;
    case MMK_CONTROL_CHANGE_14:
      return index < 32;
    case MMK_NRPN:
      return index < kNrpnCount;
    default:
      return true;
  }
}

// Modes above the inverted switch have no curve and give none. A value above the range is taken as
// its top.
std::optional<ControlValue> CurveConvert(uint32_t mode, uint32_t v, bool wide, const TMod_CPORT& port) {
  if (mode > MCM_INVERTED_SWITCH) return std::nullopt;
  const uint32_t range = wide ? 16383 : 127;
  return CurveOf(mode, std::min(v, range), range, port);
}

// An upward step is cut only at the upper bound and a downward one only at the lower. On a real
// port from 0 to 1 a 7-bit step is about 0.0079, so 127 of them cross the range; integer ports
// move by 1 whatever the range.
ControlValue StepConvert(bool up, ControlValue running, const TMod_CPORT& port, uint32_t range) {
  const ControlValue lo = port.UserLower(), hi = port.UserUpper();
  switch (ArithmeticOf(port)) {
    case PortArithmetic::Real: {
      const long double step = (static_cast<long double>(hi.AsFloat()) - lo.AsFloat()) / range;
      const long double next = static_cast<long double>(running.AsFloat()) + (up ? step : -step);
      return ControlValue::FromFloat(static_cast<float>(up ? std::min<long double>(next, hi.AsFloat())
                                                           : std::max<long double>(next, lo.AsFloat())));
    }
    case PortArithmetic::Signed: {
      // Computed in 64 bits, so that a step from the largest or smallest 32-bit value is cut at
      // the bound instead of overflowing.
      const int64_t next = int64_t{running.AsInt()} + (up ? 1 : -1);
      return ControlValue::FromInt(static_cast<int32_t>(up ? std::min<int64_t>(next, hi.AsInt())
                                                           : std::max<int64_t>(next, lo.AsInt())));
    }
    case PortArithmetic::Unsigned: {
      if (up) return ControlValue::FromUInt(std::min<uint64_t>(uint64_t{running.AsUInt()} + 1, hi.AsUInt()));
      // Zero minus one would wrap to the largest unsigned value, so a step down stops here first.
      if (running.AsUInt() == 0) return running;
      return ControlValue::FromUInt(std::max(running.AsUInt() - 1, lo.AsUInt()));
    }
    case PortArithmetic::OnOff:
      break;
  }
  // A port of two states has no direction to step in: increment and decrement both toggle it.
  return ControlValue::FromUInt(running.AsUInt() ? 0 : 1);
}

// The wide kinds forward messages in every mode but their own inert one, so a curve mode on them
// still forwards. Null leaves the mapping in its chain without a converter.
MidiConverter SelectMidiConverter(uint32_t kind, uint32_t mode) {
  if (kind == MMK_CHANNEL_WIDE) return mode == MCM_NOTE_PORT_CHANNEL_INERT ? nullptr : &ChannelForwarder;
  if (kind == MMK_DEVICE_WIDE) return mode == MCM_NOTE_PORT_DEVICE_INERT ? nullptr : &DeviceForwarder;
  if (kind < MMK_CONTROL_CHANGE || kind > MMK_NRPN) return nullptr;
  const bool wide = IsWideKind(kind);
  // One function serves modes 0 to 5, as it reads the mode from the record on each call; only the
  // value's width is fixed here.
  if (mode <= MCM_INVERTED_SWITCH) return wide ? &CurveConverter<true> : &CurveConverter<false>;
  switch (mode) {
    case MCM_INCREMENT:
      return wide ? &StepConverter<true, true> : &StepConverter<false, true>;
    case MCM_DECREMENT:
      return wide ? &StepConverter<true, false> : &StepConverter<false, false>;
    case MCM_JOG_WHEEL:
      return wide ? &JogConverter<true> : &JogConverter<false>;
    default:
      return nullptr;  // inert, or no converter for the pair
  }
}

// Kinds without a number ignore `index`.
std::string MidiMessageName(uint32_t kind, uint32_t index) {
  const std::string n = std::to_string(index);
  switch (kind) {
    case MMK_CONTROL_CHANGE:
      return "CC#" + n;
    case MMK_CONTROL_CHANGE_14:
      return "14CC#" + n;
    case MMK_NOTE:
      return "note#" + n + "-velo";
    case MMK_NOTE_AFTERTOUCH:
      return "note#" + n + "-after";
    case MMK_CHANNEL_PRESSURE:
      return "channel pressure";
    case MMK_PITCH_BEND:
      return "pitch bend";
    case MMK_PROGRAM_CHANGE:
      return "program change";
    case MMK_NRPN:
      return "NRPN#" + n;
    default:
      return {};
  }
}

uint32_t TZN_MIDIBrain::MillisecondTick() {
  // Starts well above the reload interval, so that 0 ("armed") and a first step never meet.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count()) + 100000u;
}

// Returns the head of the chain for a message, or null when an argument is out of range or the
// channel has no block yet. The place is plain arithmetic: the notes begin at 128 + 32 + 16384 =
// 16544, so note 60 has its head at 16604 of its channel's block.
std::atomic<MIDI_MAPPING*>* TZN_MIDIBrain::GetMappingSlot(uint32_t kind, uint32_t code,
                                                          uint32_t index) const {
  namespace s = midi_slots;
  const auto [device, channel] = SplitDeviceChannel(code);
  if (device >= kMidiDeviceCount || channel >= 16) return nullptr;
  // Device-wide heads lie outside the channel blocks, so they are found even when no channel of
  // the device has one. Index 0 takes the first head and any other index the second.
  if (kind == MMK_DEVICE_WIDE) return &deviceSlots_[device * 2 + (index == 0 ? 0 : 1)];
  std::atomic<MIDI_MAPPING*>* ch = channelSlots_[device * 16 + channel].load(std::memory_order_acquire);
  if (!ch || !MappingIndexValid(kind, index)) return nullptr;
  switch (kind) {
    case MMK_CONTROL_CHANGE:
      return ch + s::kControlChange + index;
    case MMK_CONTROL_CHANGE_14:
      return ch + s::kControlChange14 + index;
    case MMK_NOTE:
      return ch + s::kNote + index;
    case MMK_NOTE_AFTERTOUCH:
      return ch + s::kNoteAftertouch + index;
    case MMK_CHANNEL_PRESSURE:
      return ch + s::kChannelPressure;
    case MMK_PITCH_BEND:
      return ch + s::kPitchBend;
    case MMK_PROGRAM_CHANGE:
      return ch + s::kProgramChange;
    case MMK_NRPN:
      return ch + s::kNrpn + index;
    case MMK_CHANNEL_WIDE:
      return ch + s::kChannelWide + (index == 0 ? 0 : 1);
    default:
      return nullptr;
  }
}

// Makes the channel's block on its first mapping, then looks the slot up as usual. Null still
// comes back for arguments that GetMappingSlot rejects.
std::atomic<MIDI_MAPPING*>* TZN_MIDIBrain::MakeMappingSlot(uint32_t kind, uint32_t code, uint32_t index) {
  const auto [device, channel] = SplitDeviceChannel(code);
  if (device < kMidiDeviceCount && channel < 16 && kind != MMK_DEVICE_WIDE) {
    std::atomic<std::atomic<MIDI_MAPPING*>*>& block = channelSlots_[device * 16 + channel];
    if (!block.load(std::memory_order_acquire)) {
      // The new block starts with every head null and is owned by `slotBlocks_` before it is
      // published. The release store pairs with the acquire load in GetMappingSlot, so a thread
      // that sees the block also sees the empty heads.
      slotBlocks_.push_back(std::make_unique<std::atomic<MIDI_MAPPING*>[]>(midi_slots::kPerChannel));
      block.store(slotBlocks_.back().get(), std::memory_order_release);
    }
    // ClearMappings visits only the channels marked here; without the mark their heads would go on
    // pointing at retired records.
    slotsInUse_[device * 16 + channel] = true;
  }
  return GetMappingSlot(kind, code, index);
}

// Null for the wide kinds, which have no single value, and for codes from 128 on, which name a
// device and no channel. The pointer leads into the device's input record, so a mapping sees each
// new value without being touched.
const MidiStateValue* TZN_MIDIBrain::GetStateValue(uint32_t kind, uint32_t code, uint32_t index) const {
  const auto [device, channel] = SplitDeviceChannel(code);
  if (device >= kMidiDeviceCount || channel >= 16 || code >= 128 || !MappingIndexValid(kind, index))
    return nullptr;
  const MIDI_CHANNEL_STATE& c = input_[device].channels[channel];
  switch (kind) {
    case MMK_CONTROL_CHANGE:
      return &c.controllers[index];
    case MMK_CONTROL_CHANGE_14:
      return &c.controllers14[index];
    case MMK_NOTE:
      return &c.velocities[index];
    case MMK_NOTE_AFTERTOUCH:
      return &c.polyAftertouch[index];
    case MMK_CHANNEL_PRESSURE:
      return &c.channelPressure;
    case MMK_PITCH_BEND:
      return &c.pitchBend;
    case MMK_PROGRAM_CHANGE:
      return &c.program;
    case MMK_NRPN:
      return &c.nrpnValues[index];
    default:
      return nullptr;
  }
}

// Builds a complete record but neither links nor lists it: CreateMapping and ChangeMapping do
// both, MakeFocusMapping does neither.
std::unique_ptr<MIDI_MAPPING> TZN_MIDIBrain::NewMapping(TModule* module, TMod_CPORT* port, uint32_t code,
                                                        uint32_t mode, uint32_t kind, uint32_t index) {
  auto mapping = std::make_unique<MIDI_MAPPING>();
  mapping->module = module;
  mapping->port = port;
  mapping->code = code;
  mapping->mode = mode;
  mapping->kind = kind;
  mapping->index = index;
  mapping->state = GetStateValue(kind, code, index);
  // A curve or step converter needs a value to read.
  mapping->converter =
      (mapping->state || kind >= MMK_CHANNEL_WIDE) ? SelectMidiConverter(kind, mode) : nullptr;
  return mapping;
}

namespace {
bool MappingArgumentsValid(const TMod_CPORT* port, uint32_t code, uint32_t kind, uint32_t index) {
  if (!port || kind > MMK_DEVICE_WIDE) return false;
  // Keeps the later lookups inside their tables; the document's numbers reach this point
  // unchecked.
  if (SplitDeviceChannel(code).device >= kMidiDeviceCount) return false;
  // Codes from 128 on name a whole device, while these kinds need a channel.
  if (kind < MMK_CHANNEL_WIDE && code >= 128) return false;
  // Whole messages go only to ports that take messages.
  if (kind >= MMK_CHANNEL_WIDE && !IsNoteOrMidiPort(*port)) return false;
  return MappingIndexValid(kind, index);
}
}  // namespace

// MMK_NONE asks for no mapping and counts as success. Otherwise 0 means that the record is linked
// and listed, and 1 that nothing was created.
int TZN_MIDIBrain::CreateMapping(TModule* module, TMod_CPORT* port, uint32_t code, uint32_t mode,
                                 uint32_t kind, uint32_t index, bool from_live_set) {
  return kd::GuardedStepOr(
      "COULDN'T CREATE MIDI MAPPING",
      [&]() -> int {
        if (kind == MMK_NONE) return 0;
        if (!MappingArgumentsValid(port, code, kind, index)) return 1;
        std::atomic<MIDI_MAPPING*>* head = MakeMappingSlot(kind, code, index);
        if (!head) return 1;
        auto mapping = NewMapping(module, port, code, mode, kind, index);
        mapping->fromLiveSet = from_live_set;
        // Room is made before the record is released and linked, so the push_back below cannot
        // fail and leave a linked record that `mappings_` does not know.
        mappings_.reserve(mappings_.size() + 1);
        MIDI_MAPPING* record = mapping.release();
        LinkMapping(*record, *head);
        mappings_.push_back(record);
        return 0;
      },
      1);
}

// Input threads read a linked record without a lock, so it is not altered: a new one goes in and
// the old one is retired. The caller's pointer is dead after a change; only when all four values
// are the same does it stay good. The step state and the monitor's counts begin anew.
int TZN_MIDIBrain::ChangeMapping(MIDI_MAPPING* mapping, uint32_t code, uint32_t mode, uint32_t kind,
                                 uint32_t index) {
  return kd::GuardedStepOr(
      "COULDN'T CHANGE MIDI MAPPING",
      [&]() -> int {
        if (!mapping) return 1;
        if (mapping->code == code && mapping->mode == mode && mapping->kind == kind &&
            mapping->index == index)
          return 0;
        if (kind != MMK_NONE && !MappingArgumentsValid(mapping->port, code, kind, index)) return 1;
        std::atomic<MIDI_MAPPING*>* new_head =
            kind == MMK_NONE ? nullptr : MakeMappingSlot(kind, code, index);
        if (kind != MMK_NONE && !new_head) return 1;
        const auto listed = std::find(mappings_.begin(), mappings_.end(), mapping);
        if (std::atomic<MIDI_MAPPING*>* head = GetMappingSlot(mapping->kind, mapping->code, mapping->index))
          UnlinkMapping(*mapping, *head);
        // Changing to MMK_NONE deletes the mapping.
        if (kind == MMK_NONE) {
          if (listed != mappings_.end()) mappings_.erase(listed);
          Retire(std::unique_ptr<MIDI_MAPPING>(mapping));
          return 0;
        }
        auto replacement = NewMapping(mapping->module, mapping->port, code, mode, kind, index);
        replacement->fromLiveSet = mapping->fromLiveSet;
        if (listed == mappings_.end()) mappings_.reserve(mappings_.size() + 1);
        MIDI_MAPPING* record = replacement.release();
        LinkMapping(*record, *new_head);
        // The new record takes the old one's place in the list, so the saving order and the first
        // match of FindMappingForPort stay. `listed` is still valid, because the reserve above
        // runs only when the record was not found.
        if (listed != mappings_.end())
          *listed = record;
        else
          mappings_.push_back(record);
        Retire(std::unique_ptr<MIDI_MAPPING>(mapping));
        return 0;
      },
      1);
}

// `mapping` must be a live record of this engine or null, which gives 1. The pointer must not be
// used after the call, even though the memory may be freed later.
int TZN_MIDIBrain::DeleteMapping(MIDI_MAPPING* mapping) {
  return kd::GuardedStepOr(
      "COULDN'T DELETE MIDI MAPPING",
      [&]() -> int {
        if (!mapping) return 1;
        // The chain is found from the record's own kind, code and index, which is why these must
        // not change while it is linked.
        if (std::atomic<MIDI_MAPPING*>* head = GetMappingSlot(mapping->kind, mapping->code, mapping->index))
          UnlinkMapping(*mapping, *head);
        std::erase(mappings_, mapping);
        Retire(std::unique_ptr<MIDI_MAPPING>(mapping));
        return 0;
      },
      1);
}

// The record must be complete and in no chain. It goes to the end, so the mappings of one message
// stand in the order in which they were linked.
void TZN_MIDIBrain::LinkMapping(MIDI_MAPPING& mapping, std::atomic<MIDI_MAPPING*>& head) {
  mapping.previous = nullptr;
  mapping.next.store(nullptr, std::memory_order_relaxed);
  MIDI_MAPPING* tail = head.load(std::memory_order_relaxed);
  if (!tail) {
    head.store(&mapping, std::memory_order_seq_cst);
    return;
  }
  while (MIDI_MAPPING* next = tail->next.load(std::memory_order_relaxed)) tail = next;
  mapping.previous = tail;
  tail->next.store(&mapping, std::memory_order_seq_cst);  // one store publishes the complete record
}

// The record is first looked for in the chain, so one that is not there leaves the chain as it
// was.
void TZN_MIDIBrain::UnlinkMapping(MIDI_MAPPING& mapping, std::atomic<MIDI_MAPPING*>& head) {
  MIDI_MAPPING* walk = head.load(std::memory_order_relaxed);
  while (walk && walk != &mapping) walk = walk->next.load(std::memory_order_relaxed);
  if (walk) {
    MIDI_MAPPING* next = mapping.next.load(std::memory_order_relaxed);
    // One store takes the record out: into the predecessor's `next`, or into the head if it stood
    // first. For A, B, C without B, A then leads to C, and C's `previous` becomes A for the next
    // unlinking.
    if (mapping.previous)
      mapping.previous->next.store(next, std::memory_order_seq_cst);
    else
      head.store(next, std::memory_order_seq_cst);
    if (next) next->previous = mapping.previous;
  }
  // A walker standing on the record still finds its way on through `next`; it is cleared only when freed.
  mapping.previous = nullptr;
}

// Takes over a record that no chain leads to any more. It joins the waiting list through
// `retiredNext`, since `next` must stay intact for a walker still standing on it, and is freed at
// once when no walk is under way.
void TZN_MIDIBrain::Retire(std::unique_ptr<MIDI_MAPPING> mapping) {
  if (!mapping) return;
  MIDI_MAPPING* record = mapping.release();
  record->retiredNext = retired_;
  retired_ = record;
  CollectRetired(false);
}

// With `all` the list is freed without looking at the walkers, so that is only for times when no
// input thread can be in a chain. Otherwise one running walk keeps the whole list until a later
// call.
void TZN_MIDIBrain::CollectRetired(bool all) {
  // Every retired record was unlinked before this load: a walk that begins after it cannot reach one.
  if (!all && walkers_.load(std::memory_order_seq_cst) != 0) return;
  while (retired_) {
    MIDI_MAPPING* next = retired_->retiredNext;
    delete retired_;
    retired_ = next;
  }
}

// A port may have several mappings; the one listed first is returned.
MIDI_MAPPING* TZN_MIDIBrain::FindMappingForPort(const TMod_CPORT& port) const {
  for (MIDI_MAPPING* m : mappings_)
    if (m->port == &port) return m;
  return nullptr;
}

uint32_t TZN_MIDIBrain::CountModuleMappings(const TModule& module) const {
  return static_cast<uint32_t>(std::count_if(mappings_.begin(), mappings_.end(),
                                             [&](const MIDI_MAPPING* m) { return m->module == &module; }));
}

// Answers for the first listed mapping of the port; a port without one gives the code for no
// device.
uint32_t TZN_MIDIBrain::GetMappingDeviceChannel(const TMod_CPORT& port) const {
  const MIDI_MAPPING* m = FindMappingForPort(port);
  return m ? m->code : kMidiNoDeviceChannel;
}

std::string TZN_MIDIBrain::GetMessageName(const MIDI_MAPPING& mapping) {
  return MidiMessageName(mapping.kind, mapping.index);
}

int TZN_MIDIBrain::ClearMappings() {
  return kd::GuardedStepOr(
      "COULDN'T DELETE MIDI MAPPING",
      [&]() -> int {
        // Only the channels that a mapping was put on since the last clearing hold any: the others' 130 kB
        // are left unwritten.
        for (size_t c = 0; c < channelSlots_.size(); ++c) {
          if (!slotsInUse_[c]) continue;
          // The blocks are emptied but kept, so the next mapping on the channel needs no new one.
          std::atomic<MIDI_MAPPING*>* block = channelSlots_[c].load(std::memory_order_acquire);
          for (uint32_t i = 0; block && i < midi_slots::kPerChannel; ++i)
            block[i].store(nullptr, std::memory_order_seq_cst);
          slotsInUse_[c] = false;
        }
        for (auto& head : deviceSlots_) head.store(nullptr, std::memory_order_seq_cst);
        // Retired only after all heads are empty: a record is freed at once when nobody walks, and
        // a head still leading to it would then point at freed memory.
        for (MIDI_MAPPING* m : mappings_) Retire(std::unique_ptr<MIDI_MAPPING>(m));
        mappings_.clear();
        return 0;
      },
      1);
}

// Switched off, the records stay linked and listed, so a module that is put back gets them all
// again. An input thread sees the flag change without the chain being touched.
void TZN_MIDIBrain::SetModuleMappingsActive(const TModule& module, bool active) {
  for (MIDI_MAPPING* m : mappings_)
    if (m->module == &module) m->active.store(active, std::memory_order_release);
}

void TZN_MIDIBrain::DeleteModuleMappings(const TModule& module) {
  // Collected first, because DeleteMapping erases from `mappings_`, which would upset a loop
  // running over it.
  std::vector<MIDI_MAPPING*> doomed;
  for (MIDI_MAPPING* m : mappings_)
    if (m->module == &module) doomed.push_back(m);
  for (MIDI_MAPPING* m : doomed) DeleteMapping(m);
}

// Returns the number of elements that gave no mapping. Those that are already there stay, so a
// load adds to them.
int TZN_MIDIBrain::LoadMappingsXML(const TiXmlElement* section, bool live_set) {
  if (!section) return 0;
  return kd::GuardedStepOr(
      "MIDI-ENGINE LOAD MAPPINGS FROM XML",
      [&]() -> int {
        int failures = 0;
        for (const TiXmlElement* e = TXMLGate::FirstChild(section, "MIDI-mapping"); e;
             e = TXMLGate::NextSibling(e, "MIDI-mapping"))
          failures += LoadMappingXML(*e, live_set);
        // The lock after the mappings: a module whose input already hears the keyboard gets no focus
        // mapping, which would have it hear every note twice.
        uint32_t lock = ZN_NONE;
        TXMLGate::GetUIntAttrOrNoneDef(section, "kbd-lock", lock, ZN_NONE);
        if (lock != ZN_NONE) {
          TModule* module = core_(kd::CCB_FIND_MODULE_BY_UID, lock);
          if (module && !module->notePorts.empty()) {
            // Focus before lock: SetKeyboardFocus clears the lock when it replaces an earlier
            // focus, so a lock set first could be lost.
            SetKeyboardFocus(module, module->notePorts.front().get());
            SetKeyboardLock(module);
          }
        }
        return failures;
      },
      1);
}

int TZN_MIDIBrain::LoadMappingXML(const TiXmlElement& element, bool live_set) {
  return kd::GuardedStepOr(
      "INVALID MIDI MAPPING DATA",
      [&]() -> int {
        uint32_t uid = ZN_NONE, cpid = ZN_NONE, npid = ZN_NONE, clkcpid = ZN_NONE;
        TXMLGate::GetUIntAttrOrNoneDef(&element, "uid", uid, ZN_NONE);
        TXMLGate::GetUIntAttrOrNoneDef(&element, "cpid", cpid, ZN_NONE);
        TXMLGate::GetUIntAttrOrNoneDef(&element, "npid", npid, ZN_NONE);
        TXMLGate::GetUIntAttrOrNoneDef(&element, "clkcpid", clkcpid, ZN_NONE);
        uint32_t code = 0, mode = 0, kind = 0, index = 0;
        // These four have no default: an element that lacks one is rejected before anything is
        // looked up.
        if (TXMLGate::GetUIntAttr(&element, "chan", code) || TXMLGate::GetUIntAttr(&element, "type", mode) ||
            TXMLGate::GetUIntAttr(&element, "source", kind) ||
            TXMLGate::GetUIntAttr(&element, "index", index))
          return 1;
        TModule* module = nullptr;
        TMod_CPORT* port = nullptr;
        // Without a uid `cpid` numbers a global port and the mapping has no module.
        if (uid == ZN_NONE) {
          if (cpid == ZN_NONE) return 1;
          port = core_(kd::CCB_GET_GLOBAL_PORT, cpid);
        } else {
          module = core_(kd::CCB_FIND_MODULE_BY_UID, uid);
          if (!module) return 1;
          // The first attribute present decides: control port, then clock port, then note port.
          // With none of them the element means the module's presets port.
          if (cpid != ZN_NONE) {
            if (cpid >= module->controlPorts.size()) return 1;
            port = module->controlPorts[cpid].get();
          } else if (clkcpid != ZN_NONE) {
            auto* clock = dynamic_cast<TMod_CLOCK*>(module->clock.get());
            if (!clock || clkcpid >= kClockPortCount) return 1;
            port = &clock->Port(clkcpid);
          } else if (npid != ZN_NONE) {
            if (npid >= module->notePorts.size()) return 1;
            port = module->notePorts[npid].get();
          } else {
            port = module->presets.get();
          }
          // Reached when the element means a presets port that the module does not have. A copy is
          // kept under the uid for SaveMappingsXML to write back, so that saving does not lose it,
          // and it counts as success. From a live-set it is a failure instead.
          if (!port && cpid == ZN_NONE && npid == ZN_NONE && !live_set) {
            unreadMappings_.emplace_back(uid, std::unique_ptr<TiXmlElement>(element.Clone()->ToElement()));
            return 0;
          }
        }
        if (!port) return 1;
        return CreateMapping(module, port, code, mode, kind, index, live_set);
      },
      1);
}

std::unique_ptr<TiXmlElement> TZN_MIDIBrain::SaveMappingXML(const MIDI_MAPPING& mapping) const {
  return kd::GuardedStepOr(
      "MIDI-ENGINE SAVE MAPPING TO XML",
      [&]() -> std::unique_ptr<TiXmlElement> {
        auto element = std::make_unique<TiXmlElement>("MIDI-mapping");
        TModule* module = mapping.module;
        TXMLGate::SetUIntAttrOrNone(element.get(), "uid", module ? module->identity.uniqueId : ZN_NONE);
        // The position in the list is what gets saved, and LoadMappingXML uses it as an index, so
        // the order of a module's ports is part of the format.
        auto find = [&](const auto& ports) -> std::optional<uint32_t> {
          for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].get() == mapping.port) return static_cast<uint32_t>(i);
          return std::nullopt;
        };
        // Searched as control, note, then clock port. A port found in none of them gets no port
        // attribute, which the loader reads as the presets port.
        if (module) {
          if (auto i = find(module->controlPorts))
            TXMLGate::SetUIntAttr(element.get(), "cpid", *i);
          else if (auto n = find(module->notePorts))
            TXMLGate::SetUIntAttr(element.get(), "npid", *n);
          else if (auto* clock = dynamic_cast<const TMod_CLOCK*>(module->clock.get()))
            if (auto c = find(clock->Ports())) TXMLGate::SetUIntAttr(element.get(), "clkcpid", *c);
        } else if (mapping.port) {
          if (auto g = core_(kd::CCB_GET_GLOBAL_PORT_INDEX, *mapping.port))
            TXMLGate::SetUIntAttr(element.get(), "cpid", *g);
        }
        TXMLGate::SetUIntAttr(element.get(), "chan", mapping.code);
        TXMLGate::SetUIntAttr(element.get(), "type", mapping.mode);
        TXMLGate::SetUIntAttr(element.get(), "source", mapping.kind);
        TXMLGate::SetUIntAttr(element.get(), "index", mapping.index);
        return element;
      },
      nullptr);
}

std::unique_ptr<TiXmlElement> TZN_MIDIBrain::SaveMappingsXML(
    const std::function<bool(const TModule&)>& in_document) const {
  auto section = std::make_unique<TiXmlElement>("MIDI-mappings");
  // The lock is saved as the module's uid; LoadMappingsXML gives that module the focus again.
  TXMLGate::SetUIntAttrOrNone(section.get(), "kbd-lock",
                              keyboardLock_ ? keyboardLock_->identity.uniqueId : ZN_NONE);
  for (const MIDI_MAPPING* m : mappings_) {
    // A module kept only for undo is not in the document: its mappings would come back aimed elsewhere.
    if (m->fromLiveSet || (m->module && in_document && !in_document(*m->module))) continue;
    // LinkEndChild takes over the element, hence the release; a mapping that could not be written
    // is left out and the rest are still saved.
    if (auto element = SaveMappingXML(*m)) section->LinkEndChild(element.release());
  }
  // Elements that found no port on loading go back as they were read, as long as their module is
  // still in the document. InsertEndChild adds a copy, so the kept element serves the next save
  // too.
  for (const auto& [uid, element] : unreadMappings_) {
    const TModule* module = core_(kd::CCB_FIND_MODULE_BY_UID, uid);
    if (module && (!in_document || in_document(*module))) section->InsertEndChild(*element);
  }
  return section;
}
