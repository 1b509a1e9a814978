#include "midi/keyboard/kbd_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "framework/presets_port.h"
#include "midi/keyboard/virtual_keys.h"
#include "midi/meta_sequencer.h"
#include "platform/clocks.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

using kd::ControlValue;
using kd::keys::KeyPosition;
namespace config = kd::config;

namespace {

constexpr uint32_t kSceneSnapshotsPort = 11;
constexpr uint32_t kNoteVelocity = 64;
// A step not delivered within this time is taken as lost: the next one starts from the port's value.
constexpr uint64_t kStepDeliveryMs = 1000;

std::string_view ModuleName(const TModule* module) {
  return module ? std::string_view(module->identity.name) : std::string_view("Korvanda");
}

std::string BankText(int32_t bank) { return std::string("BANK: ") + static_cast<char>('A' + bank); }

// The port's current value as a control position.
ControlValue CurrentPosition(const TMod_CPORT& port) {
  ControlValue word = port.Value();
  if (port.valueToCurve) port.valueToCurve(port, word);
  return word;
}

bool IsNotePort(const TMod_CPORT& port) { return port.type == CPT_NOTES || port.type == CPT_MIDI; }

// word + step (or - step), unsigned results stopping at 0 and at the top of the range.
ControlValue Stepped(const TMod_CPORT& port, ControlValue word, ControlValue step, bool up) {
  if (port.IsReal()) {
    const float s = step.AsFloat();
    return ControlValue::FromFloat(up ? word.AsFloat() + s : word.AsFloat() - s);
  }
  if (port.IsSigned()) {
    const int64_t v = int64_t{word.AsInt()} + (up ? 1 : -1) * int64_t{step.AsInt()};
    return ControlValue::FromInt(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
  }
  const uint64_t v = word.AsUInt(), s = step.AsUInt();
  if (up) return ControlValue::FromUInt(static_cast<uint32_t>(std::min<uint64_t>(v + s, UINT32_MAX)));
  return ControlValue::FromUInt(s >= v ? 0 : static_cast<uint32_t>(v - s));
}

// percent % of the user span, truncated toward zero for integer ports.
ControlValue SpanPart(const TMod_CPORT& port, uint32_t percent) {
  const ControlValue lower = port.UserLower(), upper = port.UserUpper();
  if (port.IsReal()) {
    return ControlValue::FromFloat((upper.AsFloat() - lower.AsFloat()) * static_cast<float>(percent) * 0.01f);
  }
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

bool IgnoredByCalibration(uint32_t code) {
  return (code >= 0x01 && code <= 0x04) || code == 0x08 || code == 0x09 || code == 0x0C || code == 0x0D ||
         (code >= 0x10 && code <= 0x14) || code == 0x1B || (code >= 0x20 && code <= 0x2F) ||
         (code >= 0x5B && code <= 0x5D) || (code >= 0x60 && code <= 0x87) || code == 0x90 || code == 0x91 ||
         (code >= 0xA0 && code <= 0xA5) || code == 0xE5 || code >= 0xF7;
}

int AskUser(const kd::CoreCallback& core, uint32_t flags, std::string text, std::string caption) {
  MESSAGE_BOX_PARAMS box;
  box.Flags = flags;
  box.Text = std::move(text);
  box.Caption = std::move(caption);
  core(kd::CCB_MESSAGE_BOX, box);
  return box.Answer;
}

constexpr uint32_t kQuestionOkCancel = MBF_OK_CANCEL | MBF_ICON_QUESTION | MBF_DEFAULT_1;
constexpr uint32_t kQuestionYesNo = MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1;
constexpr uint32_t kInformation = MBF_OK | MBF_ICON_INFORMATION | MBF_DEFAULT_1;

}  // namespace

bool IsPressedCell(uint8_t state) {
  if (state == KCS_ABSENT || state == KCS_LEARNING) return false;
  return state < KCS_SPACE ? state % 2 == 0 : state % 2 == 1;
}

TZN_KBDMapper::TZN_KBDMapper(const kd::CoreCallback& core, const kd::MasterCallback& master,
                             std::filesystem::path translation_file)
    : core_(core),
      master_(master),
      listener_(core,
                [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); }),
      translation_file_(std::move(translation_file)) {
  RefreshKeys(Layout());
  LoadTranslationMap();
}

TZN_KBDMapper::~TZN_KBDMapper() {
  if (state_ == KBDM_CALIBRATING) {
    ClearTranslationMap(true);
  } else {
    SaveTranslationMap();
  }
}

uint32_t TZN_KBDMapper::Layout() const {
  return view_ ? view_->Layout() : kd::Config().Get(config::KBDM_KeyboardType);
}

void TZN_KBDMapper::AttachView(KBDMapperView* view) {
  view_ = view;
  if (!view_) return;
  view_->LoadLayout(kd::Config().Get(config::KBDM_KeyboardType));
  RefreshKeys(view_->Layout());
  view_->SetFocusLabels("Module :", "Target :");
  if (current_) SetCurrentMap(current_);
}

// ---- Key processing ----

int TZN_KBDMapper::ProcessKey(const KEY_EVENT& event) {
  if (state_ == KBDM_CALIBRATING) {
    if (event.VirtualKey == kd::keys::VK_ESCAPE) {
      if (event.FreshPress()) CalibrationEscape();
    } else {
      CalibrateKey(event);
    }
    return 0;
  }
  if (!current_) return 1;
  if (!keysActive) return 0;
  if (event.VirtualKey == kd::keys::VK_ESCAPE) {
    if (!event.FreshPress()) return 0;
    if (current_ == root_) return 1;
    // A loaded map that no sub-map key reaches has no parent: go to the root rather than to no map.
    SetCurrentMap(current_->parent ? current_->parent : root_);
    ShowStatus(kd::Config().Get(config::MUD_ShowKeyMapChanges), "SUBMAP: " + current_->name);
    return 0;
  }
  const KeyPosition key = Translate(event.VirtualKey);
  if (key.IsNone()) {
    return event.VirtualKey == kd::keys::VK_SPACE ? 1 : ProcessKeyNumpad(event);
  }
  // A key the current layout does not show (the type changed after calibration) has no cell to follow.
  const uint8_t cell = Cell(key);
  if (cell == KCS_ABSENT || cell == KCS_LEARNING) return 1;
  if (event.FreshPress() && IsPressedCell(cell)) return 0;
  if (event.Released && !IsPressedCell(cell)) return 0;

  if (event.Released) --down_counter_;
  if (event.FreshPress()) ++down_counter_;
  if (event.Released) ReleaseNote(key.Slot());

  KEY_MAPPING* mapping = current_->At(key);
  if (!mapping) {
    if (learner_ && learn && event.FreshPress()) learner_->KeyLearned(key);
  } else if (mapping->bound) {
    if (learner_ && learn && event.FreshPress()) learner_->KeyAlreadyMapped(current_->name);
    TMod_CPORT* target = mapping->target ? mapping->target : focus_port_;
    if (event.FreshPress()) {
      RunAction(*mapping, target);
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
      if (event.FreshPress() && !IsPressedCell(now)) SetCell(key, now + 1);
      if (event.Released && IsPressedCell(now)) SetCell(key, now - 1);
    }
    if (Visible()) Redraw(key);
  }
  return 0;
}

void TZN_KBDMapper::ReleaseHeldKeys() {
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    ReleaseNote(slot);
    const uint8_t cell = cells_[slot];
    if (IsPressedCell(cell)) {
      cells_[slot] = cell - 1;
      if (Visible()) Redraw({slot % kd::keys::kColumns, slot / kd::keys::kColumns});
    }
  }
  down_counter_ = 0;
}

