// The console's row of the module catalogue.
#include "modules/control/console/console.h"
#include "modules/module_catalogue.h"

namespace kd::catalogue {

std::span<const MODULE_CLASS> ConsoleRows() {
  static const MODULE_CLASS rows[] = {
      {"Z-Uvaver Console x16", "KONSOLE16", "\\Mixers / Faders\\", ModuleMenu::Processors,
       kd::console::kChannels, MakeModuleVariant<TModule_KONSOLE>},
  };
  return rows;
}

}  // namespace kd::catalogue
