// The keys while a show plays: each press or release through the key gate to its mapping's action, and the
// numeric keypad's own actions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "framework/presets_port.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/keyboard/virtual_keys.h"
#include "midi/meta_sequencer.h"
#include "platform/clocks.h"

using kd::ControlValue;
using kd::keys::KeyPosition;
namespace config = kd::config;

namespace {

constexpr uint32_t kSceneSnapshotsPort = 11;
// Goes into the third byte of both the note-on and the note-off message.
constexpr uint32_t kNoteVelocity = 64;

// A step not delivered within this time is taken as lost: the next one starts from the port's value.
constexpr uint64_t kStepDeliveryMs = 1000;

// Bank 0 reads "BANK: A" and bank 9 "BANK: J". The letter is right only for the range SetBank
// clamps to.
std::string BankText(int32_t bank) { return std::string("BANK: ") + static_cast<char>('A' + bank); }

bool IsNotePort(const TMod_CPORT& port) { return port.type == CPT_NOTES || port.type == CPT_MIDI; }

// word + step (or - step), unsigned results stopping at 0 and at the top of the range.
ControlValue Stepped(const TMod_CPORT& port, ControlValue word, ControlValue step, bool up) {
  if (port.IsReal()) {
    const float s = step.AsFloat();
    return ControlValue::FromFloat(up ? word.AsFloat() + s : word.AsFloat() - s);
  }
  if (port.IsSigned()) {
    // The sum is formed in 64 bits and then clamped, so INT32_MAX plus 1 stays at INT32_MAX
    // instead of overflowing.
    const int64_t v = int64_t{word.AsInt()} + (up ? 1 : -1) * int64_t{step.AsInt()};
    return ControlValue::FromInt(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
  }
  const uint64_t v = word.AsUInt(), s = step.AsUInt();
  if (up) return ControlValue::FromUInt(static_cast<uint32_t>(std::min<uint64_t>(v + s, UINT32_MAX)));
  // Comparing first avoids the wrap of an unsigned subtraction: 3 minus 5 gives 0.
  return ControlValue::FromUInt(s >= v ? 0 : static_cast<uint32_t>(v - s));
}

// percent % of a real port's user span. Kept in double precision, so that the value it leads to is rounded
// to the port's float once: 10 % of 0..1 is the float nearest 0.1.
double RealSpanPart(const TMod_CPORT& port, uint32_t percent) {
  return (double{port.UserUpper().AsFloat()} - double{port.UserLower().AsFloat()}) * percent * 0.01;
}

ControlValue RealMoved(ControlValue from, double part, bool up) {
  const double from_value = from.AsFloat();
  return ControlValue::FromFloat(static_cast<float>(up ? from_value + part : from_value - part));
}

// percent % of an integer port's user span, truncated toward zero.
ControlValue SpanPart(const TMod_CPORT& port, uint32_t percent) {
  // 10 % of a span of 0..127 is 12.7 and gives 12. A small span can come out as 0, which
  // StepPercent raises to 1. The signed span is taken in 64 bits because the distance between two
  // int32 bounds may not fit in 32.
  const ControlValue lower = port.UserLower(), upper = port.UserUpper();
  if (port.IsSigned()) {
    const double span = static_cast<double>(int64_t{upper.AsInt()} - int64_t{lower.AsInt()});
    return ControlValue::FromInt(static_cast<int32_t>(std::trunc(span * percent * 0.01)));
  }
  const double span = static_cast<double>(upper.AsUInt() - lower.AsUInt());
  return ControlValue::FromUInt(static_cast<uint32_t>(std::trunc(span * percent * 0.01)));
}

ControlValue Clamped(const TMod_CPORT& port, ControlValue word) {
  return port.Clamp(word, port.UserLower(), port.UserUpper());
}

void PostNow(TMod_CPORT& port, ControlValue word) { port.Post(kPostNow, word); }

}  // namespace

// ---- Key processing ----

int TZN_KBDMapper::ProcessKey(const KEY_EVENT& event) {
  // Calibration takes each key before any map is consulted, so no action runs while the layout is
  // being learned.
  if (state_ == KBDM_CALIBRATING) {
    if (event.VirtualKey == kd::keys::VK_ESCAPE) {
      if (event.FreshPress()) CalibrationEscape();
    } else {
      CalibrateKey(event);
    }
    return 0;
  }
  if (!current_) return 1;
  // An edit in the window holds the keys only while the window is shown: a window closed in the middle of
  // one edits nothing, and the keys play on until it is shown again.
  if (!keysActive && state_ == KBDM_READY_SHOWN) return 0;
  // Escape climbs one map per fresh press; its repeats and its release are swallowed. In the root
  // map there is nowhere to climb, and 1 is returned.
  if (event.VirtualKey == kd::keys::VK_ESCAPE) {
    if (!event.FreshPress()) return 0;
    if (current_ == root_) return 1;
    // A loaded map that no sub-map key reaches has no parent: go to the root rather than to no map.
    SetCurrentMap(current_->parent ? current_->parent : root_);
    ShowStatus(kd::Config().Get(config::MUD_ShowKeyMapChanges), "SUBMAP: " + current_->name);
    return 0;
  }
  const KeyPosition key = Translate(event.VirtualKey);
  // Keys without a calibrated position fall through to the numeric keypad, except an unplaced
  // space key, which does nothing.
  if (key.IsNone()) {
    return event.VirtualKey == kd::keys::VK_SPACE ? 1 : ProcessKeyNumpad(event);
  }
  // A key the current layout does not show (the type changed after calibration) has no cell to follow.
  const uint8_t cell = Cell(key);
  if (cell == KCS_ABSENT || cell == KCS_LEARNING) return 1;
  // A press of a cell already down and a release of one not down are dropped. This keeps
  // down_counter_ paired: each counted press is taken back once at most.
  if (event.FreshPress() && IsPressedCell(cell)) return 0;
  if (event.Released && !IsPressedCell(cell)) return 0;

  // The counter is brought up to date before the action runs, because the sub-map action tests it
  // and expects the pressed key itself to be included.
  if (event.Released) --down_counter_;
  if (event.FreshPress()) ++down_counter_;
  // The note ends whatever the key is mapped to by now, since the map or the mapping may have
  // changed while it was held.
  if (event.Released) ReleaseNote(key.Slot());

  KEY_MAPPING* mapping = current_->At(key);
  if (!mapping) {
    if (learner_ && learn && event.FreshPress()) learner_->KeyLearned(key);
  } else if (mapping->bound) {
    if (learner_ && learn && event.FreshPress()) learner_->KeyAlreadyMapped(current_->name);
    // A mapping without a port of its own acts on the port that has the keyboard focus, which may
    // be null; RunAction copes with that.
    TMod_CPORT* target = mapping->target ? mapping->target : focus_port_;
    if (event.FreshPress()) {
      RunAction(*mapping, target);
      // The port and note that RunAction just used are remembered by slot, under the same test it
      // applies. The release then reaches that port even if the focus has moved on.
      if (mapping->type == KMT_SEND_NOTE) {
        if (TMod_CPORT* port = NoteTarget(target); port && IsNotePort(*port)) {
          held_notes_[key.Slot()] = {port, mapping->value & 0x7F};
        }
      }
    }
  }
  // The action may have switched maps or replaced the key's mapping: the cell is read again.
  if (event.FreshPress() || event.Released) {
    const uint8_t now = Cell(key);
    if (now != KCS_ABSENT && now != KCS_LEARNING) {
      // A pressed cell state is its released state plus one, so a press adds 1 and the release
      // subtracts it. Testing IsPressedCell first prevents a state from being shifted twice.
      if (event.FreshPress() && !IsPressedCell(now)) SetCell(key, now + 1);
      if (event.Released && IsPressedCell(now)) SetCell(key, now - 1);
    }
    if (Visible()) Redraw(key);
  }
  return 0;
}

// Ends each held note, returns pressed cells to their released state and zeroes the counter. When
// the user lets go of such a key later, ProcessKey finds its cell not pressed and drops the
// release, so the counter does not fall below zero.
void TZN_KBDMapper::ReleaseHeldKeys() {
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    ReleaseNote(slot);
    const uint8_t cell = cells_[slot];
    if (IsPressedCell(cell)) {
      cells_[slot] = cell - 1;
      // The slot is split back into column and row: the remainder by kColumns is the column, the
      // quotient the row.
      if (Visible()) Redraw({slot % kd::keys::kColumns, slot / kd::keys::kColumns});
    }
  }
  down_counter_ = 0;
}

