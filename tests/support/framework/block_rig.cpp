/*
 * Stands in for the patch around one module: it owns the audio buffers and the control events, and
 * the module's ports only point to them. The constructor sets buffers and connection flags before
 * Connect, so the module finds its ports ready. After that, Post queues events and Step delivers
 * them with one block. The module must outlive the rig, whose destructor disconnects it.
 */
#include "support/framework/block_rig.h"

#include <algorithm>

namespace kd::test {

BlockRig::BlockRig(TModule& module, uint32_t sample_rate, uint32_t frames) : module_(module) {
  token.sample_rate = sample_rate;
  token.frame_size = frames;
  token.control_period = frames;
  token.sample_position = 0;
  inputs_.assign(module.audioInputs.size(), std::vector<float>(frames, 0.0f));
  outputs_.assign(module.audioOutputs.size(), std::vector<float>(frames, 0.0f));
  for (size_t n = 0; n < module.audioInputs.size(); ++n) {
    module.audioInputs[n]->SetBuffer(inputs_[n].data());
    module.audioInputs[n]->SetConnected(true);
  }
  for (size_t n = 0; n < module.audioOutputs.size(); ++n) {
    module.audioOutputs[n]->SetBuffer(outputs_[n].data());
    module.audioOutputs[n]->SetConnected(true);
  }
  module.Connect(token);
}

BlockRig::~BlockRig() {
  // Events posted but never stepped would leave the ports pointing into the dying pool_.
  for (TMod_CPORT* port : touched_) port->events = port->eventsTail = nullptr;
  module_.Disconnect();
}

void BlockRig::DisconnectOutput(uint32_t n) { module_.audioOutputs[n]->SetConnected(false); }
void BlockRig::DisconnectInput(uint32_t n) { module_.audioInputs[n]->SetConnected(false); }

// From here on the result is read from Input(n); the vector behind Output(n) is no longer written
// through this port.
void BlockRig::ShareBuffer(uint32_t n) { module_.audioOutputs[n]->SetBuffer(module_.audioInputs[n]->Buffer()); }

void BlockRig::Post(TMod_CPORT& port, uint32_t offset, ControlValue value) {
  // A deque keeps its elements in place as it grows, so the linked nodes stay valid. Events are
  // chained in call order, not sorted by offset.
  pool_.push_back(CPORT_EVENT{offset, value, nullptr});
  if (std::find(touched_.begin(), touched_.end(), &port) == touched_.end()) touched_.push_back(&port);
  CPORT_EVENT* node = &pool_.back();
  if (port.eventsTail) {
    port.eventsTail->next = node;
  } else {
    port.events = node;
  }
  port.eventsTail = node;
}

int BlockRig::Step() {
  // The position moves first: with 64 frames the first block runs at 64, not 0.
  token.sample_position += token.frame_size;
  const int result = module_.Process(token);
  // The events lived for this block only.
  for (TMod_CPORT* port : touched_) port->events = port->eventsTail = nullptr;
  touched_.clear();
  return result;
}

}  // namespace kd::test
