#include "core/zarnow.h"

#include <algorithm>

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

// What the core answers the modules, engines and windows through the two callbacks.

void TZarnow::ServeRequests() {
  tuning_.Serve(master_, [this] { return Engine(); });
  // Asked before every module step and by plug-ins, which may have unmasked them: on the audio thread too.
  core_.Serve(kd::CCB_MASK_FPU_EXCEPTIONS, [] { kd::platform::MaskFPUExceptions(); });
  core_.Serve(kd::CCB_REGISTER_CONTROL_PORT,
              [this](TMod_CPORT& port) { event_sequencer_->RegisterPort(port); });
  core_.Serve(kd::CCB_UNREGISTER_CONTROL_PORT,
              [this](TMod_CPORT& port) { event_sequencer_->UnregisterPort(port); });
  // Note and MIDI ports are sample-accurate control ports that keep every event.
  // A note port is a control port too: its sequencer track comes and goes with that registration.
  core_.Serve(kd::CCB_REGISTER_NOTE_PORT, [this](TMod_NPORT& port) {
    if (midi_engine_) midi_engine_->RegisterNotePort(port);
  });
  core_.Serve(kd::CCB_UNREGISTER_NOTE_PORT, [this](TMod_NPORT& port) {
    if (midi_engine_) midi_engine_->UnregisterNotePort(port);
  });
  core_.Serve(kd::CCB_GET_PLUGIN_PATH, [](const TModule& module) -> std::optional<std::string> {
    const auto* plugin = dynamic_cast<const TModule_VST*>(&module);
    if (!plugin || plugin->libraryPath.empty()) return std::nullopt;
    return plugin->libraryPath;
  });
  core_.Serve(kd::CCB_GET_MIDI_OUTPUT_SINK,
              [this](uint32_t sink) { return midi_engine_ ? midi_engine_->Sink(sink) : nullptr; });
  core_.Serve(kd::CCB_ADD_MODULE_LISTENER,
              [this](MODULE_EVENT_LISTENER& listener) { module_events_.Add(listener); });
  core_.Serve(kd::CCB_REMOVE_MODULE_LISTENER,
              [this](MODULE_EVENT_LISTENER& listener) { module_events_.Remove(listener); });
  master_.Serve(kd::MCB_AUDIO_BLOCK_DONE, [this] { AfterBlock(); });
  master_.Serve(kd::MCB_ENQUEUE_LAZY_PROCESS,
                [this](LAZY_REQUEST& request) { lazy_requests_.Enqueue(request); });
  // The scheduler's granularity: fine timer slack for the calling thread while audio runs.
  master_.Serve(kd::MCB_SET_SCHED_GRANULARITY, [](bool aggressive) {
    if (aggressive) kd::platform::SetTimerSlack(kd::platform::kFineTimerSlack);
    return 0;
  });
  master_.Serve(kd::MCB_RESTORE_SCHED_GRANULARITY, [](bool) {
    kd::platform::SetTimerSlack(std::chrono::microseconds(50));
    return 0;
  });
  core_.Serve(kd::CCB_REGISTER_CLOCK, [this](TMod_CLOCK& clock) { meta_sequencer_->RegisterClock(clock); });
  core_.Serve(kd::CCB_UNREGISTER_CLOCK,
              [this](TMod_CLOCK& clock) { meta_sequencer_->UnregisterClock(clock); });
  core_.Serve(kd::CCB_GET_GLOBAL_PORT_INDEX,
              [this](const TMod_CPORT& port) { return meta_sequencer_->FindGlobalPortIndex(port); });
  core_.Serve(kd::CCB_GET_GLOBAL_PORT, [this](uint32_t index) { return meta_sequencer_->GlobalPort(index); });
  core_.Serve(kd::CCB_GET_DOCUMENT_SCALE,
              [this]() -> MUSICAL_SCALE* { return document_ ? document_->scale.get() : nullptr; });
  // The document's scale, or the default one when the document has none.
  core_.Serve(kd::CCB_GET_ACTIVE_SCALE, [this]() -> MUSICAL_SCALE* {
    if (document_ && document_->scale) return document_->scale.get();
    return const_cast<MUSICAL_SCALE*>(&meta_sequencer_->DefaultScale());
  });
  core_.Serve(kd::CCB_GET_TIMECODE_FORMAT, [this]() -> kd::TIMECODE_FORMAT {
    if (!document_) {
      return {kd::Config().Get(kd::config::CORE_DefaultTimecodeFormat),
              kd::Config().Get(kd::config::CORE_DefaultTimecodeOffset)};
    }
    return {document_->timecode_format, document_->timecode_offset};
  });
  master_.Serve(kd::MCB_GET_CATALOGUE_ENTRY, [this](const MODLIST_ELEM& entry) {
    return FindPluginByClass(entry.type, entry.className, entry.classId);
  });
  master_.Serve(kd::MCB_FIND_CLOCK, [this](uint32_t id) { return meta_sequencer_->FindClockByID(id); });
  master_.Serve(kd::MCB_SET_GLOBAL_PORT,
                [this](TMod_CPORT& port, uint32_t index) { meta_sequencer_->SetGlobalPort(index, port); });
  master_.Serve(kd::MCB_GET_SCENE_SNAPSHOT, [this](uint32_t slot) {
    return const_cast<SCENE_SNAPSHOT*>(meta_sequencer_->Snapshot(slot));
  });
  master_.Serve(kd::MCB_PREV_SNAPSHOT, [this](uint32_t slot) -> std::optional<uint32_t> {
    return meta_sequencer_->SelectPreviousSnapshot(slot);
  });
  master_.Serve(kd::MCB_NEXT_SNAPSHOT, [this](uint32_t slot) -> std::optional<uint32_t> {
    return meta_sequencer_->SelectNextSnapshot(slot);
  });
  core_.Serve(kd::CCB_GET_NIRVANA_BUFFER_1, [this]() -> float* { return silent_buffer_.data(); });
  core_.Serve(kd::CCB_GET_NIRVANA_BUFFER_2, [this]() -> float* { return scratch_buffer_.data(); });
  core_.Serve(kd::CCB_SOLO_MONITOR_SOURCE,
              [this](MONITOR_HOOK_SLOT* slot) { Monitor().SelectSingleSource(slot); });
  core_.Serve(kd::CCB_SOLO_RECORD_SOURCE,
              [this](MONITOR_HOOK_SLOT* slot) { recorder_->SelectSingleSource(slot); });
  core_.Serve(kd::CCB_IS_ENGINE_RUNNING, [this] { return Engine() && Engine()->IsActive(); });
  core_.Serve(kd::CCB_GET_SAMPLE_POSITION, [this]() -> std::optional<StreamPosition> {
    if (!Engine() || !Engine()->IsRunning()) return std::nullopt;
    return Engine()->GetSamplePosition();
  });
  // Without an opened engine there is no latency to tell: the asker keeps what it had.
  core_.Serve(kd::CCB_GET_INPUT_LATENCY, [this]() -> std::optional<uint32_t> {
    if (!document_ || !Engine() || !Engine()->IsOpened()) return std::nullopt;
    return Engine()->GetTotalInputLatency();
  });
  core_.Serve(kd::CCB_GET_OUTPUT_LATENCY, [this]() -> std::optional<uint32_t> {
    if (!document_ || !Engine() || !Engine()->IsOpened()) return std::nullopt;
    return Engine()->GetTotalOutputLatency();
  });
  core_.Serve(kd::CCB_GET_PATCH_DELAY, [this]() -> std::optional<uint32_t> {
    if (!document_ || !document_->master) return std::nullopt;
    return document_->master->PatchDelay();
  });
  // Where a module runs in the built patch; a module placed after another in one block sees its output of
  // the same block. May be asked on the audio thread: it reads the working list only.
  core_.Serve(kd::CCB_GET_EXECUTION_SLOT, [this](ModuleUid uid) -> std::optional<kd::EXECUTION_SLOT> {
    const TMaster* master = document_ ? document_->master : nullptr;
    const TZN_ModuleList* patch = master ? master->PatchModules() : nullptr;
    if (!patch) return std::nullopt;
    if (uid == 0) return kd::EXECUTION_SLOT{kMasterRing, master->identity.executionWeight};
    const MODLIST_ELEM* element = patch->FindElemByUID(uid);
    if (!element || !element->module || element->execIndex == ZN_NONE) return std::nullopt;
    return kd::EXECUTION_SLOT{element->ringLevel, element->execIndex};
  });
  core_.Serve(kd::CCB_GET_AUDIO_TOKEN,
              [this]() -> AUDIO_TOKEN* { return document_ ? &document_->token : nullptr; });
  core_.Serve(kd::CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
    return document_ ? document_->modules.FindModuleByUID(uid) : nullptr;
  });
  core_.Serve(kd::CCB_FIND_MODULE_BY_PORT, [this](const TMod_CPORT& port) -> TModule* {
    return document_ ? document_->modules.FindModuleByPort(&port) : nullptr;
  });
  // A module's cut port (mute or bypass): on while its value is not 0; set through its posting closure.
  core_.Serve(kd::CCB_GET_CUT_STATE, [](TModule& module) -> std::optional<bool> {
    if (!module.cutPort) return std::nullopt;
    return module.cutPort->Value().AsUInt() != 0;
  });
  core_.Serve(kd::CCB_SET_CUT_STATE, [](TModule& module, bool cut) {
    TMod_CPORT* port = module.cutPort;
    if (!port) return 1;
    ControlValue position = ControlValue::FromUInt(cut ? 1 : 0);
    if (port->valueToCurve) port->valueToCurve(*port, position);
    port->Post(kPostNow, position);
    return 0;
  });
  core_.Serve(kd::CCB_CONFIGURE_MODULE, [](TModule& module) {
    if (module.Configure() != 0) TDELWIN::LogUXError("MODULE CONFIGURATION ERROR");
  });
  core_.Serve(kd::CCB_GET_CTRL_RATE_REFERENCE,
              [] { return kd::Config().Get(kd::config::SYNC_CtrlRateReference); });
  // The mouse settings that knobs, faders and plug-in editors read when they are made.
  core_.Serve(kd::CCB_GET_KNOBS_MOUSE_MODE, [] { return kd::Config().Get(kd::config::GUI_KnobsMouseMode); });
  core_.Serve(kd::CCB_GET_FADERS_MOUSE_MODE,
              [] { return kd::Config().Get(kd::config::GUI_FadersMouseMode); });
  core_.Serve(kd::CCB_GET_DOUBLE_CLICK_SUPPORT,
              [] { return kd::Config().Get(kd::config::GUI_DoubleClickSupport); });
  core_.Serve(kd::CCB_GET_SHIFT_DRAG_SUPPORT,
              [] { return kd::Config().Get(kd::config::GUI_ShiftDragSupport); });
  master_.Serve(kd::MCB_SAMPLE_CPU_LOAD, [this]() -> std::optional<uint32_t> {
    const uint32_t load = cpu_watch_.SampleLoad();
    if (load == ZN_NONE) return std::nullopt;
    return load;
  });
}
