// A MIDI engine on a sequencer rig, with ports whose posts are recorded rather than queued, so that a test
// reads exactly what a converter or forwarder sent.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/request_types.h"
#include "framework/control_port.h"
#include "midi/engine/midi_brain.h"
#include "support/midi/sequencer_rig.h"

namespace kd::test {

struct RecordedPost {
  StreamPosition position;
  uint32_t bits;
  friend bool operator==(const RecordedPost&, const RecordedPost&) = default;
};

// Records every post of a port; any thread.
class PostRecorder {
 public:
  void Attach(TMod_CPORT& port);
  std::vector<RecordedPost> Take();
  size_t Count();

 private:
  std::mutex mutex_;
  std::vector<RecordedPost> posts_;
};

class MidiEngineRig : public SequencerRig {
 public:
  MidiEngineRig();
  ~MidiEngineRig();

  // Recording ports of each arithmetic, between the given user bounds.
  std::unique_ptr<TMod_CPORT> RealPort(float lower, float upper);
  std::unique_ptr<TMod_CPORT> UIntPort(uint32_t lower, uint32_t upper);
  std::unique_ptr<TMod_CPORT> IntPort(int32_t lower, int32_t upper);
  std::unique_ptr<TMod_CPORT> SwitchPort();

  // Runs a message through the input path of device 0 as an input thread does.
  void Feed(uint32_t message, uint32_t device = 0);
  void Feed(uint32_t status, uint32_t d1, uint32_t d2, uint32_t device = 0) {
    Feed(MidiShortMessage(status, d1, d2), device);
  }

  PostRecorder recorder;
  std::vector<MESSAGE_BOX_PARAMS> notifications;
  std::unique_ptr<TZN_MIDIBrain> engine;
};

}  // namespace kd::test
