// The utilities' rows of the module catalogue, in menu order.
#include "modules/module_catalogue.h"
#include "modules/processing/utilities/utilities.h"

namespace kd::catalogue {

std::span<const MODULE_CLASS> UtilityRows() {
  constexpr std::string_view kFilters = "\\Filters / EQs\\";
  constexpr std::string_view kStereo = "\\Stereo / Multi / Spatial\\";
  // Static because the returned span only points at these rows and does not own them; an automatic
  // array would leave it dangling once the function returns.
  static const MODULE_CLASS rows[] = {
      {"DC Blocker", "DCBLOCKER", kFilters, ModuleMenu::Processors, 0, MakeModule<TModule_DCBLOCKER>},
      {"2-Band Crossover", "CROSSOVER2LR3", kFilters, ModuleMenu::Processors, 0,
       MakeModule<TModule_CROSSOVER_2LR3>},
      {"RC Lowpass 24", "RC-LOWPASS24", kFilters, ModuleMenu::Processors, 0, MakeModule<TModule_RCLOWPASS24>},
      {"L/R to M/S Converter", "CONVERTLRMS", kStereo, ModuleMenu::Processors, 0,
       MakeModule<TModule_CONVERT_LRMS>},
      {"M/S to L/R Converter", "CONVERTMSLR", kStereo, ModuleMenu::Processors, 0,
       MakeModule<TModule_CONVERT_MSLR>},
      {"Stereo Balance", "STBALANCE", kStereo, ModuleMenu::Processors, 0, MakeModule<TModule_STEREOBALANCE>},
  };
  // The span takes its length from the array type, six at present, so adding or removing a row
  // needs no separate count changed.
  return rows;
}

}  // namespace kd::catalogue