void TZN_KBDMapper::ReleaseNote(uint32_t slot) {
  HeldNote& held = held_notes_[slot];
  if (!held.port) return;
  // A MIDI note-off packed with the status in the lowest byte, then note and velocity: note 60
  // gives 0x403C80. Clearing the entry afterwards makes a second release of the slot do nothing.
  PostNow(*held.port, ControlValue::FromUInt(0x80 | (held.note << 8) | (kNoteVelocity << 16)));
  held = {};
}

TMod_CPORT* TZN_KBDMapper::PresetsTarget(TMod_CPORT* target) const {
  if (target) return target;
  return focus_module_ ? focus_module_->presets.get() : nullptr;
}

// With no explicit target the first note port of the focused module is used. ProcessKey asks the
// same question to know where the release must go, so both have to resolve alike.
TMod_CPORT* TZN_KBDMapper::NoteTarget(TMod_CPORT* target) const {
  if (target) return target;
  if (!focus_module_ || focus_module_->notePorts.empty()) return nullptr;
  return focus_module_->notePorts.front().get();
}

// Types that can do without a target, or find one themselves, are handled in the first switch.
// Those in the second write to a port and are skipped when there is none.
void TZN_KBDMapper::RunAction(KEY_MAPPING& mapping, TMod_CPORT* target) {
  switch (mapping.type) {
    case KMT_SUBMAP:
      // A sub-map opens only when this is the sole key down, the counter already including it.
      // With another key held, the press does nothing.
      if (down_counter_ < 2 && mapping.submap) {
        SetCurrentMap(mapping.submap);
        ShowStatus(kd::Config().Get(config::MUD_ShowKeyMapChanges), "SUBMAP: " + current_->name);
      }
      return;
    case KMT_SELECT_MODULE:
      if (locked_) return;
      master_(kd::MCB_FOCUS_MODULE_GUI, mapping.module);
      if (mapping.module) {
        ShowStatus(kd::Config().Get(config::MUD_ShowKBDFocusTarget),
                   "TARGET: " + mapping.module->identity.name);
      }
      return;
    case KMT_SELECT_PORT:
      if (locked_) return;
      master_(kd::MCB_FOCUS_MODULE_GUI, mapping.module);
      // Without a target the mapping only asks for the module focus. With one, focus_port_ also
      // becomes the port that later keys without their own target act on.
      if (!mapping.target) return;
      focus_port_ = mapping.target;
      target_label_ = "Target : " + mapping.target->name;
      if (!focus_module_) module_label_ = "Module : Korvanda";
      PushFocusLabels();
      ShowStatus(kd::Config().Get(config::MUD_ShowKBDFocusTarget),
                 "TARGET: " + mapping.target->name +
                     (focus_module_ ? " (" + focus_module_->identity.name + ")" : std::string()));
      return;
    case KMT_SELECT_BANK:
      // The limit is applied while the value is still unsigned; a huge value cast first could turn
      // negative and select bank 0 instead of 9.
      SetBank(static_cast<int32_t>(std::min<uint32_t>(mapping.value, 9)));
      return;
    case KMT_SELECT_PRESET:
      if (TMod_CPORT* port = PresetsTarget(target))
        SelectPresetNumber(*port, std::min<uint32_t>(mapping.value, 9));
      return;
    case KMT_NEXT_PRESET:
    case KMT_PREVIOUS_PRESET:
      if (TMod_CPORT* port = PresetsTarget(target)) StepPreset(*port, mapping.type == KMT_NEXT_PRESET);
      return;
    case KMT_SEND_NOTE:
      if (TMod_CPORT* port = NoteTarget(target); port && IsNotePort(*port)) {
        // The note-on counterpart of ReleaseNote: note 60 gives 0x403C90. The mask keeps the note
        // within 0..127.
        PostNow(*port, ControlValue::FromUInt(0x90 | ((mapping.value & 0x7F) << 8) | (kNoteVelocity << 16)));
      }
      return;
    default:
      break;
  }
  if (!target) return;
  TMod_CPORT& port = *target;
  switch (mapping.type) {
    case KMT_SET_VALUE:
      // The stored bits are read in the port's own type, float or integer, and then held to the
      // user range.
      PostNow(port, Clamped(port, ControlValue::FromBits(mapping.value)));
      return;
    case KMT_INCREMENT_VALUE:
    case KMT_DECREMENT_VALUE: {
      // Quick presses add up through StepOrigin. With the port at 10 and a step of 5, the first
      // press posts 15; a second one before delivery starts from 15 and posts 20.
      const ControlValue to =
          Clamped(port, Stepped(port, StepOrigin(port, port.ComingPosition()),
                                ControlValue::FromBits(mapping.value), mapping.type == KMT_INCREMENT_VALUE));
      // Noted before posting, so that the value recorded as the start is the one the port had
      // before this step could change it.
      NoteStep(port, to);
      PostNow(port, to);
      return;
    }
    case KMT_SET_PERCENT:
      PostPercent(port, mapping.value);
      return;
    case KMT_INCREMENT_PERCENT:
    case KMT_DECREMENT_PERCENT:
      StepPercent(port, mapping.value, mapping.type == KMT_INCREMENT_PERCENT);
      return;
    case KMT_TOGGLE:
      // The toggle's state lives in the mapping, not in the port: value 0 sends the upper bound
      // and becomes 1, anything else sends the lower bound and becomes 0. A change of the port
      // from elsewhere does not alter which bound comes next.
      PostNow(port, mapping.value != 0 ? port.UserLower() : port.UserUpper());
      mapping.value = mapping.value != 0 ? 0 : 1;
      return;
    default:
      return;
  }
}

