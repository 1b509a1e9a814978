// The routers' and switches' rows of the module catalogue, in menu order.
#include "modules/control/routers/matrix_routers.h"
#include "modules/module_catalogue.h"

namespace kd::catalogue {

std::span<const MODULE_CLASS> RouterRows() {
  constexpr std::string_view kMatrix = "\\Routers / Matrix\\";
  constexpr ModuleMenu kMenu = ModuleMenu::Processors;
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
  };
  return rows;
}

}  // namespace kd::catalogue
