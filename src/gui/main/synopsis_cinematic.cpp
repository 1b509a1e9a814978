// The live synopsis, run by the main window over and over until "Done", and the module MIDI-receive change
// that its "Route" asks for.
#include <memory>

#include "base/core_requests.h"
#include "base/log.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "framework/note_port.h"
#include "gui/dialogs/synopsis/live_synopsis.h"
#include "gui/main/document_files.h"
#include "gui/main/main_window.h"
#include "gui/main/module_popups.h"
#include "midi/engine/midi_brain.h"
#include "midi/engine/midi_mapping.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/keyboard/key_map.h"

namespace {

// The lookups hold references to `core` and `callback`, so they must not outlive either.
SYNOPSIS_LOOKUPS CoreLookups(TZarnow& core, kd::CoreCallback& callback) {
  SYNOPSIS_LOOKUPS lookups;
  lookups.globalPort = [&callback](uint32_t index) { return callback(kd::CCB_GET_GLOBAL_PORT, index); };
  lookups.moduleKey = [&core](const TModule& module, uint32_t type) -> std::optional<std::string> {
    const KEY_MAPPING* mapping = core.KBDMapper().FindModuleMapping(module, type);
    // No mapping gives an empty optional rather than an empty name, so the synopsis can tell "not
    // mapped" from a mapping whose name is blank.
    if (!mapping) return std::nullopt;
    return core.KBDMapper().GetKeyName(*mapping);
  };
  lookups.portKey = [&core](const TMod_CPORT& port, uint32_t type) -> std::optional<std::string> {
    const KEY_MAPPING* mapping = core.KBDMapper().FindMapping(port, type);
    if (!mapping) return std::nullopt;
    return core.KBDMapper().GetKeyName(*mapping);
  };
  lookups.moduleMIDIMappings = [&core](const TModule& module) {
    return core.MidiEngine().CountModuleMappings(module);
  };
  lookups.portMIDI = [&core](const TMod_CPORT& port) -> std::optional<SYNOPSIS_LOOKUPS::MIDI> {
    const MIDI_MAPPING* mapping = core.MidiEngine().FindMappingForPort(port);
    if (!mapping) return std::nullopt;
    return SYNOPSIS_LOOKUPS::MIDI{TZN_MIDIBrain::GetMessageName(*mapping), mapping->code};
  };
  lookups.routing = [&core](const TMod_CPORT& port) {
    return core.MidiEngine().GetMappingDeviceChannel(port);
  };
  lookups.moduleOfPort = [&callback](const TMod_CPORT& port) {
    return callback(kd::CCB_FIND_MODULE_BY_PORT, port);
  };
  return lookups;
}

}  // namespace

// The dialog closes for each action and is shown again afterwards, so an action's own window never
// opens on top of it. One dialog object serves all rounds. A result without a matching selection
// does nothing and simply leads to the next round.
void TZNGUI_MainMenu::SynopsisCinematic(const TZN_ModuleList& modules, TModule* module) {
  if (!core_) return;
  const kd::forms::ModalModeScope scope(this);
  TDELWIN::LogInfo("[GUI] SYNOPSIS CINEMATIC");
  // Kept to be put back once the loop ends.
  const QString status = StatusText();
  SetStatusText(QStringLiteral("Displaying synopsis..."));
  TZNGUI_LiveSynopsis synopsis(modules, module, CoreLookups(*core_, core_callback_));
  kd::forms::CenterOnPointerScreen(synopsis);
  for (;;) {
    const kd::forms::ModalResult result = synopsis.ShowModal();
    // Read again after each round, because the selection can change while the dialog is shown;
    // either may be null.
    TMod_CPORT* port = synopsis.CurrentPort();
    TModule* current = synopsis.CurrentModule();
    if (result == kSynopsisParamInfo) {
      if (port) popups_->ControlPortInfoCinematic(*port);
    } else if (result == kSynopsisKeyQuickMap) {
      // A selected port wins over its module; the module is mapped only when no port is selected.
      if (port) {
        core_callback_(kd::CCB_QUICK_KBD_MAP_PORT, *port, uint32_t{KMT_SELECT_PORT});
      } else if (current) {
        core_callback_(kd::CCB_QUICK_KBD_MAP, *current);
      }
    } else if (result == kSynopsisMIDIQuickMap) {
      if (port) core_callback_(kd::CCB_QUICK_MIDI_MAP, *port);
    } else if (result == kSynopsisRoute) {
      const int mode = synopsis.combo_MIDI_RECEIVE_MODE->currentIndex();
      // The receive mode and source are combined into one routing code, and the flag beside it is
      // true only for mode index 2: index 1 passes false.
      if (current)
        popups_->SetModuleMIDIReceive(
            *current, SynopsisRoutingCode(mode, synopsis.combo_MIDI_RECEIVE_SOURCE->currentIndex()),
            mode == 2);
    } else {
      // Every result that isn't one of the four actions ends the loop, closing the window as well
      // as "Done".
      break;
    }
    // The action may have changed a mapping or the routing, so the details are refreshed before
    // the dialog shows again.
    synopsis.ShowItemDetails();
  }
  SetStatusText(status);
}