void TZN_KBDMapper::ReleaseNote(uint32_t slot) {
  HeldNote& held = held_notes_[slot];
  if (!held.port) return;
  PostNow(*held.port, ControlValue::FromUInt(0x80 | (held.note << 8) | (kNoteVelocity << 16)));
  held = {};
}

TMod_CPORT* TZN_KBDMapper::PresetsTarget(TMod_CPORT* target) const {
  if (target) return target;
  return focus_module_ ? focus_module_->presets.get() : nullptr;
}

TMod_CPORT* TZN_KBDMapper::NoteTarget(TMod_CPORT* target) const {
  if (target) return target;
  if (!focus_module_ || focus_module_->notePorts.empty()) return nullptr;
  return focus_module_->notePorts.front().get();
}

void TZN_KBDMapper::RunAction(KEY_MAPPING& mapping, TMod_CPORT* target) {
  switch (mapping.type) {
    case KMT_SUBMAP:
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
      PostNow(port, Clamped(port, ControlValue::FromBits(mapping.value)));
      return;
    case KMT_INCREMENT_VALUE:
    case KMT_DECREMENT_VALUE: {
      const ControlValue to =
          Clamped(port, Stepped(port, StepOrigin(port, CurrentPosition(port)),
                                ControlValue::FromBits(mapping.value), mapping.type == KMT_INCREMENT_VALUE));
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
      PostNow(port, mapping.value != 0 ? port.UserLower() : port.UserUpper());
      mapping.value = mapping.value != 0 ? 0 : 1;
      return;
    default:
      return;
  }
}

void TZN_KBDMapper::PostPercent(TMod_CPORT& port, uint32_t percent) {
  PostNow(port, Clamped(port, Stepped(port, port.UserLower(), SpanPart(port, percent), true)));
}

void TZN_KBDMapper::StepPercent(TMod_CPORT& port, uint32_t percent, bool up) {
  ControlValue step = SpanPart(port, percent);
  if (!port.IsReal() && step.AsUInt() == 0) step = ControlValue::FromUInt(1);
  if (port.IsSigned() && step.AsInt() < 0) step = ControlValue::FromInt(1);
  const ControlValue to = Clamped(port, Stepped(port, StepOrigin(port, CurrentPosition(port)), step, up));
  NoteStep(port, to);
  PostNow(port, to);
}

ControlValue TZN_KBDMapper::StepOrigin(const TMod_CPORT& port, ControlValue current) const {
  const PostedStep& last = posted_step_;
  if (last.port != &port || port.Value() != last.from) return current;
  return kd::platform::TickMilliseconds() - last.atMs < kStepDeliveryMs ? last.to : current;
}

void TZN_KBDMapper::NoteStep(const TMod_CPORT& port, ControlValue to) {
  posted_step_ = {&port, port.Value(), to, kd::platform::TickMilliseconds()};
}

void TZN_KBDMapper::SelectPresetNumber(TMod_CPORT& port, uint32_t digit) {
  const uint32_t slot = static_cast<uint32_t>(bank_) * 10 + digit;
  if (&port == core_(kd::CCB_GET_GLOBAL_PORT, kSceneSnapshotsPort)) {
    PostNow(port, ControlValue::FromUInt(slot));
    ShowSnapshotStatus(slot);
    return;
  }
  if (port.type != CPT_PRESETS) return;
  PostNow(port, ControlValue::FromUInt(slot));
  if (const auto* presets = dynamic_cast<const TMod_PRESETS*>(&port)) {
    if (const PRESET_SLOT* preset = presets->Slot(slot)) {
      ShowStatus(kd::Config().Get(config::MUD_ShowKBDMPreset),
                 "PRESET: " + preset->name.value_or(PresetName(slot)));
    }
  }
}

void TZN_KBDMapper::StepPreset(TMod_CPORT& port, bool next) {
  const uint32_t current = StepOrigin(port, port.Value()).AsUInt();
  if (&port == core_(kd::CCB_GET_GLOBAL_PORT, kSceneSnapshotsPort)) {
    const std::optional<uint32_t> slot =
        next ? master_(kd::MCB_NEXT_SNAPSHOT, current) : master_(kd::MCB_PREV_SNAPSHOT, current);
    if (slot && *slot != current) {
      NoteStep(port, ControlValue::FromUInt(*slot));
      ShowSnapshotStatus(*slot);
    }
    return;
  }
  auto* presets = dynamic_cast<TMod_PRESETS*>(&port);
  if (!presets) return;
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
  bank_ = std::clamp(bank, 0, 9);
  ShowStatus(kd::Config().Get(config::MUD_ShowKBDMBank), BankText(bank_));
}

void TZN_KBDMapper::ShowStatus(bool enabled, std::string_view text) const {
  if (enabled && state_ == KBDM_READY_HIDDEN) master_(kd::MCB_SHOW_STATUS_TEXT, text);
}

int TZN_KBDMapper::ProcessKeyNumpad(const KEY_EVENT& event) {
  if (kd::Config().Get(config::KBDM_NumpadMode) != 1 || !event.FreshPress()) return 1;
  const uint32_t code = event.VirtualKey;
  TMod_CPORT* target = PresetsTarget(focus_port_);
  const bool sequence_port = target && (target->type == CPT_PRESETS ||
                                        target == core_(kd::CCB_GET_GLOBAL_PORT, kSceneSnapshotsPort));
  if (code >= kd::keys::VK_NUMPAD0 && code <= kd::keys::VK_NUMPAD9) {
    if (!target) return 1;
    const uint32_t digit = code - kd::keys::VK_NUMPAD0;
    if (sequence_port) {
      SelectPresetNumber(*target, digit);
    } else {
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
      StepPercent(*target, 10, code == kd::keys::VK_ADD);
    }
  } else if (code == kd::keys::VK_DECIMAL) {
    if (focus_module_ && focus_module_->cutPort) {
      TMod_CPORT& cut = *focus_module_->cutPort;
      PostNow(cut, ControlValue::FromUInt(cut.Value().IsOn() ? 0 : 1));
    }
  }
  return 1;
}

// ---- The window ----

void TZN_KBDMapper::ToggleGUI() {
  switch (state_) {
    case KBDM_READY_HIDDEN:
      if (view_) view_->ShowWindow();
      state_ = KBDM_READY_SHOWN;
      break;
    case KBDM_READY_SHOWN:
      if (view_) view_->HideWindow();
      state_ = KBDM_READY_HIDDEN;
      break;
    case KBDM_CALIBRATING:
      if (view_) view_->HideWindow();
      AbandonCalibration();
      break;
    default:
      break;
  }
}

void TZN_KBDMapper::WindowClosed() {
  if (state_ == KBDM_READY_SHOWN) state_ = KBDM_READY_HIDDEN;
  if (state_ == KBDM_CALIBRATING) AbandonCalibration();
}

void TZN_KBDMapper::AbandonCalibration() {
  RefreshKeys(Layout());
  if (current_) ShowMapOnCells(current_);
  if (view_) view_->RepaintKeys();
  keysActive = true;
  state_ = KBDM_NOT_CALIBRATED;
}

void TZN_KBDMapper::RefreshKeys(uint32_t layout) {
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    const KeyPosition key{slot % kd::keys::kColumns, slot / kd::keys::kColumns};
    cells_[slot] = !kd::keys::KeyPresent(layout, key) ? KCS_ABSENT
                   : key.row == kd::keys::kSpaceRow   ? KCS_SPACE
                                                      : KCS_BLANK;
  }
}

