// A module's presets: storing, recalling, copying, deleting and (de)serialising records, the per-block preset
// events and the hidden snapshot of the initial state.
#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "base/numeric.h"
#include "base/xml_gate.h"
#include "framework/module.h"

namespace {

// The letters of a layout string. The letter at position i tells what cell i of a record is and
// whether its content sits in cells, texts or tickets at that same index.
enum Letter : char {
  CELL_PORT = 'A',
  CELL_FLOAT = 'F',
  CELL_SIGNED = 'I',
  CELL_UNSIGNED = 'U',
  CELL_TEXT = 's',
  CELL_CUSTOM = 'C',
  CELL_SAMPLE = 'S',
};

// Port cells are excluded because RecallPreset handles them itself. An unknown letter is excluded
// too, so a recall skips it.
bool IsModuleCell(char letter) {
  switch (letter) {
    case CELL_FLOAT:
    case CELL_SIGNED:
    case CELL_UNSIGNED:
    case CELL_TEXT:
    case CELL_CUSTOM:
    case CELL_SAMPLE:
      return true;
    default:
      return false;
  }
}

const std::string& LayoutOf(const TMod_PRESETS& presets, bool full_state) {
  return full_state ? presets.fullStateLayout : presets.presetLayout;
}

// Goes by the kind kept in the record, not by a caller's flags, so copying and deleting pick the
// layout the record was built with.
bool IsFullState(const PRESET_SLOT& record) { return record.kind.load() & PRESET_FULL_STATE; }

// The control port that the k-th 'A' of a layout stands for, or null past the last port.
TMod_CPORT* PortOfCell(const TModule& module, uint32_t k) {
  // k counts port cells, not layout positions: in the layout "FAsA", cells 1 and 3 stand for ports
  // 0 and 1. Callers must advance k at each 'A', even when the answer is null, or later cells
  // would go to the wrong ports.
  return k < module.controlPorts.size() ? module.controlPorts[k].get() : nullptr;
}

// Where the port stands for a record: a value turned a moment ago that the engine has not reached yet
// counts, so that a save or a preset stored right after a move keeps what was turned last.
ControlValue CurvePosition(const TMod_CPORT& port) { return port.ComingPosition(); }

}  // namespace

// Hands the new record to the caller, unless STORE_INTO_SLOT is set: then the slot takes it and
// the answer is null on success as well as on failure.
std::unique_ptr<PRESET_SLOT> TModule::StorePreset(uint32_t flags, uint32_t slot) {
  try {
    if (!presets) return nullptr;
    const bool full_state = flags & STORE_FULL_STATE;
    const bool into_slot = flags & STORE_INTO_SLOT;
    // An early way out that saves building a record for nothing. The exchange below decides
    // finally, since the slot may be filled in between.
    if (into_slot && (slot >= kPresetSlotCount || presets->Slot(slot))) return nullptr;  // never overwrite
    const std::string& layout = LayoutOf(*presets, full_state);
    auto record = TMod_PRESETS::NewPresetSlot(static_cast<uint32_t>(layout.size()), slot);
    if (!record) return nullptr;
    if (!full_state) record->name = slot == ZN_NONE ? std::string() : PresetName(slot);
    record->kind = full_state ? uint32_t{PRESET_FULL_STATE} : 0u;
    uint32_t k = 0;
    for (uint32_t i = 0; i < layout.size(); ++i) {
      if (layout[i] == CELL_PORT) {
        if (const TMod_CPORT* port = PortOfCell(*this, k++)) record->cells[i] = CurvePosition(*port);
      } else if (StoreCustomPCell(flags, *record, i) != 0) {
        // Goes through DeletePreset rather than just dropping the record, so that custom cells and
        // sample tickets stored so far are given back. It walks the whole layout, so
        // FreeCustomPCell is also called for custom cells not yet reached.
        DeletePreset(ZN_NONE, std::move(record));
        return nullptr;
      }
    }
    if (!into_slot) return record;
    PRESET_SLOT* expected = nullptr;
    // The slot takes the record only if it is still empty. Ownership is released after success; if
    // another record got there first, ours is deleted and the other stays.
    if (presets->slots[slot].compare_exchange_strong(expected, record.get(), std::memory_order_acq_rel)) {
      record.release();
    } else {
      DeletePreset(ZN_NONE, std::move(record));
    }
    return nullptr;
  } catch (...) {
    return nullptr;
  }
}

