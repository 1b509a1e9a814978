// A meta sequencer with what surrounds it in the program: a document of a master and a few modules with
// presets, a master clock, the requests it sends served as the main window serves them, and an engine
// thread that runs blocks while the rig says so.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/master_requests.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "midi/meta_sequencer.h"
#include "support/framework/host_rig.h"

namespace kd::test {

// A module with one sample-accurate level and presets of it. It notes on which thread its presets were
// stored and which of its presets were released.
class Knob : public TModule {
 public:
  Knob(const CoreCallback& host, uint32_t uid, bool with_presets = true) : TModule(host) {
    identity.name = "Knob " + std::to_string(uid);
    identity.uniqueId = uid;
    identity.controlPortCount = 1;
    AllocControlPorts(1);
    controlPorts[0] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Level", "", 0.0f, 0.0f, 1.0f,
                                                UNIT_NONE, true);
    controlPorts[0]->postValue = [this](TMod_CPORT&, PostTime time, ControlValue value) {
      posts.push_back({time, value.AsFloat()});
    };
    if (with_presets) {
      CreatePresetsPort(1, 1, "ZN_MOD_KNOB");
      presets->SetPresetLayout("A");
      presets->SetFullStateLayout("A");
      TakeSnapshot();
    }
    powered = true;
  }

  std::unique_ptr<PRESET_SLOT> StorePreset(uint32_t flags, uint32_t slot) override {
    storedOn.push_back(std::this_thread::get_id());
    return TModule::StorePreset(flags, slot);
  }
  void DeletePreset(uint32_t slot, std::unique_ptr<PRESET_SLOT> record) override {
    if (record) ++released;
    TModule::DeletePreset(slot, std::move(record));
  }

  void Set(float value) { controlPorts[0]->SetValue(ControlValue::FromFloat(value)); }

  struct Post {
    PostTime time;
    float value;
  };
  std::vector<Post> posts;
  std::vector<std::thread::id> storedOn;
  int released = 0;
};

// Delivers what the test queued for a port, once, and notes the order of the deliveries.
class RigDelivery : public SequencerDelivery {
 public:
  void DeliverPortEvents(TMod_CPORT& port, const AUDIO_TOKEN&) override {
    delivered.push_back(port.name);
    for (auto& [target, events] : queued) {
      if (target == &port && !events.empty()) {
        port.events = &events.front();
        for (size_t i = 0; i + 1 < events.size(); ++i) events[i].next = &events[i + 1];
      }
    }
  }
  void FreeDeliveredEvents() noexcept override {
    ++freed;
    for (auto& [target, events] : queued) target->events = nullptr;
    queued.clear();
  }
  bool IsRunning() const override { return running.load(); }

  void Queue(TMod_CPORT& port, uint32_t offset, ControlValue value) {
    for (auto& [target, events] : queued) {
      if (target == &port) {
        events.push_back({offset, value, nullptr});
        return;
      }
    }
    queued.push_back({&port, {{offset, value, nullptr}}});
  }

  std::vector<std::pair<TMod_CPORT*, std::deque<CPORT_EVENT>>> queued;
  std::vector<std::string> delivered;
  int freed = 0;
  std::atomic<bool> running{false};
};

class RigDocument : public MetaDocument {
 public:
  TModule* MasterModule() const override { return master; }
  TZN_ModuleList* ModuleList() const override { return list; }
  TMod_CLOCK* MasterClock() const override { return clock; }
  void SetMusicalScale(std::unique_ptr<MUSICAL_SCALE> given) override { scale = std::move(given); }
  uint32_t TimecodeFormat() const override { return 3; }
  double TimecodeOffset() const override { return 0.0; }

  TModule* master = nullptr;
  TZN_ModuleList* list = nullptr;
  TMod_CLOCK* clock = nullptr;
  std::unique_ptr<MUSICAL_SCALE> scale;
};

class MetaRig {
 public:
  MetaRig() : master(host.callback), lazy([this] { return delivery.running.load(); }) {
    host.callback.Serve(CCB_GET_TIMECODE_FORMAT, [] { return TIMECODE_FORMAT{3, 0.0}; });
    host.callback.Serve(CCB_REGISTER_CLOCK, [this](TMod_CLOCK& clock) {
      if (meta) meta->RegisterClock(clock);
    });
    host.callback.Serve(CCB_UNREGISTER_CLOCK, [this](TMod_CLOCK& clock) {
      if (meta) meta->UnregisterClock(clock);
    });
    master.Serve(MCB_ENQUEUE_LAZY_PROCESS, [this](LAZY_REQUEST& request) { lazy.Enqueue(request); });
    master.Serve(MCB_LIVESET_PRESELECT, [this](uint32_t entry) { preselected.push_back(entry); });
    master.Serve(MCB_LIVESET_SELECT, [this](uint32_t entry) { selected.push_back(entry); });
    meta = std::make_unique<TZN_MetaSequencer>(host.callback, master, delivery);

    for (uint32_t uid : {0u, 10u, 11u, 12u}) {
      knobs.push_back(std::make_unique<Knob>(host.callback, uid, uid != 11));
      modules.AddModule(knobs.back().get(), uid == 0 ? MODLIST_MASTER : MODLIST_INTERNAL, "KNOB", 0);
    }
    clock = std::make_unique<TMod_CLOCK>(host.callback);
    document.master = knobs[0].get();
    document.list = &modules;
    document.clock = clock.get();
    meta->CreateWorkspace(document);
  }
  ~MetaRig() {
    StopEngine();
    if (meta) meta->DeleteWorkspace();
    meta.reset();
  }

  Knob& Module(size_t i) { return *knobs[i]; }

  // One block on the calling thread, as the engine thread runs it.
  void Block() {
    meta->PreProcessClock(token);
    meta->PostProcessClock(token);
    meta->LazyProcess(token);
    lazy.RunPending();
    token.sample_position += token.frame_size;
    blocks.fetch_add(1);
  }

  void StartEngine() {
    delivery.running = true;
    engine = std::thread([this] {
      while (delivery.running.load()) Block();
    });
    engineId = engine.get_id();
  }
  void StopEngine() {
    delivery.running = false;
    if (engine.joinable()) engine.join();
  }

  HostRig host;
  MasterCallback master;
  RigDelivery delivery;
  LazyRequestSlot lazy;
  std::unique_ptr<TZN_MetaSequencer> meta;
  std::vector<std::unique_ptr<Knob>> knobs;
  TZN_ModuleList modules;
  std::unique_ptr<TMod_CLOCK> clock;
  RigDocument document;
  AUDIO_TOKEN token;
  std::thread engine;
  std::thread::id engineId;
  std::atomic<uint64_t> blocks{0};
  std::vector<uint32_t> preselected, selected;
};

}  // namespace kd::test
