// The meta sequencer: the document-wide conductor of the running patch. It owns the table of the 24 global
// control ports and nine of them, the registry of the document's clocks and the order in which they run each
// block, the default musical scale, the scene snapshots, and the work done on the engine thread around and
// after every block.
//
// Threads: construction, the workspace, connection, clock registration, the snapshot operations that the
// GUI gives and the file section run on the GUI thread. `PreProcessClock` and `PostProcessClock` (called by
// the master around its block), `LazyProcess` (after every block) and the work of lazy requests run on the
// engine thread, which frees nothing: snapshots it takes out of their slots go back to the GUI thread.
#pragma once

#include <optional>

#include "base/module_events.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/audio_token.h"
#include "base/requests.h"
#include "framework/control_port.h"
#include "framework/presets_port.h"
#include "midi/event_sequencer.h"
#include "midi/lazy_request.h"
#include "midi/musical_scale.h"
#include "midi/patch_links.h"

class TiXmlElement;
class TModule;
class TMod_CLOCK;
class TZN_ModuleList;

// Slots of the global port table.
enum GlobalPortSlot : uint32_t {
  GLOBAL_MONITOR_FIRST = 0,    // the audio monitor's two ports
  GLOBAL_METRONOME_FIRST = 2,  // the metronome's five
  GLOBAL_SCREEN_FIRST = 7,     // the screen selectors of monitors 1 to 4
  GLOBAL_SCENE_SNAPSHOTS = 11,
  GLOBAL_TEMPO_TAP = 12,
  GLOBAL_SYNC_IN_OFFSET = 13,
  GLOBAL_SYNC_IN_SINK = 14,
  GLOBAL_SYNC_IN_TRANSPORT = 15,
  GLOBAL_SYNCHRO_BIAS = 16,
  GLOBAL_SYNC_TO_PUSH = 17,
  GLOBAL_RECORDER_FIRST = 18,  // the recorder's four
  GLOBAL_LIVESET_SELECT = 22,
  GLOBAL_LIVESET_VALIDATE = 23,
};
inline constexpr uint32_t kGlobalPortCount = 24;

inline constexpr uint32_t kSnapshotSlots = 128;
inline constexpr uint32_t kNoSnapshot = 127;       // the "Scene Snapshots" value without a current snapshot
inline constexpr uint32_t kWalkedSnapshots = 100;  // next and previous walk the ten banks 0-99

// The state of one module in a scene: its unique id (ZN_NONE when empty) and its detached preset. A module
// that reads no presets (the stand-in for a module that is missing) keeps the file's "preset" element of it
// as text instead, written back as it was, so that the scene finds the module again once it is installed.
struct SNAPSHOT_ENTRY {
  uint32_t uid = ZN_NONE;
  std::unique_ptr<PRESET_SLOT> preset;
  std::string unread;
};

enum SnapshotFlag : uint32_t {
  SNAPSHOT_DELETE_REQUESTED = 0x1,  // the engine thread takes it out of its slot at the next block start
};

// A scene: the state of every module of the patch at one moment, stored under a slot number.
struct SCENE_SNAPSHOT {
  uint32_t sid = ZN_NONE;  // its slot, or ZN_NONE for a copy not stored yet
  std::atomic<uint32_t> flags{0};
  std::vector<SNAPSHOT_ENTRY> entries;
  std::string name;
  SCENE_SNAPSHOT* retiredNext = nullptr;  // while it waits for the GUI thread to free it
};

// What the meta sequencer uses of the current document (the core's document provides it).
class MetaDocument {
 public:
  virtual ~MetaDocument() = default;
  virtual TModule* MasterModule() const = 0;
  virtual TZN_ModuleList* ModuleList() const = 0;
  virtual TMod_CLOCK* MasterClock() const = 0;
  virtual void SetMusicalScale(std::unique_ptr<MUSICAL_SCALE> scale) = 0;
  virtual uint32_t TimecodeFormat() const = 0;
  virtual double TimecodeOffset() const = 0;  // ms
};

