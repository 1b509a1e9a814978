// A patch in miniature for the monitor's and the recorder's hooks: tap modules whose output ports carry
// buffers the test fills, and a master stand-in that places hooks behind them and runs them once a block in
// their order, as the master's execution list does.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/hook_groups.h"
#include "framework/audio_port.h"
#include "framework/control_port.h"
#include "framework/module.h"

namespace kd::test {

// A module with `channels` audio outputs (all connected unless told) and one "All outputs" slot.
class TapModule : public TModule {
 public:
  TapModule(const CoreCallback& host, uint32_t uid, uint32_t channels, uint32_t frames) : TModule(host) {
    identity.uniqueId = uid;
    identity.name = "Tap " + std::to_string(uid);
    buffers.assign(channels, std::vector<float>(frames, 0.0f));
    AllocAudioOutputs(channels);
    for (uint32_t k = 0; k < channels; ++k) {
      audioOutputs[k] = std::make_unique<TMod_APORT>("Out", 1, k, 0, nullptr, 0);
      audioOutputs[k]->SetConnected(true);
      audioOutputs[k]->SetBuffer(buffers[k].data());
    }
    AllocHookSlots(1);
    CreateHookSlot(HOOK_OUTPUTS, 0, kAllPorts);
  }
  void Unplug(uint32_t k) { audioOutputs[k]->SetConnected(false); }
  MONITOR_HOOK_SLOT& Slot() { return *hookSlots[0]; }
  std::vector<std::vector<float>> buffers;
};

class HookRig : public audio::HookHost {
 public:
  struct Placed {
    const MONITOR_HOOK_SLOT* slot;
    audio::HookFunction routine;
    void* data;
    uint32_t order;
  };

  std::optional<uint32_t> AddHook(const MONITOR_HOOK_SLOT& slot, audio::HookFunction routine,
                                  void* data) override {
    if (std::find(outside.begin(), outside.end(), slot.module) != outside.end()) return std::nullopt;
    const uint32_t order = 2 * static_cast<uint32_t>(slot.module->identity.uniqueId) + 2;
    auto place = std::find_if(hooks.begin(), hooks.end(), [&](const Placed& p) { return p.order >= order; });
    hooks.insert(place, Placed{&slot, routine, data, order});
    return order;
  }
  void RemoveHook(const MONITOR_HOOK_SLOT& slot, audio::HookFunction routine, void* data) override {
    std::erase_if(hooks,
                  [&](const Placed& p) { return p.slot == &slot && p.routine == routine && p.data == data; });
  }
  const std::vector<std::unique_ptr<TMod_APORT>>& SlotPorts(const MONITOR_HOOK_SLOT& slot) override {
    return slot.kind == HOOK_INPUTS ? slot.module->audioInputs : slot.module->audioOutputs;
  }
  // The patch's part of a block: every hook once, in order. 0, or the first failure.
  int RunHooks(const AUDIO_TOKEN& token) {
    for (const Placed& hook : std::vector<Placed>(hooks))
      if (int result = hook.routine(hook.data, token); result != 0) return result;
    return 0;
  }

  std::vector<Placed> hooks;
  std::vector<const TModule*> outside;  // modules with no step in the patch
};

// Hands a port the events that the event sequencer would deliver for the coming block.
class Delivery {
 public:
  void Add(TMod_CPORT& port, uint32_t offset, ControlValue value) {
    auto& node = nodes_.emplace_back(std::make_unique<CPORT_EVENT>());
    node->offset = offset;
    node->value = value;
    CPORT_EVENT** tail = &port.events;
    while (*tail) tail = &(*tail)->next;
    *tail = node.get();
    ports_.push_back(&port);
  }
  // After the block: the delivered events are used up.
  void Clear() {
    for (TMod_CPORT* port : ports_) port->events = nullptr;
    ports_.clear();
    nodes_.clear();
  }
  ~Delivery() { Clear(); }

 private:
  std::vector<std::unique_ptr<CPORT_EVENT>> nodes_;
  std::vector<TMod_CPORT*> ports_;
};

}  // namespace kd::test
