// The modulation modules' rows of the module catalogue, in menu order.
#include "modules/module_catalogue.h"
#include "modules/processing/modulation/limiter.h"
#include "modules/processing/modulation/modulators.h"

namespace {

// Each row joins a display name, an identifier and a menu path to the factory of one class. The
// limiter is filed under the waveshapers' path, the two modulators under the classic effects.
const MODULE_CLASS kModulationRows[] = {
    {"Ring Modulator", "RINGMODULATOR", "\\Effects / Classics\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_RINGMODULATOR>},
    {"Amplitude Modulator", "AMPMODULATOR", "\\Effects / Classics\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_AMPMODULATOR>},
    {"Infinite Limiter", "INFLIMITER", "\\Overdrives / Waveshapers\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_INFLIMITER>},
};

}  // namespace

namespace kd::catalogue {
// A view of the static array, valid while the program runs.
std::span<const MODULE_CLASS> ModulationRows() { return kModulationRows; }
}  // namespace kd::catalogue
