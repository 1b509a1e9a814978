// The base of the master modules. A document holds exactly one master; it turns the document's module and
// link lists into a running patch (power and wire tracing, buses, delay compensation with retards, buffers,
// execution order), binds the engine's channels, runs the patch once a block and powers, disconnects and
// checks it. A concrete master adds its channel layout, its input and output stages and its panels.
//
// Building, connecting, binding, power, performance mode, XML state and the feedback test run on the GUI
// thread while the engine does not run the patch. `RunBlock` and `ExecutePatch` run on the audio thread.
// Hooks may be added and removed on the GUI thread while blocks run: a step is linked in by one atomic store
// once it is complete, unlinked by one store, and freed only once no block can still be on it. Hook steps come
// from a pool made with the master, so adding and removing them allocates nothing and may also be done by the
// audio thread (the monitor and the recorder follow their selection there).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/master_requests.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "framework/patch_list.h"
#include "modules/masters/link_index.h"
#include "platform/locked_memory.h"

class PatchEventLink;
class PatchClockLink;

// What a master knows of its output panel beyond what every module knows of its panel.
class MasterPanel : public ModulePanel {
 public:
  // Locks the tempo and transport widgets while synchro or control input drives them.
  virtual void SetSyncLocks(bool midi_clock_in, bool midi_timecode_in, bool midi_control_in) = 0;
};

// A routine hooked into the patch: called with its data and the block; non-zero ends its life.
struct HookRoutine {
  int (*routine)(void* data, const AUDIO_TOKEN& token) = nullptr;
  void* data = nullptr;
  friend bool operator==(const HookRoutine&, const HookRoutine&) = default;
};

// One step of an execution chain: a module's processing, or a hook (no module). The walk over module steps
// reads the first of its two cache lines only.
struct alignas(64) EXEC_NODE {
  TModule* module = nullptr;  // the module run by this step; null for a hook step
  std::atomic<EXEC_NODE*> next{nullptr};
  std::atomic<bool> active{true};  // cleared by the audio thread when the step fails
  // The module's first control port has a smoothing envelope, whose first line the walk warms one step
  // ahead; set when the chain is built. Without it the walk reads nothing of the module for the hint.
  bool warmsEnvelope = false;
  // Lines that the step's module reads first every block besides the module's own first, brought into the
  // cache while the steps before it run. Only a hint: an address that went stale since the chain was built,
  // or none, costs nothing but the hint.
  static constexpr uint32_t kWarmLines = 5;
  const void* warm[kWarmLines] = {};

  HookRoutine hook;
  TModule* owner = nullptr;  // for a hook step: the module it was hooked on
  uint64_t serial = 0;       // tells a hook from a later one at the same address
  uint64_t retiredEpoch = 0;
  // Pool state of a hook step: free, in a chain, or unlinked and waiting for the blocks to move on.
  enum : uint32_t { kFree, kLinked, kRetired, kClaimed };
  std::atomic<uint32_t> poolState{kFree};
};
static_assert(sizeof(EXEC_NODE) == 128 && offsetof(EXEC_NODE, hook) == 64);

// What whoever adds a hook gets back. Position: 2k + 1 for an input hook and 2k + 2 for an output hook,
// k being the module steps before the module's own; 0 for a hook on the master's inputs, ZN_NONE on its
// outputs. The handle removes exactly this hook, and nothing once the hook is gone.
struct HOOK_TICKET {
  uint32_t position = 0;
  EXEC_NODE* handle = nullptr;
  uint64_t serial = 0;
};

// Master ring levels of the execution order.
inline constexpr uint32_t kMasterRing = 4;
inline constexpr uint32_t kSourceRing = 5;
inline constexpr uint32_t kFirstFedRing = 6;
inline constexpr uint32_t kLateRing = 0xDEADFACB;

// What the master factory hands to a master.
struct MASTER_CONSTRUCTION {
  const kd::MasterCallback& masterCallback;
  const kd::CoreCallback& coreCallback;
  PatchEventLink* eventSequencer = nullptr;
  PatchClockLink* metaSequencer = nullptr;
};

class TMaster : public TModule {
 public:
  explicit TMaster(const MASTER_CONSTRUCTION& record);
  ~TMaster() override;

  void SetPatchLists(TZN_ModuleList* modules, TZN_PatchList* links);

