// The requests of the core callback: the services that modules, ports, panels, widgets, the sequencers, the
// sample manager, the recorder and the dialogs ask of the main window. The main window serves them; modules
// reach them through their host callback, holders of the master callback through it. Unless a request says
// otherwise it is meant for the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/request_types.h"
#include "base/requests.h"
#include "base/types.h"

namespace kd {

// Module panels. Creating a panel: the master's input panel when the module is the document's master and
// `input_panel` is set, else the module's own panel when it has none; new panels wait hidden in the garage.
inline constexpr CoreRequest<0, void(TModule* module, bool input_panel)> CCB_CREATE_MODULE_GUI;
inline constexpr CoreRequest<1, void(TMod_GUI& panel)> CCB_RELEASE_MODULE_GUI;
inline constexpr CoreRequest<2, void(TMod_GUI& panel)> CCB_MOVE_MODULE_GUI;
inline constexpr CoreRequest<13, std::optional<GUI_PLACE>(TMod_GUI& panel)> CCB_GET_GUI_SCREEN;
// 0 when placed; otherwise the panel goes back to the garage.
inline constexpr CoreRequest<14, int(TMod_GUI& panel, GUI_PLACE place)> CCB_PLACE_GUI;
// The window id of the panels' garage, 0 when there is none.
inline constexpr CoreRequest<15, uint64_t()> CCB_GET_GARAGE_HANDLE;

// Focus, popups, the mouse.
inline constexpr CoreRequest<3, void(TModule& module, TMod_GUI* panel)> CCB_FOCUS_MODULE;
inline constexpr CoreRequest<4, void(TModule* module, TMod_GUI* panel)>
    CCB_NOTIFY_GUI_SELECTED;  // any thread
inline constexpr CoreRequest<5, void(TMod_GUI& panel, SCREEN_POINT at)> CCB_SHOW_MODULE_POPUP;
inline constexpr CoreRequest<6, void(TGUI_Compo& widget, SCREEN_POINT at)> CCB_SHOW_CONTROL_POPUP;
inline constexpr CoreRequest<7, void(TMod_CPORT& port, SCREEN_POINT at)> CCB_SHOW_PORT_POPUP;
inline constexpr CoreRequest<8, void()> CCB_MOUSE_MOVED;
inline constexpr CoreRequest<85, void(MONITOR_HOOK_SLOT* slot)> CCB_NOTIFY_MHS_SELECTED;  // any thread

// Configuration values.
inline constexpr CoreRequest<9, uint32_t()> CCB_GET_KNOBS_MOUSE_MODE;
inline constexpr CoreRequest<10, uint32_t()> CCB_GET_FADERS_MOUSE_MODE;
inline constexpr CoreRequest<11, bool()> CCB_GET_DOUBLE_CLICK_SUPPORT;
inline constexpr CoreRequest<12, bool()> CCB_GET_SHIFT_DRAG_SUPPORT;
inline constexpr CoreRequest<92, uint32_t()> CCB_GET_CTRL_RATE_REFERENCE;

// Hints, messages, modal interactions.
inline constexpr CoreRequest<16, void()> CCB_HIDE_HINTS;
inline constexpr CoreRequest<17, void()> CCB_SHOW_HINTS;
inline constexpr CoreRequest<18, void(MESSAGE_BOX_PARAMS& box)> CCB_MESSAGE_BOX;
// A message box, or in performance mode the automatic answer and the caption on every display.
inline constexpr CoreRequest<19, void(MESSAGE_BOX_PARAMS& box)> CCB_NOTIFY;
inline constexpr CoreRequest<20, void(TModule& module)> CCB_QUICK_KBD_MAP;
inline constexpr CoreRequest<21, void(TMod_CPORT& port, uint32_t mode)> CCB_QUICK_KBD_MAP_PORT;
inline constexpr CoreRequest<22, void(TMod_CPORT& port)> CCB_QUICK_MIDI_MAP;
inline constexpr CoreRequest<23, void()> CCB_REMOVE_KEYBOARD_HOOK;
inline constexpr CoreRequest<24, void()> CCB_INSTALL_KEYBOARD_HOOK;
inline constexpr CoreRequest<33, void(TIME_SIGNATURE& signature)> CCB_TIMESIG_DIALOG;
// True when the user pressed OK (the location then holds the new value).
inline constexpr CoreRequest<34, bool(CLOCK_LOCATION& location, bool lock_mode)> CCB_LOCATION_DIALOG;
inline constexpr CoreRequest<35, void(ITEM_RENAME_PARAMS& rename)> CCB_RENAME_DIALOG;
inline constexpr CoreRequest<38, void(TModule& module)> CCB_CONFIGURE_MODULE;

// Pickers over the document's modules; nothing when the user cancelled.
inline constexpr CoreRequest<25, PickedEntry(TModule* only_module)> CCB_PICK_OWN_PORT;
inline constexpr CoreRequest<26, PickedEntry(uint32_t selectable, uint32_t listed)> CCB_PICK_PORT;
inline constexpr CoreRequest<27, PickedEntry()> CCB_PICK_PRESETS_PORT;
inline constexpr CoreRequest<28, PickedEntry()> CCB_PICK_NOTE_PORT;
inline constexpr CoreRequest<29, PickedEntry()> CCB_PICK_HOOK_SLOT;
inline constexpr CoreRequest<30, PickedEntry()> CCB_PICK_HOOK_LIST;
inline constexpr CoreRequest<31, PickedEntry()> CCB_PICK_CLOCK;

// Presets. The popup of a module's presets, pinned at a desktop point when one is given. Storing and deleting
// answer 0 when done.
inline constexpr CoreRequest<36, void(TModule& module, std::optional<SCREEN_POINT> at)> CCB_SHOW_PRESETS;
inline constexpr CoreRequest<40, int(TModule& module, uint32_t preset)> CCB_STORE_PRESET;
inline constexpr CoreRequest<41, int(TModule& module, uint32_t preset)> CCB_DELETE_PRESET;

// Registrations with the sequencers, the MIDI engine and the keyboard mapper.
inline constexpr CoreRequest<39, void(TZN_KBDMap* map)> CCB_SET_KBD_MAP;
inline constexpr CoreRequest<42, void(TMod_CPORT& port)> CCB_REGISTER_CONTROL_PORT;
inline constexpr CoreRequest<43, void(TMod_CPORT& port)> CCB_UNREGISTER_CONTROL_PORT;
inline constexpr CoreRequest<44, void(TMod_NPORT& port)> CCB_REGISTER_NOTE_PORT;
inline constexpr CoreRequest<45, void(TMod_NPORT& port)> CCB_UNREGISTER_NOTE_PORT;
inline constexpr CoreRequest<46, void(TMod_CLOCK& clock)> CCB_REGISTER_CLOCK;
inline constexpr CoreRequest<47, void(TMod_CLOCK& clock)> CCB_UNREGISTER_CLOCK;
inline constexpr CoreRequest<50, void(MODULE_EVENT_LISTENER& listener)> CCB_ADD_MODULE_LISTENER;
inline constexpr CoreRequest<51, void(MODULE_EVENT_LISTENER& listener)> CCB_REMOVE_MODULE_LISTENER;

// Lookups in the document and the meta sequencer.
inline constexpr CoreRequest<52, TModule*(ModuleUid uid)> CCB_FIND_MODULE_BY_UID;
inline constexpr CoreRequest<53, TModule*(const TMod_CPORT& port)> CCB_FIND_MODULE_BY_PORT;
// The index (0 to 23) of a global control port; none when the port is not one.
inline constexpr CoreRequest<54, std::optional<uint32_t>(const TMod_CPORT& port)> CCB_GET_GLOBAL_PORT_INDEX;
inline constexpr CoreRequest<55, TMod_CPORT*(uint32_t index)> CCB_GET_GLOBAL_PORT;  // null from 24 on
// The path of the plug-in library of a module; none when it has none.
inline constexpr CoreRequest<73, std::optional<std::string>(const TModule& module)> CCB_GET_PLUGIN_PATH;
inline constexpr CoreRequest<88, AUDIO_TOKEN*()> CCB_GET_AUDIO_TOKEN;
inline constexpr CoreRequest<89, MUSICAL_SCALE*()> CCB_GET_DOCUMENT_SCALE;
inline constexpr CoreRequest<90, MUSICAL_SCALE*()> CCB_GET_ACTIVE_SCALE;
// Where a module runs in the patch: (ring level, execution index); the master is (4, its own order).
struct EXECUTION_SLOT {
  uint32_t ring = ZN_NONE;
  uint32_t index = ZN_NONE;
};
inline constexpr CoreRequest<91, std::optional<EXECUTION_SLOT>(ModuleUid uid)> CCB_GET_EXECUTION_SLOT;
// The timecode format and offset (ms) of the document, or the configured defaults without one.
struct TIMECODE_FORMAT {
  uint32_t format = 0;
  double offset_ms = 0.0;
};
inline constexpr CoreRequest<93, TIMECODE_FORMAT()> CCB_GET_TIMECODE_FORMAT;
inline constexpr CoreRequest<94, TMod_CPORT*(uint32_t sink)> CCB_GET_MIDI_OUTPUT_SINK;  // null from 8 on

// The audio conversion unit: at connect time and from the engine set-up. Tables are shared and read-only;
// a resampler belongs to its caller until it is given back.
inline constexpr CoreRequest<56, const ACU_TABLE*(const WAVETABLE_REQUEST& request)> CCB_GRANT_WAVETABLE;
inline constexpr CoreRequest<57, void(const ACU_TABLE* table, const ACU_INTERPOLATOR* interpolator)>
    CCB_RELEASE_WAVETABLE;
inline constexpr CoreRequest<58, const ACU_INTERPOLATOR*(uint32_t interpolation, const ACU_TABLE* table)>
    CCB_GRANT_INTERPOLATOR;
// REAL in the request is written back as FLOAT32.
inline constexpr CoreRequest<59, SampleConverter(CONVERTER_REQUEST& request)> CCB_GET_CONVERTER;
inline constexpr CoreRequest<60, std::unique_ptr<AUDIO_RESAMPLER>(RESAMPLER_REQUEST& request)>
    CCB_GET_RESAMPLER;
inline constexpr CoreRequest<61, std::string(uint32_t resampler_type)> CCB_GET_RESAMPLER_NAME;
inline constexpr CoreRequest<62, uint32_t(uint32_t resampler_type)> CCB_GET_RESAMPLER_RANGE;  // packed
// The resamplers of the configured method and quality (the request's two rates set by the caller).
inline constexpr CoreRequest<63, std::unique_ptr<AUDIO_RESAMPLER>(RESAMPLER_REQUEST& request)>
    CCB_GET_RT_INPUT_RESAMPLER;
inline constexpr CoreRequest<64, std::unique_ptr<AUDIO_RESAMPLER>(RESAMPLER_REQUEST& request)>
    CCB_GET_RT_OUTPUT_RESAMPLER;
inline constexpr CoreRequest<65, std::unique_ptr<AUDIO_RESAMPLER>(RESAMPLER_REQUEST& request)>
    CCB_GET_OT_INPUT_RESAMPLER;
inline constexpr CoreRequest<66, std::unique_ptr<AUDIO_RESAMPLER>(RESAMPLER_REQUEST& request)>
    CCB_GET_OT_OUTPUT_RESAMPLER;
inline constexpr CoreRequest<67, void(std::unique_ptr<AUDIO_RESAMPLER> resampler)> CCB_RELEASE_RESAMPLER;

// Samples. A request with an empty path lets the user pick the file; the named form loads the path given.
inline constexpr CoreRequest<32, SAMPLE_TICKET*(SAMPLE_TICKET_REQUEST& request)> CCB_REQUEST_SAMPLE;
inline constexpr CoreRequest<68, SAMPLE_TICKET*(SAMPLE_TICKET_REQUEST& request)> CCB_REQUEST_NAMED_SAMPLE;
inline constexpr CoreRequest<69, SAMPLE_TICKET*(SAMPLE_TICKET& ticket)> CCB_CLONE_SAMPLE_TICKET;
inline constexpr CoreRequest<70, void(SAMPLE_TICKET& ticket)> CCB_RELEASE_SAMPLE_TICKET;
inline constexpr CoreRequest<80, void(SAMPLE_TICKET& ticket)> CCB_REFRESH_SAMPLE_TICKET;
// The sample manager's two scratch buffers.
inline constexpr CoreRequest<71, float*()> CCB_GET_NIRVANA_BUFFER_1;
inline constexpr CoreRequest<72, float*()> CCB_GET_NIRVANA_BUFFER_2;

// The engine and timing: any thread.
inline constexpr CoreRequest<74, bool()> CCB_IS_ENGINE_RUNNING;
// The event sequencer's position now; none when it cannot tell.
inline constexpr CoreRequest<75, std::optional<StreamPosition>()> CCB_GET_SAMPLE_POSITION;
inline constexpr CoreRequest<76, void()> CCB_REQUEST_ENGINE_RESET;
inline constexpr CoreRequest<87, void()> CCB_REQUEST_ENGINE_RESET_2;
// Latencies in frames; none without a document and an opened engine.
inline constexpr CoreRequest<77, std::optional<uint32_t>()> CCB_GET_INPUT_LATENCY;
inline constexpr CoreRequest<78, std::optional<uint32_t>()> CCB_GET_OUTPUT_LATENCY;
// The master's total patch delay in samples: 0 without a document or master; none when it cannot tell.
inline constexpr CoreRequest<79, std::optional<uint32_t>()> CCB_GET_PATCH_DELAY;
inline constexpr CoreRequest<81, void()> CCB_MASK_FPU_EXCEPTIONS;  // of the calling thread

// A module's cut port (mute or bypass): none / non-zero when the module has none.
inline constexpr CoreRequest<82, std::optional<bool>(TModule& module)> CCB_GET_CUT_STATE;
inline constexpr CoreRequest<83, int(TModule& module, bool cut)> CCB_SET_CUT_STATE;

// The audio monitor and the recorder listen to one source alone.
inline constexpr CoreRequest<84, void(MONITOR_HOOK_SLOT* slot)> CCB_SOLO_MONITOR_SOURCE;
inline constexpr CoreRequest<86, void(MONITOR_HOOK_SLOT* slot)> CCB_SOLO_RECORD_SOURCE;

}  // namespace kd