void TZN_KBDMapper::PostPercent(TMod_CPORT& port, uint32_t percent) {
  if (port.IsReal()) {
    PostNow(port, Clamped(port, RealMoved(port.UserLower(), RealSpanPart(port, percent), true)));
    return;
  }
  // The share of the span is added to the lower bound: 50 % of -64..63 is 63 after truncation and
  // posts -1.
  PostNow(port, Clamped(port, Stepped(port, port.UserLower(), SpanPart(port, percent), true)));
}

void TZN_KBDMapper::StepPercent(TMod_CPORT& port, uint32_t percent, bool up) {
  const ControlValue from = StepOrigin(port, port.ComingPosition());
  ControlValue to;
  if (port.IsReal()) {
    to = Clamped(port, RealMoved(from, RealSpanPart(port, percent), up));
  } else {
    ControlValue step = SpanPart(port, percent);
    // A step truncated to 0 would leave the key without effect: 10 % of 0..5 is 0.5, so 1 is used.
    // A negative step, from a signed port whose upper bound lies below its lower one, also becomes
    // 1, so that up still means up.
    if (step.AsUInt() == 0) step = ControlValue::FromUInt(1);
    if (port.IsSigned() && step.AsInt() < 0) step = ControlValue::FromInt(1);
    to = Clamped(port, Stepped(port, from, step, up));
  }
  NoteStep(port, to);
  PostNow(port, to);
}

