// The core: the one object that owns the long-lived parts of the program below the GUI (catalogues, CPU
// watch, engine registry, audio conversion unit, data vault and the services still to come), the current
// document, and the operations that make a document live: pre-connect, connect, binding the master to the
// engine, disconnect. It serves the core-callback requests that need no window. GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/dio_thread.h"
#include "audio/recorder.h"
#include "audio/samples/sample_manager.h"
#include "base/master_requests.h"
#include "base/module_events.h"
#include "base/requests.h"
#include "core/cpu_watch.h"
#include "core/data_vault.h"
#include "core/document.h"
#include "core/liveset/document_set.h"
#include "core/master_hooks.h"
#include "core/plugin_list.h"
#include "core/plugin_scan.h"
#include "core/system_tuning.h"
#include "dsp/acu/acu.h"
#include "engines/meta_wave_engine.h"
#include "midi/engine/midi_brain.h"
#include "midi/event_sequencer.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/lazy_request.h"
#include "midi/meta_sequencer.h"

class TModule;
class TMaster;
class TZN_Metronome;
class TZN_SyncInput;

// Results of the core's patch steps.
enum CoreResult : int {
  CORE_OK = 0,
  CORE_NO_DOCUMENT = 1,
  CORE_NO_ENGINE = 2,
  CORE_SAMPLES_ERROR = 3,
  CORE_NO_MASTER = 4,
  CORE_PATCH_ERROR = 5,
  CORE_BAD_MAPPING = 6,
  CORE_DEVICE_ERROR = 7,
  CORE_MONITOR_ERROR = 8,
  CORE_NOTHING_TO_RUN = 9,
};

class TZarnow {
 public:
  // The callbacks outlive the core; the core serves its own requests on them.
  TZarnow(kd::MasterCallback& master, kd::CoreCallback& core);
  ~TZarnow();
  TZarnow(const TZarnow&) = delete;
  TZarnow& operator=(const TZarnow&) = delete;

  // Documents.
  TZN_Document& NewDocument();
  void CloseDocument();
  TZN_Document* Document() const { return document_.get(); }
  // The live-set whose live file is the document; none when the document is not part of one.
  TZN_DocumentSet* LiveSet() const { return live_set_.get(); }
  // A new empty live-set for the caller, who decides when it becomes the live-set; null when memory ran out.
  static std::unique_ptr<TZN_DocumentSet> CreateBlankDocumentSet();
  // Makes `set` the live-set (none closes it) and hands back the one it replaces.
  std::unique_ptr<TZN_DocumentSet> ReplaceLiveSet(std::unique_ptr<TZN_DocumentSet> set) {
    live_set_.swap(set);
    return set;
  }

  // Factories. A failure is logged and gives null.
  std::unique_ptr<TMaster> CreateMasterModule(std::string_view class_id);
  // Type 1 builds a built-in class by id, type 3 a plug-in; any other type builds nothing.
  std::unique_ptr<TModule> CreateModule(uint32_t type, std::string_view class_name, uint32_t extra);
  std::unique_ptr<TModule> CreateInternalModule(std::string_view class_id);
  const PLUGLIST_ELEM* FindPluginByClass(uint32_t type, std::string_view class_name, uint32_t extra) const;

  // Takes a module out of the document's patch: its links go (one master request each), then its entry.
  // The module object itself stays.
  void DetachModule(TModule& module);
  void UnloadMasterModule();

  // Making the document live, in this order; each answers a CoreResult (or an engine error code for the
  // devices, through the engine's last error).
  int CreateMatchingWaveEngine();
  // The document's grid with the channels that the master's links use marked: what the engine is given.
  CONNECTION_GRID EngineGrid() const;
  // When audio is switched on, on the GUI thread: the engine thread's processors from the affinity model, and
  // the configured priorities of the GUI and disk threads.
  void ApplySystemTuning();
  // The engine's sample position as the event sequencer's clock reference, as the settings choose it.
  void BindEngineClock();
  int PreConnect();
  int Connect();
  // Goes through every step whatever fails: CORE_OK, the first failure (CORE_PATCH_ERROR, CORE_DEVICE_ERROR
  // with the engine's last error set), or 1 when `ignore_errors` and something failed.
  int Disconnect(bool ignore_errors = false);
  // Stops a running engine, and puts its buffers back to silence when it keeps its devices.
  uint32_t StopEngine();

  int EnterPerformanceMode();
  int ExitPerformanceMode(bool force);
  bool InPerformanceMode() const { return performance_mode_; }

