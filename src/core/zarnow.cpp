/*
 * Builds the program's long-lived services in dependency order and carries one document from
 * creation to sounding and back. A session runs NewDocument, CreateMasterModule, PreConnect, which
 * readies grid, engine and devices, then Connect, which joins patch, sequencers, monitor,
 * metronome and recorder to that engine's buffers; Disconnect and CloseDocument undo it. The
 * services share the document's token and reach the document and engine through this object, so
 * most callbacks capture `this` and look both up when called. Modules come from catalogues filled
 * at construction, and AfterBlock does the follow-up work of each audio block.
 */
#include "core/zarnow.h"

#include "modules/vst/vst_module.h"
#include "platform/floating_point.h"
#include "platform/folders.h"

#include <algorithm>
#include <ctime>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "midi/metronome/metronome.h"
#include "midi/midi_effects.h"
#include "midi/sync/sync_input.h"
#include "modules/masters/master.h"
#include "modules/masters/master_catalogue.h"
#include "modules/module_catalogue.h"
#include "modules/vst/vst_module.h"
#include "platform/floating_point.h"
#include "platform/folders.h"
#include "platform/scheduling.h"

namespace {

// Where the plug-in lists live: the user data folder, made when missing.
std::filesystem::path PluginListFolder() {
  // Runs inside the constructor's initializer list, where an escaping exception would keep the
  // whole core from being made. A failure is logged instead, and the scanner starts with an empty
  // path.
  try {
    return kd::platform::UserFolder(kd::platform::UserFolderKind::Data, true);
  } catch (const std::exception& error) {
    TDELWIN::LogErrorF(LOG_GENERAL, "[CORE] NO FOLDER FOR THE PLUG-IN LISTS (%s)", error.what());
    return {};
  }
}

// Length in samples of the shared silent and scratch buffers. Ports receive them as bare pointers
// without a length, so a block bound to them must not exceed 32768 frames.
constexpr size_t kNirvanaFrames = 32768;

// Today's date, as a new document records its creation.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // The local calendar date, not UTC. A date such as 2001-02-03 takes 10 characters and a
  // terminator, which fits the 16 bytes.
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The catalogue of a built-in class, by the menu it is offered in.
TZN_PluginList& CatalogueOf(TZarnow& core, ModuleMenu menu) {
  // Processors leaves the switch and shares the final return, so a menu value outside the three
  // cases also lands in the processors catalogue.
  switch (menu) {
    case ModuleMenu::Generators:
      return core.sources;
    case ModuleMenu::Controllers:
      return core.remotes;
    case ModuleMenu::Processors:
      break;
  }
  return core.processors;
}

// Passes the callback through unchanged. Wrapping a constructor argument in it gets the log line
// written from within an initializer list, just before the member concerned is built.
const kd::MasterCallback& Logged(const char* text, const kd::MasterCallback& master) {
  TDELWIN::LogInfo(text);
  return master;
}

}  // namespace

