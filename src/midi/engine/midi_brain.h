// The MIDI engine: the eight MIDI-in and eight MIDI-out devices chosen by name in the configuration, the
// input path (time stamps, filters, input state, learning, dispatch to the mapping chains), the mappings and
// their slot table, the eight output sinks with the output worker, the MIDI interlinks and the keyboard
// focus.
//
// Threads: the device, mapping, interlink and focus operations run on the GUI thread; the input path on the
// MIDI system's threads (one per open input); `FlushOutput` on the audio thread after every block;
// `EngineStart` and `EngineStop` on the audio engine's thread.
#pragma once

#include <optional>

#include "base/module_events.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/config_midi_filter.h"
#include "base/config_records.h"
#include "base/log.h"
#include "base/requests.h"
#include "midi/engine/midi_input_state.h"
#include "midi/engine/midi_mapping.h"
#include "midi/engine/midi_worker.h"
#include "midi/engine_links.h"
#include "platform/midi/midi_ports.h"

class TiXmlElement;
class TMod_CPORT;
class TMod_NPORT;
class TMod_MIDIFX;
class TModule;
class TZN_EventSequencer;
struct AUDIO_TOKEN;

struct MIDI_INTERLINK {
  TModule* source = nullptr;  // a plug-in module whose MIDI output is forwarded
  TModule* destination = nullptr;
  std::atomic<bool> active{true};
  std::atomic<uint8_t> resolving{0};  // owned by the source's forwarding
  std::atomic<uint8_t> resolved{0};
};

// What the synchronisation input receives of MIDI input, on the input threads.
class MidiSyncReceiver {
 public:
  virtual ~MidiSyncReceiver() = default;
  virtual void ProcessSyncMessage(uint32_t device, uint32_t message, StreamPosition position) = 0;
  virtual void ProcessFirstNote(uint32_t device, uint32_t message, StreamPosition position) = 0;
  virtual void ProcessControlSysex(uint32_t device, std::span<const uint8_t> data,
                                   StreamPosition position) = 0;
};

// A message learned for the mapping dialog, taken by the GUI thread.
struct MIDI_LEARNED {
  uint32_t kind = MMK_NONE;
  uint32_t device = 0;
  uint32_t channel = 0;
  uint32_t index = 0;
  friend bool operator==(const MIDI_LEARNED&, const MIDI_LEARNED&) = default;
};

inline constexpr uint32_t kMidiDeviceCount = 8;

// What the engine needs of the program around it; the core fills it.
struct MIDI_BRAIN_SERVICES {
  MidiSyncReceiver* sync = nullptr;
  // A new MIDI effect of a class id, or none.
  std::function<std::unique_ptr<TMod_MIDIFX>(std::string_view class_id)> createEffect;
  // True for a plug-in module, the only source of an interlink.
  std::function<bool(const TModule&)> isPluginModule;
};

class TZN_MIDIBrain final : public EngineMidiLink {
 public:
  TZN_MIDIBrain(const kd::MasterCallback& master, const kd::CoreCallback& core, TZN_EventSequencer& events,
                MIDI_BRAIN_SERVICES services = {});
  ~TZN_MIDIBrain() override;
  TZN_MIDIBrain(const TZN_MIDIBrain&) = delete;
  TZN_MIDIBrain& operator=(const TZN_MIDIBrain&) = delete;

  // Rebuilds the configuration's lists of detected devices; 0, or 1 on failure.
  static int DetectDevices();

  // Devices, GUI thread. Status results: 0 for success.
  int Reset();
  int OpenMIDIInDevices(bool silent);
  int StartMIDIInDevices();
  int StopMIDIInDevices();
  int ResetMIDIInDevices();
  int CloseMIDIInDevices();
  int OpenMIDIOutDevices(bool silent);
  int StartMIDIOutput();
  int StopMIDIOutput();
  int CloseMIDIOutDevices();
  int EngineStart() override;
  int EngineStop() override;
  int EnableRouting();
  int DisableRouting();
  int EnableFilters();
  int DisableFilters();
  int EnableFeedback();
  int DisableFeedback();
  bool IsMIDIInConfigured() const;
  bool IsMIDIOutConfigured() const;
  bool IsRoutingConfigured() const;
  bool AreFiltersConfigured() const;
  bool IsFeedbackConfigured() const { return false; }  // no control value is ever echoed to a device
  void StatusDump() const;

