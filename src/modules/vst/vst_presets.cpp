// The plug-in module's programs and presets: the presets modes, the cells that hold a program or bank chunk
// (its bytes kept beside the cell, its size in the next cell), the recall on the audio thread, the list of
// program names and the module's XML state.
#include <tinyxml.h>

#include <array>
#include <cstdio>
#include <optional>

#include "base/base64.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/xml_gate.h"
#include "modules/vst/vst_module.h"

namespace {

// Size of the buffer offered for one program name. Its last byte is forced to zero after each
// read, so at most 999 characters are kept.
constexpr size_t kTextBuffer = 1000;
// The cut sits in the fourth cell of both layouts, so it can be tested without knowing which
// layout applies.
constexpr uint32_t kCutCell = 3;

// Cell positions of the two chunk layouts: "CUCC" (bank chunk, size, program, cut) and "CCUC" (program,
// program chunk, size, cut).
struct ChunkCells {
  // Indexes the record's texts for the bytes, and its cells for what goes with them: the size is
  // written to chunk + 1.
  uint32_t chunk;
  uint32_t program;
  int32_t chunkIndex;  // effGetChunk and effSetChunk: 0 bank, 1 program
};
constexpr ChunkCells kBankCells{0, 2, 0};
constexpr ChunkCells kProgramCells{1, 0, 1};

// Takes the word by value because a conversion edits it in place; the caller's port value or
// stored cell stays as it was.
ControlValue Converted(const TMod_CPORT& port, ControlValue word, const TMod_CPORT::Conversion& conversion) {
  conversion(port, word);
  return word;
}

}  // namespace

// The cast to unsigned keeps a minus sign out of the suffix.
std::string VstPresetsSuffix(const TModule_VST& module) {
  return std::to_string(static_cast<uint32_t>(module.pluginId));
}

// True selects the bank cells, false the program cells. A full state uses the bank layout whatever
// the presets mode, so callers pass their own flag masked to the full-state bit.
bool TModule_VST::ChunkLayout(uint32_t full_state) const {
  return full_state != 0 || presetsMode == VST_PRESETS_FULL_CHUNKS;
}

// Returns 1 without touching anything when the presets port already exists, and also when creation
// throws.
int TModule_VST::SetupPresets(uint32_t mode, std::string_view type_suffix) {
  try {
    if (presets) return 1;
    // A plug-in without chunks, or a mode above the full-chunks one, falls back to one cell per
    // control port.
    presetsMode = HasChunks() && mode <= VST_PRESETS_FULL_CHUNKS ? mode : uint32_t{VST_PRESETS_PARAMETERS};
    const auto ports = static_cast<uint32_t>(controlPorts.size());
    // Counted apart from the presets: a plug-in with chunks saves its full state in four cells
    // even when its presets hold parameters.
    const uint32_t full_state_count = HasChunks() ? 4 : ports;
    const uint32_t preset_count = presetsMode == VST_PRESETS_PARAMETERS ? ports : 4;
    CreatePresetsPort(preset_count, full_state_count, "VST_PTYPE_" + std::string(type_suffix));
    if (presetsMode == VST_PRESETS_PARTIAL_CHUNKS) presets->SetPresetLayout("CCUC");
    if (presetsMode == VST_PRESETS_FULL_CHUNKS) presets->SetPresetLayout("CUCC");
    if (HasChunks()) presets->SetFullStateLayout("CUCC");
    TakeSnapshot();
    return 0;
  } catch (...) {
    return 1;
  }
}

bool TModule_VST::HasProgramChunks(uint32_t mode) const { return mode == 0 || HasChunks(); }