// Members are initialized in the order the class declares them, not the order written here. The
// body then follows dependencies: requests are served before the services that use them are made,
// and each service is made before the next one that takes it by reference.
TZarnow::TZarnow(kd::MasterCallback& master, kd::CoreCallback& core)
    : master_(master),
      core_(core),
      vst_scanner_(PluginListFolder()),
      cpu_watch_([&master] { master(kd::MCB_NOTIFY_CPU_OVERLOAD); }),
      wave_engines_(Logged("[CORE] CREATING MONITOR EXTENSIONS...", master), core),
      acu_(kd::Config()),
      silent_buffer_(kNirvanaFrames, 0.0f),
      scratch_buffer_(kNirvanaFrames, 0.0f) {
  acu_.Serve(core_, master_);
  samples_.Serve(core_);
  // The closing empty path element leaves a trailing separator, so the string names a folder to
  // which a file name can be appended directly.
  samples_.SetSampleFolder((kd::platform::InstallationFolder() / "content" / "samples" / "").string());
  BuildCatalogues();
  ServeRequests();
  // The event sequencer tunes its thread while it calibrates, and the meta sequencer registers its own
  // ports as it is made: both after the requests are served.
  event_sequencer_ = std::make_unique<TZN_EventSequencer>(core_, master_);
  // The meta sequencer registers its own ports as it is made: after the registration is served.
  meta_sequencer_ = std::make_unique<TZN_MetaSequencer>(core_, master_, *event_sequencer_);
  // Needs the meta sequencer, since the monitor's and recorder's ports are registered with it as
  // global ports.
  CreateTapServices();
  // After the requests are served: its output sinks register with the event sequencer.
  kbd_mapper_ = std::make_unique<TZN_KBDMapper>(core_, master_);
  core_.Serve(kd::CCB_SET_KBD_MAP, [this](TZN_KBDMap* map) { kbd_mapper_->SetCurrentMap(map); });
  sync_input_ = std::make_unique<TZN_SyncInput>(core_, *meta_sequencer_);
  MIDI_BRAIN_SERVICES midi;
  // A borrowed pointer. The class declares sync_input_ ahead of midi_engine_, so the receiver is
  // destroyed after the MIDI engine that holds it; keep that order.
  midi.sync = sync_input_.get();
  midi.createEffect = CreateMidiEffect;
  midi.isPluginModule = [](const TModule& module) {
    return dynamic_cast<const TModule_VST*>(&module) != nullptr;
  };
  midi_engine_ = std::make_unique<TZN_MIDIBrain>(master_, core_, *event_sequencer_, std::move(midi));
  // The metronome sends its messages through the MIDI engine, which is therefore made first.
  metronome_ = std::make_unique<TZN_Metronome>(
      master_, core_, [this](uint32_t device, uint32_t message, StreamPosition position) {
        midi_engine_->DispatchMessage(device, message, position);
      });
  // These hooks are called later, during blocks, and read the members at that moment. The ones
  // that need the token test document_ first, because a hook can be called while no document is
  // open.
  META_BLOCK_SERVICES services;
  services.syncStatus = [this] { return sync_input_->Status(); };
  services.syncRing = [this](const AUDIO_TOKEN& token) { return sync_input_->ProcessSyncRing(token); };
  services.clearTempoTap = [this] { sync_input_->ClearTaps(); };
  services.metronomePre = [this](const AUDIO_TOKEN& token) { return metronome_->PreProcess(token); };
  services.metronomePost = [this](const AUDIO_TOKEN& token) { return metronome_->PostProcess(token); };
  // The MIDI output of the finished block leaves before its delivered events are freed.
  services.midiFlush = [this] {
    if (document_) midi_engine_->FlushOutput(document_->token);
  };
  services.pendingRequest = [this] { lazy_requests_.RunPending(); };
  services.recorderLazy = [this] {
    if (document_) recorder_->LazyProcess(document_->token);
  };
  meta_sequencer_->SetBlockServices(std::move(services));
}

// The monitor and the recorder, with their global ports; after the requests are served.
void TZarnow::CreateTapServices() {
  // Must come first: Monitor() is dereferenced on the next line and by the core's own accessor
  // from here on.
  wave_engines_.CreateMonitor();
  kd::audio::TZN_PreviewEngine& monitor = *wave_engines_.Monitor();
  monitor.SetHookHost(&hooks_);
  meta_sequencer_->SetGlobalPort(GLOBAL_MONITOR_FIRST, monitor.VolumePort());
  meta_sequencer_->SetGlobalPort(GLOBAL_MONITOR_FIRST + 1, monitor.SelectionPort());
  // Takes are the user's documents, beside those of the other programs.
  recorder_ = std::make_unique<kd::audio::TZN_AudioRecorder>(
      core_, disk_, kd::platform::UserDocumentsFolder() / "recordings" / "");
  recorder_->SetHookHost(&hooks_);
  // The position in this array fixes the global port number: volume at GLOBAL_RECORDER_FIRST,
  // selection at +1, enable at +2 and cut at +3. Reordering it renumbers the ports.
  TMod_CPORT* ports[] = {&recorder_->VolumePort(), &recorder_->SelectionPort(), &recorder_->EnablePort(),
                         &recorder_->CutPort()};
  for (uint32_t i = 0; i < std::size(ports); ++i)
    meta_sequencer_->SetGlobalPort(GLOBAL_RECORDER_FIRST + i, *ports[i]);
}

TZarnow::~TZarnow() {
  // Closing runs while every service still exists. It returns at once when there is no document,
  // so the engine is destroyed separately afterwards to cover one left without a document.
  CloseDocument();
  wave_engines_.DestroyEngine();
}

void TZarnow::BuildCatalogues() {
  for (const MASTER_CLASS& master : MasterCatalogue()) {
    masters.Add({CATALOGUE_MASTER, "", std::string(master.name), std::string(master.class_id), 0, 0});
  }
  for (const MODULE_CLASS& row : ModuleCatalogue()) {
    // The row's menu picks the list, while its variant is stored in the entry so that one class
    // can be offered in several forms.
    CatalogueOf(*this, row.menu)
        .Add({CATALOGUE_INTERNAL, std::string(row.category), std::string(row.name), std::string(row.class_id),
              0, row.variant});
  }
  BuildPluginCatalogues();
}

