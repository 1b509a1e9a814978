/*
 * Builds, connects, powers and tears down what a module carries. Concrete constructors first size
 * a port array through an Alloc call and then fill its entries by index. Connection and power then
 * walk those arrays, skipping null entries, and turn exceptions into a non-zero answer. The
 * defaults here let a module override just the hooks it uses. `Release` has to come before
 * destruction, since it works through virtual calls that must still reach the concrete module.
 */
#include "framework/module.h"

#include <tinyxml.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "base/log.h"

namespace kd::frame {
// The header's extern declaration gives this const array external linkage, so that its readers
// share one block of 32768 floats, 128 KiB.
const std::array<float, kMaxFrames> kSilence{};
}  // namespace kd::frame

namespace {

// Constructed on first use, so a maker may be set even while other files' statics are still being
// initialised.
PanelMaker& ThePanelMaker() {
  static PanelMaker maker;
  return maker;
}

// The new entries are null until a building call fills them. The first non-zero count is final: a
// later call is ignored, so ports already built keep their index.
template <typename T>
void Allocate(std::vector<std::unique_ptr<T>>& ports, uint32_t count) {
  if (!ports.empty() || count == 0) return;
  ports.resize(count);
}

// A single channel keeps the bare name. With count 2, channel 1 gives " (right)"; with count 6,
// channel 2 gives " (channel 3)", counted from 1.
std::string PortName(std::string_view base, uint32_t count, uint32_t channel) {
  std::string name(base);
  if (count == 2) {
    name += channel == 0 ? " (left)" : " (right)";
  } else if (count > 2) {
    name += " (channel " + std::to_string(channel + 1) + ")";
  }
  return name;
}

}  // namespace

void SetPanelMaker(PanelMaker maker) { ThePanelMaker() = std::move(maker); }
const PanelMaker& GetPanelMaker() { return ThePanelMaker(); }

TModule::TModule(const kd::CoreCallback& host) : hostCallback(host) {}

TModule::~TModule() {
  panel.reset();  // its widgets may still be bound to the ports
  hookSlots.clear();
  for (auto& port : controlPorts) port.reset();
  // It pointed into `controlPorts`, whose ports have just been freed.
  cutPort = nullptr;
  for (auto& port : notePorts) port.reset();
  for (auto& port : audioInputs) port.reset();
  for (auto& port : audioOutputs) port.reset();
  clock.reset();
}

int TModule::Process(const AUDIO_TOKEN&) { return 0; }

// Run by `ForEachLinkedOutput` when the change count differs from the one kept here. The count is
// read before the ports, so a change during the walk shows as a difference next time and the list
// is taken again.
void TModule::TakeLinkedChannels() const {
  linkedTaken_ = TMod_APORT::Changes();
  linkedListed_ = true;
  linkedCount_ = 0;
  for (uint32_t n = 0; n < audioOutputs.size(); ++n) {
    const TMod_APORT* output = audioOutputs[n].get();
    if (!output || !output->Connected() || !output->Buffer()) continue;
    // A ninth linked output has no room in the list, and an index above 255 does not fit its
    // `uint8_t`. The list is then dropped whole, since a partial one would make the frame miss
    // outputs; the frame walks the ports instead.
    if (linkedCount_ == kListed || n > UINT8_MAX) {
      linkedListed_ = false;
      linkedCount_ = 0;
      break;
    }
    const TMod_APORT* input = n < audioInputs.size() ? audioInputs[n].get() : nullptr;
    linkedIndex_[linkedCount_] = static_cast<uint8_t>(n);
    linkedChannel_[linkedCount_++] = {
        input && input->Connected() && input->Buffer() ? input->Buffer() : kd::frame::kSilence.data(),
        output->Buffer()};
  }
}

int TModule::Connect(const AUDIO_TOKEN& token) {
  try {
    if (ConnectPorts(token) != 0) return 1;
    connected = true;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MODULE BASE CONNECT");
    connected = false;
    return 1;
  }
}

int TModule::Disconnect() {
  try {
    if (DisconnectPorts() != 0) return 1;
    connected = false;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MODULE BASE CONNECT");
    return 1;
  }
}

int TModule::LateBind() { return 0; }