// The synchro and transport switches as the status dump shows them.
struct META_SYNC_STATUS {
  bool controlInput = false, controlOutput = false, synchroInput = false, synchroOutput = false;
  uint32_t synchroProtocol = 0, controlProtocol = 0;
};

// The per-block work of other services that the meta sequencer runs in its order; each may be left empty.
struct META_BLOCK_SERVICES {
  std::function<META_SYNC_STATUS()> syncStatus;
  std::function<int(const AUDIO_TOKEN&)> syncRing;       // 0 for success
  std::function<int(const AUDIO_TOKEN&)> metronomePre;   // 0 for success
  std::function<int(const AUDIO_TOKEN&)> metronomePost;  // its answer is the post-process's
  std::function<void()> midiFlush;
  std::function<void()> recorderLazy;
  std::function<void()> clearTempoTap;  // when the patch disconnects
  // The request that the GUI thread handed over between two blocks, run as the block begins, before it
  // delivers anything: a scene or a preset stored then holds what stood when the command was given, not a
  // program change that came in after it for this block.
  std::function<void()> pendingRequest;
};

class TZN_MetaSequencer final : public PatchClockLink {
 public:
  TZN_MetaSequencer(const kd::CoreCallback& core, const kd::MasterCallback& master,
                    TZN_EventSequencer& events);
  ~TZN_MetaSequencer() override;
  TZN_MetaSequencer(const TZN_MetaSequencer&) = delete;
  TZN_MetaSequencer& operator=(const TZN_MetaSequencer&) = delete;

  void SetBlockServices(META_BLOCK_SERVICES services) { services_ = std::move(services); }

  // The document's life. 0, or 1 on failure.
  int CreateWorkspace(MetaDocument& document);
  int DeleteWorkspace();
  MetaDocument* Document() const { return document_; }
  // After the patch connected: builds the clock chain and connects every clock. 0, or 1 (all disconnected).
  int Connect(const AUDIO_TOKEN& token);
  int Disconnect();
  bool IsConnected() const { return connected_.load(std::memory_order_acquire); }

  void RegisterClock(TMod_CLOCK& clock);
  void UnregisterClock(TMod_CLOCK& clock);
  TMod_CLOCK* FindClockByID(uint32_t id) const;
  // The clocks in the order they run each block.
  std::vector<TMod_CLOCK*> ClockChain() const;
  void SetTimecodeFormat(uint32_t format, double offset_ms);

  // Engine thread. 0, or 1 when the master's block is to fail.
  int PreProcessClock(const AUDIO_TOKEN& token) override;
  int PostProcessClock(const AUDIO_TOKEN& token) override;
  int LazyProcess(const AUDIO_TOKEN& token);
  void ClearClockEvents() noexcept;

  // The global port table; the owners' ports are stored by the main window's service.
  void SetGlobalPort(uint32_t index, TMod_CPORT& port);
  TMod_CPORT* GlobalPort(uint32_t index) const;
  std::optional<uint32_t> FindGlobalPortIndex(const TMod_CPORT& port) const;

  const MUSICAL_SCALE& DefaultScale() const { return *defaultScale_; }
  void StatusDump() const;

  // Scene snapshots, GUI thread. 0, or 1 when refused or failed.
  int StoreSnapshot(uint32_t slot, std::string_view name);
  // Frees a record that is in no slot.
  void FreeSnapshot(std::unique_ptr<SCENE_SNAPSHOT> record);
  void DeleteAllSnapshots();
  std::unique_ptr<SCENE_SNAPSHOT> DuplicateSnapshot(const SCENE_SNAPSHOT* source);
  // Stores a record in an empty slot; 1, and the record stays the caller's, when the slot is taken.
  int PlaceSnapshot(uint32_t slot, std::unique_ptr<SCENE_SNAPSHOT>& record);
  // The snapshot in the slot; null also for one that waits to be deleted.
  const SCENE_SNAPSHOT* Snapshot(uint32_t slot) const;
  // The record in the slot whatever its state, for the GUI thread's names and deletion requests.
  SCENE_SNAPSHOT* SlotRecord(uint32_t slot) const;
  // Marks the snapshot for deletion and posts its number: the engine thread takes it out of its slot.
  void RequestSnapshotDeletion(uint32_t slot);
  // Takes a deletion request back that the engine thread has not carried out: true when withdrawn.
  bool WithdrawSnapshotDeletion(uint32_t slot);
  // The slot selected, posted to "Scene Snapshots"; `current` when there is none to select.
  uint32_t SelectNextSnapshot(uint32_t current);
  uint32_t SelectPreviousSnapshot(uint32_t current);
  // Frees the snapshots that the engine thread took out of their slots, and with no engine running those
  // that wait for it.
  void FreeRetiredSnapshots();

