// Runs a module block by block without a patch: gives each audio port a buffer of its own, connects it, hands
// control ports the events of the coming block, and advances the stream position as an engine would.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "base/audio_token.h"
#include "framework/module.h"

namespace kd::test {

class BlockRig {
 public:
  // Connects every port of the module (unless `connect` leaves some out) at the given rate and block size.
  BlockRig(TModule& module, uint32_t sample_rate, uint32_t frames);
  ~BlockRig();

  std::vector<float>& Input(uint32_t n) { return inputs_[n]; }
  std::vector<float>& Output(uint32_t n) { return outputs_[n]; }
  // Takes a port off the patch: the module then sees it unconnected.
  void DisconnectOutput(uint32_t n);
  void DisconnectInput(uint32_t n);
  // Makes input n and output n one buffer, as the patch builder does for in-place modules.
  void ShareBuffer(uint32_t n);

  // An event for the next block's delivery to `port`, at a frame offset within that block.
  void Post(TMod_CPORT& port, uint32_t offset, ControlValue value);

  // Delivers the posted events and runs the module's Process once; answers its result.
  int Step();

  AUDIO_TOKEN token;

 private:
  TModule& module_;
  std::vector<std::vector<float>> inputs_, outputs_;
  std::deque<CPORT_EVENT> pool_;
  std::vector<TMod_CPORT*> touched_;
};

}  // namespace kd::test
