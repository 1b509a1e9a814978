// The base of every module that can stand in a patch. A module owns its identity, its ports of every kind,
// its presets port, its optional clock, its tap points and its panel, and reaches the core through the host
// callback. A concrete module is a description (identity and ports, built in its constructor with the
// operations below) plus its arithmetic in `Process`.
//
// Construction, `Release`, destruction, the port-building operations, the panel, connection, power,
// performance mode, XML state and preset storage run on the GUI thread while the module is not part of a
// running patch. The audio thread reaches a module only through `Process`, `ProcessPresetEvents`, the port
// envelopes and the processing helpers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/audio_token.h"
#include "base/hot_heap.h"
#include "base/requests.h"
#include "framework/audio_port.h"
#include "framework/control_port.h"
#include "framework/module_identity.h"
#include "framework/module_panel.h"
#include "framework/note_port.h"
#include "framework/presets_port.h"

class TiXmlElement;
struct CLOCK_STATE;
struct MIDI_INTERLINK;

namespace kd::frame {
// What an input that has no buffer reads: silence for the longest block.
inline constexpr uint32_t kMaxFrames = 32768;
extern const std::array<float, kMaxFrames> kSilence;
}  // namespace kd::frame

// Every port of a direction, as a hook slot's group.
inline constexpr uint32_t kAllPorts = 0xDEADFACF;

enum HookSlotKind : uint32_t {
  HOOK_INPUTS = 0,
  HOOK_OUTPUTS = 1,
  HOOK_CUSTOM = 2,  // channels the module provides itself
};

// A tap point that the recorder and the audio monitor can select.
struct MONITOR_HOOK_SLOT {
  std::string name;
  uint32_t kind = HOOK_INPUTS;
  std::vector<float*> channels;  // one block buffer a channel, filled by the tapper or the module
  uint32_t channelCount = 0;
  uint32_t group = kAllPorts;  // a port group, kAllPorts, or ZN_NONE for module-provided channels
  TModule* module = nullptr;
};

// What the module base needs of a clock that a module carries. The clock itself is the module's own.
class ModuleClock {
 public:
  virtual ~ModuleClock() = default;
  virtual void PowerOn() = 0;
  virtual void PowerOff() = 0;
  // Reads or writes the content of the module's "clock-state" element; non-zero on failure.
  virtual int LoadXMLState(const TiXmlElement& element) = 0;
  virtual void SaveXMLState(TiXmlElement& element) const = 0;
};

// Recall flags.
enum PresetRecallFlag : uint32_t {
  RECALL_EVENTS = 0x1,      // through events at the given time
  RECALL_FULL_STATE = 0x4,  // the full-state layout, applied at once
};
// Store flags.
enum PresetStoreFlag : uint32_t {
  STORE_INTO_SLOT = 0x1,
  STORE_SNAPSHOT = 0x8,  // passed on to the module's cell hook
  STORE_FULL_STATE = 0x10,
};

// A module's linked output and the input of its index, as the processing frame walks them.
struct LINKED_CHANNEL {
  const float* in;  // silence when that input is not linked
  float* out;
};

// Aligned so that what every block reads of a module (the members declared first) takes two cache lines
// for a module of up to three linked outputs: the first holds the walk's flags, the presets port, the
// control ports and the state of the list of linked outputs, the second that list.
class alignas(64) TModule : public kd::HotHeapObject {
 public:
  // What the audio thread reads of the module every block comes first.
  // Raised by every post to one of the module's ports (see `TMod_CPORT::moduleEventsDue`); while it is down
  // none of them has anything to deliver, and the walk reads nothing of the module's first line but this
  // and `portsDelivered`. Raised at first, so that the walk binds the ports.
  std::atomic<bool> portEventsDue{true};
  // Set by the walk before the module's block: whether it delivered the module's ports in this block. While
  // it is false none of them brought anything since the block before. True for a block run outside a walk.
  bool portsDelivered = true;

 private:
  // The module's linked outputs with their buffers, taken from the ports when the ports' change count moved
  // since; up to `kListed` of them, or none and `linkedListed_` false, for the frame to walk the ports.
  static constexpr uint32_t kListed = 8;
  mutable uint8_t linkedCount_ = 0;
  mutable bool linkedListed_ = false;

