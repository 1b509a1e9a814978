/*
 * Measures the audio round trip with two modules, and reports a fixed latency with a third. The
 * out part writes a pulse and stores its stream position in the shared ROUNDTRIP_PING; the in part
 * waits for that ping, finds the first loud sample and publishes the elapsed frames and their
 * difference from the engine's own latency. The ping's sent flag passes the position from one part
 * to the other and also arms the search. Each calibration part may exist once in the document,
 * which its constructor enforces by throwing.
 */
#include "modules/control/latency/latency_tools.h"

#include <tinyxml.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "base/core_requests.h"
#include "base/request_types.h"
#include "base/xml_gate.h"
#include "modules/module_catalogue.h"

namespace {

// The in part's FULL/DIFF choice in the panel's settings.
constexpr const char* kSettings = "settings";
constexpr const char* kModeAttribute = "mode";

// The calibration parts made and not yet destroyed, by class. A part that the user deleted lives on in its
// undo action, so only those that the document still holds count as the one instance. GUI thread.
std::vector<const TModule*>& LiveParts(bool out) {
  // One list per class, so an out part and an in part can stand side by side.
  static std::vector<const TModule*> outs, ins;
  return out ? outs : ins;
}

// A host that cannot look modules up holds no document.
bool InDocument(const kd::CoreCallback& host, const TModule& module) {
  if (!host.Served(kd::CCB_FIND_MODULE_BY_UID)) return false;
  // Compares addresses and not just the id, so a part that is out of the document does not count
  // when its id now finds another module or none.
  return host(kd::CCB_FIND_MODULE_BY_UID, module.identity.uniqueId) == &module;
}

// Refuses a second part with the program's message box, then by throwing, so that no module is made.
void ClaimSingleInstance(const kd::CoreCallback& host, const TModule& self, bool out) {
  // The new part is not in the list yet, so it cannot be refused on account of itself.
  std::vector<const TModule*>& live = LiveParts(out);
  if (std::any_of(live.begin(), live.end(),
                  [&host](const TModule* part) { return InDocument(host, *part); })) {
    MESSAGE_BOX_PARAMS box;
    box.Flags = MBF_OK | MBF_ICON_INFORMATION;
    box.Text = "Only one instance of this special module can be created.";
    box.Caption = "Single instance only";
    host(kd::CCB_MESSAGE_BOX, box);
    // Thrown from a constructor, this means the part's destructor will not run and ReleaseInstance
    // is not called. The part must therefore be listed only after this check.
    throw std::runtime_error("single instance allowed");
  }
  live.push_back(&self);
}

void ReleaseInstance(const TModule& self, bool out) {
  std::vector<const TModule*>& live = LiveParts(out);
  // Removing a part that is not listed changes nothing.
  live.erase(std::remove(live.begin(), live.end(), &self), live.end());
}

const DELAY8_KIND kLatencyReport{
    "Latency Report (PDC only)",
    "Latency report compensator. Allows to report a fixed amount of patch delay for manual PDC.",
    "MOD_LATENCY_REPORT_SMALL_BMP",
    "LATENCY REPORT GET GUI",
    true,
};

constexpr std::string_view kUtilities = "\\Special / Utilities\\";

constexpr MODULE_CLASS kLatencyRows[] = {
    {"Latency Calibration (out)", "LATENCYCALIBOUT", kUtilities, ModuleMenu::Generators, 0,
     MakeModule<TModule_LATENCY_CALIBRATION_OUT>},
    {"Latency Calibration (in)", "LATENCYCALIBIN", kUtilities, ModuleMenu::Processors, 0,
     MakeModule<TModule_LATENCY_CALIBRATION_IN>},
    {"Latency Report (PDC only)", "LATENCYREPORT", kUtilities, ModuleMenu::Processors, 0,
     MakeModule<TModule_LATENCY_REPORT>},
};

}  // namespace

namespace kd::catalogue {
std::span<const MODULE_CLASS> LatencyRows() { return kLatencyRows; }
}  // namespace kd::catalogue