// Takes the record by reference so that on failure the caller still owns it; on success the
// caller's pointer is left null.
int TModule::PlacePreset(std::unique_ptr<PRESET_SLOT>& record, uint32_t slot) {
  if (!presets || !record || slot >= kPresetSlotCount) return 1;
  // Written before the exchange, because other threads can see the record as soon as the slot
  // holds it.
  record->id = slot;
  PRESET_SLOT* expected = nullptr;
  if (!presets->slots[slot].compare_exchange_strong(expected, record.get(), std::memory_order_acq_rel))
    return 1;
  record.release();
  return 0;
}

// Applies the cells in layout order. When a custom cell fails it answers 1 at once, and cells
// already applied stay applied.
int TModule::RecallPreset(uint32_t flags, const PRESET_SLOT& record, uint32_t slot, PostTime time) {
  if (!presets) return 1;
  try {
    const bool full_state = flags & RECALL_FULL_STATE;
    const std::string& layout = LayoutOf(*presets, full_state);
    uint32_t k = 0;
    // Bounded by both lengths, so a record shorter than the layout leaves the remaining ports as
    // they are.
    for (uint32_t i = 0; i < layout.size() && i < record.cells.size(); ++i) {
      const char letter = layout[i];
      const ControlValue cell = record.cells[i];
      if (letter == CELL_PORT) {
        TMod_CPORT* port = PortOfCell(*this, k++);
        if (!port) continue;
        if (!port->IsSampleAccurate() && port->setBlockValue) port->setBlockValue(*port, time, cell);
        if (full_state) {
          if (!port->IsSampleAccurate()) port->Post(time, cell);
          // Cells hold curve positions while the port and its envelope hold values, so a copy is
          // converted in place. The cell itself is what gets posted. A full state sets the port
          // here directly instead of leaving that to an event.
          ControlValue word = cell;
          port->curveToValue(*port, word);
          port->SetValue(word);
          if (port->envelope) port->envelope->SetValue(word);
        } else {
          port->Post(time, cell);
        }
      } else if (IsModuleCell(letter) && LoadCustomPCell(flags, record, i, time) != 0) {
        return 1;
      }
    }
    return 0;
  } catch (...) {
    TDELWIN::LogUXErrorF(LOG_DSP, "MODULE %s LOADING PRESET %u", identity.name.c_str(), slot);
    return 1;
  }
}

std::unique_ptr<PRESET_SLOT> TModule::CopyPreset(const PRESET_SLOT& source) {
  if (!presets) return nullptr;
  try {
    const std::string& layout = LayoutOf(*presets, IsFullState(source));
    auto copy = TMod_PRESETS::NewPresetSlot(static_cast<uint32_t>(layout.size()), ZN_NONE);
    if (!copy) return nullptr;
    copy->name = source.name;
    // A pending deletion request concerns the source alone. Carried over, it would make a later
    // recall of the copy retire it instead of playing it.
    copy->kind = source.kind.load() & ~PRESET_DELETION_REQUESTED;
    for (uint32_t i = 0; i < layout.size() && i < source.cells.size(); ++i) {
      switch (layout[i]) {
        case CELL_TEXT:
          copy->texts[i] = source.texts[i];
          break;
        case CELL_CUSTOM:
          CloneCustomPCell(source.kind, source, *copy, i);
          break;
        case CELL_SAMPLE:
          // The copy needs a ticket of its own: DeletePreset releases the tickets of the record it
          // deletes, so a shared one would be released twice.
          if (source.tickets[i])
            copy->tickets[i] = hostCallback(kd::CCB_CLONE_SAMPLE_TICKET, *source.tickets[i]);
          break;
        default:
          copy->cells[i] = source.cells[i];
          break;
      }
    }
    return copy;
  } catch (...) {
    return nullptr;
  }
}

