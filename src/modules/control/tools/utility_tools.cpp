/*
 * Negates samples in one module and sleeps on the audio thread in the other. The inverter leaves
 * its channels to ProcessChannels. The stress tool takes its three port values at the start of a
 * block, works out the stall from them and sleeps; saving writes the same three ports and loading
 * posts and sets them again.
 */
#include "modules/control/tools/utility_tools.h"

#include <tinyxml.h>

#include <chrono>
#include <thread>

#include "base/log.h"
#include "base/numeric.h"
#include "base/xml_gate.h"

namespace {

constexpr ProcessingModuleDescription kPhaseInverter = {
    .name = "Phase Inverter",
    .description = "Very simple phase inverter module. Inverts the phase (polarity) of the input signal.",
    .smallBitmap = "MOD_PHASE_INVERTER_SMALL_BMP",
    .panelFailureText = "PHASE INVERTER GET GUI",
    .inputs = 8,
    .outputs = 8,
    .bypass = false};

// The values index controlPorts, and the saved pdata elements follow the same order, so
// renumbering them would load stored songs into the wrong ports. STRESS_CONTROLS is the count.
enum StressControl : uint32_t { STRESS_AMOUNT = 0, CONSTANT_MODE = 1, BURST_MODE = 2, STRESS_CONTROLS = 3 };

}  // namespace

TModule_PHASEINVERT::TModule_PHASEINVERT(const kd::CoreCallback& host)
    : TProcessingModule(host, kPhaseInverter) {}

int TModule_PHASEINVERT::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(token, [](float x) { return -x; });
}

TModule_STRESS_TOOL::TModule_STRESS_TOOL(const kd::CoreCallback& host) : TModule(host) {
  TMod_IDC& id = identity;
  SetBuiltInIdentity(
      id, "Stress Tool",
      "Special stress-load module. Simulates a burst or a constant DSP load to test system configuration and "
      "stress resistance / resillience.",
      "MOD_STRESS_TOOL_SMALL_BMP", MODULE_PROCESSOR);
  id.controlPortCount = STRESS_CONTROLS;
  id.selfPowered = true;

  AllocControlPorts(STRESS_CONTROLS);
  controlPorts[STRESS_AMOUNT] =
      TMod_CPORT::ConstructReal(hostCallback, CPT_REAL, TIMING_BLOCK, "Stress Amount",
                                "Amount of DSP stress to create.", 0.0f, 0.0f, 500.0f, UNIT_MILLISEC, true);
  controlPorts[CONSTANT_MODE] =
      TMod_CPORT::ConstructSwitch(hostCallback, CPT_SWITCH, TIMING_BLOCK, "Constant Mode",
                                  "When enabled, a constant load is applied.", 0, UNIT_NONE, true);
  controlPorts[BURST_MODE] =
      TMod_CPORT::ConstructSwitch(hostCallback, CPT_SWITCH, TIMING_BLOCK, "Burst Mode",
                                  "Allows to apply short load bursts.", 0, UNIT_NONE, true);
}

ModulePanel* TModule_STRESS_TOOL::GetGUI() { return BuildPanel("MOD STRESS TOOL GET GUI"); }

int TModule_STRESS_TOOL::LoadXMLState(const TiXmlElement& element) {
  if (const int result = TModule::LoadXMLState(element); result != 0) return result;
  try {
    const TiXmlElement* state = element.FirstChildElement("module-state");
    const TiXmlElement* full = state ? state->FirstChildElement("full-state") : nullptr;
    // An element without a saved state is accepted, and the ports stay as they are.
    if (!full) return 0;
    uint32_t size = 0;
    TXMLGate::GetUIntAttr(state, "usize", size);
    // A larger count is refused before a port changes. A smaller one passes, and the loop goes by
    // the elements present: two pdata set ports 0 and 1 and leave port 2 alone.
    if (size > STRESS_CONTROLS) return 1;
    // As a full-state recall does: the value at once, and the same value as the next block's event.
    const TiXmlElement* pdata = full->FirstChildElement("pdata");
    for (uint32_t n = 0; n < STRESS_CONTROLS && pdata; ++n, pdata = pdata->NextSiblingElement("pdata")) {
      TMod_CPORT& port = *controlPorts[n];
      const ControlValue value = port.UnserializeValue(*pdata);
      // A second copy, because valueToCurve changes its argument in place: the event carries the
      // curve position, SetValue the plain value.
      ControlValue position = value;
      port.valueToCurve(port, position);
      port.Post(kPostNow, position);
      port.SetValue(value);
    }
    return 0;
  } catch (...) {
    // Ports restored before the exception keep their new values.
    TDELWIN::LogUXError("MODULE LOAD XML STATE");
    return 1;
  }
}

std::unique_ptr<TiXmlElement> TModule_STRESS_TOOL::SaveXMLState() {
  auto element = TModule::SaveXMLState();
  if (!element) return element;
  TiXmlElement state("module-state");
  TXMLGate::SetUIntAttr(&state, "usize", STRESS_CONTROLS);
  TiXmlElement full("full-state");
  for (const auto& port : controlPorts) {
    TiXmlElement pdata("pdata");
    port->SerializeValue(pdata, port->Value());
    full.InsertEndChild(pdata);
  }
  // TinyXML copies what it inserts, so the full state must be complete before it goes into the
  // state, and the state before it goes into the element.
  state.InsertEndChild(full);
  // Before the panel's settings, where a module with presets keeps its state.
  if (TiXmlElement* settings = element->FirstChildElement("modgui-config")) {
    element->InsertBeforeChild(settings, state);
  } else {
    element->InsertEndChild(state);
  }
  return element;
}

// Either switch is enough, and both together do not double the stall: 12.6 gives 13 with one or
// two on. With both off the answer is -1, which differs from the 0 of a switch on at amount zero.
int32_t TModule_STRESS_TOOL::StallMilliseconds() const {
  const bool on = controlPorts[CONSTANT_MODE]->Value().IsOn() || controlPorts[BURST_MODE]->Value().IsOn();
  return on ? RoundToInt(controlPorts[STRESS_AMOUNT]->Value().AsFloat()) : -1;
}

int TModule_STRESS_TOOL::Process(const AUDIO_TOKEN& /*token*/) {
  // Comes before the stall is worked out, so that it rests on this block's values.
  for (const auto& port : controlPorts) TakeBlockValue(*port);
  // Stalling the audio thread is this module's whole purpose.
  if (const int32_t stall = StallMilliseconds(); stall >= 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(stall));
  // A stall is not reported as an error: the master would take a nonzero result for a failed
  // module and switch it off or end the block's walk.
  return 0;
}
