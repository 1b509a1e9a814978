// The filters' rows of the module catalogue, in menu order.
#include "modules/module_catalogue.h"
#include "modules/processing/filters/bit_quantize.h"
#include "modules/processing/filters/crossovers.h"
#include "modules/processing/filters/equalizer.h"
#include "modules/processing/filters/rc_highpass.h"

namespace {

// Each row pairs a module's display name, the same as in its own description, with an identifier,
// a menu path and the factory for its class. Bit Quantization is listed here but appears under the
// waveshapers' menu path.
const MODULE_CLASS kFilterRows[] = {
    {"3-Band Equalizer", "EQUALIZER3", "\\Filters / EQs\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_EQUALIZER3>},
    {"3-Band Crossover", "CROSSOVER3LR3", "\\Filters / EQs\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_CROSSOVER_3LR3>},
    {"4-Band Crossover", "CROSSOVER4LR3", "\\Filters / EQs\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_CROSSOVER_4LR3>},
    {"RC Hipass 12", "RC-HIPASS12", "\\Filters / EQs\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_RCHIPASS12>},
    {"Bit Quantization", "BITQUANTIZE", "\\Overdrives / Waveshapers\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_BITQUANTIZE>},
};

}  // namespace

namespace kd::catalogue {
// The span refers to the static array itself, so it stays valid while the program runs and nobody
// has to free it.
std::span<const MODULE_CLASS> FilterRows() { return kFilterRows; }
}  // namespace kd::catalogue