// Both calibration parts reach the same object through this function; it is their one link.
ROUNDTRIP_PING& RoundTripPing() {
  static ROUNDTRIP_PING ping;
  return ping;
}

// ---- The out part ----------------------------------------------------------------------------------------

TModule_LATENCY_CALIBRATION_OUT::TModule_LATENCY_CALIBRATION_OUT(const kd::CoreCallback& host)
    : TModule(host) {
  // Comes before the rest of the setup, so a refused part has built no identity or ports of its
  // own.
  ClaimSingleInstance(host, *this, true);
  SetBuiltInIdentity(
      identity, "Latency Calibration (out)",
      "Special two-parts module for latency calibration. This part generates the 'ping' that must be "
      "received by the other part to perform the delay computation.",
      "MOD_ROUNDTRIP_OUT_SMALL_BMP", MODULE_SOURCE);
  identity.audioOutputCount = 1;
  AllocAudioOutputs(1);
  audioOutputs[0] = std::make_unique<TMod_APORT>("Output", PORT_OUTPUT, 0, 0, nullptr, 0);
}

TModule_LATENCY_CALIBRATION_OUT::~TModule_LATENCY_CALIBRATION_OUT() { ReleaseInstance(*this, true); }

int TModule_LATENCY_CALIBRATION_OUT::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  // The exchange reads and clears the request in one step, so one request gives one pulse, and a
  // request made during the block is kept for the next.
  if (!ping_requested_.exchange(false, std::memory_order_acq_rel)) {
    ClearOutput(0, frames, 0);
    return 0;
  }
  ROUNDTRIP_PING& ping = RoundTripPing();
  // The position is written before sent is released. The in part acquires sent before it reads the
  // position, so it cannot pair a new ping with an old position.
  ping.position.store(token.sample_position, std::memory_order_relaxed);
  ping.sent.store(true, std::memory_order_release);
  if (float* out = audioOutputs[0]->Buffer()) {
    // A block shorter than the pulse cuts it off at the block's end; the next block is silent
    // again unless another ping was requested.
    const uint32_t pulse = std::min(frames, kPulseLength);
    std::fill(out, out + pulse, 1.0f);
    std::fill(out + pulse, out + frames, 0.0f);
  }
  return 0;
}

ModulePanel* TModule_LATENCY_CALIBRATION_OUT::GetGUI() {
  return BuildPanel("LATENCY CALIBRATION OUT GET GUI");
}

// ---- The in part -----------------------------------------------------------------------------------------

TModule_LATENCY_CALIBRATION_IN::TModule_LATENCY_CALIBRATION_IN(const kd::CoreCallback& host) : TModule(host) {
  ClaimSingleInstance(host, *this, false);
  SetBuiltInIdentity(
      identity, "Latency Calibration (in)",
      "Special two-parts module for latency calibration. This part receives the 'ping' from the other "
      "part and computed the elapsed delay (full mode) or the difference vs the wave engine reported "
      "latency (allows to adjust fine ADC and DAC values in config)",
      "MOD_ROUNDTRIP_IN_SMALL_BMP", MODULE_PROCESSOR);
  identity.inPlace = true;
  identity.audioInputCount = 1;
  identity.audioOutputCount = 1;
  AllocAudioInputs(1);
  AllocAudioOutputs(1);
  audioInputs[0] = std::make_unique<TMod_APORT>("Input", PORT_INPUT, 0, 0, nullptr, 0);
  audioOutputs[0] = std::make_unique<TMod_APORT>("Output", PORT_OUTPUT, 0, 0, nullptr, 0);
}

TModule_LATENCY_CALIBRATION_IN::~TModule_LATENCY_CALIBRATION_IN() { ReleaseInstance(*this, false); }