  // Module presets on the engine thread, GUI thread.
  int StoreModulePreset(TModule& module, uint32_t preset);
  void ResetToInitialState(TModule& module);
  void OnModuleEvent(uint32_t event, TModule& module);

  // The live file's "scene-snapshots" element: the number of snapshots that could not be read.
  uint32_t LoadSceneSnapshotsXML(const TiXmlElement& snapshots);
  std::unique_ptr<SCENE_SNAPSHOT> LoadSceneSnapshotXML(const TiXmlElement& element);
  // Appends the "scene-snapshots" element to the document's element, and answers it.
  TiXmlElement& SaveSceneSnapshotsXML(TiXmlElement& parent) const;
  static constexpr const char* kSceneSnapshotsElement = "scene-snapshots";

  TMod_CPORT& SceneSnapshotsPort() const { return *ownPorts_[0]; }

  static constexpr uint32_t kSnapshotTimeoutMs = 10000;
  static constexpr uint32_t kPresetTimeoutMs = 5000;
  static constexpr size_t kMaxClocks = 64;
  static constexpr size_t kOwnPortCount = 9;

 private:
  // Sends a request to the engine thread and waits; its final status.
  uint32_t RunOnEngine(std::function<int()> work, uint32_t timeout_ms);
  int ProcessModuleClocks(const AUDIO_TOKEN& token);
  void ProcessSnapshotEvents(const AUDIO_TOKEN& token);
  void BuildClockChain();
  TModule* FindModule(uint32_t uid) const;
  std::unique_ptr<SCENE_SNAPSHOT> CreateSceneSnapshot(uint32_t sid, uint32_t count,
                                                      std::string_view name) const;
  int TakeSceneSnapshot(SCENE_SNAPSHOT& record);
  int RecallSceneSnapshot(const SCENE_SNAPSHOT& record, StreamPosition position);
  // Engine thread: hands a record, or the record in a slot, to the GUI thread to be freed.
  void RetireSnapshot(uint32_t slot) noexcept;
  void Retire(SCENE_SNAPSHOT* record) noexcept;
  std::unique_ptr<SCENE_SNAPSHOT> TakeSlot(uint32_t slot);

  const kd::CoreCallback& core_;
  const kd::MasterCallback& master_;
  TZN_EventSequencer& events_;
  META_BLOCK_SERVICES services_;
  MetaDocument* document_ = nullptr;

  std::vector<TMod_CLOCK*> clocks_;  // registration order
  // Built at connection; entries are cleared when their clock goes, so the engine never meets it again.
  std::array<std::atomic<TMod_CLOCK*>, kMaxClocks> chain_{};

  std::array<std::atomic<TMod_CPORT*>, kGlobalPortCount> globalPorts_{};
  // Owning: a record leaves its slot through the GUI thread's operations or the engine thread's unlinking.
  std::array<std::atomic<SCENE_SNAPSHOT*>, kSnapshotSlots> snapshots_{};
  std::atomic<SCENE_SNAPSHOT*> retired_{nullptr};
  std::unique_ptr<MUSICAL_SCALE> defaultScale_;
  std::array<std::unique_ptr<TMod_CPORT>, kOwnPortCount> ownPorts_;

  std::atomic<bool> connected_{false};

  // Registered last, so that it goes first.
  std::optional<kd::ModuleEventSubscription> moduleEvents_;
};
