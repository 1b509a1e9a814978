// The utilities' rows of the module catalogue, in menu order.
#include "modules/control/tools/label_module.h"
#include "modules/control/tools/utility_tools.h"
#include "modules/module_catalogue.h"

namespace {

constexpr std::string_view kUtilities = "\\Special / Utilities\\";

constexpr MODULE_CLASS kToolRows[] = {
    {"Phase Inverter", "PHASEINVERT", kUtilities, ModuleMenu::Processors, 0, MakeModule<TModule_PHASEINVERT>},
    {"Stress Tool", "STRESSTOOL", kUtilities, ModuleMenu::Processors, 0, MakeModule<TModule_STRESS_TOOL>},
};

// The labels carry no signal: they stand apart from the tools that process audio.
constexpr MODULE_CLASS kLabelRows[] = {
    {"Label 1x1", "LABELX1", kUtilities, ModuleMenu::Processors, 1, MakeModuleVariant<TModule_LABEL>},
    {"Label 2x1", "LABELX2", kUtilities, ModuleMenu::Processors, 2, MakeModuleVariant<TModule_LABEL>},
    {"Label 4x1", "LABELX4", kUtilities, ModuleMenu::Processors, 4, MakeModuleVariant<TModule_LABEL>},
};

}  // namespace

namespace kd::catalogue {
std::span<const MODULE_CLASS> ToolRows() { return kToolRows; }
std::span<const MODULE_CLASS> LabelRows() { return kLabelRows; }
}  // namespace kd::catalogue