// Works in two ways. Without a record it takes the one in the slot; with a record it deletes that
// one, and the slot matters only for a preset. ZN_NONE as slot means the record is in none. The
// record itself is freed on return, after its cells have been given back.
void TModule::DeletePreset(uint32_t slot, std::unique_ptr<PRESET_SLOT> record) {
  if (!presets) return;
  try {
    if (!record) {
      if (slot >= kPresetSlotCount) return;
      // The exchange takes the record out in one step, so two callers cannot both get it.
      record.reset(presets->slots[slot].exchange(nullptr, std::memory_order_acq_rel));
      if (!record) return;
    } else if (!IsFullState(*record) && slot < kPresetSlotCount) {
      // Empties the slot only if it still holds this very record; a different one placed there
      // meanwhile is left alone. The local copy is needed because a failed exchange overwrites its
      // expected value.
      PRESET_SLOT* held = record.get();
      presets->slots[slot].compare_exchange_strong(held, nullptr, std::memory_order_acq_rel);
    }
    const std::string& layout = LayoutOf(*presets, IsFullState(*record));
    for (uint32_t i = 0; i < layout.size() && i < record->cells.size(); ++i) {
      if (layout[i] == CELL_CUSTOM) {
        FreeCustomPCell(record->kind, *record, i);
      } else if (layout[i] == CELL_SAMPLE && record->tickets[i]) {
        hostCallback(kd::CCB_RELEASE_SAMPLE_TICKET, *record->tickets[i]);
        record->tickets[i] = nullptr;
      }
    }
  } catch (...) {
    TDELWIN::LogUXError("MODULE COULD NOT DELETE PRESET");
  }
}

// Deletes here what RecallPresetEvents merely retired, until TakeRetired has no more to give.
void TModule::FreeRetiredPresets() {
  if (!presets) return;
  while (auto record = presets->TakeRetired()) DeletePreset(ZN_NONE, std::move(record));
}

std::unique_ptr<TiXmlElement> TModule::SerializePreset(uint32_t flags, const PRESET_SLOT& record) {
  if (!presets) return nullptr;
  try {
    const bool full_state = flags & STORE_FULL_STATE;
    auto element = std::make_unique<TiXmlElement>(full_state ? "full-state" : "preset");
    if (record.id != ZN_NONE) TXMLGate::SetUIntAttr(element.get(), "pid", record.id);
    if (record.name) TXMLGate::SetStringAttr(element.get(), "name", *record.name);
    const std::string& layout = LayoutOf(*presets, full_state);
    uint32_t k = 0;
    // Writes one "pdata" element for each layout position, even for a missing port or an unknown
    // letter, because UnserializePreset matches elements to cells by order alone.
    for (uint32_t i = 0; i < layout.size(); ++i) {
      TiXmlElement pdata("pdata");
      const ControlValue cell = i < record.cells.size() ? record.cells[i] : ControlValue();
      switch (layout[i]) {
        case CELL_PORT:
          if (const TMod_CPORT* port = PortOfCell(*this, k++)) port->SerializePosition(pdata, cell);
          break;
        case CELL_FLOAT:
          TXMLGate::SetFloatAttr(&pdata, "value", cell.AsFloat());
          break;
        case CELL_SIGNED:
          TXMLGate::SetIntAttr(&pdata, "value", cell.AsInt());
          break;
        case CELL_UNSIGNED:
          TXMLGate::SetUIntAttr(&pdata, "value", cell.AsUInt());
          break;
        case CELL_TEXT:
          TXMLGate::SetStringAttr(&pdata, "value", record.texts[i]);
          break;
        case CELL_CUSTOM:
        case CELL_SAMPLE:
          if (SerializeCustomPCell(flags, record, i, pdata) != 0) {
            // A custom cell that cannot be written gives up the whole record, while a sample cell
            // is written with an empty value and the rest is kept.
            if (layout[i] == CELL_CUSTOM) return nullptr;
            TXMLGate::SetStringAttr(&pdata, "value", "");
          }
          break;
        default:
          break;
      }
      // TinyXML inserts a copy, so the local element may go out of scope.
      element->InsertEndChild(pdata);
    }
    return element;
  } catch (...) {
    TDELWIN::LogUXError("MODULE COULD NOT SERIALIZE PRESET");
    return nullptr;
  }
}