void TZN_KBDMapper::ShowMapOnCells(const TZN_KBDMap* map) {
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    const uint8_t cell = cells_[slot];
    if (cell == KCS_ABSENT) continue;
    const bool space = cell >= KCS_SPACE;
    const uint8_t pressed = IsPressedCell(cell) ? 1 : 0;
    const KEY_MAPPING* mapping = map ? map->slots[slot].get() : nullptr;
    uint8_t kind = space ? KCS_SPACE : KCS_BLANK;
    if (mapping) {
      kind = mapping->type == KMT_SUBMAP ? (space ? KCS_SPACE_SUBMAP : KCS_SUBMAP)
                                         : (space ? KCS_SPACE_MAPPED : KCS_MAPPED);
    }
    cells_[slot] = kind + pressed;
  }
}

void TZN_KBDMapper::SetKeyCell(KeyPosition key, const KEY_MAPPING* mapping) {
  const bool space = Cell(key) >= KCS_SPACE;
  if (Cell(key) == KCS_ABSENT) return;
  if (!mapping) {
    SetCell(key, space ? KCS_SPACE : KCS_BLANK);
  } else if (mapping->type == KMT_SUBMAP) {
    SetCell(key, space ? KCS_SPACE_SUBMAP : KCS_SUBMAP);
  } else {
    SetCell(key, space ? KCS_SPACE_MAPPED : KCS_MAPPED);
  }
}