  // The patch's life cycle.
  virtual uint32_t PreConnect();  // 0, ZN_NONE when there is nothing to run, 1 on failure
  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int LateBind() override;
  int PowerOn() override;
  int PowerOff() override;
  int EnterPerformanceMode() override;
  int ExitPerformanceMode() override;
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  // The master's output stage, once a block: the engine's processing closure.
  virtual int RunBlock(const AUDIO_TOKEN& token) = 0;
  // The input panel, made on the first call.
  virtual ModulePanel* GetInputGUI() = 0;
  virtual std::string GetAltSmallBitmapName() const;
  virtual uint32_t GetInputPanelWidth() const { return identity.ownPanelWidth; }
  virtual uint32_t GetInputPanelHeight() const { return identity.ownPanelHeight; }
  // Locks the output panel's tempo and transport widgets while synchro or control input drives them.
  virtual void SetSyncLocks(bool midi_clock_in, bool midi_timecode_in, bool midi_control_in);

  // Runs the execution chain for one block; 0 when it went through, 1 when a failure stopped it.
  int ExecutePatch(const AUDIO_TOKEN& token);

  // Hooks: before (input) or after (output) a module's step, or on the master's own engine ports. Null when
  // the module has no step (patch not connected, module inactive) or is not of this document.
  // Also nothing when every step of the hook pool is in use.
  std::optional<HOOK_TICKET> AddInputLinkEntry(TModule* module, HookRoutine hook);
  std::optional<HOOK_TICKET> AddOutputLinkEntry(TModule* module, HookRoutine hook);
  // Unlinks the ticket's hook; it is freed once no block can be on it. Nothing when it is gone already.
  void RemoveLinkEntry(const HOOK_TICKET& ticket);
  // The same, found by module and routine.
  void RemoveInputLinkEntry(TModule* module, HookRoutine hook);
  void RemoveOutputLinkEntry(TModule* module, HookRoutine hook);
  // Frees the unlinked hooks that no block can reach any more; also done by every add and remove.
  void CollectRetiredHooks();
  // Hook steps the master holds at most at once: the monitor's and the recorder's groups, with room to spare.
  static constexpr uint32_t kHookPoolSize = 1024;

  // True when the links contain a loop; also true when the test itself failed.
  static bool DetectFeedback(const TZN_PatchList& links, const TZN_ModuleList& modules);
  // Power probing of the document (the count of inactive modules); 0, or 1 after an exception.
  int TracePower(bool probe_only);

  static uint32_t MapPortKind(uint32_t kind);

  // The master callback, for the master's panels.
  const kd::MasterCallback& MasterRequests() const { return masterCallback; }

  // Read-outs of the built patch.
  const TZN_ModuleList* PatchModules() const { return patchModules.get(); }
  const TZN_PatchList* PatchLinks() const { return patchLinks.get(); }
  TModule* FailedModule() const { return failedModule.load(std::memory_order_acquire); }
  uint32_t PatchDelay() const { return patchDelay; }
  uint32_t MaxRing() const { return maxRing; }
  // The execution chain's steps in order, hooks included (GUI thread, for inspection).
  std::vector<const EXEC_NODE*> ExecutionSteps() const;

  std::vector<std::unique_ptr<TMod_APORT>>& outputPorts = audioInputs;  // per sound-card output channel
  std::vector<std::unique_ptr<TMod_APORT>>& inputPorts = audioOutputs;  // per sound-card input channel
  std::vector<std::unique_ptr<TMod_APORT>> patchOutputPorts;            // the patch's final signal
  std::unique_ptr<ModulePanel> inputPanel;
  // Some link of the built patch takes its signal from a sound-card input channel.
  bool EngineInputsUsed() const { return engineInputsUsed; }

 protected:
  // For concrete constructors.
  void AllocInputPorts(uint32_t count);
  void AllocOutputPorts(uint32_t count);
  void CreateMasterHookSlot(uint32_t kind, uint32_t index, uint32_t group);

  // Runs a chain of the master's own hooks (input stage: `inputHooks`, output stage: `outputHooks`).
  void RunInputHooks(const AUDIO_TOKEN& token) { RunHookChain(inputHooks, token); }
  void RunOutputHooks(const AUDIO_TOKEN& token) { RunHookChain(outputHooks, token); }
  // The meta sequencer's clock work around a block; 0 without one.
  int PreProcessClock(const AUDIO_TOKEN& token);
  int PostProcessClock(const AUDIO_TOKEN& token);

  const kd::MasterCallback& masterCallback;
  PatchEventLink* const eventSequencer;
  PatchClockLink* const metaSequencer;
  TZN_ModuleList* docModules = nullptr;
  TZN_PatchList* docLinks = nullptr;
  bool engineInputsUsed = false;

 private:
  struct Chain {
    std::atomic<EXEC_NODE*> head{nullptr};
  };

