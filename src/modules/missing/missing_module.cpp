#include "modules/missing/missing_module.h"

#include <tinyxml.h>

#include <string>

#include "modules/module_catalogue.h"

namespace {

// The prefix is copied into a string first because + does not join a string_view to a string;
// "Output " and 1 give "Output 1".
std::string Numbered(std::string_view prefix, uint32_t n) { return std::string(prefix) + std::to_string(n); }

std::unique_ptr<TModule> MakeMissing(const kd::CoreCallback& host, uint32_t) {
  return TModule_MISSING::CreateBare(host);
}

const MODULE_CLASS kRows[] = {
    {.name = "Missing Module", .class_id = "MISSING", .category = kHiddenCategory, .make = MakeMissing},
};

}  // namespace

namespace kd::catalogue {
std::span<const MODULE_CLASS> MissingRows() { return kRows; }
}  // namespace kd::catalogue

TModule_MISSING::TModule_MISSING(const kd::CoreCallback& host, uint32_t audio_inputs, uint32_t audio_outputs,
                                 uint32_t control_ports, uint32_t note_ports)
    : TModule(host) {
  TMod_IDC& id = identity;
  id.name = "Missing Module";
  id.maker = "Unknown";
  id.description = "Missing Module. This module replaces a module that couldn't be loaded.";
  id.smallBitmap = "MOD_MISSING_SMALL_BMP";
  id.versionHigh = 0;
  id.versionLow = 1;
  id.kind = MODULE_MISSING;
  id.ownPanelWidth = id.panelWidth = 2;
  id.ownPanelHeight = id.panelHeight = 2;
  id.hasOwnPanel = true;
  id.inPlace = true;
  // The counts here and the array sizes below come from the same arguments and must stay equal.
  id.audioInputCount = audio_inputs;
  id.audioOutputCount = audio_outputs;
  id.controlPortCount = control_ports;
  id.notePortCount = note_ports;

  AllocAudioOutputs(audio_outputs);
  for (uint32_t n = 0; n < audio_outputs; ++n) {
    // The label counts from 1 and the port index from 0, so index 0 is "Output 1".
    audioOutputs[n] = std::make_unique<TMod_APORT>(Numbered("Output ", n + 1), PORT_OUTPUT, 0, n, nullptr, 0);
  }
  AllocAudioInputs(audio_inputs);
  for (uint32_t n = 0; n < audio_inputs; ++n) {
    audioInputs[n] = std::make_unique<TMod_APORT>(Numbered("Input ", n + 1), PORT_INPUT, 0, n, nullptr, 0);
  }
  AllocControlPorts(control_ports);
  for (uint32_t n = 0; n < control_ports; ++n) {
    controlPorts[n] =
        TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_BLOCK, Numbered("Missing control port ", n + 1), "",
                                  0.0f, 0.0f, 1.0f, UNIT_NONE, true);
  }
  AllocNotePorts(note_ports);
  for (uint32_t n = 0; n < note_ports; ++n)
    notePorts[n] = TMod_NPORT::Construct(host, Numbered("Missing notes port ", n + 1));
}

// With four zero counts the constructor's port loops do not run. The description and the in-place
// flag are changed afterwards because the constructor has already set them.
std::unique_ptr<TModule_MISSING> TModule_MISSING::CreateBare(const kd::CoreCallback& host) {
  auto module = std::make_unique<TModule_MISSING>(host, 0, 0, 0, 0);
  module->identity.description = "Missing Module";
  module->identity.inPlace = false;
  return module;
}

TModule_MISSING::~TModule_MISSING() = default;

int TModule_MISSING::Process(const AUDIO_TOKEN& token) {
  PassThroughAudio(token);
  return 0;
}

int TModule_MISSING::LoadXMLState(const TiXmlElement& element) {
  // Clone makes a deep copy, so the caller's document may go away afterwards; a second load frees
  // the earlier copy. The cast holds because cloning an element gives an element.
  kept_.reset(static_cast<TiXmlElement*>(element.Clone()));
  return 0;
}

std::unique_ptr<TiXmlElement> TModule_MISSING::SaveXMLState() {
  if (!kept_) return nullptr;
  // Hands out a fresh copy that the caller owns, so the kept element is still there for the next
  // save.
  return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(kept_->Clone()));
}

ModulePanel* TModule_MISSING::GetGUI() { return BuildPanel("MOD MISSING GET GUI"); }