// ---- Key maps ----

void TZN_KBDMapper::FreeAllMaps() {
  held_notes_ = {};
  maps_.clear();
  root_ = current_ = nullptr;
}

void TZN_KBDMapper::Reset() {
  FreeAllMaps();
  auto root = std::make_unique<TZN_KBDMap>(KMK_MAIN);
  root_ = current_ = root.get();
  maps_.push_back(std::move(root));
  max_map_index_ = 1;
  down_counter_ = 0;
  posted_step_ = {};
  locked_ = nullptr;
  ClearFocus();
  keysActive = true;
  SetCurrentMap(root_, true);
}

std::unique_ptr<TZN_KBDMap> TZN_KBDMapper::NewKeyMap(uint32_t kind) const {
  auto map = std::make_unique<TZN_KBDMap>(kind);
  const auto put = [&map](uint32_t column, uint32_t row, uint32_t type, uint32_t value) {
    auto mapping = std::make_unique<KEY_MAPPING>();
    mapping->type = type;
    mapping->value = value;
    map->slots[KeyPosition{column, row}.Slot()] = std::move(mapping);
  };
  switch (kind) {
    case KMK_CONTROLS:
      for (uint32_t k = 0; k < 10; ++k) put(3 + k, 0, KMT_SET_PERCENT, k == 9 ? 100 : 11 * k);
      put(13, 0, KMT_DECREMENT_PERCENT, 10);
      put(14, 0, KMT_INCREMENT_PERCENT, 10);
      break;
    case KMK_PRESETS:
      for (uint32_t k = 0; k < 10; ++k) {
        put(3 + k, 0, KMT_SELECT_BANK, k);
        put(3 + k, 1, KMT_SELECT_PRESET, k);
      }
      put(13, 0, KMT_PREVIOUS_PRESET, 0);
      put(14, 0, KMT_NEXT_PRESET, 0);
      break;
    case KMK_KEYS: {
      uint32_t note = 40;
      for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t column = 0; column < kd::keys::kColumns; ++column) {
          if (kd::keys::KeyPresent(Layout(), {column, row}) && note <= 127)
            put(column, row, KMT_SEND_NOTE, note++);
        }
      }
      break;
    }
    default:
      break;
  }
  return map;
}