  bool InOpened() const { return flag(inOpened_); }
  bool OutOpened() const { return flag(outOpened_); }
  bool InStarted() const { return flag(inStarted_); }
  bool OutStarted() const { return flag(outStarted_); }
  bool Routing() const { return flag(routing_); }
  bool Filtering() const { return flag(filters_); }
  bool Feedback() const { return flag(feedback_); }

  // Input path, on an input thread (and for the engine's own note-offs, the GUI thread).
  // `late`: the seconds since the message came in, which its stamp goes back by.
  void ReceiveShort(uint32_t device, uint32_t message, double late = 0.0);
  void ReceiveSysex(uint32_t device, std::span<const uint8_t> data, double late = 0.0);
  // The stamp of a message of the device that came in `late` seconds ago.
  StreamPosition InputPosition(uint32_t device, double late);
  bool PreprocessInput(uint32_t device, uint32_t message, StreamPosition position);
  void DispatchMessage(uint32_t device, uint32_t message, StreamPosition position);
  // Logs what the device's port dropped since the last such line: at most once a second a device, and
  // whatever is left untold when `closing`.
  void TellDropped(uint32_t device, bool closing);
  void SendNotesOff(uint32_t device, uint32_t channel, StreamPosition position, MIDI_MAPPING* mapping);
  static void SendChannelNotesOff(TMod_CPORT* port, uint32_t channel);
  static void SendAllNotesOff(TMod_CPORT* port);
  // All notes off on every output slot that holds an open device; nothing while output is closed.
  void SendOutputNotesOff() const;
  void ResetInputStates();
  const MIDI_INPUT_STATE& InputState(uint32_t device) const { return input_[device]; }
  // For the mapping monitor, any thread: the count of short messages received and the last one, its device
  // in the upper half.
  uint32_t ReceivedCount() const { return received_.load(std::memory_order_relaxed); }
  uint64_t LastInput() const { return lastInput_.load(std::memory_order_relaxed); }

  // Learning. The dialog starts it with its chosen kind (2: 14-bit, 8: NRPN, else any); one message ends it,
  // and the GUI thread takes what was learned.
  void StartLearning(uint32_t dialog_kind);
  void StopLearning();
  bool Learning() const { return flag(learning_); }
  std::optional<MIDI_LEARNED> TakeLearned();

  // Mappings, GUI thread.
  std::unique_ptr<MIDI_MAPPING> NewMapping(TModule* module, TMod_CPORT* port, uint32_t code, uint32_t mode,
                                           uint32_t kind, uint32_t index);
  int CreateMapping(TModule* module, TMod_CPORT* port, uint32_t code, uint32_t mode, uint32_t kind,
                    uint32_t index, bool from_live_set = false);
  int ChangeMapping(MIDI_MAPPING* mapping, uint32_t code, uint32_t mode, uint32_t kind, uint32_t index);
  int DeleteMapping(MIDI_MAPPING* mapping);
  MIDI_MAPPING* FindMappingForPort(const TMod_CPORT& port) const;
  bool IsPortMapped(const TMod_CPORT& port) const { return FindMappingForPort(port) != nullptr; }
  uint32_t CountModuleMappings(const TModule& module) const;
  uint32_t GetMappingDeviceChannel(const TMod_CPORT& port) const;
  static std::string GetMessageName(const MIDI_MAPPING& mapping);
  int ClearMappings();
  void SetModuleMappingsActive(const TModule& module, bool active);
  void DeleteModuleMappings(const TModule& module);
  const std::vector<MIDI_MAPPING*>& Mappings() const { return mappings_; }
  // The head of a chain; null for an invalid kind, code or index, and for a device channel that has never
  // had a mapping. Any thread.
  std::atomic<MIDI_MAPPING*>* GetMappingSlot(uint32_t kind, uint32_t code, uint32_t index) const;
  const MidiStateValue* GetStateValue(uint32_t kind, uint32_t code, uint32_t index) const;

