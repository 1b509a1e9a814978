// The mixers', faders' and matrix mixers' rows of the module catalogue, in menu order.
#include "modules/control/mixers/cross_faders.h"
#include "modules/control/mixers/matrix_mixers.h"
#include "modules/control/mixers/vida_mixers.h"
#include "modules/module_catalogue.h"

namespace kd::catalogue {

// MakeModuleVariant rows give their number to the constructor as n, so the 8 in the "VidaMixer x8"
// row builds eight groups. The two matrix classes are one template, which is why 1x8 and 8x8 both
// carry 8 and differ by class alone.
std::span<const MODULE_CLASS> MixerRows() {
  constexpr std::string_view kFaders = "\\Mixers / Faders\\";
  constexpr std::string_view kMatrix = "\\Routers / Matrix\\";
  constexpr ModuleMenu kMenu = ModuleMenu::Processors;
  // Built once, at the first call. The menu paths are views of string literals, so the rows keep
  // nothing that lives on this call's stack.
  static const MODULE_CLASS rows[] = {
      {"VidaGain x1", "CAMOGAIN1", kFaders, kMenu, 0, MakeModule<TModule_CAMOGAIN>},
      {"VidaMute x1", "CAMOMUTE1", kFaders, kMenu, 0, MakeModule<TModule_CAMOMUTE>},
      {"VidaMixer x4", "CAMOMIXER4", kFaders, kMenu, 4, MakeModuleVariant<TModule_CAMOMIXER>},
      {"VidaMixer x8", "CAMOMIXER8", kFaders, kMenu, 8, MakeModuleVariant<TModule_CAMOMIXER>},
      {"VidaMixer x16", "CAMOMIXER16", kFaders, kMenu, 16, MakeModuleVariant<TModule_CAMOMIXER>},
      {"VidaMixer x32", "CAMOMIXER32", kFaders, kMenu, 32, MakeModuleVariant<TModule_CAMOMIXER>},
      {"Cross-Fader", "CROSSFADER", kFaders, kMenu, 0, MakeModule<TModule_CROSSFADER>},
      {"Fader-Cross", "FADERCROSS", kFaders, kMenu, 0, MakeModule<TModule_FADERCROSS>},
      {"1x4 Matrix Mixer", "1X4MATRIX", kMatrix, kMenu, 4, MakeModuleVariant<TModule_MATRIX_1TON>},
      {"1x8 Matrix Mixer", "1X8MATRIX", kMatrix, kMenu, 8, MakeModuleVariant<TModule_MATRIX_1TON>},
      {"1x16 Matrix Mixer", "1X16MATRIX", kMatrix, kMenu, 16, MakeModuleVariant<TModule_MATRIX_1TON>},
      {"4x4 Matrix Mixer", "4X4MATRIX", kMatrix, kMenu, 4, MakeModuleVariant<TModule_MATRIX_NTON>},
      {"8x8 Matrix Mixer", "8X8MATRIX", kMatrix, kMenu, 8, MakeModuleVariant<TModule_MATRIX_NTON>},
      {"16x16 Matrix Mixer", "16X16MATRIX", kMatrix, kMenu, 16, MakeModuleVariant<TModule_MATRIX_NTON>},
  };
  // The span points into the static array and stays valid after the return; a plain local array
  // would leave it dangling.
  return rows;
}

}  // namespace kd::catalogue