int TModule_LATENCY_CALIBRATION_IN::Process(const AUDIO_TOKEN& token) {
  ROUNDTRIP_PING& ping = RoundTripPing();
  const float* in = audioInputs[0]->Buffer();
  // Without a pending ping the input is not searched, so ordinary loud audio gives no result.
  if (in && ping.sent.load(std::memory_order_acquire)) {
    const StreamPosition sent_at = ping.position.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < token.frame_size; ++i) {
      if (in[i] < kThreshold) continue;
      // The position is that of the sample, not of the block. With a ping at 10000, a block
      // starting at 12288 and the pulse at i = 100, it is 12388 and the elapsed time is 2388
      // frames.
      const StreamPosition at = token.sample_position + i;
      uint32_t elapsed = 0;
      int32_t difference = 0;
      // A pulse seen before the ping went out is no round trip: it reads as 0.
      if (at >= sent_at) {
        // Asked as the pulse returns, so that fine adjustments made since the last connect count. Without an
        // engine the host answers nothing: the engine then adds no latency.
        const uint32_t latency = hostCallback(kd::CCB_GET_INPUT_LATENCY).value_or(0) +
                                 hostCallback(kd::CCB_GET_OUTPUT_LATENCY).value_or(0);
        engine_latency_.store(latency, std::memory_order_relaxed);
        elapsed = static_cast<uint32_t>(at - sent_at);
        // Computed in 64 bits with a sign, as the result may be negative: 2388 frames against a
        // latency of 2304 give 84, while 2000 against 2304 give -304.
        difference = static_cast<int32_t>(static_cast<int64_t>(elapsed) - static_cast<int64_t>(latency));
      }
      elapsed_.store(elapsed, std::memory_order_relaxed);
      difference_.store(difference, std::memory_order_relaxed);
      // Disarms the search, so the pulse's remaining samples are not measured again; the next
      // result needs a new ping.
      ping.sent.store(false, std::memory_order_relaxed);
      // Released last, so a reader that acquires this flag also sees the values stored before it.
      result_ready_.store(true, std::memory_order_release);
      break;
    }
  }
  // The module is declared in-place, so the search reads the input before the audio is passed on.
  PassThroughAudio(token);
  return 0;
}

ModulePanel* TModule_LATENCY_CALIBRATION_IN::GetGUI() { return BuildPanel("LATENCY CALIBRATION IN GET GUI"); }

int TModule_LATENCY_CALIBRATION_IN::LoadXMLState(const TiXmlElement& element) {
  // A file without these elements leaves full_mode_ as it is. The return value is that of
  // TModule::LoadXMLState alone.
  if (const TiXmlElement* gui = element.FirstChildElement("modgui-config")) {
    if (const TiXmlElement* settings = gui->FirstChildElement(kSettings))
      TXMLGate::GetBoolAttr(settings, kModeAttribute, full_mode_);
  }
  return TModule::LoadXMLState(element);
}

std::unique_ptr<TiXmlElement> TModule_LATENCY_CALIBRATION_IN::SaveXMLState() {
  std::unique_ptr<TiXmlElement> element = TModule::SaveXMLState();
  if (!element) return element;
  TiXmlElement& gui = PanelSettings(*element);
  // The module's own panel has written its settings already.
  if (!gui.FirstChildElement(kSettings)) {
    TiXmlElement settings(kSettings);
    TXMLGate::SetBoolAttr(&settings, kModeAttribute, full_mode_);
    gui.InsertEndChild(settings);
  }
  return element;
}

// ---- The latency report ----------------------------------------------------------------------------------

TModule_LATENCY_REPORT::TModule_LATENCY_REPORT(const kd::CoreCallback& host)
    : TModule_DELAY8(host, kLatencyReport) {}

int TModule_LATENCY_REPORT::Connect(const AUDIO_TOKEN& token) {
  // Calls TModule's Connect directly and so passes over that of TModule_DELAY8. This module needs
  // no delay set up, as its Process only passes the audio through.
  if (TModule::Connect(token) != 0) return 1;
  // Worked out again at each Connect because the length in frames depends on the sample rate.
  identity.latency = LengthAt(token.sample_rate);
  return 0;
}

int TModule_LATENCY_REPORT::Process(const AUDIO_TOKEN& token) {
  // The audio is not delayed here: the length chosen shows up only in identity.latency.
  PassThroughAudio(token);
  return 0;
}
