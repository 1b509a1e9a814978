// The synchro input on a meta sequencer with a master clock: messages go in as the MIDI input threads hand
// them over, blocks run as the engine runs them, and the settings are put back afterwards.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/config.h"
#include "framework/clock/clock.h"
#include "meta_rig.h"
#include "midi/sync/sync_input.h"

namespace kd::test {

class SyncRig {
 public:
  SyncRig() {
    sync = std::make_unique<TZN_SyncInput>(rig.seq.core, *rig.meta, [this] { return milliseconds; });
    META_BLOCK_SERVICES services;
    services.syncRing = [this](const AUDIO_TOKEN& token) { return sync->ProcessSyncRing(token); };
    rig.meta->SetBlockServices(std::move(services));
    rig.meta->Connect(rig.Token());
  }
  ~SyncRig() {
    Config().Set(config::SYNC_ClockInProtocol, 0u);
    Config().Set(config::SYNC_ClockInSyncScheme, 2u);
    Config().Set(config::SYNC_ControlInProtocol, 1u);
    Config().Set(config::SYNC_ControlInMIDISource, ZN_NONE);
    Config().Set(config::SYNC_ClockInMIDISource, ZN_NONE);
    Config().Set(config::SYNC_ClockInFreewheeling, true);
    Config().Set(config::SYNC_ClockInSYSEXID, 127u);
    Config().Set(config::SYNC_ControlInMMCID, 127u);
  }

  // Switches the inputs on with these protocols (0 leaves one off).
  void Enable(uint32_t control, uint32_t synchro = 0, uint32_t scheme = 2) {
    Config().Set(config::SYNC_ControlInProtocol, control);
    Config().Set(config::SYNC_ClockInProtocol, synchro);
    Config().Set(config::SYNC_ClockInSyncScheme, scheme);
    if (control) sync->EnableControlInput();
    if (synchro) sync->EnableSynchroInput();
  }

  TMod_CLOCK& Clock() { return *rig.clock; }
  const CLOCK_STATE& State() { return rig.clock->State(); }
  TMod_CPORT& Global(uint32_t slot) { return *rig.meta->GlobalPort(slot); }
  StreamPosition Now() const { return rig.seq.token.sample_position; }
  uint32_t Frames() const { return rig.seq.token.frame_size; }

  void Block(int count = 1) {
    for (int i = 0; i < count; ++i) rig.Block();
  }
  // Runs blocks until the stream position reaches `position`.
  void RunTo(StreamPosition position) {
    while (Now() + Frames() <= position) rig.Block();
  }
  void Message(uint32_t message, uint32_t frame = 0, uint32_t device = 0) {
    sync->ProcessSyncMessage(device, message, Now() + frame);
  }
  void Sysex(std::initializer_list<uint8_t> bytes, uint32_t frame = 0, uint32_t device = 0) {
    std::vector<uint8_t> data(bytes);
    sync->ProcessControlSysex(device, data, Now() + frame);
  }
  double Samples() { return State().positions[LOCATION_SAMPLES].value; }

  MetaRig rig;
  uint32_t milliseconds = 5000;
  std::unique_ptr<TZN_SyncInput> sync;
};

}  // namespace kd::test
