// Builds a patch from a few lines and steps it block by block without an engine thread: modules, links, and
// a minimal master made on the master base, whose input stage runs its input hooks and whose output stage
// copies the patch's signal to the engine outputs. The core callback serves the conversion unit's gain
// tables, so that decibel envelopes connect.
//
//   PatchRig rig;                                    // or PatchRig rig({}, make_my_master)
//   auto& gain = rig.Add<TestScale>(0.5f);
//   rig.Link(0, 0, gain.identity.uniqueId, 0);      // sound-card input 0 -> gain
//   rig.Link(gain.identity.uniqueId, 0, 0, 0);      // gain -> sound-card output 0
//   ASSERT_EQ(rig.Build(), 0);
//   rig.EngineInput(0)[0] = 1.0f;
//   rig.Step();                                      // rig.EngineOutput(0)[0] == 0.5f
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/config.h"
#include "base/requests.h"
#include "dsp/acu/acu.h"
#include "framework/module_list.h"
#include "framework/patch_list.h"
#include "midi/event_sequencer.h"
#include "midi/patch_links.h"
#include "modules/masters/master.h"

namespace kd::test {

class RigMaster : public TMaster {
 public:
  RigMaster(const MASTER_CONSTRUCTION& record, uint32_t outputs, uint32_t inputs);
  ~RigMaster() override;

  int Process(const AUDIO_TOKEN& token) override;  // the input stage
  int RunBlock(const AUDIO_TOKEN& token) override;
  ModulePanel* GetInputGUI() override { return inputPanel.get(); }

  // The output stage's meter: the block's peak of each output channel.
  std::vector<float> peaks;
};

struct PatchRigOptions {
  uint32_t outputs = 2;  // sound-card output channels: the master's inputs
  uint32_t inputs = 2;   // sound-card input channels: the master's outputs
  uint32_t frames = 64;
  uint32_t sampleRate = 48000;
  bool continueWhenModulesFail = true;
  bool delayCompensation = true;
  uint32_t unmappedInputs = 0;  // bit i: sound-card input i has no engine channel
  // The program's event sequencer registers the ports and delivers their events, begun and ended with each
  // block as the engine thread does, in place of the rig's own delivery of what `Post` gives it.
  bool eventSequencer = false;
};

class PatchRig : private PatchEventLink {
 public:
  // Makes the master of the rig's document; the default makes a RigMaster with the options' channels.
  using MasterFactory = std::function<std::unique_ptr<TMaster>(const MASTER_CONSTRUCTION& record)>;

  explicit PatchRig(PatchRigOptions options = {}, MasterFactory factory = nullptr);
  ~PatchRig() override;
  PatchRig(const PatchRig&) = delete;
  PatchRig& operator=(const PatchRig&) = delete;

  // Adds a module to the document with the next unique id.
  template <typename Module, typename... Args>
  Module& Add(Args&&... args) {
    auto module = std::make_unique<Module>(core, std::forward<Args>(args)...);
    Module& added = *module;
    Adopt(std::move(module));
    return added;
  }
  void Adopt(std::unique_ptr<TModule> module);
  static uint32_t Uid(const TModule& module) { return module.identity.uniqueId; }
  // A link from a feeder's output to a receiver's input; uid 0 is the master.
  void Link(uint32_t feeder, uint32_t output, uint32_t receiver, uint32_t input);
  void Link(const TModule& feeder, uint32_t output, const TModule& receiver, uint32_t input) {
    Link(Uid(feeder), output, Uid(receiver), input);
  }

  // Pre-connect, connect, the engine channels, late binding, power on: the first non-zero answer.
  uint32_t Build();
  // Power off and disconnect.
  int TakeDown();
  // One block: advances the position, runs the master's block; its answer.
  int Step();

  // An event on the port at a frame offset of the next block (the rig's own delivery only).
  void Post(TMod_CPORT& port, uint32_t offset, ControlValue value);

  // Gives every engine channel a new buffer, as an engine that prepares its buffers again on a restart; the
  // next Build binds them. The old buffers stay allocated as long as the rig.
  void RenewEngineBuffers();

  std::vector<float>& EngineInput(uint32_t n) { return engineInputs_[n]; }
  const std::vector<float>& EngineOutput(uint32_t n) const { return engineOutputs_[n]; }
  const float* SilentBuffer() const { return silence_.data(); }
  uint32_t FailureNotices() const { return failures_.load(); }

  TZN_ConfigObject tableConfig;
  TZN_ACU tables{tableConfig};
  CoreCallback core;
  MasterCallback masterCallback{core};
  TZN_ModuleList modules;
  TZN_PatchList links;
  AUDIO_TOKEN token;
  std::unique_ptr<TZN_EventSequencer> sequencer;  // with the option only
  std::unique_ptr<TMaster> master;

 private:
  void Connect(const AUDIO_TOKEN& token) override;
  void Disconnect() override;
  void DeliverPortEvents(TMod_CPORT& port, const AUDIO_TOKEN& token) override;
  int ProcessPresetsLinks(const AUDIO_TOKEN& token) override;

  struct Posted {
    CPORT_EVENT* head = nullptr;
    CPORT_EVENT* tail = nullptr;
    StreamPosition block = -1;
  };

  PatchRigOptions options_;
  bool savedContinue_, savedCompensation_;
  std::vector<std::unique_ptr<TModule>> owned_;
  std::vector<std::vector<float>> engineInputs_, engineOutputs_;
  std::vector<std::vector<std::vector<float>>> renewedBuffers_;
  std::vector<float> silence_, scratch_;
  std::deque<CPORT_EVENT> events_;
  std::unordered_map<TMod_CPORT*, Posted> posted_;
  std::atomic<uint32_t> failures_{0};
};

}  // namespace kd::test
