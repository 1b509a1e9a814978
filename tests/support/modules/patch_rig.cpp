/*
 * Runs a patch of modules block by block around a master, with no audio engine behind it. The
 * constructor overrides two global settings, serves the core's and master's requests and creates
 * the master; a test then adopts and links modules, and Build connects, binds and powers them.
 * Step runs one block. Control events come from a real event sequencer or from the rig's own
 * lists, which Post fills for the block ahead.
 */
#include "support/modules/patch_rig.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "dsp/blocks/envelope.h"

namespace kd::test {

RigMaster::RigMaster(const MASTER_CONSTRUCTION& record, uint32_t outputs, uint32_t inputs) : TMaster(record) {
  identity.name = "Rig Master";
  identity.maker = "Ostrel";
  // The counts cross over, since what the master plays out it takes in from the patch: with 2
  // outputs and 1 input, audioInputCount is 2 and audioOutputCount is 1. The port directions below
  // follow the same view.
  identity.audioInputCount = outputs;
  identity.audioOutputCount = inputs;
  identity.hookSlotCount = 2;
  AllocOutputPorts(outputs);
  for (uint32_t n = 0; n < outputs; ++n) {
    const std::string name = "Output (channel " + std::to_string(n + 1) + ")";
    // Each output has two ports of the same name: RunBlock copies from the patch's port to this
    // one, which Build binds to an engine buffer.
    outputPorts[n] = std::make_unique<TMod_APORT>(name, PORT_INPUT, n, 0, nullptr, 0);
    patchOutputPorts[n] = std::make_unique<TMod_APORT>(name, PORT_INPUT, n, 0, nullptr, 0);
  }
  AllocInputPorts(inputs);
  for (uint32_t n = 0; n < inputs; ++n) {
    inputPorts[n] = std::make_unique<TMod_APORT>("Input (channel " + std::to_string(n + 1) + ")", PORT_OUTPUT,
                                                 n, 0, nullptr, 0);
  }
  peaks.assign(outputs, 0.0f);
  AllocHookSlots(2);
  CreateMasterHookSlot(HOOK_INPUTS, 0, kAllPorts);
  CreateMasterHookSlot(HOOK_OUTPUTS, 1, kAllPorts);
}

RigMaster::~RigMaster() = default;

int RigMaster::Process(const AUDIO_TOKEN& token) {
  RunInputHooks(token);
  return 0;
}

int RigMaster::RunBlock(const AUDIO_TOKEN& token) {
  // A failing clock step or patch ends the block with 1, before the copy, the output hooks and the
  // closing clock step.
  if (PreProcessClock(token) != 0) return 1;
  if (PatchModules() && ExecutePatch(token) != 0) return 1;
  for (size_t n = 0; n < outputPorts.size(); ++n) {
    TMod_APORT& out = *outputPorts[n];
    const TMod_APORT& patch = *patchOutputPorts[n];
    // A skipped output keeps the peak of the last block that was copied.
    if (!out.Connected() || !out.Buffer() || !patch.Buffer()) continue;
    float peak = 0.0f;
    for (uint32_t i = 0; i < token.frame_size; ++i) {
      out.Buffer()[i] = patch.Buffer()[i];
      // The peak is the largest magnitude in the block: samples 0.2 and -0.7 give 0.7.
      peak = std::max(peak, std::abs(patch.Buffer()[i]));
    }
    peaks[n] = peak;
  }
  // Runs after the copy, so that the engine's buffers already hold this block.
  RunOutputHooks(token);
  return PostProcessClock(token);
}

PatchRig::PatchRig(PatchRigOptions options, MasterFactory factory)
    : options_(options),
      savedContinue_(Config().Get(config::CORE_ContinueWhenModulesFail)),
      savedCompensation_(Config().Get(config::CORE_PatchDelayCompensation)),
      silence_(options.frames, 0.0f),
      scratch_(options.frames, 0.0f) {
  // The settings outlive the rig, so the initialiser list reads the old values ahead of these
  // writes and the destructor puts them back.
  Config().Set(config::CORE_ContinueWhenModulesFail, options.continueWhenModulesFail);
  Config().Set(config::CORE_PatchDelayCompensation, options.delayCompensation);
  token.frame_size = options.frames;
  token.control_period = options.frames;
  token.sample_rate = options.sampleRate;
  token.sample_position = 0;

  if (options.eventSequencer) {
    sequencer = std::make_unique<TZN_EventSequencer>(core, masterCallback);
    core.Serve(CCB_REGISTER_CONTROL_PORT, [this](TMod_CPORT& port) { sequencer->RegisterPort(port); });
    core.Serve(CCB_UNREGISTER_CONTROL_PORT, [this](TMod_CPORT& port) { sequencer->UnregisterPort(port); });
    core.Serve(CCB_IS_ENGINE_RUNNING, [this] { return sequencer->IsRunning(); });
    masterCallback.Serve(MCB_SET_THREAD_PRIORITIES, [](TunedThread) { return 0; });
    masterCallback.Serve(MCB_RESTORE_THREAD_PRIORITIES, [](TunedThread) { return 0; });
    masterCallback.Serve(MCB_SET_SCHED_GRANULARITY, [](bool) { return 0; });
    masterCallback.Serve(MCB_RESTORE_SCHED_GRANULARITY, [](bool) { return 0; });
  } else {
    // Registration is not needed here, because the rig finds a port's posted events by the port's
    // address.
    core.Serve(CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    core.Serve(CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
  }
  core.Serve(CCB_REGISTER_NOTE_PORT, [](TMod_NPORT&) {});
  core.Serve(CCB_UNREGISTER_NOTE_PORT, [](TMod_NPORT&) {});
  core.Serve(CCB_CREATE_MODULE_GUI, [](TModule*, bool) {});
  core.Serve(CCB_MASK_FPU_EXCEPTIONS, [] {});
  // Both buffers are one block long and shared: Build binds idle inputs to the silent one and
  // unconnected outputs to the scratch one, so nothing should write to the first.
  core.Serve(CCB_GET_NIRVANA_BUFFER_1, [this] { return silence_.data(); });
  core.Serve(CCB_GET_NIRVANA_BUFFER_2, [this] { return scratch_.data(); });
  core.Serve(CCB_GRANT_WAVETABLE,
             [this](const WAVETABLE_REQUEST& request) { return tables.GrantWavetable(request); });
  core.Serve(CCB_GRANT_INTERPOLATOR,
             [this](int32_t type, const ACU_TABLE* table) { return tables.GrantInterpolator(type, table); });
  core.Serve(CCB_RELEASE_WAVETABLE, [this](const ACU_TABLE* table, const ACU_INTERPOLATOR* interpolator) {
    return tables.ReleaseWavetable(table, interpolator);
  });
  core.Serve(CCB_REGISTER_CLOCK, [](TMod_CLOCK&) {});
  core.Serve(CCB_UNREGISTER_CLOCK, [](TMod_CLOCK&) {});
  core.Serve(CCB_GET_TIMECODE_FORMAT, [] { return TIMECODE_FORMAT{}; });
  masterCallback.Serve(MCB_NOTIFY_MODULE_FAIL, [this] { failures_.fetch_add(1); });
  masterCallback.Serve(MCB_GET_CLOCK_OWNER, []() -> std::optional<ModuleUid> { return std::nullopt; });
  masterCallback.Serve(MCB_FIND_CLOCK, [](uint32_t) -> TMod_CLOCK* { return nullptr; });

  // The master knows its event source only through this interface. With a sequencer in place, what
  // Post queues does not reach the ports through the master.
  PatchEventLink* const events = sequencer ? static_cast<PatchEventLink*>(sequencer.get()) : this;
  const MASTER_CONSTRUCTION record{masterCallback, core, events, nullptr};
  if (factory) {
    master = factory(record);
  } else {
    master = std::make_unique<RigMaster>(record, options.outputs, options.inputs);
  }
  // Sized from the ports the master really has, since a factory's master need not follow the
  // options' counts.
  engineInputs_.assign(master->inputPorts.size(), std::vector<float>(options.frames, 0.0f));
  engineOutputs_.assign(master->outputPorts.size(), std::vector<float>(options.frames, 0.0f));
  modules.AddModule(master.get(), MODLIST_MASTER, "RIGMASTER", 0);
  master->SetPatchLists(&modules, &links);
}

PatchRig::~PatchRig() {
  if (sequencer && sequencer->IsRunning()) sequencer->Stop();
  master.reset();
  // This is the module's own Release, not the smart pointer's; the objects are destroyed by the
  // clear that follows.
  for (auto& module : owned_) module->Release();
  owned_.clear();
  Config().Set(config::CORE_ContinueWhenModulesFail, savedContinue_);
  Config().Set(config::CORE_PatchDelayCompensation, savedCompensation_);
}

void PatchRig::Adopt(std::unique_ptr<TModule> module) {
  // Taken before the module joins the list: with 3 as the highest id so far, it becomes 4.
  module->identity.uniqueId = modules.GetMaxUID() + 1;
  modules.AddModule(module.get(), MODLIST_INTERNAL, "TEST", 0);
  owned_.push_back(std::move(module));
}

void PatchRig::RenewEngineBuffers() {
  for (auto* buffers : {&engineInputs_, &engineOutputs_}) {
    const size_t count = buffers->size();
    // The old buffers are kept, not freed, because ports stay bound to them until Build binds
    // again. Moving the outer vector leaves the sample storage at its address.
    renewedBuffers_.push_back(std::move(*buffers));
    buffers->assign(count, std::vector<float>(options_.frames, 0.0f));
  }
}

void PatchRig::Link(uint32_t feeder, uint32_t output, uint32_t receiver, uint32_t input) {
  // The link is created receiver first, the reverse of this method's argument order.
  links.CreateLink(receiver, input, feeder, output);
}

uint32_t PatchRig::Build() {
  // The first stage that fails returns its code, and the stages before it are not undone here.
  if (const uint32_t result = master->PreConnect(); result != 0) return result;
  if (const int result = master->Connect(token); result != 0) return static_cast<uint32_t>(result);
  // The core's binding of the master's engine ports.
  for (uint32_t n = 0; n < master->inputPorts.size(); ++n) {
    TMod_APORT& port = *master->inputPorts[n];
    // Bit n stands for input n: a mask of 2 leaves input 1 unmapped, so it reads silence even when
    // connected.
    const bool mapped = !(options_.unmappedInputs & (1u << n));
    port.SetBuffer(port.Connected() && mapped ? engineInputs_[n].data() : silence_.data());
  }
  for (uint32_t n = 0; n < master->outputPorts.size(); ++n) {
    TMod_APORT& port = *master->outputPorts[n];
    port.SetBuffer(port.Connected() ? engineOutputs_[n].data() : scratch_.data());
  }
  // Comes once every engine port has its buffer, as the choice of buffer depends on the
  // connections made above.
  if (const int result = master->LateBind(); result != 0) return static_cast<uint32_t>(result);
  const auto powered = static_cast<uint32_t>(master->PowerOn());
  // The sequencer starts only once power-on has succeeded.
  if (powered == 0 && sequencer) sequencer->Start();
  return powered;
}

int PatchRig::TakeDown() {
  if (sequencer && sequencer->IsRunning()) sequencer->Stop();
  const int off = master->PowerOff();
  // Disconnects even when power-off failed; the result is 0 only if both returned 0.
  return master->Disconnect() | off;
}

int PatchRig::Step() {
  // The position moves before the block runs, so with 64 frames the first block is at 64, not 0.
  token.sample_position += token.frame_size;
  if (sequencer) sequencer->NextBlock(token, false);
  const int result = master->RunBlock(token);
  if (sequencer) sequencer->FreeDeliveredEvents();
  // Posts last for a single step, delivered or not. The lists go before the nodes they point to.
  posted_.clear();
  events_.clear();
  return result;
}

void PatchRig::Post(TMod_CPORT& port, uint32_t offset, ControlValue value) {
  // Nodes are linked by address, so events_ must not move its elements as it grows.
  CPORT_EVENT& node = events_.emplace_back(CPORT_EVENT{offset, value, nullptr});
  Posted& posted = posted_[&port];
  // Aimed at the block the next Step will run: at position 64 with 64 frames, that is 128.
  posted.block = token.sample_position + token.frame_size;
  if (posted.tail) {
    // Appended in the order of posting, without sorting: offsets 10 and then 5 stay that way
    // round.
    posted.tail->next = &node;
  } else {
    posted.head = &node;
  }
  posted.tail = &node;
  port.RaiseEventsDue();
}

void PatchRig::Connect(const AUDIO_TOKEN&) {}
void PatchRig::Disconnect() {}

void PatchRig::DeliverPortEvents(TMod_CPORT& port, const AUDIO_TOKEN& block) {
  if (posted_.empty()) {
    // Nothing posted: a port that holds no events is left as it is, as the event sequencer leaves it.
    if (port.events || port.eventsTail) port.events = port.eventsTail = nullptr;
    return;
  }
  const auto found = posted_.find(&port);
  // The port receives the list itself, not a copy, and only in the block it was posted for; the
  // nodes still belong to the rig.
  if (found != posted_.end() && found->second.block == block.sample_position) {
    port.events = found->second.head;
    port.eventsTail = found->second.tail;
    port.RaiseEventsDue();  // cleared by a delivery to come, as the event sequencer's lists are
  } else {
    // Emptied so that the port does not see an earlier block's events again.
    port.events = port.eventsTail = nullptr;
  }
}

int PatchRig::ProcessPresetsLinks(const AUDIO_TOKEN&) { return 0; }

}  // namespace kd::test