// Rebuilds the list from nothing, one entry per program. It may switch the plug-in's program while
// it runs, so it has an effect beyond reading names.
int TModule_VST::GetProgramName() {
  try {
    programNames.clear();
    const intptr_t current = Dispatch(vst::effGetProgram);
    bool changed = false;
    for (uint32_t i = 0; i < programCount_; ++i) {
      std::array<char, kTextBuffer> buffer{};
      // A zero result means the plug-in gave no name by index; the name then has to be asked of
      // the selected program.
      if (Dispatch(vst::effGetProgramNameIndexed, static_cast<int32_t>(i), -1, buffer.data()) == 0) {
        if (static_cast<intptr_t>(i) != current) {
          changed = true;
          Dispatch(vst::effSetProgram, 0, i);
        }
        Dispatch(vst::effGetProgramName, 0, 0, buffer.data());
        buffer.back() = 0;
        // An empty name is replaced by a one-based one: index 0 becomes "Program #1".
        if (buffer[0] == 0) std::snprintf(buffer.data(), buffer.size(), "Program #%u", i + 1);
      }
      buffer.back() = 0;
      programNames.emplace_back(buffer.data());
    }
    // Selects the program that was current on entry again, if the loop moved away from it.
    if (changed) Dispatch(vst::effSetProgram, 0, current);
    return 0;
  } catch (...) {
    return 1;
  }
}

// Swapping with a temporary releases the string's memory, where clear() could keep its capacity.
// Cells other than the chunk are plain words and need no release.
void TModule_VST::FreeCustomPCell(uint32_t kind, PRESET_SLOT& record, uint32_t position) {
  const ChunkCells cells = ChunkLayout(kind & PRESET_FULL_STATE) ? kBankCells : kProgramCells;
  if (position == cells.chunk && position < record.texts.size()) std::string().swap(record.texts[position]);
}

// The chunk position copies the bytes alone. The size is an ordinary word in the next cell and
// needs a call for its own position.
int TModule_VST::CloneCustomPCell(uint32_t kind, const PRESET_SLOT& source, PRESET_SLOT& target,
                                  uint32_t position) {
  if (position >= source.cells.size() || position >= target.cells.size()) return 1;
  const ChunkCells cells = ChunkLayout(kind & PRESET_FULL_STATE) ? kBankCells : kProgramCells;
  if (position == cells.chunk) {
    target.texts[position] = source.texts[position];
  } else {
    target.cells[position] = source.cells[position];
  }
  return 0;
}

