// The remote controls' rows of the module catalogue, in menu order.
#include "modules/control/remotes/automation_lfo.h"
#include "modules/control/remotes/remote_surfaces.h"
#include "modules/module_catalogue.h"

namespace {

constexpr std::string_view kSurfaces = "\\RemoteControl / Surfaces\\";
// Used by the LFO row alone; the surfaces share the path above.
constexpr std::string_view kAutomation = "\\RavoZevuziz / Automation\\";

// A surface's display name and class id are written out here and again in the surface table of
// remote_surfaces.cpp, so change both together. The LFO has no row in that table, since it is a
// module class of its own and not a TModule_RMC.
constexpr MODULE_CLASS kRemoteRows[] = {
    {"Remote Knob x1", "RMC-KNOB1", kSurfaces, ModuleMenu::Controllers, 0, MakeModule<TModule_RMCKNOB1>},
    {"Remote Knob x4", "RMC-KNOB4", kSurfaces, ModuleMenu::Controllers, 0, MakeModule<TModule_RMCKNOB4>},
    {"Remote Fader x2", "RMC-FADER2", kSurfaces, ModuleMenu::Controllers, 0, MakeModule<TModule_RMCFADER2>},
    {"Remote Switch x1", "RMC-SWITCH1", kSurfaces, ModuleMenu::Controllers, 0,
     MakeModule<TModule_RMCSWITCH1>},
    {"Remote Switch x4", "RMC-SWITCH4", kSurfaces, ModuleMenu::Controllers, 0,
     MakeModule<TModule_RMCSWITCH4>},
    {"X/Y Control Pad Mk1", "RMC-XYPAD1", kSurfaces, ModuleMenu::Controllers, 0,
     MakeModule<TModule_RMCXYPAD1>},
    {"X/Y Control Pad Mk2", "RMC-XYPAD2", kSurfaces, ModuleMenu::Controllers, 0,
     MakeModule<TModule_RMCXYPAD2>},
    {"Remote Display", "RMC-LCD1", kSurfaces, ModuleMenu::Controllers, 0, MakeModule<TModule_RMCLCD1>},
    {"Remote Presets", "RMC-PRESETS1", kSurfaces, ModuleMenu::Controllers, 0,
     MakeModule<TModule_RMCPRESETS1>},
    {"RavoZevuziz LFO", "RBC-LFO", kAutomation, ModuleMenu::Controllers, 0, MakeModule<TModule_RBCLFO>},
};

}  // namespace

namespace kd::catalogue {
// The span takes its length from the array, so a new row needs no count changed, and the array is
// static, so callers may keep the span.
std::span<const MODULE_CLASS> RemoteRows() { return kRemoteRows; }
}  // namespace kd::catalogue
