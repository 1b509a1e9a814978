/*
 * The constructor sets up N input ports and one output port; for each block, Process copies the
 * first input into the output unless the two share a buffer, then adds the remaining inputs sample
 * by sample.
 */
#include "framework/connectors/bus.h"

#include <algorithm>
#include <string>

TModule_BUS::TModule_BUS(const kd::CoreCallback& host, uint32_t inputs) : TModule(host) {
  TMod_IDC& id = identity;
  id.name = "Audio Bus #";
  id.maker = "Ostrel";
  id.description = "Connector module used to merge (sum) N inputs to one output.";
  id.versionHigh = 1;
  id.versionLow = 0;
  id.kind = MODULE_CONNECTOR;
  id.inPlace = true;
  id.hasOwnPanel = false;
  id.audioInputCount = inputs;
  id.audioOutputCount = 1;
  AllocAudioInputs(inputs);
  AllocAudioOutputs(1);
  for (uint32_t n = 0; n < inputs; ++n) {
    audioInputs[n] =
        std::make_unique<TMod_APORT>("Input " + std::to_string(n + 1), PORT_INPUT, n, 0, nullptr, 0);
  }
  audioOutputs[0] = std::make_unique<TMod_APORT>("Output", PORT_OUTPUT, 0, 0, nullptr, 0);
}

int TModule_BUS::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = token.frame_size;
  float* out = audioOutputs[0]->Buffer();
  if (!out || audioInputs.empty()) return 0;
  const float* first = audioInputs[0]->Buffer();
  // The copy overwrites what the output last held, so the sum starts from the first input; in
  // place, that input is already there.
  if (first && first != out) std::copy(first, first + frames, out);
  for (size_t k = 1; k < audioInputs.size(); ++k) {
    const float* in = audioInputs[k]->Buffer();
    if (!in) continue;
    // Plain addition without scaling or limiting: 0.8 and 0.7 give 1.5.
    for (uint32_t i = 0; i < frames; ++i) out[i] += in[i];
  }
  return 0;
}