// The size position matches no branch and returns 0, because the chunk's branch has already
// written that cell. Port values are stored as curve positions, the form in which events are
// posted.
int TModule_VST::StoreCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position) {
  try {
    const ChunkCells cells = ChunkLayout(flags & STORE_FULL_STATE) ? kBankCells : kProgramCells;
    if (position == kCutCell) {
      record.cells[position] = Converted(*cutPort, cutPort->Value(), cutPort->valueToCurve);
    } else if (position == cells.program) {
      record.cells[position] = Converted(ProgramPort(), ProgramPort().Value(), ProgramPort().valueToCurve);
    } else if (position == cells.chunk) {
      void* address = nullptr;
      // The plug-in returns a pointer to memory it owns, so the bytes are copied into the record
      // before any further call to it.
      const intptr_t size = Dispatch(vst::effGetChunk, cells.chunkIndex, 0, &address);
      if (!address || size < 0 || size > 0x7FFFFFFF) return 1;
      record.texts[position].assign(static_cast<const char*>(address), static_cast<size_t>(size));
      record.cells[position + 1] = ControlValue::FromUInt(static_cast<uint32_t>(size));
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

// Hands the record to the caller unless a slot was asked for. With a slot the result is null on
// success as well as on failure, so it tells the caller nothing about the outcome.
std::unique_ptr<PRESET_SLOT> TModule_VST::StorePreset(uint32_t flags, uint32_t slot) {
  constexpr char kPortCell = 'A';  // a layout's letter for a control port's cell, in port order
  if (!presets) return nullptr;
  // Comes before any reading, so that ports moved while the module was off are already part of the
  // chunk or parameters stored below.
  PassPortsToPlugin();
  const bool into_slot = flags & STORE_INTO_SLOT;
  if (into_slot && (slot >= kPresetSlotCount || presets->Slot(slot))) return nullptr;  // never overwrite
  // The slot flag is removed so the record comes back here and its cells can be completed before
  // it is placed.
  std::unique_ptr<PRESET_SLOT> record = TModule::StorePreset(flags & ~uint32_t{STORE_INTO_SLOT}, slot);
  if (!record) return nullptr;
  const std::string& layout = (flags & STORE_FULL_STATE) ? presets->fullStateLayout : presets->presetLayout;
  uint32_t port = 0;
  for (size_t i = 0; i < layout.size() && i < record->cells.size(); ++i) {
    if (layout[i] != kPortCell) continue;
    // Port 0 is the program and keeps the cell it has; port n takes parameter n - 1. With the
    // layout "AAA", cells 1 and 2 receive parameters 0 and 1. The chunk layouts have no such
    // letter, so the loop leaves them alone.
    if (port >= 1 && port <= parameterCount_ && !Faulted()) {
      const TMod_CPORT& cport = *controlPorts[port];
      const ControlValue value = ControlValue::FromFloat(GetParameter(static_cast<int32_t>(port - 1)));
      // Tested again because the read just made may itself have faulted, and its value must then
      // be dropped.
      if (!Faulted()) record->cells[i] = Converted(cport, value, cport.valueToCurve);  // else the port's
    }
    ++port;
  }
  RequestReadBack();
  if (!into_slot) return record;
  if (PlacePreset(record, slot) != 0) DeletePreset(ZN_NONE, std::move(record));
  return nullptr;
}

// Does nothing, successfully, unless the recall asks for events.
int TModule_VST::LoadCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position,
                                 PostTime time) {
  if (!(flags & RECALL_EVENTS)) return 0;
  try {
    const ChunkCells cells = ChunkLayout(flags & RECALL_FULL_STATE) ? kBankCells : kProgramCells;
    const ControlValue stored = record.cells[position];
    if (position == kCutCell) {
      // The event carries the stored curve position, while the port's own value needs the
      // conversion back. That value is set directly for a full state; otherwise the posted event
      // alone carries the cut.
      cutPort->Post(time, stored);
      const ControlValue value = Converted(*cutPort, stored, cutPort->curveToValue);
      if (flags & RECALL_FULL_STATE) {
        cutPort->SetValue(value);
        if (cutPort->envelope) cutPort->envelope->SetValue(value);
      }
    } else if (position == cells.program) {
      TMod_CPORT& port = ProgramPort();
      port.Post(time, stored);
      const ControlValue value = Converted(port, stored, port.curveToValue);
      // A program the plug-in does not have keeps the current one.
      if (value.AsUInt() < programCount_) {
        port.SetValue(value);
        Dispatch(vst::effSetProgram, 0, value.AsUInt());
      }
    } else if (position == cells.chunk) {
      const std::string& chunk = record.texts[position];
      // An empty chunk is not sent, so the plug-in keeps its state. The length comes from the
      // bytes held, not from the size cell.
      if (!chunk.empty())
        Dispatch(vst::effSetChunk, cells.chunkIndex, static_cast<intptr_t>(chunk.size()),
                 const_cast<char*>(chunk.data()));
    }
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("VST MODULE COULD NOT LOAD CUSTOM PCELL", LOG_DSP);
    return 1;
  }
}

int TModule_VST::SerializeCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position,
                                      TiXmlElement& pdata) {
  try {
    const ChunkCells cells = ChunkLayout(flags & STORE_FULL_STATE) ? kBankCells : kProgramCells;
    if (position == cells.chunk) {
      const std::string& chunk = record.texts[position];
      TXMLGate::SetStringAttr(
          &pdata, "value",
          chunk.empty() ? std::string()
                        : Base64Encode({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()}));
      return 0;
    }
    const TMod_CPORT& port = position == kCutCell ? *cutPort : ProgramPort();
    // Two steps lead to the written number: curve position to value, then value to display.
    // UnserializeCustomPCell runs them backwards.
    ControlValue word = Converted(port, record.cells[position], port.curveToValue);
    port.valueToDisplay(port, word);
    TXMLGate::SetUIntAttr(&pdata, "value", word.AsUInt());
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("VST MODULE COULD NOT SERIALIZE CUSTOM PCELL");
    return 1;
  }
}

int TModule_VST::UnserializeCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position,
                                        std::string_view text) {
  try {
    const ChunkCells cells = ChunkLayout(flags & RECALL_FULL_STATE) ? kBankCells : kProgramCells;
    if (position == cells.chunk) {
      // An empty attribute is what an empty chunk is saved as, so it counts as success and leaves
      // the record's bytes untouched.
      if (text.empty()) return 0;
      const auto bytes = Base64Decode(text);
      // Caught below, so bad Base64 is logged and returns 1 with the record unchanged.
      if (!bytes) throw std::invalid_argument("Invalid conversion");
      // The decoded length is the chunk's size, whatever the file's own size cell says.
      record.texts[position].assign(bytes->begin(), bytes->end());
      return 0;
    }
    const TMod_CPORT& port = position == kCutCell ? *cutPort : ProgramPort();
    const auto number = text.empty() ? std::nullopt : kd::ParseUInt(text);
    ControlValue word;
    if (number) {
      word = ControlValue::FromUInt(*number);
      port.displayToValue(port, word);
    } else {
      // A number that cannot be read keeps the port where it is; the plug-in's chunk still loads.
      LogDroppedValue(position, text);
      // This is already a port value, so it skips the display conversion and joins the readable
      // case at the curve step.
      word = port.Value();
    }
    port.valueToCurve(port, word);
    record.cells[position] = word;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("VST MODULE COULD NOT UNSERIALIZE CUSTOM PCELL");
    return 1;
  }
}

