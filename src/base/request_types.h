// The types that the master and core requests carry. Most belong to higher layers and are only named here;
// the records that a lower layer fills in to ask (a message box, a screen point, a panel's place) are defined
// here, since the asker and the server both need them.
#pragma once

#include "base/converter_types.h"

#include <cstdint>
#include <string>
#include <variant>

class TModule;
class TMaster;
class TMod_CPORT;
class TMod_NPORT;
class TMod_PRESETS;
class TMod_CLOCK;
class TMod_GUI;
class TGUI_Compo;
class TZN_Document;
class TZN_UserAction;
class TZN_KBDMap;
struct AUDIO_TOKEN;
struct PATCH_LINK;
struct MODULE_DESCRIPTOR;
struct LAZY_REQUEST;
struct PLUGLIST_ELEM;
struct MODLIST_ELEM;
struct SCENE_SNAPSHOT;
struct ZN_SELECTION;
struct MUSICAL_SCALE;
struct TIME_SIGNATURE;
struct CLOCK_LOCATION;
struct SAMPLE_TICKET;
struct SAMPLE_TICKET_REQUEST;
struct MONITOR_HOOK_SLOT;
struct MODULE_EVENT_LISTENER;
struct ACU_TABLE;
struct ACU_INTERPOLATOR;
struct AUDIO_RESAMPLER;
struct WAVETABLE_REQUEST;
struct CONVERTER_REQUEST;
struct RESAMPLER_REQUEST;

// The threads whose priority, scheduling profile and affinity the configuration sets.
enum class TunedThread : uint8_t { Engine, MidiOutput, DiskIo, Sequencer };

// A point in desktop coordinates (pixels).
struct SCREEN_POINT {
  int32_t x = 0;
  int32_t y = 0;
};

// Where a panel sits: monitor, virtual screen of that monitor, and cell on that screen.
struct GUI_PLACE {
  uint32_t monitor = 0;
  uint32_t screen = 0;
  uint32_t cell_x = 0;
  uint32_t cell_y = 0;
};

// Message box flags: one button set, one icon and one default button (the first set bit of each group wins).
enum MessageBoxFlags : uint32_t {
  MBF_OK = 0x1,
  MBF_OK_CANCEL = 0x2,
  MBF_YES_NO = 0x4,
  MBF_YES_NO_CANCEL = 0x8,
  MBF_ICON_INFORMATION = 0x10,
  MBF_ICON_QUESTION = 0x20,
  MBF_ICON_WARNING = 0x40,
  MBF_ICON_ERROR = 0x80,
  MBF_DEFAULT_1 = 0x100,
  MBF_DEFAULT_2 = 0x200,
  MBF_DEFAULT_3 = 0x400,
};

// The button that answered a message box.
enum MessageBoxAnswer : int32_t { MBA_OK = 0, MBA_CANCEL = 1, MBA_YES = 2, MBA_NO = 3 };

// A question to the user, and the answer.
struct MESSAGE_BOX_PARAMS {
  int32_t Answer = MBA_OK;  // out; kept when no button is pressed or the box is skipped
  uint32_t Flags = 0;       // MessageBoxFlags
  std::string Text;         // "\r\n" separates lines
  std::string Caption;
  bool DontTellMeAgain = false;  // in: offer the check box "Don't tell me again"; out: it was ticked
};

// A rename request, owned by the caller.
struct ITEM_RENAME_PARAMS {
  std::string kind;      // the kind of item, shown in the caption ("channel", "preset", ...)
  std::string name;      // in: the current name; out: the new one when it changed
  bool changed = false;  // out: whether the name was replaced
};

// What a module or port picker hands back; nothing (monostate) when the user cancelled.
using PickedEntry = std::variant<std::monostate, TModule*, TMod_CPORT*, TMod_PRESETS*, TMod_NPORT*,
                                 TMod_CLOCK*, MONITOR_HOOK_SLOT*>;

// The kinds of entry a picker lists or lets the user choose (bits).
enum PickerKinds : uint32_t {
  PICK_CONTROL_PORTS = 0x2,
  PICK_PRESETS_PORT = 0x4,
  PICK_NOTE_PORTS = 0x8,
  PICK_MONITOR_HOOK_SLOTS = 0x10,
  PICK_INTERNAL_CLOCK = 0x20,
  PICK_CLOCK_CONTROL_PORTS = 0x40,
  PICK_GLOBAL_PORTS = 0x80,
  PICK_HOOK_LIST = 0x200,
};