// Yields the result of the last noted step while that step still seems under way: same port, value
// unchanged since, and less than kStepDeliveryMs ago. Once the port's value differs from the noted
// start, the caller's current value counts again.
ControlValue TZN_KBDMapper::StepOrigin(const TMod_CPORT& port, ControlValue current) const {
  const PostedStep& last = posted_step_;
  if (last.port != &port || port.Value() != last.from) return current;
  return kd::platform::TickMilliseconds() - last.atMs < kStepDeliveryMs ? last.to : current;
}

// Only one step is remembered. Stepping a second port replaces the entry, and the first port then
// starts from its current value.
void TZN_KBDMapper::NoteStep(const TMod_CPORT& port, ControlValue to) {
  posted_step_ = {&port, port.Value(), to, kd::platform::TickMilliseconds()};
}

void TZN_KBDMapper::SelectPresetNumber(TMod_CPORT& port, uint32_t digit) {
  // Ten slots to a bank: bank C, which is 2, with digit 7 gives slot 27.
  const uint32_t slot = static_cast<uint32_t>(bank_) * 10 + digit;
  // The scene snapshots port is recognised by its address and tested before the type check, which
  // would otherwise turn it away if it were not CPT_PRESETS.
  if (&port == core_(kd::CCB_GET_GLOBAL_PORT, kSceneSnapshotsPort)) {
    PostNow(port, ControlValue::FromUInt(slot));
    ShowSnapshotStatus(slot);
    return;
  }
  if (port.type != CPT_PRESETS) return;
  PostNow(port, ControlValue::FromUInt(slot));
  // The slot has been posted by now; the lookup serves only the status text, and an absent preset
  // merely shows none.
  if (const auto* presets = dynamic_cast<const TMod_PRESETS*>(&port)) {
    if (const PRESET_SLOT* preset = presets->Slot(slot)) {
      ShowStatus(kd::Config().Get(config::MUD_ShowKBDMPreset),
                 "PRESET: " + preset->name.value_or(PresetName(slot)));
    }
  }
}

