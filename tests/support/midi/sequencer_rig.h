// An event sequencer with the core's port registrations wired to it, driven block by block as an engine
// thread and a master drive it: begin a block, deliver ports, end the block.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/requests.h"
#include "framework/control_port.h"
#include "midi/event_sequencer.h"

class TModule;

namespace kd::test {

struct Delivered {
  uint32_t offset;
  uint32_t bits;
  friend bool operator==(const Delivered&, const Delivered&) = default;
};

class SequencerRig {
 public:
  SequencerRig(uint32_t frames = 64, uint32_t buffers = 2, StreamPosition start = 0);
  ~SequencerRig();

  // A registered port of each class; powered unless asked otherwise.
  std::unique_ptr<TMod_CPORT> Port(bool sample_accurate, bool powered = true);

  void Run();  // connect and start, as the engine's resume does
  void BeginBlock() { sequencer->NextBlock(token, false); }
  void EndBlock() {
    sequencer->FreeDeliveredEvents();
    token.sample_position += token.frame_size;
  }
  // Delivers the port's events of the current block and reads them back.
  std::vector<Delivered> Deliver(TMod_CPORT& port);
  // A whole block for these ports.
  std::vector<std::vector<Delivered>> Block(std::initializer_list<TMod_CPORT*> ports);

  CoreCallback core;
  MasterCallback master{core};
  std::map<ModuleUid, TModule*> modules;  // answers the module lookups by unique id
  AUDIO_TOKEN token;
  std::unique_ptr<TZN_EventSequencer> sequencer;
};

}  // namespace kd::test
