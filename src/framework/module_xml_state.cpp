// A module's "module-config" element of a live file: the user bounds of its control ports, its clock, its
// current full state, its presets and its panel's settings.
#include <tinyxml.h>

#include <chrono>
#include <string>

#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/module.h"

namespace {

// Reads a bound in the port's display units as the port's value kind; false when missing or unreadable.
bool ReadBound(const TMod_CPORT& port, const TiXmlElement& element, const char* name, ControlValue& word) {
  // The output word is assigned only after its attribute has parsed, so a failed read leaves the
  // caller's word as it was. The real test comes first, so the flags decide only between the
  // unsigned and signed kinds.
  if (port.IsReal()) {
    float value;
    if (TXMLGate::GetFloatAttr(&element, name, value) != 0) return false;
    word = ControlValue::FromFloat(value);
  } else if (port.flags & (CPF_UNSIGNED | CPF_SWITCH)) {
    uint32_t value;
    if (TXMLGate::GetUIntAttr(&element, name, value) != 0) return false;
    word = ControlValue::FromUInt(value);
  } else {
    int32_t value;
    if (TXMLGate::GetIntAttr(&element, name, value) != 0) return false;
    word = ControlValue::FromInt(value);
  }
  return true;
}

// Chooses the value kind by the same tests as ReadBound, switches as unsigned included, so a saved
// bound is read back as the kind it was written in.
void WriteBound(const TMod_CPORT& port, TiXmlElement& element, const char* name, ControlValue word) {
  if (port.IsReal()) {
    TXMLGate::SetFloatAttr(&element, name, word.AsFloat());
  } else if (port.flags & (CPF_UNSIGNED | CPF_SWITCH)) {
    TXMLGate::SetUIntAttr(&element, name, word.AsUInt());
  } else {
    TXMLGate::SetIntAttr(&element, name, word.AsInt());
  }
}

// A user bound read from a file, as a control position.
ControlValue DisplayToPosition(const TMod_CPORT& port, ControlValue word) {
  // Clamping must come first because the limits are in display units and the two conversions then
  // change the word in place. With a display range of 0 to 100, a bound of 150 becomes 100 before
  // it is converted.
  word = port.Clamp(word, port.displayLower, port.displayUpper);
  port.displayToValue(port, word);
  port.valueToCurve(port, word);
  return word;
}

// The two bounds of an entry are applied independently, so an entry with only "upper" leaves the
// port's lower bound alone. If a cpid occurs twice, the later entry wins.
void LoadUserBounds(TModule& module, const TiXmlElement& parameters) {
  for (const TiXmlElement* bounds = parameters.FirstChildElement("user-bounds"); bounds;
       bounds = bounds->NextSiblingElement("user-bounds")) {
    uint32_t index;
    // The cpid is a position in controlPorts. Entries that fit no port are skipped and do not fail
    // the load: with 4 ports, cpid 4 is ignored. The index is compared only once the attribute has
    // been read.
    if (TXMLGate::GetUIntAttr(bounds, "cpid", index) != 0 || index >= module.controlPorts.size()) continue;
    TMod_CPORT* port = module.controlPorts[index].get();
    if (!port) continue;
    ControlValue word;
    if (ReadBound(*port, *bounds, "lower", word)) port->userLower = DisplayToPosition(*port, word);
    if (ReadBound(*port, *bounds, "upper", word)) port->userUpper = DisplayToPosition(*port, word);
  }
}

// Steady clock, so the value never runs backwards when the system time is changed. It is good for
// intervals, not for dates.
uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Answers 0 on success and 1 on failure. Every section is optional, and they are applied in the
// order below. Nothing is rolled back: when a later section fails, the earlier ones stay applied.
// Exceptions are caught here and also become 1.
int TModule::LoadXMLState(const TiXmlElement& element) {
  try {
    if (const TiXmlElement* parameters = element.FirstChildElement("cport-parameters")) {
      LoadUserBounds(*this, *parameters);
    }

    if (const TiXmlElement* state = element.FirstChildElement("clock-state"); state && clock) {
      if (clock->LoadXMLState(*state) != 0) return 1;
    }

    if (const TiXmlElement* state = element.FirstChildElement("module-state"); state && presets) {
      uint32_t size = 0;
      TXMLGate::GetUIntAttr(state, "usize", size);
      // A saved state may have fewer cells than the module now uses, but not more: with a
      // fullStateCount of 12, a usize of 10 goes on and 13 fails.
      if (size > presets->fullStateCount) return 1;
      if (const TiXmlElement* full = state->FirstChildElement("full-state")) {
        auto record = UnserializePreset(RECALL_FULL_STATE, *full);
        if (!record) return 1;
        // The result is held until the temporary record has gone through DeletePreset. Returning
        // straight from a failed recall would skip that step.
        const int result = RecallPreset(RECALL_FULL_STATE | RECALL_EVENTS, *record, ZN_NONE, kPostNow);
        DeletePreset(ZN_NONE, std::move(record));
        if (result != 0) return 1;
      }
    }

    if (const TiXmlElement* bank = element.FirstChildElement("module-presets"); bank && presets) {
      uint32_t size = 0;
      std::string pattern;
      // Stricter than the full state: count and layout must both match exactly, since a cell is
      // understood by its position and layout letter. A bank saved as "AAA" is refused by a module
      // whose layout is "AAS", although both have 3 cells.
      if (TXMLGate::GetUIntAttr(bank, "usize", size) != 0 || size != presets->presetCount ||
          TXMLGate::GetStringAttr(bank, "pattern", pattern) != 0 || pattern != presets->presetLayout) {
        return 1;
      }
      uint32_t number;
      // Numbers above 127 become 127, which means no preset. Without the attribute the port keeps
      // its current value.
      if (TXMLGate::GetUIntAttr(bank, "apid", number) == 0)
        presets->SetValue(ControlValue::FromUInt(std::min(number, kNoPreset)));
      uint32_t upper = kNoPreset;
      // A missing upper bound means no restriction, so it is set to 127 explicitly when the read
      // fails.
      if (TXMLGate::GetUIntAttr(bank, "upper", upper) != 0) upper = kNoPreset;
      presets->userUpper = ControlValue::FromUInt(std::min(upper, kNoPreset));
      for (const TiXmlElement* child = bank->FirstChildElement("preset"); child;
           child = child->NextSiblingElement()) {
        auto record = UnserializePreset(0, *child);
        if (!record) return 1;
        // The id is copied out first because PlacePreset is handed the owning pointer. The range
        // test runs before the call, so an id of 128 or more never reaches it, and a refused
        // record is still deleted properly.
        const uint32_t slot = record->id;
        if (slot >= kPresetSlotCount || PlacePreset(record, slot) != 0) {
          DeletePreset(ZN_NONE, std::move(record));
          return 1;
        }
      }
    }

    if (const TiXmlElement* settings = element.FirstChildElement("modgui-config")) {
      // The panel is created on demand to receive its settings. It is tested again afterwards
      // because the request may leave it null; the settings are then skipped without failing the
      // load.
      if (!panel) hostCallback(kd::CCB_CREATE_MODULE_GUI, this, false);
      if (panel && panel->LoadXMLState(*settings) != 0) return 1;
    }
    if (panel) panel->RefreshTick(NowMs());
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MODULE LOAD XML STATE");
    return 1;
  }
}

// Finds or creates the settings element. InsertEndChild stores a copy of its argument and answers
// that copy, so the reference points into the tree and lasts only as long as the element keeps
// that child.
TiXmlElement& TModule::PanelSettings(TiXmlElement& element) {
  if (TiXmlElement* settings = element.FirstChildElement("modgui-config")) return *settings;
  return *static_cast<TiXmlElement*>(element.InsertEndChild(TiXmlElement("modgui-config")));
}

// Builds the tree that LoadXMLState reads. InsertEndChild copies, so each local element must be
// complete before it is inserted; LinkEndChild adopts the pointer, hence the release() calls.
std::unique_ptr<TiXmlElement> TModule::SaveXMLState() {
  auto element = std::make_unique<TiXmlElement>("module-config");
  TXMLGate::SetUIntAttr(element.get(), "uid", identity.uniqueId);

  TiXmlElement parameters("cport-parameters");
  for (uint32_t index = 0; index < controlPorts.size(); ++index) {
    const TMod_CPORT* port = controlPorts[index].get();
    // Empty entries are skipped but still use up their index: with ports at 0 and 2 only, the file
    // holds cpid 0 and 2, and loading finds the same ports again.
    if (!port) continue;
    TiXmlElement bounds("user-bounds");
    TXMLGate::SetUIntAttr(&bounds, "cpid", index);
    // Bounds are held as control positions and written in display units, the reverse of
    // DisplayToPosition.
    WriteBound(*port, bounds, "lower", port->DisplayOfPosition(port->UserLower()));
    WriteBound(*port, bounds, "upper", port->DisplayOfPosition(port->UserUpper()));
    parameters.InsertEndChild(bounds);
  }
  element->InsertEndChild(parameters);

  if (clock) {
    TiXmlElement state("clock-state");
    clock->SaveXMLState(state);
    element->InsertEndChild(state);
  }

  if (presets) {
    TiXmlElement state("module-state");
    TXMLGate::SetUIntAttr(&state, "usize", presets->fullStateCount);
    TXMLGate::SetStringAttr(&state, "pattern", presets->fullStateLayout);
    // The record is a temporary snapshot and is deleted whether or not it could be serialized. If
    // either step yields nothing, "module-state" is written without a "full-state" child, which
    // loading accepts.
    if (auto record = StorePreset(STORE_FULL_STATE, ZN_NONE)) {
      if (auto full = SerializePreset(STORE_FULL_STATE, *record)) state.LinkEndChild(full.release());
      DeletePreset(ZN_NONE, std::move(record));
    }
    element->InsertEndChild(state);

    TiXmlElement bank("module-presets");
    // Loading compares this count and layout with the module's own before it takes any preset.
    TXMLGate::SetUIntAttr(&bank, "usize", presets->presetCount);
    TXMLGate::SetStringAttr(&bank, "pattern", presets->presetLayout);
    TXMLGate::SetUIntAttr(&bank, "apid", presets->Value().AsUInt());
    TXMLGate::SetUIntAttr(&bank, "upper", presets->UserUpper().AsUInt());
    for (uint32_t slot = 0; slot < kPresetSlotCount; ++slot) {
      if (const PRESET_SLOT* record = presets->Slot(slot)) {
        if (auto preset = SerializePreset(0, *record)) bank.LinkEndChild(preset.release());
      }
    }
    element->InsertEndChild(bank);
  }

  if (panel) {
    if (auto settings = panel->SaveXMLState()) element->LinkEndChild(settings.release());
  }
  return element;
}
