// The external MIDI gear's row of the module catalogue.
#include "modules/control/midi/midi_gear.h"
#include "modules/module_catalogue.h"

namespace {

constexpr MODULE_CLASS kMidiRows[] = {
    {"External MIDI Gear", "EXTMIDIGEAR", "\\Special\\", ModuleMenu::Controllers, 0,
     MakeModule<TModule_EXTMIDIGEAR>},
};

}  // namespace

namespace kd::catalogue {
std::span<const MODULE_CLASS> MidiGearRows() { return kMidiRows; }
}  // namespace kd::catalogue