int TModule::ConnectPorts(const AUDIO_TOKEN& token) {
  for (const auto& port : controlPorts) {
    if (port && port->envelope && port->envelope->Connect(token) != 0) return 1;
  }
  // Reached only when every envelope present has connected.
  SetCutPortSpeed();
  return 0;
}

int TModule::DisconnectPorts() {
  for (const auto& port : controlPorts) {
    if (port && port->envelope && port->envelope->Disconnect() != 0) return 1;
  }
  return 0;
}

void TModule::SetPortsPowered(bool on) {
  for (const auto& port : controlPorts) {
    if (port) port->powered = on;
  }
  for (const auto& port : notePorts) {
    if (port) port->powered = on;
  }
  // The presets port is held apart from `controlPorts`, so the loops above do not reach it.
  if (presets) presets->powered = on;
  if (clock) on ? clock->PowerOn() : clock->PowerOff();
}

// The module's own flag is set last: if the panel or a port step throws, it keeps its former state
// and the answer is 1.
int TModule::PowerOn() {
  try {
    if (panel) panel->PowerOn();
    SetPortsPowered(true);
    powered = true;
    return 0;
  } catch (...) {
    return 1;
  }
}

int TModule::PowerOff() {
  try {
    if (panel) panel->PowerOff();
    SetPortsPowered(false);
    powered = false;
    return 0;
  } catch (...) {
    return 1;
  }
}

int TModule::EnterPerformanceMode() {
  if (panel) panel->EnterPerformanceMode();
  performanceMode = true;
  return 0;
}

int TModule::ExitPerformanceMode() {
  if (panel) panel->ExitPerformanceMode();
  performanceMode = false;
  return 0;
}

void TModule::FreeCustomPCell(uint32_t, PRESET_SLOT&, uint32_t) {}

// A plain assignment of one cell, enough where the cell's content is complete in itself.
int TModule::CloneCustomPCell(uint32_t, const PRESET_SLOT& source, PRESET_SLOT& target, uint32_t position) {
  target.cells[position] = source.cells[position];
  return 0;
}

// These defaults answer 0, success, so a module without cells of its own never makes a preset
// operation fail here.
int TModule::LoadCustomPCell(uint32_t, const PRESET_SLOT&, uint32_t, PostTime) { return 0; }
int TModule::StoreCustomPCell(uint32_t, PRESET_SLOT&, uint32_t) { return 0; }
int TModule::UnserializeCustomPCell(uint32_t, PRESET_SLOT&, uint32_t, std::string_view) { return 0; }
int TModule::SerializeCustomPCell(uint32_t, const PRESET_SLOT&, uint32_t, TiXmlElement&) { return 0; }

int TModule::Configure() { return 0; }

uint32_t TModule::BlockLines(const void**, uint32_t) const { return 0; }

ModulePanel* TModule::GetGUI() { return panel.get(); }

void TModule::DestroyGUI() {
  // A wrapper's panel may stand in `panel`; its state must not replace what the module's own panel
  // saved. A null answer also leaves the earlier state in place, and an exception is logged
  // without stopping the teardown.
  if (panel && panel.get() == ownPanel_) {
    try {
      if (std::unique_ptr<TiXmlElement> state = panel->SaveXMLState()) ownPanelState = std::move(state);
    } catch (...) {
      TDELWIN::LogUXError("MODULE KEEP PANEL STATE");
    }
  }
  // Cleared along with the panel, so that a later panel allocated at the same address is not taken
  // for this one.
  ownPanel_ = nullptr;
  panel.reset();
}

ModulePanel* TModule::BuildPanel(std::string_view failureText) {
  // Whatever panel is there is answered, a wrapper's included.
  if (panel) return panel.get();
  try {
    const PanelMaker& maker = GetPanelMaker();
    if (!maker) throw std::runtime_error("no panels");
    panel = maker(*this);
    ownPanel_ = panel.get();
    // A state that cannot be restored is only logged; the panel stays usable.
    if (panel && ownPanelState && panel->LoadXMLState(*ownPanelState) != 0)
      TDELWIN::LogError("MODULE PANEL STATE NOT RESTORED");
    return panel.get();
  } catch (...) {
    panel.reset();
    TDELWIN::LogUXError(failureText);
    return nullptr;
  }
}

