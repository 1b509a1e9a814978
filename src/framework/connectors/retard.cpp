/*
 * Audio runs sample by sample through delay lines. The one-channel connector gets its line at
 * construction, so its delay stays fixed for life. The eight-channel module instead keeps an
 * amount and a unit flag, written by SetDelay and by loading. Connect turns them into a length at
 * the current sample rate and allocates the lines, Process runs them, and Disconnect frees them.
 * The two user modules differ only in the constant record they hand to the shared base class.
 */
#include "framework/connectors/retard.h"

#include <tinyxml.h>

#include <algorithm>

#include "base/numeric.h"
#include "base/sample_format.h"
#include "base/xml_gate.h"

TModule_RETARD::TModule_RETARD(const kd::CoreCallback& host, uint32_t delay)
    : TModule(host), delay_(delay), line_(delay) {
  TMod_IDC& id = identity;
  id.name = "Audio Retard #";
  id.maker = "Ostrel";
  id.description = "Connector module delaying the signal by a fixed amount of samples.";
  id.versionHigh = 1;
  id.versionLow = 0;
  id.kind = MODULE_CONNECTOR;
  id.inPlace = true;
  id.audioInputCount = 1;
  id.audioOutputCount = 1;
  AllocAudioInputs(1);
  AllocAudioOutputs(1);
  audioInputs[0] = std::make_unique<TMod_APORT>("Input", PORT_INPUT, 0, 0, nullptr, 0);
  audioOutputs[0] = std::make_unique<TMod_APORT>("Output", PORT_OUTPUT, 0, 0, nullptr, 0);
}

int TModule_RETARD::Process(const AUDIO_TOKEN& token) {
  const float* in = audioInputs[0]->Buffer();
  float* out = audioOutputs[0]->Buffer();
  if (!in || !out) return 0;
  // Each input sample is read before the output sample at its place is written, so in-place is fine.
  for (uint32_t i = 0; i < token.frame_size; ++i) out[i] = line_.Tick(in[i]);
  return 0;
}

// The record is held by reference, so it must outlive the module; the two used here are constants
// at namespace scope.
TModule_DELAY8::TModule_DELAY8(const kd::CoreCallback& host, const DELAY8_KIND& kind)
    : TModule(host), kind_(kind) {
  TMod_IDC& id = identity;
  SetBuiltInIdentity(id, kind.name, kind.description, kind.smallBitmap, MODULE_PROCESSOR);
  id.inPlace = true;
  id.audioInputCount = kChannels;
  id.audioOutputCount = kChannels;
  AllocAudioInputs(kChannels);
  AllocAudioOutputs(kChannels);
  CreateAudioPortGroup(PORT_INPUT, 0, kChannels, 0, "Input", nullptr, 0);
  CreateAudioPortGroup(PORT_OUTPUT, 0, kChannels, 0, "Output", nullptr, 0);
}

// Changes the setting alone. length_ and the existing lines stay as they are, so the audio thread
// never sees a line replaced under it by this call.
void TModule_DELAY8::SetDelay(uint32_t amount, bool in_samples) {
  amount_ = std::min(amount, kMaxDelayAmount);
  inSamples_ = in_samples;
}

// In samples, an amount of 10 is 10 at every rate; in milliseconds, 10 at a rate of 44100.0 gives
// 441.
uint32_t TModule_DELAY8::LengthAt(uint32_t sample_rate) const {
  if (inSamples_) return amount_;
  // The seconds stay in double precision and only the product is rounded to single: a second rounding would
  // put long delays a sample off.
  const double rate = SampleRateToFloat(sample_rate);
  const double seconds = amount_ * 0.001;
  const auto length = static_cast<float>(rate * seconds);
  return static_cast<uint32_t>(std::max(0, RoundToInt(length)));
}

