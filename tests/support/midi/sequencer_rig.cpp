#include "support/midi/sequencer_rig.h"

#include "base/core_requests.h"
#include "base/master_requests.h"

namespace kd::test {

SequencerRig::SequencerRig(uint32_t frames, uint32_t buffers, StreamPosition start) {
  token.frame_size = frames;
  token.frame_count = buffers;
  token.sample_rate = 48000;
  token.sample_position = start;
  sequencer = std::make_unique<TZN_EventSequencer>(core, master);
  // These reach the sequencer through the rig at each call, so a port may register or unregister
  // only while the rig lives.
  core.Serve(CCB_REGISTER_CONTROL_PORT, [this](TMod_CPORT& port) { sequencer->RegisterPort(port); });
  core.Serve(CCB_UNREGISTER_CONTROL_PORT, [this](TMod_CPORT& port) { sequencer->UnregisterPort(port); });
  core.Serve(CCB_REGISTER_NOTE_PORT, [](TMod_NPORT&) {});
  core.Serve(CCB_UNREGISTER_NOTE_PORT, [](TMod_NPORT&) {});
  core.Serve(CCB_IS_ENGINE_RUNNING, [this] { return sequencer->IsRunning(); });
  core.Serve(CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
    // A lookup of an unknown id answers null and adds no entry to the map.
    const auto found = modules.find(uid);
    return found == modules.end() ? nullptr : found->second;
  });
  // Thread and scheduler requests report 0 and leave the host's settings alone.
  master.Serve(MCB_SET_THREAD_PRIORITIES, [](TunedThread) { return 0; });
  master.Serve(MCB_RESTORE_THREAD_PRIORITIES, [](TunedThread) { return 0; });
  master.Serve(MCB_SET_SCHED_GRANULARITY, [](bool) { return 0; });
  master.Serve(MCB_RESTORE_SCHED_GRANULARITY, [](bool) { return 0; });
}

SequencerRig::~SequencerRig() {
  // A test may end without having called Run, or may have stopped the sequencer itself.
  if (sequencer->IsRunning()) sequencer->Stop();
}

std::unique_ptr<TMod_CPORT> SequencerRig::Port(bool sample_accurate, bool powered) {
  auto port = TMod_CPORT::ConstructReal(core, CPT_REAL, sample_accurate ? TIMING_SAMPLE : TIMING_BLOCK,
                                        "Gain", "", 0.0f, -1000.0f, 1000.0f, UNIT_NONE, true);
  port->powered.store(powered);
  return port;
}

void SequencerRig::Run() {
  sequencer->Connect(token);
  sequencer->Start();
}

std::vector<Delivered> SequencerRig::Deliver(TMod_CPORT& port) {
  sequencer->DeliverPortEvents(port, token);
  std::vector<Delivered> events;
  // Copied out by value, because the end of the block frees the list.
  for (const CPORT_EVENT* event = port.events; event; event = event->next) {
    events.push_back({event->offset, event->value.Bits()});
  }
  return events;
}

std::vector<std::vector<Delivered>> SequencerRig::Block(std::initializer_list<TMod_CPORT*> ports) {
  BeginBlock();
  std::vector<std::vector<Delivered>> events;
  // The results stand in the order of the ports given, one list for each, empty where nothing was
  // due.
  for (TMod_CPORT* port : ports) events.push_back(Deliver(*port));
  EndBlock();
  return events;
}

}  // namespace kd::test