 protected:
  // The outputs that the processing frame's last block processed; for modules built on it.
  uint16_t processedOutputs_ = 0;
  // Bits that a concrete module's block sets for its panel to read (an overload light, say), kept here
  // rather than in a line of the module's own that the block would touch for them alone. Audio thread;
  // written only when they change.
  void SetBlockReading(uint8_t bit, bool on) noexcept {
    const uint8_t word = blockReadings_.load(std::memory_order_relaxed);
    const uint8_t next = on ? static_cast<uint8_t>(word | bit) : static_cast<uint8_t>(word & ~bit);
    if (next != word) blockReadings_.store(next, std::memory_order_relaxed);
  }
  bool BlockReading(uint8_t bit) const noexcept {
    return blockReadings_.load(std::memory_order_relaxed) & bit;
  }
  // A concrete module whose block reads nothing of its own but what the base keeps in its first lines says
  // so in its constructor, and the walk warms no line of its own state ahead of the block.
  void SetNoOwnBlockState() noexcept { ownBlockState_ = false; }

 private:
  std::atomic<uint8_t> blockReadings_{0};

 public:
  std::unique_ptr<TMod_PRESETS> presets;
  TMod_CPORT* cutPort = nullptr;  // one of the control ports
  std::vector<std::unique_ptr<TMod_CPORT>> controlPorts;
  // The walk, once a block before the module's ports: whether any of them may have something to deliver.
  // Lowers the mark before the ports' flags are read, so that a post the deliveries miss raises it again.
  bool TakePortEventsDue() noexcept {
    if (!portEventsDue.load(std::memory_order_relaxed)) return false;
    portEventsDue.store(false, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return true;
  }

 private:
  mutable uint64_t linkedTaken_ = ~uint64_t{0};  // the ports' change count the list was taken at
  mutable uint8_t linkedIndex_[kListed] = {};
  mutable LINKED_CHANNEL linkedChannel_[kListed] = {};
  void TakeLinkedChannels() const;

 public:
  std::vector<std::unique_ptr<TMod_NPORT>> notePorts;  // MIDI ports too

 public:
  explicit TModule(const kd::CoreCallback& host);
  virtual ~TModule();
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

  // Per-block processing on the audio thread; 0 for success.
  virtual int Process(const AUDIO_TOKEN& token);
  virtual int Connect(const AUDIO_TOKEN& token);
  virtual int Disconnect();
  virtual int LateBind();
  virtual int PowerOn();
  virtual int PowerOff();
  virtual int EnterPerformanceMode();
  virtual int ExitPerformanceMode();

  // The module's "module-config" element of a live file: 0 when the whole state was applied.
  virtual int LoadXMLState(const TiXmlElement& element);
  virtual std::unique_ptr<TiXmlElement> SaveXMLState();

  // Hooks for preset cells that hold something other than a control position (layout letters but 'A').
  virtual void FreeCustomPCell(uint32_t kind, PRESET_SLOT& record, uint32_t position);
  virtual int CloneCustomPCell(uint32_t kind, const PRESET_SLOT& source, PRESET_SLOT& target,
                               uint32_t position);
  virtual int LoadCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position, PostTime time);
  virtual int StoreCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position);
  virtual int UnserializeCustomPCell(uint32_t flags, PRESET_SLOT& record, uint32_t position,
                                     std::string_view text);
  virtual int SerializeCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position,
                                   TiXmlElement& pdata);

  // Applies a record's values: through events at `time`, or at once with RECALL_FULL_STATE; `slot` names
  // it in the log. 0 for success.
  virtual int RecallPreset(uint32_t flags, const PRESET_SLOT& record, uint32_t slot, PostTime time);
  // A new record of the current state. With STORE_INTO_SLOT it goes into slot `slot` (never over another
  // record) and the answer is null; read the slot to see whether it was stored.
  virtual std::unique_ptr<PRESET_SLOT> StorePreset(uint32_t flags, uint32_t slot);
  virtual std::unique_ptr<PRESET_SLOT> CopyPreset(const PRESET_SLOT& record);
  // Frees a detached record, or with null the record in `slot`, with what its cells hold.
  virtual void DeletePreset(uint32_t slot, std::unique_ptr<PRESET_SLOT> record);
  virtual std::unique_ptr<PRESET_SLOT> UnserializePreset(uint32_t flags, const TiXmlElement& element);
  // Logs a stored number of cell `position` that cannot be read: the cell keeps its place, the record loads.
  void LogDroppedValue(uint32_t position, std::string_view text) const;
  virtual std::unique_ptr<TiXmlElement> SerializePreset(uint32_t flags, const PRESET_SLOT& record);
  // Audio thread, after the presets port's events were delivered, in a block that delivers the module's
  // ports; a block that delivers none leaves the presets port without events and does not call it.
  virtual void ProcessPresetEvents(StreamPosition block_start);
  // Audio thread, from ProcessPresetEvents: a recalled preset's cell of the module's own (not an 'A'), at
  // its place in the layout. Nothing in the base.
  virtual void RecallCustomPresetCell(const PRESET_SLOT& record, uint32_t position, PostTime time);
  virtual const PRESET_SLOT* TakeSnapshot();
  virtual void RestoreSnapshot();
  // The lines besides its first that the module's block reads at rest, for the walk to warm ahead of it:
  // up to `capacity` addresses into `lines`, and their count. 0 (the base) leaves the choice to the walk,
  // which knows what a module built on the base reads. GUI thread, when the execution order is built.
  virtual uint32_t BlockLines(const void** lines, uint32_t capacity) const;

  virtual int Configure();
  // The module's panel, built on the first call; null for a module without one.
  virtual ModulePanel* GetGUI();
  virtual void DestroyGUI();
  // Teardown before deletion: the panel, the snapshot and the presets.
  virtual void Release();

  // Puts a detached record into an empty slot (loading, paste); the record stays the caller's when the
  // slot is taken. 0 when placed.
  int PlacePreset(std::unique_ptr<PRESET_SLOT>& record, uint32_t slot);
  // Frees the records that the audio thread took out of their slots.
  void FreeRetiredPresets();

  // Port building, for concrete constructors.
  void AllocControlPorts(uint32_t count);
  void AllocAudioInputs(uint32_t count);
  void AllocAudioOutputs(uint32_t count);
  void AllocNotePorts(uint32_t count);
  void AllocHookSlots(uint32_t count);
  void CreatePresetsPort(uint32_t presetCount, uint32_t fullStateCount, std::string_view typeId);
  void CreateCutPort(uint32_t type, uint32_t index);
  // `count` ports from entry `first` of the direction's array, named after the group description's name
  // when there is one, else after `baseName`.
  void CreateAudioPortGroup(uint32_t direction, uint32_t first, uint32_t count, uint32_t group,
                            std::string_view baseName, const PIN_RANGE* groupDescription, uint8_t option);
  void CreateHookSlot(uint32_t kind, uint32_t index, uint32_t group);
  void CreateCustomHookSlot(uint32_t kind, uint32_t index, std::string_view name, uint32_t channelCount);

  // Port connection steps, also used by the master for its own ports.
  int ConnectPorts(const AUDIO_TOKEN& token);
  int DisconnectPorts();

  // Processing helpers, audio thread, inside Process. The cut port's fade takes the block's events once (a
  // block is told by the token's stream position) and replays the same 9 ms ramp on every output.
  enum CutState : int {
    CUT_OPEN = 0,    // process normally
    CUT_FADING = 1,  // process, then fade (mute) or crossfade with the inputs (bypass)
    CUT_CLOSED = 2,  // muted, or bypassed with the inputs already copied to the outputs
  };
  // Needs a mute cut port.
  int CheckMute(const AUDIO_TOKEN& token);
  void ApplyMuteFade(const AUDIO_TOKEN& token);
  void RunMuteFade(const AUDIO_TOKEN& token);
  // Needs a bypass cut port.
  int CheckBypass(const AUDIO_TOKEN& token);
  void ApplyBypassFade(const AUDIO_TOKEN& token);
  // Every non-finite sample of the connected outputs becomes 0.
  void SanitizeOutputs(const AUDIO_TOKEN& token);
  void ClearOutput(uint32_t output, uint32_t frames, uint32_t first);
  // Each connected output gets the input of its index, or silence when that input is not connected.
  void PassThroughAudio(const AUDIO_TOKEN& token);

  // Whether the module's block reads fields of the concrete module's own, past the base.
  bool HasOwnBlockState() const noexcept { return ownBlockState_; }

  // Each linked output with a buffer, in index order: pass(n, in, out), `in` being input n, or silence when
  // that input is not linked. Audio thread, inside Process (or with the patch stopped).
  template <typename Pass>
  void ForEachLinkedOutput(Pass&& pass) const;

  const kd::CoreCallback& hostCallback;
  TMod_IDC identity;
  std::unique_ptr<ModulePanel> panel;
  // The saved state of the module's own panel when it last went (a wrapper took its place, or the module
  // left the patch): what only that panel holds comes back when it is built again.
  std::unique_ptr<TiXmlElement> ownPanelState;
  std::vector<std::unique_ptr<TMod_APORT>> audioInputs;
  std::vector<std::unique_ptr<TMod_APORT>> audioOutputs;
  std::unique_ptr<ModuleClock> clock;
  std::vector<std::unique_ptr<MONITOR_HOOK_SLOT>> hookSlots;
  std::unique_ptr<PRESET_SLOT> snapshot;
  uint32_t followedClockId = ZN_NONE;
  const CLOCK_STATE* followedClock = nullptr;  // the first record of the followed clock's block
  uint32_t guiWrapperType = ZN_NONE;
  std::atomic<MIDI_INTERLINK*> midiInterlink{nullptr};  // written by the MIDI engine
  std::atomic<bool> connected{false};
  std::atomic<bool> powered{false};
  std::atomic<bool> performanceMode{false};

 protected:
  // Builds the panel through the GUI's panel maker; on failure logs `failureText` (the module's short name
  // and " GET GUI") as a user-visible error and answers null.
  ModulePanel* BuildPanel(std::string_view failureText);
  // The ports', the presets port's and the clock's power, without the module's own flag.
  void SetPortsPowered(bool on);
  // The panel's settings ("modgui-config") in a module's saved element, added when no panel wrote them. A
  // module that keeps a setting of its own panel writes it here, so that a wrapper panel loses nothing.
  static TiXmlElement& PanelSettings(TiXmlElement& element);

 private:
  // ProcessPresetEvents when the presets port holds events: recalls them in order.
  void RecallPresetEvents(StreamPosition block_start);
  // Gives the cut port's fade the speed of a 9 ms ramp.
  void SetCutPortSpeed();
  // Hands the block's cut-port events to its fade, once a block, and keeps the fade's state for the passes.
  void TakeCutEvents(const AUDIO_TOKEN& token);
  // ApplyBypassFade past its test at rest, out of line so that a block at rest sets up no frame for it.
  void MoveBypassFade(const AUDIO_TOKEN& token);

  bool ownBlockState_ = true;
  std::optional<StreamPosition> cutEventsBlock_;  // the block whose cut events the fade has taken
  // The bypass fade ended its last block settled and open, with no event: a block that brings the port
  // nothing and finds it off leaves the fade and the outputs as they are.
  bool bypassAtRest_ = false;
  const ModulePanel* ownPanel_ = nullptr;  // the panel that BuildPanel made, while it lives
};

template <typename Pass>
void TModule::ForEachLinkedOutput(Pass&& pass) const {
  if (linkedTaken_ != TMod_APORT::Changes()) TakeLinkedChannels();
  if (linkedListed_) {
    for (uint32_t k = 0; k < linkedCount_; ++k)
      pass(uint32_t{linkedIndex_[k]}, linkedChannel_[k].in, linkedChannel_[k].out);
    return;
  }
  for (uint32_t n = 0; n < audioOutputs.size(); ++n) {
    const TMod_APORT* output = audioOutputs[n].get();
    if (!output || !output->Connected() || !output->Buffer()) continue;
    const TMod_APORT* input = n < audioInputs.size() ? audioInputs[n].get() : nullptr;
    pass(n, input && input->Connected() && input->Buffer() ? input->Buffer() : kd::frame::kSilence.data(),
         output->Buffer());
  }
}
