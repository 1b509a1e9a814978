// The requests of the master callback: what the core, the engines, the master module, the sequencers, the
// patch bay and the dialogs ask of the main window. The main window serves them; a holder of the master
// callback reaches the core callback's requests through it too. Unless a request says otherwise it is meant
// for the GUI thread; the engine thread sends only the notifications, the block-done call, the converter
// and x-run reports, the thread-tuning requests and the live-set selections.
//
// Switching requests answer the handler's status (0 = done). "skip_power_refresh" leaves the power
// controls as they are; "quiet" keeps the handler's message boxes away.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/request_types.h"
#include "base/requests.h"
#include "base/types.h"

namespace kd {

// Switching audio and MIDI on and off.
inline constexpr MasterRequest<0, int(bool skip_power_refresh)> MCB_ENABLE_AUDIO;
inline constexpr MasterRequest<1, int(bool quiet)> MCB_DISABLE_AUDIO;
// Sleeps 100 ms first; true when the engine restarted. Silent: no restart text on the displays.
inline constexpr MasterRequest<2, bool(bool silent)> MCB_RESTART_WAVE_ENGINE;
inline constexpr MasterRequest<8, int(bool skip_power_refresh)> MCB_OPEN_MIDI_INPUT;
inline constexpr MasterRequest<9, int(bool quiet)> MCB_CLOSE_MIDI_INPUT;
inline constexpr MasterRequest<10, int(bool skip_power_refresh)> MCB_OPEN_MIDI_OUTPUT;
inline constexpr MasterRequest<11, int(bool quiet)> MCB_CLOSE_MIDI_OUTPUT;
inline constexpr MasterRequest<12, int()> MCB_ENABLE_MIDI_ROUTING;
inline constexpr MasterRequest<13, int(bool quiet)> MCB_DISABLE_MIDI_ROUTING;
inline constexpr MasterRequest<14, int()> MCB_ENABLE_MIDI_FILTERS;
inline constexpr MasterRequest<15, int(bool quiet)> MCB_DISABLE_MIDI_FILTERS;
inline constexpr MasterRequest<16, int()> MCB_ENABLE_MIDI_FEEDBACK;
inline constexpr MasterRequest<17, int(bool quiet)> MCB_DISABLE_MIDI_FEEDBACK;
inline constexpr MasterRequest<20, int()> MCB_ENABLE_CONTROL_INPUT;
inline constexpr MasterRequest<21, int(bool quiet)> MCB_DISABLE_CONTROL_INPUT;
inline constexpr MasterRequest<22, int()> MCB_ENABLE_CONTROL_OUTPUT;
inline constexpr MasterRequest<23, int(bool quiet)> MCB_DISABLE_CONTROL_OUTPUT;
inline constexpr MasterRequest<24, int()> MCB_ENABLE_SYNCHRO_INPUT;
inline constexpr MasterRequest<25, int(bool quiet)> MCB_DISABLE_SYNCHRO_INPUT;
inline constexpr MasterRequest<26, int()> MCB_ENABLE_SYNCHRO_OUTPUT;
inline constexpr MasterRequest<27, int(bool quiet)> MCB_DISABLE_SYNCHRO_OUTPUT;
inline constexpr MasterRequest<28, int()> MCB_POWER_ON;
inline constexpr MasterRequest<29, int(bool quiet)> MCB_POWER_OFF;

// Notifications: any thread; each posts one message to the main window and returns at once.
inline constexpr MasterRequest<3, void()> MCB_NOTIFY_WE_START;
inline constexpr MasterRequest<4, void()> MCB_NOTIFY_WE_STOP;
inline constexpr MasterRequest<5, void()> MCB_NOTIFY_WE_RESET;  // one post until the reset has been handled
inline constexpr MasterRequest<6, void()> MCB_NOTIFY_WE_FAIL;
inline constexpr MasterRequest<18, void(uint32_t device)> MCB_NOTIFY_MIDI_FAIL;
inline constexpr MasterRequest<19, void()> MCB_NOTIFY_MIDI_XRUN;
inline constexpr MasterRequest<31, void()> MCB_NOTIFY_GUI_REFRESH;
inline constexpr MasterRequest<44, void()> MCB_NOTIFY_MODULE_FAIL;
inline constexpr MasterRequest<53, void(uint32_t kind, const PLUGLIST_ELEM* entry)> MCB_POST_CREATE_MODULE;
inline constexpr MasterRequest<72, void()> MCB_NOTIFY_CPU_OVERLOAD;  // one post until handled

// The engine thread, after every block: the meta sequencer's block and the between-blocks request.
inline constexpr MasterRequest<7, void()> MCB_AUDIO_BLOCK_DONE;
// Sent by the engines on x-runs; they change nothing.
inline constexpr MasterRequest<35, void()> MCB_REPORT_INPUT_XRUN;
inline constexpr MasterRequest<36, void()> MCB_REPORT_OUTPUT_XRUN;

inline constexpr MasterRequest<30, void()> MCB_GUI_REFRESH_TICK;
inline constexpr MasterRequest<32, void(std::string_view text)> MCB_SHOW_STATUS_TEXT;

// Engine set-up: the converters between a device's sample format and the internal one; null when none.
inline constexpr MasterRequest<33, SampleConverter(uint32_t sample_format)> MCB_GET_INPUT_CONVERTER;
inline constexpr MasterRequest<34, SampleConverter(uint32_t sample_format)> MCB_GET_OUTPUT_CONVERTER;

// 37 to 42, the monitor's and recorder's hook entries, are not requests here: the two place their hooks
// through the master's own typed routines (core/master_hooks.h), from the engine thread as well.

// Menus of the main window.
inline constexpr MasterRequest<43, void(uint32_t view)> MCB_UPDATE_PATCH_VIEW_CHECKS;
inline constexpr MasterRequest<45, void(const ZN_SELECTION* selection)> MCB_UPDATE_EDIT_MENU;  // null: none
inline constexpr MasterRequest<46, void(TZN_UserAction* current, TZN_UserAction* redo)> MCB_UPDATE_UNDO_REDO;

// The patch. A new link passes to the patch; the answer is the link when it joined it, null when refused.
inline constexpr MasterRequest<47, PATCH_LINK*(std::unique_ptr<PATCH_LINK> link, bool quiet)> MCB_CREATE_LINK;
inline constexpr MasterRequest<48, void(PATCH_LINK& link)> MCB_DELETE_LINK;
// Sets (unless read_only) the first engine channel of the master's inputs / outputs; the value in force
// afterwards is written back.
inline constexpr MasterRequest<49, void(uint32_t& first_channel, bool read_only)>
    MCB_SET_INPUT_CHANNEL_OFFSET;
inline constexpr MasterRequest<50, void(uint32_t& first_channel, bool read_only)>
    MCB_SET_OUTPUT_CHANNEL_OFFSET;

// Modules and the master module.
inline constexpr MasterRequest<51, TModule*(uint32_t kind, const PLUGLIST_ELEM& entry)> MCB_CREATE_MODULE;
inline constexpr MasterRequest<52, TModule*(const MODULE_DESCRIPTOR& descriptor)>
    MCB_CREATE_MODULE_FROM_DESCRIPTOR;
inline constexpr MasterRequest<54, void(TModule& module)> MCB_DELETE_MODULE;
inline constexpr MasterRequest<55, void(TModule& module, uint32_t wrapper_type)> MCB_CHANGE_GUI_WRAPPER;
inline constexpr MasterRequest<56, void(TModule* module)> MCB_FOCUS_MODULE_GUI;  // null: release the focus
inline constexpr MasterRequest<57, TMaster*(std::string_view class_name, bool show_panels)> MCB_CREATE_MASTER;
inline constexpr MasterRequest<58, void()> MCB_DELETE_MASTER;

// Undo. The document takes the action. A group opened with deferral restarts a running engine at most once,
// when it is closed with `restart` (which also ends the deferral); no deferral given leaves it as it was.
inline constexpr MasterRequest<59, void(std::unique_ptr<TZN_UserAction> action)> MCB_PUSH_USER_ACTION;
inline constexpr MasterRequest<60, void(std::unique_ptr<TZN_UserAction> group,
                                        std::optional<bool> defer_restarts)>
    MCB_BEGIN_ACTION_GROUP;
inline constexpr MasterRequest<61, void(bool restart)> MCB_END_ACTION_GROUP;

// The between-blocks request slot.
inline constexpr MasterRequest<62, void(LAZY_REQUEST& request)> MCB_ENQUEUE_LAZY_PROCESS;

// Clocks, snapshots, global ports.
inline constexpr MasterRequest<63, TMod_CLOCK*(uint32_t clock_id)> MCB_FIND_CLOCK;
// The unique id of the module that owns the document's clock; none without a clock.
inline constexpr MasterRequest<64, std::optional<ModuleUid>()> MCB_GET_CLOCK_OWNER;
inline constexpr MasterRequest<69, SCENE_SNAPSHOT*(uint32_t slot)> MCB_GET_SCENE_SNAPSHOT;
// The slot selected from the given one; none when nothing could be selected.
inline constexpr MasterRequest<70, std::optional<uint32_t>(uint32_t slot)> MCB_PREV_SNAPSHOT;
inline constexpr MasterRequest<71, std::optional<uint32_t>(uint32_t slot)> MCB_NEXT_SNAPSHOT;
// Makes the port the meta sequencer's global control port of that index (below 24).
inline constexpr MasterRequest<73, void(TMod_CPORT& port, uint32_t index)> MCB_SET_GLOBAL_PORT;

// Lookups.
// The overall processor load in percent; none while the processors are not known.
inline constexpr MasterRequest<65, std::optional<uint32_t>()> MCB_SAMPLE_CPU_LOAD;
inline constexpr MasterRequest<66, MODLIST_ELEM*(const TModule& module)> MCB_GET_MODULE_ENTRY;
inline constexpr MasterRequest<67, const PLUGLIST_ELEM*(const MODLIST_ELEM& entry)> MCB_GET_CATALOGUE_ENTRY;
inline constexpr MasterRequest<68, TZN_Document*()> MCB_GET_DOCUMENT;  // any thread

// Thread tuning, applied to and taken back from the calling thread (engine, MIDI and sequencer threads).
inline constexpr MasterRequest<74, int(TunedThread thread)> MCB_SET_THREAD_PRIORITIES;
inline constexpr MasterRequest<75, int(TunedThread thread)> MCB_RESTORE_THREAD_PRIORITIES;
inline constexpr MasterRequest<76, int(bool aggressive)> MCB_SET_SCHED_GRANULARITY;
inline constexpr MasterRequest<77, int(bool aggressive)> MCB_RESTORE_SCHED_GRANULARITY;

// The transport bar's steps of a clock; the location mode, when given, chooses the step. 0 when handled.
inline constexpr MasterRequest<78, int(TMod_CLOCK& clock, std::optional<uint32_t> location_mode)>
    MCB_TRANSPORT_STEP_BACK;
inline constexpr MasterRequest<79, int(TMod_CLOCK& clock, std::optional<uint32_t> location_mode)>
    MCB_TRANSPORT_STEP_FORWARD;

// Live-sets: the meta sequencer (engine thread) pre-selects and selects an entry; the GUI shows and switches.
inline constexpr MasterRequest<81, void(uint32_t entry)> MCB_SHOW_LIVESET_ENTRY;
inline constexpr MasterRequest<82, void(uint32_t entry)> MCB_LIVESET_PRESELECT;
inline constexpr MasterRequest<83, void(uint32_t entry)> MCB_LIVESET_SWITCH_FILE;
inline constexpr MasterRequest<84, void(uint32_t entry)> MCB_LIVESET_SELECT;

}  // namespace kd