  // Pre-connect.
  int ProbePower(const PATCH_LINK& link, bool probe_only);
  uint32_t TraceWires();
  int TraceWire(size_t link);
  uint32_t InsertBus(uint32_t inputs, uint32_t receiver, uint32_t input);
  int BuildExecutionOrder();
  // Connect.
  int BindClocks();
  int TracePatchDelay();
  int AlignPathDelay(size_t link);
  uint32_t InsertRetard(uint32_t delay, uint32_t receiver, uint32_t input);
  int OptimizeBuffers(uint32_t frames);
  int FreePatchBuffers();
  void BindEngineChannels(uint32_t feeder, uint32_t output, size_t link, float* buffer);
  int DeleteConnectors();

  MODLIST_ELEM* PatchElem(uint32_t uid) const;
  void AddPatchModule(TModule& module, uint32_t type, const std::string& class_name, uint32_t class_id);
  // Points the link at `position` to a new receiving end, and the index with it.
  void Reroute(size_t position, uint32_t receiver, uint32_t input);
  void AppendPatchLink(uint32_t receiver, uint32_t input, uint32_t feeder, uint32_t output);
  bool FeedsExactlyOneLink(uint32_t receiver, uint32_t input) const;
  bool OutputInPlace(const TModule& module, uint32_t output) const;
  uint32_t ConnectorUid() const;
  // Gives a bus or retard its unique id and numbered name, adds it to the patch and keeps it; returns the id.
  uint32_t AddConnector(std::unique_ptr<TModule> connector, uint32_t number, const char* class_name);
  void GiveInactiveTreatment(TModule& module, const AUDIO_TOKEN& token);
  // A module step's deliveries (all of them when `due`) and its presets' recall, before its block.
  void DeliverStepPorts(TModule& module, bool due, const AUDIO_TOKEN& token);
  void RunHookChain(Chain& chain, const AUDIO_TOKEN& token);
  void FreeChain(Chain& chain);
  // Links a complete node after `after` (or at the chain's head), with one release store.
  static void LinkAfter(Chain& chain, EXEC_NODE* after, EXEC_NODE* node);
  bool Unlink(Chain& chain, EXEC_NODE* node, uint64_t serial);
  void Retire(EXEC_NODE* node);
  // A free hook step of the pool, claimed for the caller; null when all are in use.
  EXEC_NODE* ClaimHookNode(TModule* owner, HookRoutine hook);
  void ReleaseHookNode(EXEC_NODE* node);
  bool IsHookNode(const EXEC_NODE* node) const;
  EXEC_NODE* OwnStep(TModule* module, uint32_t* steps_before) const;
  bool InPatch(const TModule* module) const;

  std::unique_ptr<TZN_ModuleList> patchModules;
  std::unique_ptr<TZN_PatchList> patchLinks;
  std::vector<std::unique_ptr<TModule>> connectors_;  // buses and retards inserted into the patch
  std::vector<MODLIST_ELEM*> execOrder_;              // the elements in execution-index order
  LinkIndex patchIndex_, docIndex_;
  std::unordered_map<uint32_t, MODLIST_ELEM*> patchElems_, docElems_;
  uint32_t maxUid_ = 9;  // the highest unique id of the working list
  Chain inputHooks, execChain, outputHooks;
  std::vector<std::unique_ptr<EXEC_NODE>> nodes_;  // the module steps of the execution chain
  std::unique_ptr<EXEC_NODE[]> hookPool_;          // every hook step, linked, retired or free
  std::atomic<uint32_t> retiredHooks_{0};
  std::atomic<uint64_t> hookSerial_{0};
  // Odd while the audio thread is inside a block; a retired step is freed once it has moved on.
  class InsideBlock {
   public:
    explicit InsideBlock(TMaster& master);
    ~InsideBlock();
    InsideBlock(const InsideBlock&) = delete;
    InsideBlock& operator=(const InsideBlock&) = delete;

   private:
    TMaster& master_;
  };
  std::atomic<uint64_t> blockEpoch_{0};
  uint32_t blockDepth_ = 0;  // audio thread only

  kd::platform::LockedRegion bufferBlock;
  size_t bufferBlockSize = 0;               // bytes of the patch's own buffers
  std::vector<float*> engineInputBuffers_;  // own cleared buffers of engine inputs that have no channel
  float* ownSilence_ = nullptr;
  float* ownScratch_ = nullptr;
  uint32_t frames_ = 0;
  uint32_t maxRing = ZN_NONE;
  uint32_t busCount = 0;
  uint32_t retardCount = 0;
  uint32_t ownBufferCount = 0;
  uint32_t inPlaceCount = 0;
  uint32_t patchDelay = 0;
  std::atomic<TModule*> failedModule{nullptr};
};