// The order differs by mode. A program chunk loads into the selected program, so the program is
// chosen first; a bank chunk covers all programs, so the choice follows it and the record's
// program prevails.
void TModule_VST::RecallOnAudioThread(const PRESET_SLOT& record, uint32_t number, uint32_t offset,
                                      bool split) {
  // The cut is read from cell 3, so a shorter record cannot be recalled.
  if (record.cells.size() < 4) return;
  if (presetsMode == VST_PRESETS_PARTIAL_CHUNKS) {
    // The cell counts from one: 5 selects program 4. A zero wraps to 4294967295, fails the range
    // test and leaves the program alone.
    const uint32_t program = record.cells[0].AsUInt() - 1;
    if (program < programCount_) Dispatch(vst::effSetProgram, 0, program);
    LoadCustomPCell(RECALL_EVENTS, record, kProgramCells.chunk, PostTime(0));
  } else {
    LoadCustomPCell(RECALL_EVENTS, record, kBankCells.chunk, PostTime(0));
    const uint32_t program = record.cells[2].AsUInt() - 1;
    if (program < programCount_) Dispatch(vst::effSetProgram, 0, program);
  }
  presets->SetValue(ControlValue::FromUInt(number));
  // The cut value goes through the event sequencer's lock-free posting, at its frame in the block.
  const ControlValue cut = record.cells[kCutCell];
  StreamPosition at = blockPosition + offset;
  // Unless split is set, a cut value of 1 takes effect at the start of the block instead of at the
  // event's offset.
  if (!split && cut.AsUInt() == 1) at = blockPosition;
  // Posts earlier by the port's delay, stopping at zero: position 1000 with delay 64 gives 936,
  // position 100 with delay 256 gives 0. A negative delay counts as none.
  at -= std::min<StreamPosition>(at, static_cast<StreamPosition>(std::max(cutPort->eventDelay, 0)));
  cutPort->Post(PostTime(at), cut);
}

// Returns null for an empty slot and for one whose deletion was requested. The latter is retired
// here, when an event reaches it, instead of being recalled.
const PRESET_SLOT* TModule_VST::TakePresetEvent(const CPORT_EVENT& event) {
  const uint32_t number = event.value.AsUInt();
  const PRESET_SLOT* record = presets->Slot(number);
  if (!record) return nullptr;
  if (record->kind.load(std::memory_order_acquire) & PRESET_DELETION_REQUESTED) {
    presets->RetireSlot(number);
    return nullptr;
  }
  return record;
}

void TModule_VST::ProcessPresetEvents(StreamPosition block_start) {
  // Set before the early returns, since RecallOnAudioThread computes the cut's position from it.
  blockPosition = block_start;
  // A presets port that the walk did not deliver in this block holds no recall.
  if (!portsDelivered) return;
  if (presetsMode == VST_PRESETS_PARAMETERS) {
    // Most blocks bring no recall: the base is called only for one.
    if (presets && presets->events) TModule::ProcessPresetEvents(block_start);
    return;
  }
  if (!presets || Vst().controlRate.load(std::memory_order_relaxed) != VST_RATE_FRAME || Faulted()) return;
  for (const CPORT_EVENT* event = presets->events; event; event = event->next) {
    // Called for earlier events too, so a slot awaiting deletion is retired even when its recall
    // is superseded. If the last event yields no record, the block has no recall; an earlier one
    // does not take its place.
    const PRESET_SLOT* record = TakePresetEvent(*event);
    if (!record || event->next) continue;  // only the block's last recall counts
    RecallOnAudioThread(*record, event->value.AsUInt(), event->offset, false);
    break;
  }
}

