/*
 * Turns a module's description into its ports and keeps the parameter envelopes in step with them.
 * The constructor fills in the identity first, since its counts size the port arrays, then builds
 * the parameter ports, adds the bypass port behind them and takes the preset snapshot at the end.
 * RestoreParameters and FollowParameters are envelope steps for the channel loop in the header;
 * both pass over the bypass port, whose fade that loop drives itself.
 */
#include "framework/processing_module.h"

namespace {

void ApplyLaw(TMod_CPORT& port, ParameterLaw law) {
  switch (law) {
    case ParameterLaw::Linear:
      return;
    case ParameterLaw::Log:
    case ParameterLaw::Fader:
      // The value range becomes the curve (and display) range; the control travels 0..1.
      port.lower = port.userLower = ControlValue::FromFloat(0.0f);
      port.upper = port.userUpper = ControlValue::FromFloat(1.0f);
      // The curve bounds are left alone here, because RangeEnvelope reads them when the envelope
      // is built later.
      port.valueToCurve = law == ParameterLaw::Log ? ValueToLogCurve : ValueToFaderCurve;
      port.curveToValue = law == ParameterLaw::Log ? LogCurveToValue : FaderCurveToValue;
      return;
    case ParameterLaw::Pan:
      // Only the display side changes; the port keeps the value range its description gave.
      port.displayLower = ControlValue::FromFloat(-100.0f);
      port.displayUpper = ControlValue::FromFloat(100.0f);
      port.valueToText = PanValueToText;
      port.valueToDisplay = PanToPercent;
      port.displayToValue = PercentToPan;
      return;
  }
}

}  // namespace

std::unique_ptr<TMod_CPORT> MakeParameterPort(const kd::CoreCallback& host,
                                              const ParameterDescription& parameter) {
  // A switch takes any default other than zero as on, so 0.5 becomes 1.
  auto port =
      parameter.isSwitch
          ? TMod_CPORT::ConstructSwitch(host, CPT_SWITCH, TIMING_BLOCK, parameter.name, parameter.description,
                                        parameter.value != 0.0f ? 1 : 0, parameter.unit, true)
          : TMod_CPORT::ConstructReal(host, CPT_REAL, parameter.timing, parameter.name, parameter.description,
                                      parameter.value, parameter.lower, parameter.upper, parameter.unit,
                                      true);
  if (!parameter.isSwitch) ApplyLaw(*port, parameter.law);
  if (parameter.detent) {
    port->SetDetent(parameter.detent->position, parameter.detent->tolerance, parameter.detent->holdCount);
  }
  // Runs after the law and the detent so that it can override them, and before the envelope, which
  // reads the value and curve range left here.
  if (parameter.adjust) parameter.adjust(*port);
  if (parameter.envelope) port->envelope = parameter.envelope(*port);
  return port;
}

// Earlier events of the block are dropped: at a value of 0.5, events 0.8 then 0.5 leave 0.5 and
// answer false. An empty list leaves the port untouched.
bool TakeBlockValue(TMod_CPORT& port) {
  const CPORT_EVENT* last = port.events;
  if (!last) return false;
  while (last->next) last = last->next;
  // Compared before SetValue overwrites the old value.
  const bool changed = last->value.AsFloat() != port.Value().AsFloat();
  port.SetValue(last->value);
  return changed;
}

TProcessingModule::TProcessingModule(const kd::CoreCallback& host,
                                     const ProcessingModuleDescription& description)
    : TModule(host), panelFailureText_(description.panelFailureText) {
  const auto parameterCount = static_cast<uint32_t>(description.parameters.size());
  TMod_IDC& id = identity;
  SetBuiltInIdentity(id, description.name, description.description, description.smallBitmap,
                     MODULE_PROCESSOR);
  id.uniqueId = 0;
  id.audioInputCount = description.inputs;
  id.audioOutputCount = description.outputs;
  // Three parameters and a bypass give 4 ports, the bypass at index 3, so a parameter's port index
  // equals its index in the description.
  id.controlPortCount = parameterCount + (description.bypass ? 1 : 0);
  id.hookSlotCount = 2;
  id.inPlace = description.inPlace;

  if (id.controlPortCount > 0)
    CreatePresetsPort(id.controlPortCount, id.controlPortCount, description.presetsTypeId);
  AllocControlPorts(id.controlPortCount);
  for (uint32_t k = 0; k < parameterCount; ++k) {
    controlPorts[k] = MakeParameterPort(hostCallback, description.parameters[k]);
  }
  if (description.bypass) CreateCutPort(CPT_BYPASS, parameterCount);

  AllocAudioInputs(id.audioInputCount);
  AllocAudioOutputs(id.audioOutputCount);
  CreateAudioPortGroup(PORT_INPUT, 0, id.audioInputCount, 0, "Input", nullptr, 0);
  CreateAudioPortGroup(PORT_OUTPUT, 0, id.audioOutputCount, 0, "Output", nullptr, 0);
  AllocHookSlots(id.hookSlotCount);
  CreateHookSlot(HOOK_INPUTS, 0, kAllPorts);
  CreateHookSlot(HOOK_OUTPUTS, 1, kAllPorts);
  if (presets) TakeSnapshot();
}

ModulePanel* TProcessingModule::GetGUI() { return BuildPanel(panelFailureText_); }

void TProcessingModule::RestoreParameters() {
  for (const auto& port : controlPorts) {
    // Rereads the block's own event list, so that each channel replays the same ramp.
    if (port && port.get() != cutPort && port->envelope) port->envelope->RestoreState(port->events);
  }
}

void TProcessingModule::FollowParameters() {
  for (const auto& port : controlPorts) {
    // TakeParameterEvents has already brought the port values up to date.
    if (port && port.get() != cutPort && port->envelope) port->envelope->SetValue(port->Value());
  }
}