  void StatusDump(bool brief);

  TWaveEngine* Engine() const { return wave_engines_.Engine(); }
  TZN_MetaWaveEngine& WaveEngines() { return wave_engines_; }
  TZN_ACU& Acu() { return acu_; }
  TZN_SampleManager& Samples() { return samples_; }
  kd::audio::TZN_DIOthread& Disk() { return disk_; }
  TZN_CPUWatch& CpuWatch() { return cpu_watch_; }
  TZN_EventSequencer& EventSequencer() { return *event_sequencer_; }
  TZN_MetaSequencer& MetaSequencer() { return *meta_sequencer_; }
  TZN_KBDMapper& KBDMapper() { return *kbd_mapper_; }
  TZN_MIDIBrain& MidiEngine() { return *midi_engine_; }
  TZN_SyncInput& SyncInput() { return *sync_input_; }
  TZN_Metronome& Metronome() { return *metronome_; }
  kd::audio::TZN_PreviewEngine& Monitor() { return *wave_engines_.Monitor(); }
  kd::audio::TZN_AudioRecorder& Recorder() { return *recorder_; }
  // After every block, on the engine thread: frees the block's delivered events, runs the meta sequencer's
  // once-a-block work and then a request handed over while the block ran (one handed over while the engine
  // waits for its next block is run as that block begins, before it delivers anything). The core serves
  // MCB_AUDIO_BLOCK_DONE with it; a window that serves that request itself (to poll its own ports first)
  // calls this last.
  void AfterBlock();

  // Plug-ins: the scan of the configured folders (the catalogues are refilled after it), the number of
  // catalogued plug-ins, and the black list's removal.
  int ScanVSTPlugins(const std::function<void(uint32_t percent)>& progress);
  size_t GetVSTPluginCount() const;
  void DeleteVSTBlackList();
  TZN_VSTScanner& VSTScanner() { return vst_scanner_; }

  // Tells every module-event listener, in the order they registered (GUI thread).
  void NotifyModuleEvent(kd::ModuleEvent event, TModule& module, uintptr_t extra = 0) {
    module_events_.Notify(event, module, extra);
  }

  // The six catalogues of creatable modules.
  TZN_PluginList masters, sources, remotes, processors, vst_instruments, vst_effects;

 private:
  void BuildCatalogues();
  void CreateTapServices();
  void BuildPluginCatalogues();
  void ServeRequests();
  int SetEngineConnectionGrid();
  int BindMasterModule();

  kd::MasterCallback& master_;
  kd::CoreCallback& core_;
  bool performance_mode_ = false;
  TZN_VSTScanner vst_scanner_;
  TZN_SystemTuning tuning_;
  TZN_CPUWatch cpu_watch_;
  kd::ModuleEventListeners module_events_;               // before everything that registers a listener
  std::unique_ptr<TZN_EventSequencer> event_sequencer_;  // made once the scheduling requests are served
  std::unique_ptr<TZN_MetaSequencer> meta_sequencer_;    // made once its ports' requests are served
  TZN_MetaWaveEngine wave_engines_;
  // The work the GUI thread hands to the engine thread between two blocks (storing presets and scenes).
  LazyRequestSlot lazy_requests_{
      [this] { return wave_engines_.Engine() && wave_engines_.Engine()->IsRunning(); },
      [this] {
        if (master_.Served(kd::MCB_GUI_REFRESH_TICK)) master_(kd::MCB_GUI_REFRESH_TICK);
      }};
  TZN_ACU acu_;
  TZN_DataVault vault_;
  std::unique_ptr<TZN_KBDMapper> kbd_mapper_;  // made once the module listeners are served
  std::unique_ptr<TZN_SyncInput> sync_input_;  // the MIDI engine's synchronisation receiver
  std::unique_ptr<TZN_MIDIBrain> midi_engine_;
  kd::audio::TZN_DIOthread disk_;
  TZN_SampleManager samples_{core_, disk_};
  std::unique_ptr<TZN_Metronome> metronome_;
  std::unique_ptr<kd::audio::TZN_AudioRecorder> recorder_;
  MasterHooks hooks_;
  // Where the dedicated monitor moved each grid output channel of the patch.
  std::array<uint32_t, kGridChannels> output_moves_{};
  std::unique_ptr<TZN_Document> document_;
  std::unique_ptr<TZN_DocumentSet> live_set_;

  // Read by unconnected inputs and written by unconnected outputs of the master's engine ports.
  std::vector<float> silent_buffer_;
  std::vector<float> scratch_buffer_;
};