int TModule_DELAY8::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  length_ = LengthAt(token.sample_rate);
  // Set before the early return below, so that a delay turned back to 0 also takes its old latency
  // out of the identity.
  if (kind_.reportsLatency) identity.latency = length_;
  // A zero length needs no lines: without one, Process copies a linked input straight to its
  // output.
  if (length_ == 0) return 0;
  for (uint32_t c = 0; c < kChannels; ++c) {
    // A channel linked at one end only gets no line, which sends Process to its silence or skip
    // branch.
    if (audioInputs[c]->Connected() && audioOutputs[c]->Connected()) {
      lines_[c] = std::make_unique<TMB_Retard>(length_);
    }
  }
  return 0;
}

int TModule_DELAY8::Disconnect() {
  if (TModule::Disconnect() != 0) return 1;
  // The lines go only after the base class has disconnected; if that fails, they are kept.
  for (auto& line : lines_) line.reset();
  return 0;
}

int TModule_DELAY8::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  for (uint32_t c = 0; c < kChannels; ++c) {
    const TMod_APORT& input = *audioInputs[c];
    const TMod_APORT& output = *audioOutputs[c];
    float* out = output.Buffer();
    if (!output.Connected() || !out) continue;
    const float* in = input.Buffer();
    // A line exists only if both ends were linked and the length was above 0 at the last connect.
    if (TMB_Retard* line = lines_[c].get()) {
      for (uint32_t i = 0; i < frames; ++i) out[i] = line->Tick(in[i]);
    } else if (!input.Connected() || !in) {
      // A linked output whose input is not linked carries silence, not what the buffer last held.
      std::fill(out, out + frames, 0.0f);
    } else if (in != out) {
      std::copy(in, in + frames, out);
    }
  }
  return 0;
}

ModulePanel* TModule_DELAY8::GetGUI() { return BuildPanel(kind_.failureText); }

namespace {

// The delay setting inside the panel's "modgui-config" element.
const char* const kSettings = "settings";

}  // namespace

int TModule_DELAY8::LoadXMLState(const TiXmlElement& element) {
  if (const TiXmlElement* gui = element.FirstChildElement("modgui-config")) {
    if (const TiXmlElement* settings = gui->FirstChildElement(kSettings)) {
      // The locals start from the current setting, so an attribute that is not read into them
      // changes nothing. Any nonzero mode means samples.
      uint32_t amount = amount_;
      uint32_t mode = inSamples_ ? 1 : 0;
      TXMLGate::GetUIntAttr(settings, "delay", amount);
      TXMLGate::GetUIntAttr(settings, "mode", mode);
      SetDelay(amount, mode != 0);
    }
  }
  return TModule::LoadXMLState(element);
}

std::unique_ptr<TiXmlElement> TModule_DELAY8::SaveXMLState() {
  auto element = TModule::SaveXMLState();
  if (!element) return element;
  TiXmlElement& gui = PanelSettings(*element);
  TiXmlElement* settings = gui.FirstChildElement(kSettings);
  // An existing element is reused, so repeated saves do not pile up duplicates. TinyXML inserts a
  // copy and returns it, so the attributes must be set through the returned pointer.
  if (!settings) settings = static_cast<TiXmlElement*>(gui.InsertEndChild(TiXmlElement(kSettings)));
  TXMLGate::SetUIntAttr(settings, "delay", amount_);
  TXMLGate::SetUIntAttr(settings, "mode", inSamples_ ? 1 : 0);
  return element;
}

namespace {

const DELAY8_KIND kNonCompensated{
    "Non-Compensated Delay",
    "This module creates a fixed lenght delay in the signal path without reporting it for PDC.",
    "MOD_NDCRETARD_SMALL_BMP",
    "NDC RETARD GET GUI",
    false,
};

const DELAY8_KIND kCompensated{
    "Manual Delay-Compensation",
    "Allow to report a fixed amount of patch delay for manual PDC. Contrary to the Latency Report module, "
    "the audio signal is really delayed by this module.",
    "MOD_DCRETARD_SMALL_BMP",
    "DC RETARD GET GUI",
    true,
};

}  // namespace

TModule_NDC_RETARD::TModule_NDC_RETARD(const kd::CoreCallback& host)
    : TModule_DELAY8(host, kNonCompensated) {}

TModule_DC_RETARD::TModule_DC_RETARD(const kd::CoreCallback& host) : TModule_DELAY8(host, kCompensated) {}
