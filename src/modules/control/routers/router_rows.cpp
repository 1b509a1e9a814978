// The routers' and switches' rows of the module catalogue, in menu order.
#include "modules/control/routers/matrix_routers.h"
#include "modules/control/routers/switches.h"
#include "modules/module_catalogue.h"

namespace kd::catalogue {

// The span only points at the rows, so the table must be static: a local array would be gone once
// the function returns. Later calls return the same rows.
std::span<const MODULE_CLASS> RouterRows() {
  constexpr std::string_view kMatrix = "\\Routers / Matrix\\";
  constexpr ModuleMenu kMenu = ModuleMenu::Processors;
  // The number in a row is the size given to the module's constructor, and the class alone does
  // not settle it: TModule_SWITCH2 serves both 2 and 4. Number and class must agree, because the
  // constructor adjusts a size its class lacks instead of refusing it. A row pairing 4 with
  // TModule_SWITCH4, for example, would build an 8-path switch under a 4-path name.
  static const MODULE_CLASS rows[] = {
      {"1x4 Matrix Router", "1X4ROUTER", kMatrix, kMenu, 4, MakeModuleVariant<TModule_ROUTER_1TON>},
      {"1x8 Matrix Router", "1X8ROUTER", kMatrix, kMenu, 8, MakeModuleVariant<TModule_ROUTER_1TON>},
      {"1x16 Matrix Router", "1X16ROUTER", kMatrix, kMenu, 16, MakeModuleVariant<TModule_ROUTER_1TON>},
      {"4x1 Matrix Router", "4X1ROUTER", kMatrix, kMenu, 4, MakeModuleVariant<TModule_ROUTER_NTO1>},
      {"8x1 Matrix Router", "8X1ROUTER", kMatrix, kMenu, 8, MakeModuleVariant<TModule_ROUTER_NTO1>},
      {"16x1 Matrix Router", "16X1ROUTER", kMatrix, kMenu, 16, MakeModuleVariant<TModule_ROUTER_NTO1>},
      {"4x4 Matrix Router", "4X4ROUTER", kMatrix, kMenu, 4, MakeModuleVariant<TModule_ROUTER_NTON>},
      {"8x8 Matrix Router", "8X8ROUTER", kMatrix, kMenu, 8, MakeModuleVariant<TModule_ROUTER_NTON>},
      {"16x16 Matrix Router", "16X16ROUTER", kMatrix, kMenu, 16, MakeModuleVariant<TModule_ROUTER_NTON>},
      {"2 to 1 Switch", "2TO1SWITCH", kMatrix, kMenu, 2, MakeModuleVariant<TModule_SWITCH2>},
      {"4 to 1 Switch", "4TO1SWITCH", kMatrix, kMenu, 4, MakeModuleVariant<TModule_SWITCH2>},
      {"2-Way Switch", "2WAYSWITCH", kMatrix, kMenu, 2, MakeModuleVariant<TModule_SWITCH>},
      {"4-Way Switch", "4WAYSWITCH", kMatrix, kMenu, 4, MakeModuleVariant<TModule_SWITCH>},
      {"8 to 1 Switch", "8TO1SWITCH", kMatrix, kMenu, 8, MakeModuleVariant<TModule_SWITCH4>},
      {"16 to 1 Switch", "16TO1SWITCH", kMatrix, kMenu, 16, MakeModuleVariant<TModule_SWITCH4>},
      {"8-Way Switch", "8WAYSWITCH", kMatrix, kMenu, 8, MakeModuleVariant<TModule_SWITCH3>},
      {"16-Way Switch", "16WAYSWITCH", kMatrix, kMenu, 16, MakeModuleVariant<TModule_SWITCH3>},
  };
  return rows;
}

}  // namespace kd::catalogue