std::unique_ptr<PRESET_SLOT> TModule::UnserializePreset(uint32_t flags, const TiXmlElement& element) {
  if (!presets) return nullptr;
  try {
    const bool full_state = flags & RECALL_FULL_STATE;
    const std::string& layout = LayoutOf(*presets, full_state);
    uint32_t id = ZN_NONE;
    if (TXMLGate::GetUIntAttrOrNone(&element, "pid", id) != 0) id = ZN_NONE;
    auto record = TMod_PRESETS::NewPresetSlot(static_cast<uint32_t>(layout.size()), id);
    if (!record) return nullptr;
    record->kind = full_state ? uint32_t{PRESET_FULL_STATE} : 0u;
    if (!full_state) {
      std::string name;
      if (TXMLGate::GetStringAttr(&element, "name", name) == 0) record->name = name;
    }
    const TiXmlElement* pdata = element.FirstChildElement("pdata");
    uint32_t k = 0;
    for (uint32_t i = 0; i < layout.size(); ++i) {
      const char letter = layout[i];
      // k advances before the test for a missing element, so the ports stay matched to their cells
      // when the file runs out early.
      TMod_CPORT* port = letter == CELL_PORT ? PortOfCell(*this, k++) : nullptr;
      if (!pdata) {
        // A record from an older layout: a port the file does not know keeps where it is.
        if (port) record->cells[i] = CurvePosition(*port);
        continue;
      }
      const char* text = pdata->Attribute("value");
      const std::string_view value = text ? text : "";
      // A number that cannot be read loses only its own cell: it is kept as a cell the file does not know,
      // and the rest of the record still loads.
      try {
        switch (letter) {
          case CELL_PORT:
            if (port) {
              // The file holds the port's value but a cell holds a curve position, hence the
              // conversion, the reverse of the one in RecallPreset.
              ControlValue word = port->UnserializeValue(*pdata);
              port->valueToCurve(*port, word);
              record->cells[i] = word;
            }
            break;
          case CELL_FLOAT:
            record->cells[i] = ControlValue::FromFloat(Parsed(kd::ParseFloat(value)));
            break;
          case CELL_SIGNED:
            record->cells[i] = ControlValue::FromInt(Parsed(kd::ParseInt(value)));
            break;
          case CELL_UNSIGNED:
            record->cells[i] = ControlValue::FromUInt(StrToUInt(value));
            break;
          default:
            break;
        }
      } catch (const std::invalid_argument&) {
        // A port falls back to its present position; a number cell keeps what NewPresetSlot gave
        // it. Exceptions of other types reach the outer handler and lose the record.
        if (port) record->cells[i] = CurvePosition(*port);
        LogDroppedValue(i, value);
      }
      // Outside the inner try, so that a failure in a custom cell is not taken for an unreadable
      // number. It rejects the whole record, and DeletePreset gives back the cells already read.
      switch (letter) {
        case CELL_TEXT:
          record->texts[i] = value;
          break;
        case CELL_CUSTOM:
        case CELL_SAMPLE:
          if (UnserializeCustomPCell(flags, *record, i, value) != 0) {
            DeletePreset(ZN_NONE, std::move(record));
            return nullptr;
          }
          break;
        default:
          break;
      }
      pdata = pdata->NextSiblingElement();
    }
    return record;
  } catch (...) {
    TDELWIN::LogUXError("MODULE COULD NOT UNSERIALIZE PRESET");
    return nullptr;
  }
}