void TZN_KBDMapper::StepPreset(TMod_CPORT& port, bool next) {
  // Starting from the noted step lets quick presses advance slot by slot although the port still
  // holds the old number.
  const uint32_t current = StepOrigin(port, port.Value()).AsUInt();
  if (&port == core_(kd::CCB_GET_GLOBAL_PORT, kSceneSnapshotsPort)) {
    const std::optional<uint32_t> slot =
        next ? master_(kd::MCB_NEXT_SNAPSHOT, current) : master_(kd::MCB_PREV_SNAPSHOT, current);
    // No slot, or the one it started from, means there was nowhere to step: nothing is noted or
    // shown.
    if (slot && *slot != current) {
      NoteStep(port, ControlValue::FromUInt(*slot));
      ShowSnapshotStatus(*slot);
    }
    return;
  }
  auto* presets = dynamic_cast<TMod_PRESETS*>(&port);
  if (!presets) return;
  // Nothing is posted here, unlike in StepPercent: the preset port's own methods are given the
  // start slot, and the slot they return is noted for the next press.
  const uint32_t slot =
      next ? presets->SelectNextPreset(current, true) : presets->SelectPreviousPreset(current, true);
  if (slot == current) return;
  NoteStep(port, ControlValue::FromUInt(slot));
  if (const PRESET_SLOT* preset = presets->Slot(slot)) {
    ShowStatus(kd::Config().Get(config::MUD_ShowKBDMPreset),
               "PRESET: " + preset->name.value_or(PresetName(slot)));
  }
}

void TZN_KBDMapper::ShowSnapshotStatus(uint32_t slot) const {
  if (const SCENE_SNAPSHOT* snapshot = master_(kd::MCB_GET_SCENE_SNAPSHOT, slot)) {
    ShowStatus(kd::Config().Get(config::MUD_ShowKBDMSnapshot), "SNAPSHOT: " + snapshot->name);
  }
}

void TZN_KBDMapper::SetBank(int32_t bank) {
  // The ends hold instead of wrapping: the keypad's multiply key on bank J stays on J, and divide
  // on bank A stays on A.
  bank_ = std::clamp(bank, 0, 9);
  ShowStatus(kd::Config().Get(config::MUD_ShowKBDMBank), BankText(bank_));
}

void TZN_KBDMapper::ShowStatus(bool enabled, std::string_view text) const {
  // The text goes out only in the hidden ready state; with the mapper window shown nothing is
  // sent.
  if (enabled && state_ == KBDM_READY_HIDDEN) master_(kd::MCB_SHOW_STATUS_TEXT, text);
}

// Acts on fresh presses and only in numpad mode 1. It returns 1 on each path, even after an
// action, so the result does not tell whether the key was used.
int TZN_KBDMapper::ProcessKeyNumpad(const KEY_EVENT& event) {
  if (kd::Config().Get(config::KBDM_NumpadMode) != 1 || !event.FreshPress()) return 1;
  const uint32_t code = event.VirtualKey;
  // The focused port comes first, then the presets of the focused module. The keys for digits and
  // for plus and minus need one of them; bank changes and the decimal key do not.
  TMod_CPORT* target = PresetsTarget(focus_port_);
  const bool sequence_port = target && (target->type == CPT_PRESETS ||
                                        target == core_(kd::CCB_GET_GLOBAL_PORT, kSceneSnapshotsPort));
  if (code >= kd::keys::VK_NUMPAD0 && code <= kd::keys::VK_NUMPAD9) {
    if (!target) return 1;
    const uint32_t digit = code - kd::keys::VK_NUMPAD0;
    if (sequence_port) {
      SelectPresetNumber(*target, digit);
    } else {
      // Digits spread over the range in steps of 11 %: 1 gives 11 and 8 gives 88. 9 is set to 100,
      // as 99 would miss the upper bound.
      PostPercent(*target, digit == 9 ? 100 : 11 * digit);
    }
  } else if (code == kd::keys::VK_MULTIPLY) {
    SetBank(bank_ + 1);
  } else if (code == kd::keys::VK_DIVIDE) {
    SetBank(bank_ - 1);
  } else if (code == kd::keys::VK_ADD || code == kd::keys::VK_SUBTRACT) {
    if (!target) return 1;
    if (sequence_port) {
      StepPreset(*target, code == kd::keys::VK_ADD);
    } else {
      // On an ordinary port plus and minus move by 10 % of the user range, and by at least 1 on an
      // integer port.
      StepPercent(*target, 10, code == kd::keys::VK_ADD);
    }
  } else if (code == kd::keys::VK_DECIMAL) {
    // The decimal key switches the focused module's cut port, whichever port has the focus.
    // Without such a module or port it does nothing.
    if (focus_module_ && focus_module_->cutPort) {
      TMod_CPORT& cut = *focus_module_->cutPort;
      // From the value on its way: a second press within the output latency toggles back.
      PostNow(cut, ControlValue::FromUInt(cut.ComingPosition().IsOn() ? 0 : 1));
    }
  }
  return 1;
}