// Copies from the plug-in to the ports, the opposite way to PassPortsToPlugin. Each port gets its
// value directly and its curve position as an event.
void TModule_VST::PublishPluginState() {
  const bool frame_accurate = Vst().controlRate.load() == VST_RATE_FRAME;
  auto publish = [frame_accurate](TMod_CPORT& port, ControlValue value) {
    port.SetValue(value);
    const ControlValue position = Converted(port, value, port.valueToCurve);
    port.Post(PostTime(0), position);
    if (frame_accurate && port.setBlockValue) port.setBlockValue(port, PostTime(0), position);
  };
  // A negative answer becomes a huge unsigned number and fails the range test, so the program port
  // keeps its value.
  const auto program = static_cast<uint32_t>(Dispatch(vst::effGetProgram));
  if (program < programCount_) publish(ProgramPort(), ControlValue::FromUInt(program));
  for (uint32_t i = 1; i <= parameterCount_; ++i)
    publish(*controlPorts[i], ControlValue::FromFloat(GetParameter(static_cast<int32_t>(i - 1))));
  // Makes the published values the new baseline, so PassPortsToPlugin does not mistake them for
  // ports that were moved.
  if (!powered.load(std::memory_order_acquire)) RecordPortsAtRest();
}

// Entry 0 is the program and entry i is parameter i - 1, matching the order of the control ports.
void TModule_VST::RecordPortsAtRest() {
  portsAtRest_.resize(parameterCount_ + 1);
  for (uint32_t i = 0; i <= parameterCount_; ++i) portsAtRest_[i] = controlPorts[i]->Value();
}

void TModule_VST::PassPortsToPlugin() {
  if (powered.load(std::memory_order_acquire) || Faulted()) return;
  // With no baseline of the right size there is nothing to compare with, so this call just records
  // one and passes nothing.
  if (portsAtRest_.size() != parameterCount_ + 1u) return RecordPortsAtRest();
  bool passed = false;
  // The program first: the parameters set with it land in the program chosen. A parameter port that did not
  // move keeps what the new program holds.
  const ControlValue program = ProgramPort().Value();
  if (!(program == portsAtRest_[0]) && program.AsUInt() < programCount_) {
    Dispatch(vst::effSetProgram, 0, program.AsUInt());
    passed = true;
  }
  for (uint32_t i = 1; i <= parameterCount_ && !Faulted(); ++i) {
    const ControlValue value = controlPorts[i]->Value();
    if (value == portsAtRest_[i]) continue;
    SetParameter(static_cast<int32_t>(i - 1), value.AsFloat());
    passed = true;
  }
  // The ports then show what the plug-in made of it, and what its editor set meanwhile.
  if (passed && !Faulted()) {
    // Also renews the baseline, as the module is off here; the other branch has to do it itself.
    PublishPluginState();
  } else {
    RecordPortsAtRest();
  }
}

// The base class restores the ports first. Without chunks their values are then sent to the
// plug-in; with chunks the plug-in's state is the reference and the ports are set from it.
int TModule_VST::LoadXMLState(const TiXmlElement& element) {
  try {
    if (TModule::LoadXMLState(element) != 0) return 1;
    GetProgramName();
    if (!HasChunks()) {
      const uint32_t program = CurrentProgram();
      // Precedes the parameters, because changing the program afterwards would replace the values
      // just set.
      if (program < programCount_) Dispatch(vst::effSetProgram, 0, program);
      for (uint32_t i = 1; i <= parameterCount_; ++i) {
        SetParameter(static_cast<int32_t>(i - 1), controlPorts[i]->Value().AsFloat());
        // A fault ends the sending, but the load still returns 0 with the ports holding the loaded
        // values.
        if (Faulted()) {
          TDELWIN::LogError("VST SETPARAM CRASHED");
          break;
        }
      }
      if (!powered.load(std::memory_order_acquire)) RecordPortsAtRest();
      return 0;
    }
    PublishPluginState();
    return 0;
  } catch (...) {
    TDELWIN::LogError("MODULE LOAD XML STATE");
    return 1;
  }
}