TZN_KBDMap* TZN_KBDMapper::AddKeyMap(uint32_t kind) {
  std::unique_ptr<TZN_KBDMap> map = NewKeyMap(kind);
  map->parent = root_;
  map->id = max_map_index_++;
  maps_.push_back(std::move(map));
  return maps_.back().get();
}

bool TZN_KBDMapper::OwnsSubMap(const TZN_KBDMap& map, const KEY_MAPPING& mapping) {
  return mapping.type == KMT_SUBMAP && mapping.submap && mapping.submap->parentKey == &mapping &&
         mapping.submap->parent == &map;
}

void TZN_KBDMapper::DeleteKeyMap(TZN_KBDMap* map) {
  const auto found =
      std::find_if(maps_.begin(), maps_.end(), [map](const auto& m) { return m.get() == map; });
  if (found == maps_.end() || map == root_) return;
  for (std::unique_ptr<KEY_MAPPING>& mapping : map->slots) {
    if (mapping && OwnsSubMap(*map, *mapping)) DeleteKeyMap(mapping->submap);
  }
  UnlinkMap(map);
  std::erase_if(maps_, [map](const auto& m) { return m.get() == map; });
}

// Keys of other maps that open `map` (without owning it) open the root from now on.
void TZN_KBDMapper::UnlinkMap(const TZN_KBDMap* map) {
  for (const auto& other : maps_) {
    if (other.get() == map) continue;
    for (std::unique_ptr<KEY_MAPPING>& mapping : other->slots) {
      if (mapping && mapping->type == KMT_SUBMAP && mapping->submap == map) {
        mapping->submap = root_;
        mapping->value = root_ ? root_->id : 0;
      }
    }
  }
  if (current_ == map) SetCurrentMap(map->parent ? map->parent : root_);
}

void TZN_KBDMapper::SetCurrentMap(TZN_KBDMap* map, bool force) {
  if (!map || (map == current_ && !force)) return;
  current_ = map;
  ShowMapOnCells(map);
  if (view_) view_->ShowMap(map);
}

KeyPosition TZN_KBDMapper::FindKeyOfMapping(const TZN_KBDMap& map, const KEY_MAPPING& mapping) const {
  for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
    if (map.slots[slot].get() == &mapping) return {slot % kd::keys::kColumns, slot / kd::keys::kColumns};
  }
  return {};
}

TZN_KBDMap* TZN_KBDMapper::FindMapOfMapping(const KEY_MAPPING& mapping) const {
  for (const auto& map : maps_) {
    for (const auto& slot : map->slots) {
      if (slot.get() == &mapping) return map.get();
    }
  }
  return nullptr;
}

uint32_t TZN_KBDMapper::FindKeyCodeOfMapping(const KEY_MAPPING& mapping) const {
  const TZN_KBDMap* map = FindMapOfMapping(mapping);
  if (!map) return 256;
  const KeyPosition key = FindKeyOfMapping(*map, mapping);
  for (uint32_t code = 0; code < 256; ++code) {
    if (Translate(code) == key) return code;
  }
  return 256;
}

std::string TZN_KBDMapper::GetKeyName(const KEY_MAPPING& mapping) const {
  return std::string(kd::keys::KeyNameOfVirtualKey(FindKeyCodeOfMapping(mapping)));
}