void TModule::Release() {
  DestroyGUI();
  // The snapshot lies in no slot, so it is handed over as a detached record.
  if (snapshot) DeletePreset(ZN_NONE, std::move(snapshot));
  if (presets) {
    for (uint32_t slot = 0; slot < kPresetSlotCount; ++slot) {
      if (presets->Slot(slot)) DeletePreset(slot, nullptr);
    }
    // Records already taken out of their slots are missed by the loop above and are freed while
    // the presets port still exists.
    FreeRetiredPresets();
    presets.reset();
  }
}

void TModule::AllocControlPorts(uint32_t count) { Allocate(controlPorts, count); }
void TModule::AllocAudioInputs(uint32_t count) { Allocate(audioInputs, count); }
void TModule::AllocAudioOutputs(uint32_t count) { Allocate(audioOutputs, count); }
void TModule::AllocNotePorts(uint32_t count) { Allocate(notePorts, count); }
void TModule::AllocHookSlots(uint32_t count) { Allocate(hookSlots, count); }

void TModule::CreatePresetsPort(uint32_t presetCount, uint32_t fullStateCount, std::string_view typeId) {
  if (presets) return;
  presets = std::make_unique<TMod_PRESETS>(hostCallback, presetCount, fullStateCount, typeId);
}

void TModule::CreateAudioPortGroup(uint32_t direction, uint32_t first, uint32_t count, uint32_t group,
                                   std::string_view baseName, const PIN_RANGE* groupDescription,
                                   uint8_t option) {
  auto& ports = direction == PORT_INPUT ? audioInputs : audioOutputs;
  // `first` is checked before the subtraction, which therefore cannot wrap as `first + count`
  // could. With 4 entries and `first` 2, a count of 3 exceeds the 2 left and nothing is built.
  if (first >= ports.size() || ports[first] || count > ports.size() - first) return;
  const std::string_view base =
      groupDescription && groupDescription->name ? groupDescription->name : baseName;
  for (uint32_t channel = 0; channel < count; ++channel) {
    ports[first + channel] = std::make_unique<TMod_APORT>(PortName(base, count, channel), direction, channel,
                                                          group, groupDescription, option);
  }
}

void TModule::CreateHookSlot(uint32_t kind, uint32_t index, uint32_t group) {
  // Custom slots are refused here because their channels match no port array;
  // `CreateCustomHookSlot` takes them.
  if (index >= hookSlots.size() || hookSlots[index] || kind >= HOOK_CUSTOM) {
    throw std::logic_error("invalid call");
  }
  const auto& ports = kind == HOOK_INPUTS ? audioInputs : audioOutputs;
  auto slot = std::make_unique<MONITOR_HOOK_SLOT>();
  uint32_t count = 0;
  if (group == kAllPorts) {
    slot->name = kind == HOOK_INPUTS ? "All inputs" : "All outputs";
    // Null entries count too, so the slot has one channel for each index of the array.
    count = static_cast<uint32_t>(ports.size());
  } else {
    for (const auto& port : ports) {
      if (!port || port->group != group) continue;
      // The group's first port names the slot; the others only add to the count. Ports 2 and 3 of
      // one group give 2 channels under port 2's name.
      if (count++ == 0) {
        slot->name = port->groupDescription && port->groupDescription->name ? port->groupDescription->name
                                                                            : port->name;
      }
    }
    // A group without ports leaves the entry null, free for a later call.
    if (count == 0) return;
  }
  slot->kind = kind;
  slot->channels.assign(count, nullptr);
  slot->channelCount = count;
  slot->group = group;
  slot->module = this;
  hookSlots[index] = std::move(slot);
}

void TModule::CreateCustomHookSlot(uint32_t kind, uint32_t index, std::string_view name,
                                   uint32_t channelCount) {
  // Unlike `CreateHookSlot`, a bad index, a taken entry, an empty name or zero channels is passed
  // over without an exception.
  if (index >= hookSlots.size() || hookSlots[index] || name.empty() || channelCount == 0) return;
  auto slot = std::make_unique<MONITOR_HOOK_SLOT>();
  slot->name = name;
  slot->kind = kind;
  slot->channels.assign(channelCount, nullptr);
  slot->channelCount = channelCount;
  slot->group = ZN_NONE;
  slot->module = this;
  hookSlots[index] = std::move(slot);
}