void TZarnow::BuildPluginCatalogues() {
  // Both lists are emptied before the setting is tested, so with plug-in support switched off they
  // end up empty rather than stale.
  vst_effects.Clear();
  vst_instruments.Clear();
  if (!kd::Config().Get(kd::config::CORE_VSTSupport)) return;
  vst_scanner_.LoadLists();
  vst_scanner_.FillCatalogues(vst_effects, vst_instruments);
}

int TZarnow::ScanVSTPlugins(const std::function<void(uint32_t percent)>& progress) {
  const int result = vst_scanner_.Scan(progress);
  // The lists are refilled whatever the scan answered. Entries obtained from FindPluginByClass
  // before a scan must not be used after it.
  vst_effects.Clear();
  vst_instruments.Clear();
  vst_scanner_.FillCatalogues(vst_effects, vst_instruments);
  return result;
}

size_t TZarnow::GetVSTPluginCount() const {
  // True when the effects folders consist of exactly the instruments folder. Then the effects list
  // alone is counted: with 10 effects and 4 instruments the answer is 10, while separate folders
  // give 14.
  const bool same = TZN_VSTScanner::EffectsFolders() == std::vector{TZN_VSTScanner::InstrumentsFolder()};
  return same ? vst_effects.Count() : vst_effects.Count() + vst_instruments.Count();
}

void TZarnow::DeleteVSTBlackList() { vst_scanner_.DeleteBlackList(); }

void TZarnow::AfterBlock() {
  // LazyProcess needs the document's token. Without a document the delivered events are freed
  // directly, so they do not pile up while none is open.
  if (!document_) {
    event_sequencer_->FreeDeliveredEvents();
  } else if (meta_sequencer_->LazyProcess(document_->token) != 0) {
    TDELWIN::LogUXError("M-SEQ LAZY PROCESS ERROR", LOG_DSP);
  }
  lazy_requests_.RunPending();
}

void TZarnow::BindEngineClock() {
  // The engine is the current one whenever it is read, so that a replaced engine is never reached.
  event_sequencer_->BindClockReference([this]() -> StreamPosition {
    const TWaveEngine* current = Engine();
    // With no engine the clock reads 0, so the sequencer may ask at any time, even between two
    // engines.
    return current ? current->GetSamplePosition() : 0;
  });
}

void TZarnow::ApplySystemTuning() {
  // The profiles are read before the engine is placed. The GUI priority goes to whichever thread
  // makes this call, so calling it from another thread would change the wrong one.
  tuning_.ReadProfiles();
  if (TWaveEngine* engine = Engine()) TZN_SystemTuning::PlaceEngine(*engine);
  const TZN_ConfigObject& config = kd::Config();
  TZN_SystemTuning::SetLongLivedThreadPriority(kd::platform::CurrentThread(),
                                               config.Get(kd::config::CORE_GUIthreadPriority));
  TZN_SystemTuning::SetLongLivedThreadPriority(disk_.ThreadId(),
                                               config.Get(kd::config::CORE_DIOthreadPriority));
}

TZN_Document& TZarnow::NewDocument() {
  // The old document is taken down completely before the new one exists, so two never share the
  // services. The returned reference stays valid until the next NewDocument or CloseDocument.
  CloseDocument();
  document_ = std::make_unique<TZN_Document>(
      [this](TZN_UserAction* undo, TZN_UserAction* redo) { master_(kd::MCB_UPDATE_UNDO_REDO, undo, redo); });
  // A blank document is the user's from today on; a file's own information replaces it as it loads.
  document_->info.author = kd::Config().Get(kd::config::CORE_DefaultAuthorName);
  document_->info.creation = Today();
  kbd_mapper_->Reset();
  return *document_;
}