int TZN_KBDMapper::AssignMappingToKey(uint32_t row, uint32_t column, std::unique_ptr<KEY_MAPPING>& mapping) {
  const KeyPosition key{column, row};
  if (!current_ || !mapping || !key.OnGrid() || current_->slots[key.Slot()]) return 1;
  current_->slots[key.Slot()] = std::move(mapping);
  SetKeyCell(key, current_->slots[key.Slot()].get());
  Redraw(key);
  return 0;
}

int TZN_KBDMapper::DeleteMappingWithSubMap(const KEY_MAPPING& mapping) {
  TZN_KBDMap* map = FindMapOfMapping(mapping);
  if (!map) return 1;
  const KeyPosition key = FindKeyOfMapping(*map, mapping);
  if (OwnsSubMap(*map, mapping)) {
    if (AskUser(core_, kQuestionOkCancel,
                "There is a SubMap associated with this mapping and its content will be deleted. Continue?",
                "SubMap deletion confirmation") == MBA_CANCEL) {
      return 1;
    }
    DeleteKeyMap(mapping.submap);
  }
  map->slots[key.Slot()].reset();
  if (map == current_) {
    SetKeyCell(key, nullptr);
    Redraw(key);
  }
  return 0;
}

template <typename Match>
static KEY_MAPPING* FindFirst(const std::vector<std::unique_ptr<TZN_KBDMap>>& maps, Match match) {
  for (const auto& map : maps) {
    for (const auto& mapping : map->slots) {
      if (mapping && match(*mapping)) return mapping.get();
    }
  }
  return nullptr;
}

KEY_MAPPING* TZN_KBDMapper::FindMappingForPort(const TMod_CPORT& port) const {
  return FindFirst(maps_,
                   [&port](const KEY_MAPPING& m) { return m.type != KMT_SUBMAP && m.target == &port; });
}

KEY_MAPPING* TZN_KBDMapper::FindMapping(const TMod_CPORT& port, uint32_t type) const {
  return FindFirst(maps_, [&](const KEY_MAPPING& m) { return m.type == type && m.target == &port; });
}

KEY_MAPPING* TZN_KBDMapper::FindModuleMapping(const TModule& module, uint32_t type) const {
  return FindFirst(maps_, [&](const KEY_MAPPING& m) { return m.type == type && m.module == &module; });
}

// ---- Control focus ----

void TZN_KBDMapper::PushFocusLabels() const {
  if (view_) view_->SetFocusLabels(module_label_, target_label_ + (locked_ ? " (locked)" : ""));
}

void TZN_KBDMapper::ClearFocus() {
  if (locked_) return;
  focus_module_ = nullptr;
  focus_port_ = nullptr;
  module_label_ = "Module :";
  target_label_ = "Target :";
  PushFocusLabels();
}

void TZN_KBDMapper::SetFocusModule(TModule* module) {
  if (locked_) return;
  if (module == focus_module_ && !focus_port_) return;
  focus_module_ = module;
  focus_port_ = nullptr;
  module_label_ = "Module : " + std::string(ModuleName(module));
  target_label_ = "Target : multi control focus";
  PushFocusLabels();
}

void TZN_KBDMapper::SetFocusLock(TModule* module) {
  if (module == locked_) return;
  locked_ = nullptr;
  if (module) {
    SetFocusModule(module);
  } else {
    ClearFocus();
  }
  locked_ = module;
  PushFocusLabels();
}

void TZN_KBDMapper::OnModuleEvent(kd::ModuleEvent event, TModule& module) {
  const auto owned_by = [&module](const TMod_CPORT* port) {
    for (const auto& note : module.notePorts) {
      if (note.get() == port) return true;
    }
    return false;
  };
  switch (event) {
    case kd::MODULE_REMOVED:
      if (locked_ == &module) SetFocusLock(nullptr);
      if (focus_module_ == &module) ClearFocus();
      for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
        if (owned_by(held_notes_[slot].port)) ReleaseNote(slot);
      }
      for (const auto& map : maps_) {
        for (const auto& mapping : map->slots) {
          if (mapping && mapping->module == &module) mapping->bound = false;
        }
      }
      return;
    case kd::MODULE_ADDED:
      for (const auto& map : maps_) {
        for (const auto& mapping : map->slots) {
          if (mapping && mapping->module == &module) mapping->bound = true;
        }
      }
      return;
    case kd::MODULE_DESTROYING:
      if (locked_ == &module) SetFocusLock(nullptr);
      if (focus_module_ == &module) ClearFocus();
      for (HeldNote& held : held_notes_) {
        if (owned_by(held.port)) held = {};
      }
      posted_step_ = {};
      DropMappingsOf(module);
      return;
    case kd::MODULE_RENAMED:
      if (focus_module_ == &module) {
        module_label_ = "Module : " + module.identity.name;
        PushFocusLabels();
      }
      return;
    default:
      return;
  }
}