  // The "MIDI-mappings" section and its "MIDI-mapping" elements; results are failure counts.
  int LoadMappingsXML(const TiXmlElement* section, bool live_set = false);
  int LoadMappingXML(const TiXmlElement& element, bool live_set = false);
  std::unique_ptr<TiXmlElement> SaveMappingXML(const MIDI_MAPPING& mapping) const;
  // The live file's section: the document's own mappings of modules that are in the patch.
  std::unique_ptr<TiXmlElement> SaveMappingsXML(const std::function<bool(const TModule&)>& in_document) const;

  // Note ports, effects and interlinks, GUI thread.
  void RegisterNotePort(TMod_NPORT& port);
  void UnregisterNotePort(TMod_NPORT& port);
  std::unique_ptr<TMod_MIDIFX> CreateMIDIEffect(std::string_view class_id);
  int LoadEffectsXML(const TiXmlElement* section);
  std::unique_ptr<TiXmlElement> SaveEffectsXML(const std::vector<TModule*>& modules) const;
  int CreateInterlink(TModule& source, TModule& destination);
  void DeleteInterlinksFrom(const TModule& module);
  void DeleteInterlinksOf(const TModule& module);
  MIDI_INTERLINK* FindInterlinkBySource(const TModule& module) const;
  MIDI_INTERLINK* FindInterlinkByDest(const TModule& module) const;
  void SetModuleInterlinksActive(const TModule& module, bool active);
  void ClearInterlinks();
  int LoadInterlinksXML(const TiXmlElement* section);
  // Only the links whose two ends are in the document; all of them without a test.
  std::unique_ptr<TiXmlElement> SaveInterlinksXML(
      const std::function<bool(const TModule&)>& in_document = nullptr) const;
  size_t InterlinkCount() const { return interlinks_.size(); }

  // The MIDI keyboard and its focus, GUI thread.
  void SetKeyboardChannel(uint32_t value);
  void SetKeyboardFocus(TModule* module, TMod_NPORT* port);
  void SetKeyboardLock(TModule* module) { keyboardLock_ = module; }
  TModule* GetKeyboardLock() const { return keyboardLock_; }
  TMod_NPORT* FocusPort() const { return focusPort_; }
  const MIDI_MAPPING* FocusMapping() const { return focusMapping_.load(std::memory_order_acquire); }
  uint32_t KeyboardDevice() const { return keyboardDevice_.load(std::memory_order_relaxed); }
  uint32_t KeyboardChannel() const { return keyboardChannel_.load(std::memory_order_relaxed); }
  void OnModuleEvent(uint32_t event, TModule& module);

  // Output, audio thread: hands the sinks' due events to the worker.
  void FlushOutput(const AUDIO_TOKEN& token);
  TMod_CPORT* Sink(uint32_t index) const { return index < kMidiSinkCount ? sinks_[index].get() : nullptr; }
  TZN_MIDIWorker* Worker() const { return worker_.load(std::memory_order_acquire); }
  void CreateWorker();
  // GUI thread, when the worker reported its crash.
  void RespawnWorker();

  // The converters post through these.
  TZN_EventSequencer& Events() const { return events_; }
  static uint32_t MillisecondTick();

 private:
  static bool flag(const std::atomic<bool>& f) { return f.load(std::memory_order_acquire); }
  using OpenOne = std::function<kd::midi::MidiPortStatus(uint32_t index, const std::string& name)>;
  using Report = std::function<void(kd::midi::MidiPortStatus status, const std::string& name)>;
  // Opens every configured device of the side that the last scan found; the count opened, or -1 when one
  // failed. Each failure is logged with its device; `report` tells the first unless silent.
  int OpenConfigured(DeviceDirection side, bool silent, const OpenOne& open, const Report& report);
  void Notify(std::string_view text, std::string_view caption, uint32_t flags) const;
  // The head of a chain, making its device channel's block first when needed. GUI thread.
  std::atomic<MIDI_MAPPING*>* MakeMappingSlot(uint32_t kind, uint32_t code, uint32_t index);
  void RunChain(const std::atomic<MIDI_MAPPING*>* head, uint32_t message, StreamPosition position);
  void LinkMapping(MIDI_MAPPING& mapping, std::atomic<MIDI_MAPPING*>& head);
  static void UnlinkMapping(MIDI_MAPPING& mapping, std::atomic<MIDI_MAPPING*>& head);
  // Frees a record once no input thread can stand on it.
  void Retire(std::unique_ptr<MIDI_MAPPING> mapping);
  // The focus mapping of the focus port for the keyboard's device and channel, unless the keyboard reaches
  // the port already or there is no keyboard; GUI thread, with no focus mapping in place.
  void MakeFocusMapping();
  void CollectRetired(bool all);
  void RemoveInterlink(size_t index);
  void LearnMessage(uint32_t device, uint32_t message);

