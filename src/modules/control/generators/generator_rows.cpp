// The generators' rows of the module catalogue, in menu order.
#include "modules/control/generators/generators.h"
#include "modules/module_catalogue.h"

namespace {

// The menu path is shared by all five rows, so the generators stay in one submenu.
constexpr std::string_view kOscillators = "\\Signals / Oscillators\\";

// The 0 stands where the console's row has its channel count; MakeModule builds a class that takes
// the host alone.
constexpr MODULE_CLASS kGeneratorRows[] = {
    {"White Noise WNG1", "WHITENOISE1", kOscillators, ModuleMenu::Generators, 0,
     MakeModule<TModule_WHITEGEN>},
    {"Pink Noise PNG1", "PINKNOISE1", kOscillators, ModuleMenu::Generators, 0, MakeModule<TModule_PINKGEN>},
    {"Brown Noise BNG1", "BROWNNOISE1", kOscillators, ModuleMenu::Generators, 0,
     MakeModule<TModule_BROWNGEN>},
    {"Sin Test-Gen Mk1", "SINTESTGEN1", kOscillators, ModuleMenu::Generators, 0,
     MakeModule<TModule_SINTESTGEN1>},
    {"Sin Test-Gen Mk2", "SINTESTGEN2", kOscillators, ModuleMenu::Generators, 0,
     MakeModule<TModule_SINTESTGEN2>},
};

}  // namespace

namespace kd::catalogue {
// The span points into the constant array above, which lives as long as the program.
std::span<const MODULE_CLASS> GeneratorRows() { return kGeneratorRows; }
}  // namespace kd::catalogue
