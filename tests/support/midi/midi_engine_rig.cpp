/*
 * Builds a MIDI engine on the sequencer rig's callbacks and hands out control ports whose posts
 * land in a recorder. Ports made by one rig share that recorder, so their posts come out of Take
 * as a single list, in the order they were made. Feed stamps a message with the token's current
 * sample position and takes it through the engine's two input steps.
 */
#include "support/midi/midi_engine_rig.h"

#include "base/core_requests.h"

namespace kd::test {

void PostRecorder::Attach(TMod_CPORT& port) {
  // The handler holds a pointer to this recorder, which must therefore outlive the port's last
  // post.
  port.postValue = [this](TMod_CPORT&, PostTime time, ControlValue value) {
    std::lock_guard lock(mutex_);
    // A post that carries no time is stored with -1, which tells it from one at position 0.
    posts_.push_back({time.value_or(-1), value.Bits()});
  };
}

std::vector<RecordedPost> PostRecorder::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(posts_, {});
}

size_t PostRecorder::Count() {
  std::lock_guard lock(mutex_);
  return posts_.size();
}

MidiEngineRig::MidiEngineRig() {
  core.Serve(CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { notifications.push_back(box); });
  // Built after the notification handler is in place, so that a notice raised during construction
  // would be recorded too.
  engine = std::make_unique<TZN_MIDIBrain>(master, core, *sequencer);
}

MidiEngineRig::~MidiEngineRig() { engine.reset(); }

namespace {
std::unique_ptr<TMod_CPORT> Bounded(std::unique_ptr<TMod_CPORT> port, ControlValue lower, ControlValue upper,
                                    PostRecorder& recorder) {
  port->userLower.store(lower);
  port->userUpper.store(upper);
  recorder.Attach(*port);
  return port;
}
}  // namespace

std::unique_ptr<TMod_CPORT> MidiEngineRig::RealPort(float lower, float upper) {
  return Bounded(TMod_CPORT::ConstructReal(core, CPT_REAL, TIMING_SAMPLE, "Level", "", lower, lower, upper,
                                           UNIT_NONE, false),
                 ControlValue::FromFloat(lower), ControlValue::FromFloat(upper), recorder);
}

std::unique_ptr<TMod_CPORT> MidiEngineRig::UIntPort(uint32_t lower, uint32_t upper) {
  return Bounded(TMod_CPORT::ConstructUInt(core, CPT_UNSIGNED, TIMING_SAMPLE, "Steps", "", lower, lower,
                                           upper, UNIT_NONE, false),
                 ControlValue::FromUInt(lower), ControlValue::FromUInt(upper), recorder);
}

std::unique_ptr<TMod_CPORT> MidiEngineRig::IntPort(int32_t lower, int32_t upper) {
  // Constructed over the full unsigned range so that the bits of a negative bound fit: -5 is
  // 0xFFFFFFFB. The flags then make the port signed before its value and user bounds are set.
  auto port = TMod_CPORT::ConstructUInt(core, CPT_SIGNED, TIMING_SAMPLE, "Offset", "", 0, 0, 0xFFFFFFFFu,
                                        UNIT_NONE, false);
  port->flags = (port->flags & ~CPF_UNSIGNED) | CPF_SIGNED;
  port->SetValue(ControlValue::FromInt(lower));
  return Bounded(std::move(port), ControlValue::FromInt(lower), ControlValue::FromInt(upper), recorder);
}

std::unique_ptr<TMod_CPORT> MidiEngineRig::SwitchPort() {
  auto port = TMod_CPORT::ConstructSwitch(core, CPT_SWITCH, TIMING_SAMPLE, "On", "", 0, UNIT_NONE, false);
  recorder.Attach(*port);
  return port;
}

void MidiEngineRig::Feed(uint32_t message, uint32_t device) {
  const StreamPosition position = token.sample_position;
  // Dispatch follows only when preprocessing returns true, and both steps see the same position.
  if (engine->PreprocessInput(device, message, position)) engine->DispatchMessage(device, message, position);
}

}  // namespace kd::test
