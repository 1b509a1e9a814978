// A meta sequencer with what surrounds it in the program: the event sequencer, a document of a master and a
// few modules with presets, a master clock, the requests it sends served as the main window serves them,
// and an engine thread that runs blocks while the rig says so.
#pragma once

#include <atomic>
#include <functional>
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
#include "support/midi/sequencer_rig.h"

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
    if (record) {
      ++released;
      releasedBy = std::this_thread::get_id();
    }
    TModule::DeletePreset(slot, std::move(record));
  }

  void Set(float value) { controlPorts[0]->SetValue(ControlValue::FromFloat(value)); }

  struct Post {
    PostTime time;
    float value;
  };
  std::vector<Post> posts;
  std::vector<std::thread::id> storedOn;
  std::atomic<int> released{0};
  std::thread::id releasedBy;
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
  explicit MetaRig(StreamPosition start = 0)
      : seq(64, 2, start),
        lazy([this] { return pumping.load(); },
             [this] {
               if (waiting) waiting();
             }) {
    CoreCallback& core = seq.core;
    core.Serve(CCB_GET_TIMECODE_FORMAT, [] { return TIMECODE_FORMAT{3, 0.0}; });
    core.Serve(CCB_REGISTER_CLOCK, [this](TMod_CLOCK& clock) {
      if (meta) meta->RegisterClock(clock);
    });
    core.Serve(CCB_UNREGISTER_CLOCK, [this](TMod_CLOCK& clock) {
      if (meta) meta->UnregisterClock(clock);
    });
    seq.master.Serve(MCB_ENQUEUE_LAZY_PROCESS, [this](LAZY_REQUEST& request) { lazy.Enqueue(request); });
    seq.master.Serve(MCB_LIVESET_PRESELECT, [this](uint32_t entry) { preselected.push_back(entry); });
    seq.master.Serve(MCB_LIVESET_SELECT, [this](uint32_t entry) { selected.push_back(entry); });
    meta = std::make_unique<TZN_MetaSequencer>(core, seq.master, *seq.sequencer);
    META_BLOCK_SERVICES services;
    services.pendingRequest = [this] { lazy.RunPending(); };
    meta->SetBlockServices(std::move(services));
    preselected.reserve(64);  // the reports come on the engine thread
    selected.reserve(64);

    for (uint32_t uid : {0u, 10u, 11u, 12u}) {
      knobs.push_back(std::make_unique<Knob>(core, uid, uid != 11));
      modules.AddModule(knobs.back().get(), uid == 0 ? MODLIST_MASTER : MODLIST_INTERNAL, "KNOB", 0);
      seq.modules[uid] = knobs.back().get();
    }
    clock = std::make_unique<TMod_CLOCK>(core);
    clock->PowerOn();
    document.master = knobs[0].get();
    document.list = &modules;
    document.clock = clock.get();
    meta->CreateWorkspace(document);
    seq.Run();
  }
  ~MetaRig() {
    StopEngine();
    if (meta) meta->DeleteWorkspace();
    meta.reset();
  }

  Knob& Module(size_t i) { return *knobs[i]; }
  AUDIO_TOKEN& Token() { return seq.token; }

  // Posts a value for the frame of the next block.
  void PostAt(TMod_CPORT& port, uint32_t offset, ControlValue value) {
    port.Post(PostTime(seq.token.sample_position + offset), value);
  }

  // One block, as the engine thread and the main window run it; `patch` stands for the modules' work.
  void Block(const std::function<void()>& patch = {}) {
    seq.sequencer->NextBlock(seq.token, false);
    meta->PreProcessClock(seq.token);
    if (patch) patch();
    meta->PostProcessClock(seq.token);
    meta->LazyProcess(seq.token);
    lazy.RunPending();
    seq.token.sample_position += seq.token.frame_size;
  }

  // An engine thread that runs blocks until stopped.
  void StartEngine() {
    pumping = true;
    engine = std::thread([this] {
      while (pumping.load()) {
        Block();
        std::this_thread::yield();
      }
    });
    engineId = engine.get_id();
  }
  void StopEngine() {
    pumping = false;
    if (engine.joinable()) engine.join();
  }

  SequencerRig seq;
  std::atomic<bool> pumping{false};
  // Run on the GUI thread while a request that it handed over waits for the engine thread.
  std::function<void()> waiting;
  LazyRequestSlot lazy;
  std::unique_ptr<TZN_MetaSequencer> meta;
  std::vector<std::unique_ptr<Knob>> knobs;
  TZN_ModuleList modules;
  std::unique_ptr<TMod_CLOCK> clock;
  RigDocument document;
  std::thread engine;
  std::thread::id engineId;
  std::vector<uint32_t> preselected, selected;
};

}  // namespace kd::test