void TZN_KBDMapper::DropMappingsOf(const TModule& module) {
  for (const auto& map : maps_) {
    for (uint32_t slot = 0; slot < kd::keys::kSlots; ++slot) {
      std::unique_ptr<KEY_MAPPING>& mapping = map->slots[slot];
      if (!mapping || mapping->module != &module) continue;
      mapping.reset();
      if (map.get() == current_) SetKeyCell({slot % kd::keys::kColumns, slot / kd::keys::kColumns}, nullptr);
    }
  }
  if (view_) view_->RepaintKeys();
}

void TZN_KBDMapper::StatusDump() const {
  TDELWIN::LogInfo("[KEYBOARD MAPPER - STATUS DUMP]");
  TDELWIN::LogInfo("STATE            : " + std::to_string(state_));
  TDELWIN::LogInfo("KEYMAP COUNT     : " + std::to_string(maps_.size()));
  TDELWIN::LogInfo("MAX MAP INDEX    : " + std::to_string(max_map_index_));
  TDELWIN::LogInfo("DOWN COUNTER     : " + std::to_string(down_counter_));
}

// ---- Configuration and calibration ----

int TZN_KBDMapper::ConfigureKeyboard() {
  if (busy_) return 1;
  busy_ = true;
  if (state_ == KBDM_NOT_CALIBRATED &&
      AskUser(
          core_, kQuestionYesNo,
          "In order to use the Keyboard Mapper, you must first configure your Keyboard.\r\n\r\nDo you want "
          "to configure it now ?",
          "Keyboard Mapper configuration") == MBA_NO) {
    busy_ = false;
    return 2;
  }
  const KEYBOARD_CHOICE choice =
      view_ ? view_->RunKeyboardDialog(state_ != KBDM_NOT_CALIBRATED) : KEYBOARD_CHOICE{};
  if (choice.result != KDR_CANCEL) {
    kd::Config().Set(config::KBDM_NumpadMode, choice.numpadMode);
    kd::Config().Set(config::KBDM_KeyboardType, choice.keyboardType);
    if (view_ && choice.keyboardType != view_->Layout()) {
      view_->LoadLayout(choice.keyboardType);
      RefreshKeys(view_->Layout());
      if (current_) ShowMapOnCells(current_);
      view_->RepaintKeys();
    }
  }
  if (choice.result == KDR_CALIBRATE) {
    state_ = KBDM_NOT_CALIBRATED;
    StartCalibration();
  }
  busy_ = false;
  return choice.result;
}

void TZN_KBDMapper::StartCalibration() {
  if (state_ == KBDM_CALIBRATING) return;
  AskUser(core_, kInformation,
          "Press each key following the cursor on screen.\r\n\r\nPress 'ESC' once to cancel last "
          "key.\r\n\r\nPress "
          "'ESC' a second time to quit calibration.",
          "Keyboard Mapper calibration");
  const uint32_t layout = Layout();
  cursor_ = {kd::keys::FirstPresentColumn(layout, 0), 0};
  previous_cursor_ = cursor_;
  esc_once_ = false;
  ClearTranslationMap(true);
  RefreshKeys(layout);
  if (view_) {
    view_->SetMapNameText("LEARNING");
    view_->ClearSelection();
  }
  keysActive = false;
  SetCell(cursor_, KCS_LEARNING);
  state_ = KBDM_CALIBRATING;
  if (view_) {
    view_->RepaintKeys();
    view_->ShowWindow();
  }
}

void TZN_KBDMapper::CalibrationEscape() {
  if (!esc_once_) {
    SetCell(cursor_, KCS_BLANK);
    Redraw(cursor_);
    cursor_ = previous_cursor_;
    SetCell(cursor_, KCS_LEARNING);
    Redraw(cursor_);
    if (last_calibrated_ < 256) columns_[last_calibrated_] = rows_[last_calibrated_] = 0;
    esc_once_ = true;
    return;
  }
  ClearTranslationMap(true);
  if (view_) view_->HideWindow();
  AbandonCalibration();
}