void TModule::LogDroppedValue(uint32_t position, std::string_view text) const {
  // The text need not end in a zero, so its length goes along as the precision. It is capped at
  // 40: of a 100-character value the first 40 are logged.
  TDELWIN::LogWarningF(LOG_GENERAL, "UNREADABLE PRESET VALUE DROPPED (%s, cell %u: \"%.*s\")",
                       identity.name.c_str(), position, static_cast<int>(std::min<size_t>(text.size(), 40)),
                       text.data());
}

void TModule::RecallCustomPresetCell(const PRESET_SLOT&, uint32_t, PostTime) {}

void TModule::ProcessPresetEvents(StreamPosition block_start) {
  // Most blocks bring no recall: leave before the work of one is set up.
  if (presets && presets->events) RecallPresetEvents(block_start);
}

void TModule::RecallPresetEvents(StreamPosition block_start) {
  // Events are taken in list order, so when two recalls fall in one block, the later one in the
  // list sets the final preset number.
  for (const CPORT_EVENT* event = presets->events; event; event = event->next) {
    const uint32_t number = event->value.AsUInt();
    if (number >= kPresetSlotCount) continue;  // no such slot
    const PRESET_SLOT* record = presets->Slot(number);
    if (!record) continue;
    if (record->kind.load(std::memory_order_acquire) & PRESET_DELETION_REQUESTED) {
      // A request the GUI thread withdrew meanwhile is neither carried out nor taken as a recall.
      if (const_cast<PRESET_SLOT*>(record)->ClaimDeletion()) presets->RetireSlot(number);
      continue;
    }
    // Gives the event's place in the stream: a block starting at 48000 with an offset of 32 posts
    // at 48032.
    const PostTime time = block_start + static_cast<StreamPosition>(event->offset);
    const std::string& layout = presets->presetLayout;
    uint32_t k = 0;
    for (uint32_t i = 0; i < layout.size() && i < record->cells.size(); ++i) {
      // Unlike RecallPreset, this hands over every cell that is not a port, whatever its letter,
      // and gets no result back.
      if (layout[i] != CELL_PORT) {
        RecallCustomPresetCell(*record, i, time);
        continue;
      }
      TMod_CPORT* port = PortOfCell(*this, k++);
      if (!port) continue;
      // One of the two is called here, by the port's timing, whereas RecallPreset both sets and
      // posts a block-timed port. Either function may be unset, hence the test.
      const auto& post = port->IsSampleAccurate() ? port->postValue : port->setBlockValue;
      if (post) post(*port, time, record->cells[i]);
    }
    // Reached only after a recall was carried out; events skipped above leave the port's number
    // unchanged.
    presets->SetValue(ControlValue::FromUInt(number));
  }
}

const PRESET_SLOT* TModule::TakeSnapshot() {
  // The old snapshot goes through DeletePreset so its tickets and custom cells are given back. The
  // pointer returned by an earlier call is invalid from here on.
  if (snapshot) DeletePreset(ZN_NONE, std::move(snapshot));
  snapshot = StorePreset(STORE_SNAPSHOT, ZN_NONE);
  return snapshot.get();
}

void TModule::RestoreSnapshot() {
  if (!snapshot || !presets) return;
  RecallPreset(RECALL_EVENTS, *snapshot, ZN_NONE, kPostNow);
  // Comes after the recall: the state now set belongs to no slot, so the port must not go on
  // naming the preset recalled last.
  presets->SetValue(ControlValue::FromUInt(kNoPreset));
}
