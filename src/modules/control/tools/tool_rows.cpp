// The utilities' rows of the module catalogue, in menu order.
#include "modules/control/tools/utility_tools.h"
#include "modules/module_catalogue.h"

namespace {

constexpr std::string_view kUtilities = "\\Special / Utilities\\";

constexpr MODULE_CLASS kToolRows[] = {
    {"Phase Inverter", "PHASEINVERT", kUtilities, ModuleMenu::Processors, 0, MakeModule<TModule_PHASEINVERT>},
    {"Stress Tool", "STRESSTOOL", kUtilities, ModuleMenu::Processors, 0, MakeModule<TModule_STRESS_TOOL>},
};

}  // namespace

namespace kd::catalogue {
std::span<const MODULE_CLASS> ToolRows() { return kToolRows; }
}  // namespace kd::catalogue