std::unique_ptr<TZN_DocumentSet> TZarnow::CreateBlankDocumentSet() {
  // Only running out of memory becomes null; any other exception reaches the caller.
  try {
    return std::make_unique<TZN_DocumentSet>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TZarnow::CloseDocument() {
  // The order matters throughout: the engine stops before anything is disconnected, and Disconnect
  // still needs both document and engine. The services then drop what they hold of the document
  // before it is destroyed. The live-set is left alone; ReplaceLiveSet changes it.
  if (!document_) return;
  if (TWaveEngine* engine = Engine()) {
    if (engine->IsRunning()) engine->Stop();
    // The result is ignored, because closing goes on whatever a step answers; Disconnect itself
    // passes through all its steps.
    Disconnect();
  }
  wave_engines_.DestroyEngine();
  wave_engines_.ResetIOClass();
  // The takes' files are finished before their records go.
  recorder_->AskWaitLonger();
  recorder_->Reset();
  metronome_->Reset();
  Monitor().Reset();
  meta_sequencer_->DeleteWorkspace();
  sync_input_->ResetSyncState();
  // The mappings, interlinks and keyboard focus point into the modules that go with the document.
  if (midi_engine_) midi_engine_->Reset();
  document_.reset();
  meta_sequencer_->FreeRetiredSnapshots();
  event_sequencer_->Reset();
  acu_.ReleaseAll();
}

std::unique_ptr<TMaster> TZarnow::CreateMasterModule(std::string_view class_id) {
  TDELWIN::LogInfoF(LOG_GENERAL, "[CORE] CREATING %.*s MASTER MODULE...", static_cast<int>(class_id.size()),
                    class_id.data());
  // The class must be known and also have a maker function; a catalogued class without one is
  // reported as missing.
  const MASTER_CLASS* found = FindMasterClass(class_id);
  if (!found || !found->make) {
    TDELWIN::LogErrorF(LOG_GENERAL, "%.*s MASTER MODULE DOESN'T EXIST", static_cast<int>(class_id.size()),
                       class_id.data());
    return nullptr;
  }
  const MASTER_CONSTRUCTION record{master_, core_, event_sequencer_.get(), meta_sequencer_.get()};
  std::unique_ptr<TMaster> master =
      kd::GuardedStep("CORE CREATE MASTER MODULE", [&] { return found->make(record); });
  // The master is lent pointers to the lists inside the current document, so it must not use them
  // once that document is closed. Without a document it gets none here.
  if (master && document_) master->SetPatchLists(&document_->modules, &document_->links);
  return master;
}

std::unique_ptr<TModule> TZarnow::CreateModule(uint32_t type, std::string_view class_name, uint32_t extra) {
  switch (type) {
    case CATALOGUE_INTERNAL:
      return CreateInternalModule(class_name);
    case CATALOGUE_PLUGIN: {
      if (!kd::Config().Get(kd::config::CORE_VSTSupport)) return nullptr;
      // `extra` is the plug-in's UID and matters for this type only; 0 means the class name alone
      // decides.
      const PLUGLIST_ELEM* entry = FindPluginByClass(CATALOGUE_PLUGIN, class_name, extra);
      if (!entry) return nullptr;
      return CreateVSTModule(core_, master_, *entry);
    }
    default:
      return nullptr;
  }
}

std::unique_ptr<TModule> TZarnow::CreateInternalModule(std::string_view class_id) {
  const MODULE_CLASS* row = FindModuleClass(class_id);
  if (!row || !row->make) return nullptr;
  // A module's constructor may throw. Both handlers turn that into a log line and a null result,
  // the second one for exceptions not derived from std::exception.
  try {
    return row->make(core_, row->variant);
  } catch (const std::exception& error) {
    TDELWIN::LogErrorF(LOG_GENERAL, "CREATING %.*s INTERNAL MODULE (%s)", static_cast<int>(row->name.size()),
                       row->name.data(), error.what());
  } catch (...) {
    TDELWIN::LogErrorF(LOG_GENERAL, "CREATING %.*s INTERNAL MODULE", static_cast<int>(row->name.size()),
                       row->name.data());
  }
  return nullptr;
}

const PLUGLIST_ELEM* TZarnow::FindPluginByClass(uint32_t type, std::string_view class_name,
                                                uint32_t extra) const {
  // Shared by all types: a non-zero `extra` must match together with the name, while 0 accepts a
  // match by name alone.
  const auto find = [&](const TZN_PluginList& list) {
    return extra != 0 ? list.FindByClassNameAndUID(class_name, extra) : list.FindByClassName(class_name);
  };
  switch (type) {
    case CATALOGUE_MASTER:
      return find(masters);
    case CATALOGUE_INTERNAL:
      for (const TZN_PluginList* list : {&sources, &remotes, &processors}) {
        if (const PLUGLIST_ELEM* entry = find(*list)) return entry;
      }
      return nullptr;
    case CATALOGUE_PLUGIN:
      // Instruments are searched first, so a name present in both lists resolves to the
      // instrument.
      for (const TZN_PluginList* list : {&vst_instruments, &vst_effects}) {
        if (const PLUGLIST_ELEM* entry = find(*list)) return entry;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

void TZarnow::DetachModule(TModule& module) {
  if (!document_) return;
  const uint32_t uid = module.identity.uniqueId;
  // Each deletion goes through the main window, which keeps the patch bay and the undo history in step.
  std::vector<PATCH_LINK*> doomed;
  // Links are gathered first and deleted in a second loop, because the delete request can change
  // document_->links while it is being walked. A link from the module to itself meets both
  // conditions but is gathered once.
  for (const auto& link : document_->links) {
    if (link->srcUid == uid || link->destUid == uid) doomed.push_back(link.get());
  }
  for (PATCH_LINK* link : doomed) master_(kd::MCB_DELETE_LINK, *link);
  document_->modules.RemoveModule(uid);
  // The focus is a plain pointer, so it is cleared as the module leaves the patch.
  if (document_->focused == &module) document_->focused = nullptr;
}

void TZarnow::UnloadMasterModule() {
  if (!document_ || !document_->master) return;
  // Done while document_->master is still set, since the call dereferences it. The grid is blanked
  // too, as its channels and offsets belonged to this master.
  DetachModule(*document_->master);
  document_->grid = CONNECTION_GRID{};
  document_->master = nullptr;
}

int TZarnow::CreateMatchingWaveEngine() {
  // The literals equal CORE_NO_DOCUMENT and CORE_NO_MASTER. Past them the value is the engine
  // registry's own code, whose success is kCreated.
  if (!document_) return 1;
  if (!document_->master) return 4;
  TDELWIN::LogInfo("[CORE] CREATING MATCHING WAVE ENGINE...");
  return wave_engines_.CreateMatchingWaveEngine(EngineGrid());
}

CONNECTION_GRID TZarnow::EngineGrid() const {
  if (!document_) return CONNECTION_GRID{};
  CONNECTION_GRID grid = document_->grid;
  const TMaster* master = document_->master;
  if (!master) return grid;
  // A sound-card output is used when a link feeds the master's port for it, an input when the master's
  // port for it feeds a link. The master's own trace sets its ports later, at its pre-connect.
  const uint32_t uid = master->identity.uniqueId;
  // A link with the master as srcUid marks an output, one with it as destUid an input. With
  // output_offset 2, a link on srcPin 1 sets output_flags[3]. Pins beyond the master's ports and
  // channels beyond the grid are skipped, and flags already set in the document's grid are kept.
  for (const auto& link : document_->links) {
    if (link->srcUid == uid && link->srcPin < master->outputPorts.size() &&
        grid.output_offset + link->srcPin < kGridChannels) {
      grid.output_flags[grid.output_offset + link->srcPin] = kGridUsed;
    }
    if (link->destUid == uid && link->destPin < master->inputPorts.size() &&
        grid.input_offset + link->destPin < kGridChannels) {
      grid.input_flags[grid.input_offset + link->destPin] = kGridUsed;
    }
  }
  return grid;
}

// Marks the channels the master uses on the engine's copy of the grid, finds the engine class, makes the
// engine again when the class changed, hands the engine the copy and checks the devices against it. The
// document's own grid stays as its file has it.
int TZarnow::SetEngineConnectionGrid() {
  const CONNECTION_GRID grid = EngineGrid();
  const uint32_t previous = wave_engines_.IOClass();
  wave_engines_.DetermineEngineClass(grid);
  // An engine of the same class is reused. A missing one is made even when the class is unchanged,
  // as after DestroyEngine.
  if (wave_engines_.IOClass() != previous || !wave_engines_.Engine()) {
    wave_engines_.DestroyEngine();
    if (wave_engines_.CreateMatchingWaveEngine(grid) != TZN_MetaWaveEngine::kCreated) return CORE_NO_ENGINE;
  }
  TWaveEngine& engine = *wave_engines_.Engine();
  // The dedicated monitor takes its channels on the engine's copy; the patch's outputs move above them.
  auto copy = std::make_unique<CONNECTION_GRID>(grid);
  // Also fills output_moves_, which BindMasterModule later uses to find each output's new channel.
  // The moves and the engine's grid therefore belong together and must be renewed together.
  if (Monitor().ReserveOutputChannels(*copy, &output_moves_) != 0) return CORE_BAD_MAPPING;
  engine.SetConnectionGrid(std::move(copy));
  int mapping = 0;
  // The checks read the engine's grid, since `copy` was moved away. An engine with neither
  // multiplicity, such as one without devices, is not checked and passes.
  if (engine.Multiplicity() == DEVICES_ONE) mapping = wave_engines_.CheckDeviceMapping(*engine.Grid());
  if (engine.Multiplicity() == DEVICES_SEVERAL) mapping = wave_engines_.CheckChannelMapping(*engine.Grid());
  if (mapping != 0) {
    TDELWIN::LogInfo("[CORE] INCORRECT AUDIO CHANNEL MAPPING(S)");
    return CORE_BAD_MAPPING;
  }
  return CORE_OK;
}

int TZarnow::PreConnect() {
  // Each failure past this point releases what the earlier steps opened, in reverse order.
  // CORE_PATCH_ERROR is also the fallback handed to GuardedStepOr.
  if (!document_) return CORE_NO_DOCUMENT;
  if (!document_->master) return CORE_NO_MASTER;
  return kd::GuardedStepOr(
      "[CORE] PRE-CONNECT",
      [this]() -> int {
        Monitor().LoadSettings();
        if (const int grid = SetEngineConnectionGrid(); grid != CORE_OK) return grid;
        TMaster& master = *document_->master;
        TWaveEngine& engine = *wave_engines_.Engine();
        // Three outcomes: 0 lets the preparation go on, ZN_NONE means the patch has nothing to
        // run, and any other value is a patch error. Devices are not open yet, so nothing needs
        // undoing.
        const uint32_t patch = master.PreConnect();
        if (patch == ZN_NONE) return CORE_NOTHING_TO_RUN;
        if (patch != 0) return CORE_PATCH_ERROR;

        // Holds a reference to this very master, so the engine must not run blocks with it after
        // the master is destroyed.
        engine.SetProcessing([&master](AUDIO_TOKEN& token) { return master.RunBlock(token); });
        engine.SetMonitor([this](AUDIO_TOKEN& token) { return Monitor().OutputProcess(token); });
        engine.SetSequencer(event_sequencer_.get());
        engine.SetMidiEngine(midi_engine_.get());
        if (const uint32_t code = engine.OpenDevices(); code != WE_OK) {
          TDELWIN::LogError("COULD NOT OPEN AUDIO DEVICES");
          engine.CloseDevices();
          // Set after the clean-up, so the caller reads the code of the failed opening and not one
          // left by CloseDevices.
          engine.SetLastError(code);
          return CORE_DEVICE_ERROR;
        }
        if (const uint32_t code = engine.PrepareBuffers(); code != WE_OK) {
          TDELWIN::LogError("COULD NOT PREPARE AUDIO BUFFERS");
          engine.UnprepareBuffers();
          engine.CloseDevices();
          engine.SetLastError(code);
          return CORE_DEVICE_ERROR;
        }
        engine.SetToken(&document_->token);
        if (samples_.Connect(document_->token) != 0) {
          TDELWIN::LogError("PROBLEM WITH THE SAMPLE MANAGER");
          engine.UnprepareBuffers();
          engine.CloseDevices();
          return CORE_SAMPLES_ERROR;
        }
        return CORE_OK;
      },
      static_cast<int>(CORE_PATCH_ERROR));
}

// Gives the master's engine ports the engine's channel buffers, through the grid's maps; a port without a
// channel gets the shared silent (input) or scratch (output) buffer.
int TZarnow::BindMasterModule() {
  // Connect has already checked that document, master and engine exist. Two steps lead to a
  // buffer: port index plus offset gives a grid channel, and the map gives the engine's packed
  // channel. With input_offset 2, port 1 is channel 3; if input_map[3] is 0, it reads
  // InputChannel(0).
  TMaster& master = *document_->master;
  TWaveEngine& engine = *wave_engines_.Engine();
  const CONNECTION_GRID* grid = engine.Grid();
  if (!grid) return 1;
  for (uint32_t i = 0; i < master.inputPorts.size(); ++i) {
    TMod_APORT* port = master.inputPorts[i].get();
    if (!port) continue;
    const uint32_t channel = grid->input_offset + i;
    const uint32_t packed = channel < kGridChannels ? grid->input_map[channel] : ZN_NONE;
    float* buffer =
        packed != ZN_NONE && packed < kGridChannels ? engine.InputChannel(static_cast<int>(packed)) : nullptr;
    // An input without a link gets silence even when its channel has a buffer. Many ports can
    // share the silent buffer, so no module may write to it.
    port->SetBuffer(buffer && port->Connected() ? buffer : silent_buffer_.data());
  }
  for (uint32_t i = 0; i < master.outputPorts.size(); ++i) {
    TMod_APORT* port = master.outputPorts[i].get();
    if (!port) continue;
    // An output sits where the dedicated monitor moved its channel.
    const uint32_t planned = grid->output_offset + i;
    // The extra step for outputs: if the monitor moved planned channel 0 to 2, the port uses
    // output_map[2]. Ports left without a channel all write the same scratch buffer, so its
    // contents mean nothing.
    const uint32_t channel = planned < kGridChannels ? output_moves_[planned] : ZN_NONE;
    const uint32_t packed = channel < kGridChannels ? grid->output_map[channel] : ZN_NONE;
    float* buffer = packed != ZN_NONE && packed < kGridChannels
                        ? engine.OutputChannel(static_cast<int>(packed))
                        : nullptr;
    port->SetBuffer(buffer ? buffer : scratch_buffer_.data());
  }
  // Called once every port has its buffer, so that the master can rely on the addresses.
  if (master.LateBind() != 0) {
    TDELWIN::LogUXError("PROBLEM WHILE BINDING MASTER MODULE");
    return 1;
  }
  return 0;
}

int TZarnow::Connect() {
  // Expects a successful PreConnect. A failing step disconnects the services joined before it, in
  // reverse order, but leaves the devices open; Disconnect releases those. Failures without a
  // CoreResult of their own answer 2.
  if (!document_) return CORE_NO_DOCUMENT;
  if (!document_->master || !Engine()) return CORE_NO_MASTER;
  return kd::GuardedStepOr(
      "[CORE] CONNECT",
      [this]() -> int {
        TMaster& master = *document_->master;
        if (master.Connect(document_->token) != 0) return static_cast<int>(CORE_PATCH_ERROR);
        if (meta_sequencer_->Connect(document_->token) != 0) {
          master.Disconnect();
          return 2;
        }
        if (BindMasterModule() != 0) {
          meta_sequencer_->Disconnect();
          master.Disconnect();
          return 2;
        }
        BindEngineClock();
        hooks_.SetMaster(&master);
        TWaveEngine& engine = *Engine();
        // The grid can be dereferenced here because BindMasterModule fails when the engine has
        // none.
        const CONNECTION_GRID& grid = *engine.Grid();
        std::array<float*, kGridChannels> outputs{};
        // Indexed by grid channel rather than packed channel: output_map[4] equal to 0 puts
        // OutputChannel(0) in outputs[4]. Channels without a mapping stay null.
        for (uint32_t c = 0; c < kGridChannels; ++c)
          if (grid.output_map[c] < kGridChannels)
            outputs[c] = engine.OutputChannel(static_cast<int>(grid.output_map[c]));
        kd::audio::TZN_PreviewEngine& monitor = Monitor();
        if (monitor.Connect(document_->token, grid, outputs, engine.Multiplicity() == DEVICES_NONE) != 0) {
          TDELWIN::LogError("PROBLEM WITH THE MONITOR ENGINE");
          // The monitor is disconnected even though its own Connect failed, which clears whatever
          // part of it had been set up. The recorder is treated the same way below.
          monitor.Disconnect();
          meta_sequencer_->Disconnect();
          master.Disconnect();
          return static_cast<int>(CORE_MONITOR_ERROR);
        }
        metronome_->Connect(document_->token, document_->clock);
        if (recorder_->Connect(document_->token, document_->clock) != 0) {
          TDELWIN::LogError("PROBLEM WITH THE AUDIO RECORDER");
          recorder_->Disconnect();
          metronome_->Disconnect();
          monitor.Disconnect();
          meta_sequencer_->Disconnect();
          master.Disconnect();
          return 2;
        }
        return static_cast<int>(CORE_OK);
      },
      2);
}

int TZarnow::Disconnect(bool ignore_errors) {
  if (!document_) return CORE_OK;
  int result = CORE_OK;
  // Runs opposite to Connect: the services that tap the audio go first, then the sequencer and the
  // master, and the devices last.
  recorder_->Disconnect();
  metronome_->Disconnect();
  Monitor().Disconnect();
  Monitor().StoreVolume();
  meta_sequencer_->Disconnect();
  if (document_->master && document_->master->Disconnect() != 0) result = CORE_PATCH_ERROR;
  if (TWaveEngine* engine = Engine()) {
    // Buffers are unprepared before the devices that use them are closed. Only the first failure
    // is kept: if both steps fail, the last error is the first step's code, and after a master
    // failure the result stays CORE_PATCH_ERROR.
    for (const auto& [step, text] :
         {std::pair{&TWaveEngine::UnprepareBuffers, "COULD NOT UNPREPARE AUDIO BUFFERS"},
          std::pair{&TWaveEngine::CloseDevices, "COULD NOT CLOSE AUDIO DEVICES"}}) {
      if (const uint32_t code = (engine->*step)(); code != WE_OK) {
        TDELWIN::LogError(text);
        if (result == CORE_OK) {
          engine->SetLastError(code);
          result = CORE_DEVICE_ERROR;
        }
      }
    }
  }
  // `ignore_errors` does not hide a failure, it only reduces whichever one occurred to 1.
  return result != CORE_OK && ignore_errors ? 1 : result;
}

uint32_t TZarnow::StopEngine() {
  TWaveEngine* engine = Engine();
  if (!engine) return WE_NOT_RUNNING;
  // After a time-out the engine thread may still be working on the buffers, so they are not reset
  // then.
  const uint32_t stopped = engine->Stop();
  // A second start must not pre-roll what the devices captured before this stop.
  if (stopped != WE_TIME_OUT && engine->IsOpened()) engine->Reset();
  return stopped;
}

int TZarnow::EnterPerformanceMode() {
  if (performance_mode_) return 0;
  if (!document_) return 2;
  bool failed = false;
  // Every module is asked even after one refuses. The mode is switched on only if all agree; those
  // that did enter stay so until ExitPerformanceMode.
  for (const auto& element : document_->modules) {
    if (element->module && element->module->EnterPerformanceMode() != 0) failed = true;
  }
  if (failed) {
    TDELWIN::LogError("PROBLEM WITH MODULES WHILE ENTERING PERF MODE");
    return 5;
  }
  performance_mode_ = true;
  return 0;
}

int TZarnow::ExitPerformanceMode(bool force) {
  // The current mode is not tested, so this also reaches modules left over from an
  // EnterPerformanceMode that answered 5. With `force`, a refusal is logged but the mode still
  // ends and the answer is 0.
  bool failed = false;
  if (document_) {
    for (const auto& element : document_->modules) {
      if (element->module && element->module->ExitPerformanceMode() != 0) failed = true;
    }
  }
  if (failed) {
    TDELWIN::LogError("PROBLEM WITH MODULES WHILE EXITING PERF MODE");
    if (!force) return 5;
  }
  performance_mode_ = false;
  return 0;
}

void TZarnow::StatusDump(bool brief) {
  TDELWIN::LogInfo("[CORE - STATUS DUMP]");
  TDELWIN::LogInfoF(LOG_GENERAL, "DOCUMENT         : %s", document_ ? "TRUE" : "FALSE");
  TDELWIN::LogInfoF(LOG_GENERAL, "PERFORMANCE MODE : %s", performance_mode_ ? "TRUE" : "FALSE");
  TWaveEngine* engine = Engine();
  TDELWIN::LogInfoF(LOG_GENERAL, "WAVE ENGINE      : %s", engine ? engine->Name().c_str() : "NONE");
  if (engine) TDELWIN::LogInfoF(LOG_GENERAL, "ENGINE RUNNING   : %s", engine->IsRunning() ? "TRUE" : "FALSE");
  if (document_) {
    const CONNECTION_GRID grid = EngineGrid();  // the channels the patch uses
    const auto used = [](const auto& flags) { return std::count(flags.begin(), flags.end(), kGridUsed); };
    TDELWIN::LogInfoF(LOG_GENERAL, "OUTPUT CHANNELS  : %td (OFFSET %u)", used(grid.output_flags),
                      grid.output_offset);
    TDELWIN::LogInfoF(LOG_GENERAL, "INPUT CHANNELS   : %td (OFFSET %u)", used(grid.input_flags),
                      grid.input_offset);
    TDELWIN::LogInfoF(LOG_GENERAL, "SAMPLE RATE      : %u", document_->token.sample_rate);
    TDELWIN::LogInfoF(LOG_GENERAL, "FRAME SIZE       : %u", document_->token.frame_size);
  }
  if (engine) engine->StatusDump(brief);
  // The brief form ends here; the file, the patch counts and the dumps of the separate services
  // belong to the full one.
  if (brief) return;
  if (document_) {
    TDELWIN::LogInfoF(LOG_GENERAL, "FILE             : %s",
                      document_->file_path.empty() ? "(UNTITLED)" : document_->file_path.c_str());
    TDELWIN::LogInfoF(LOG_GENERAL, "MODULES          : %zu", document_->modules.Count());
    TDELWIN::LogInfoF(LOG_GENERAL, "LINKS            : %zu", document_->links.Count());
    TDELWIN::LogInfoF(LOG_GENERAL, "MASTER           : %s", document_->master ? "TRUE" : "FALSE");
  }
  TDELWIN::LogInfo("[EXTENDED INFORMATION]");
  acu_.StatusDump();
  event_sequencer_->StatusDump();
  kbd_mapper_->StatusDump();
  meta_sequencer_->StatusDump();
  if (midi_engine_) midi_engine_->StatusDump();
  samples_.StatusDump();
  recorder_->StatusDump();
  Monitor().StatusDump();
}
