// The shapers' rows of the module catalogue, in menu order.
#include "modules/module_catalogue.h"
#include "modules/processing/shapers/clippers.h"
#include "modules/processing/shapers/parametric.h"
#include "modules/processing/shapers/polynomial.h"

namespace kd::catalogue {

// The table is built on the first call and lives until the program ends, so the returned span
// stays valid.
std::span<const MODULE_CLASS> ShaperRows() {
  // The view points at a string literal, so the copies kept in the rows outlast this local
  // constant.
  constexpr std::string_view kShapers = "\\Overdrives / Waveshapers\\";
  // Radidoridu Mk2 is listed under kHiddenCategory and not under the shapers' category, yet it
  // keeps its row, its identifier and its factory like the others.
  static const MODULE_CLASS rows[] = {
      {"Asymmetrical Clip", "ASYMCLIP", kShapers, ModuleMenu::Processors, 0, MakeModule<TModule_ASYMCLIP>},
      {"Soft Clip Mk1", "SOFTCLIP1", kShapers, ModuleMenu::Processors, 0, MakeModule<TModule_SOFTCLIP1>},
      {"Hard Clip", "HARDCLIP", kShapers, ModuleMenu::Processors, 0, MakeModule<TModule_HARDCLIP>},
      {"Full-wave Rectifier", "FULLRECTIFIER", kShapers, ModuleMenu::Processors, 0,
       MakeModule<TModule_FULLRECTIFIER>},
      {"Half-wave Rectifier", "HALFRECTIFIER", kShapers, ModuleMenu::Processors, 0,
       MakeModule<TModule_HALFRECTIFIER>},
      {"DC Offset", "DCOFFSET", kShapers, ModuleMenu::Processors, 0, MakeModule<TModule_DCOFFSET>},
      {"RadiDoridu", "RADIDORIDU1", kShapers, ModuleMenu::Processors, 0, MakeModule<TModule_RADIDORIDU1>},
      {"Radidoridu Mk2", "RADIDORIDU2", kHiddenCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_RADIDORIDU2>},
      {"DuroVuvaze", "DUROVUVAZE1", kShapers, ModuleMenu::Processors, 0, MakeModule<TModule_DUROVUVAZE1>},
      {"ZizOruru Mk2", "ZIZORURU2", kShapers, ModuleMenu::Processors, 0, MakeModule<TModule_ZIZORURU2>},
  };
  // The span takes its length from the array, so a new row needs no count.
  return rows;
}

}  // namespace kd::catalogue