void TZN_KBDMapper::CalibrateKey(const KEY_EVENT& event) {
  if (state_ != KBDM_CALIBRATING) return;
  const uint32_t code = event.VirtualKey;
  if (code >= 256 || code == 0 || IgnoredByCalibration(code)) return;
  if (columns_[code] != 0 || rows_[code] != 0) return;
  columns_[code] = static_cast<uint16_t>(cursor_.column);
  rows_[code] = static_cast<uint16_t>(cursor_.row);
  char code_text[32];
  std::snprintf(code_text, sizeof code_text, "Scancode : 0x%02Xh", code);
  if (view_) view_->SetKeyLabels("Key name : " + std::string(kd::keys::KeyNameOfVirtualKey(code)), code_text);
  SetCell(cursor_, KCS_MAPPED);
  Redraw(cursor_);
  previous_cursor_ = cursor_;
  ++cursor_.column;
  last_calibrated_ = code;
  esc_once_ = false;
  const uint32_t layout = Layout();
  if (!kd::keys::KeyPresent(layout, cursor_)) {
    ++cursor_.row;
    cursor_.column = kd::keys::FirstPresentColumn(layout, cursor_.row);
    if (cursor_.row >= kd::keys::kSpaceRow) {
      FinishCalibration();
      return;
    }
  }
  SetCell(cursor_, KCS_LEARNING);
  Redraw(cursor_);
}

void TZN_KBDMapper::FinishCalibration() {
  columns_[kd::keys::VK_SPACE] = kd::keys::kSpaceColumn;
  rows_[kd::keys::VK_SPACE] = kd::keys::kSpaceRow;
  AskUser(core_, MBF_OK | MBF_ICON_INFORMATION, "Calibration complete.", "");
  state_ = KBDM_READY_SHOWN;
  if (!root_) {
    Reset();
    return;
  }
  RefreshKeys(Layout());
  keysActive = true;
  SetCurrentMap(root_, true);
  if (view_) view_->RepaintKeys();
}

KeyPosition TZN_KBDMapper::Translate(uint32_t code) const {
  if (code >= 256) return {};
  const KeyPosition key{columns_[code], rows_[code]};
  return key.OnGrid() ? key : KeyPosition{};
}

void TZN_KBDMapper::ClearTranslationMap(bool delete_file) {
  columns_.fill(0);
  rows_.fill(0);
  if (delete_file) {
    std::error_code ignored;
    std::filesystem::remove(TranslationFile({}), ignored);
  }
  state_ = KBDM_NOT_CALIBRATED;
}

std::filesystem::path TZN_KBDMapper::TranslationFile(const std::filesystem::path& path) const {
  if (!path.empty()) return path;
  if (!translation_file_.empty()) return translation_file_;
  return kd::platform::UserFolder(kd::platform::UserFolderKind::Data, true) / "kbd_translation.map";
}

int TZN_KBDMapper::LoadTranslationMap(const std::filesystem::path& path) {
  try {
    const std::filesystem::path file = TranslationFile(path);
    if (!std::filesystem::exists(file)) return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return 1;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t index = 0, at = 0;
    while (index < 512 && at < text.size()) {
      const size_t end = std::min(text.find(' ', at), text.size());
      if (end > at) {
        // A C decimal conversion: leading white space and a sign, digits up to the first other character.
        const std::string token = text.substr(at, end - at);
        const long number = std::strtol(token.c_str(), nullptr, 10);
        (index < 256 ? columns_[index] : rows_[index - 256]) = static_cast<uint16_t>(number);
        ++index;
      }
      at = end + 1;
    }
    state_ = KBDM_READY_HIDDEN;
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("KBD MAPPER LOAD T-MAP");
    return 1;
  }
}

int TZN_KBDMapper::SaveTranslationMap(const std::filesystem::path& path) {
  if (state_ == KBDM_NOT_CALIBRATED) return 0;
  try {
    std::string text;
    text.reserve(512 * 3);
    for (uint16_t entry : columns_) text += std::to_string(entry) + ' ';
    for (uint16_t entry : rows_) text += std::to_string(entry) + ' ';
    if (!kd::platform::ReplaceFile(TranslationFile(path), text)) TDELWIN::LogUXError("KBD MAPPER SAVE T-MAP");
  } catch (const std::exception&) {
    TDELWIN::LogUXError("KBD MAPPER SAVE T-MAP");
  }
  return 0;
}
