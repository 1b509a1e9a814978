// The meters' rows of the module catalogue, in menu order.
#include "modules/control/meters/beat_meters.h"
#include "modules/control/meters/level_meters.h"
#include "modules/module_catalogue.h"

namespace {

// One menu path shared by the six rows below, so the meters stay together in one menu.
constexpr std::string_view kMeters = "\\Analyzers / Meters\\";

// The second string need not match the class name: PRESENCEMETER1 and BPMMETER1 end in a 1 that
// their classes lack.
constexpr MODULE_CLASS kMeterRows[] = {
    {"Peak Meter", "PEAKMETER", kMeters, ModuleMenu::Processors, 0, MakeModule<TModule_PEAKMETER>},
    {"RMS Meter", "RMSMETER", kMeters, ModuleMenu::Processors, 0, MakeModule<TModule_RMSMETER>},
    {"Presence Meter", "PRESENCEMETER1", kMeters, ModuleMenu::Processors, 0,
     MakeModule<TModule_PRESENCEMETER>},
    {"Phase Correlation Meter", "PHASEMETER", kMeters, ModuleMenu::Processors, 0,
     MakeModule<TModule_PHASEMETER>},
    {"Beat Meter", "BEATMETER", kMeters, ModuleMenu::Processors, 0, MakeModule<TModule_BEATMETER>},
    {"BPM Meter", "BPMMETER1", kMeters, ModuleMenu::Processors, 0, MakeModule<TModule_BPMMETER>},
};

}  // namespace

namespace kd::catalogue {
// The span points at a constexpr array with static storage, so it stays valid for the whole run.
std::span<const MODULE_CLASS> MeterRows() { return kMeterRows; }
}  // namespace kd::catalogue