  const kd::MasterCallback& master_;
  const kd::CoreCallback& core_;
  TZN_EventSequencer& events_;
  MIDI_BRAIN_SERVICES services_;

  // The chains' heads: a block of midi_slots::kPerChannel for each device channel, made with its first
  // mapping and kept until the engine goes (the input threads may read it at any time), and the two
  // device-wide heads of each device.
  std::array<std::atomic<std::atomic<MIDI_MAPPING*>*>, kMidiDeviceCount * 16> channelSlots_{};
  std::array<bool, kMidiDeviceCount * 16> slotsInUse_{};  // a mapping was put there since the last clearing
  std::vector<std::unique_ptr<std::atomic<MIDI_MAPPING*>[]>> slotBlocks_;
  mutable std::array<std::atomic<MIDI_MAPPING*>, kMidiDeviceCount * 2> deviceSlots_{};
  InputStates input_;
  std::array<uint32_t, kMidiDeviceCount> routes_;
  std::vector<MIDI_MAPPING*> mappings_;  // owning: every record that sits in a chain
  MIDI_MAPPING* retired_ = nullptr;      // owning, through `retiredNext`
  std::atomic<int> walkers_{0};          // input threads inside a dispatch
  std::vector<std::unique_ptr<MIDI_INTERLINK>> interlinks_;
  std::vector<std::unique_ptr<MIDI_INTERLINK>> deletedInterlinks_;
  // The file's mappings of the presets of a module that has none (the stand-in for a missing module), with
  // the module's unique id: written back as the file had them while the module is in the document, so that
  // they find the module again once it is installed. GUI thread.
  std::vector<std::pair<uint32_t, std::unique_ptr<TiXmlElement>>> unreadMappings_;

  std::atomic<uint32_t> keyboardDevice_{ZN_NONE};
  std::atomic<uint32_t> keyboardChannel_{ZN_NONE};
  TModule* focusModule_ = nullptr;  // the focus port's module
  TMod_NPORT* focusPort_ = nullptr;
  std::atomic<MIDI_MAPPING*> focusMapping_{nullptr};  // owning; in no chain and not listed
  TModule* keyboardLock_ = nullptr;

  std::array<std::unique_ptr<kd::midi::MidiInputPort>, kMidiDeviceCount> inputs_;
  std::array<std::atomic<uint64_t>, kMidiDeviceCount> droppedTold_{};  // of each port's dropped count
  std::array<RepeatedLogLine, kMidiDeviceCount> droppedLines_;
  std::array<std::unique_ptr<kd::midi::MidiOutputPort>, kMidiDeviceCount> outputs_;
  std::array<std::unique_ptr<TMod_CPORT>, kMidiSinkCount> sinks_;
  std::unique_ptr<TZN_MIDIWorker> ownedWorker_;
  std::atomic<TZN_MIDIWorker*> worker_{nullptr};

  std::atomic<uint32_t> received_{0};
  std::atomic<uint64_t> lastInput_{0};
  std::array<std::atomic<StreamPosition>, kMidiDeviceCount> lastStamps_{};  // each device's last input stamp

  std::atomic<uint32_t> learnDialogKind_{0};
  std::atomic<uint64_t> learned_{0};  // a learned message packed with its valid bit

  std::atomic<bool> inOpened_{false}, outOpened_{false}, routing_{false}, filters_{false}, feedback_{false},
      inStarted_{false}, outStarted_{false}, learning_{false};

  // Registered last, so that it goes first.
  std::optional<kd::ModuleEventSubscription> moduleEvents_;
};
