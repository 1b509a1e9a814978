// The mixers' and faders' rows of the module catalogue, in menu order.
#include "modules/control/mixers/cross_faders.h"
#include "modules/control/mixers/vida_mixers.h"
#include "modules/module_catalogue.h"

namespace kd::catalogue {

std::span<const MODULE_CLASS> MixerRows() {
  constexpr std::string_view kFaders = "\\Mixers / Faders\\";
  constexpr ModuleMenu kMenu = ModuleMenu::Processors;
  static const MODULE_CLASS rows[] = {
      {"VidaGain x1", "CAMOGAIN1", kFaders, kMenu, 0, MakeModule<TModule_CAMOGAIN>},
      {"VidaMute x1", "CAMOMUTE1", kFaders, kMenu, 0, MakeModule<TModule_CAMOMUTE>},
      {"VidaMixer x4", "CAMOMIXER4", kFaders, kMenu, 4, MakeModuleVariant<TModule_CAMOMIXER>},
      {"VidaMixer x8", "CAMOMIXER8", kFaders, kMenu, 8, MakeModuleVariant<TModule_CAMOMIXER>},
      {"VidaMixer x16", "CAMOMIXER16", kFaders, kMenu, 16, MakeModuleVariant<TModule_CAMOMIXER>},
      {"VidaMixer x32", "CAMOMIXER32", kFaders, kMenu, 32, MakeModuleVariant<TModule_CAMOMIXER>},
      {"Cross-Fader", "CROSSFADER", kFaders, kMenu, 0, MakeModule<TModule_CROSSFADER>},
      {"Fader-Cross", "FADERCROSS", kFaders, kMenu, 0, MakeModule<TModule_FADERCROSS>},
  };
  return rows;
}

}  // namespace kd::catalogue
