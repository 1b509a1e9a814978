// The connector modules that the user places: the non-compensated and the compensated eight-channel delays.
#include "framework/connectors/retard.h"
#include "modules/module_catalogue.h"

namespace kd::catalogue {

std::span<const MODULE_CLASS> ConnectorRows() {
  static const MODULE_CLASS rows[] = {
      {"Non-Compensated Delay", "NDCRETARD", "\\Special / Utilities\\", ModuleMenu::Processors, 0,
       &MakeModule<TModule_NDC_RETARD>},
      {"Manual Delay-Compensation", "DCRETARD", "\\Special / Utilities\\", ModuleMenu::Processors, 0,
       &MakeModule<TModule_DC_RETARD>},
  };
  return rows;
}

}  // namespace kd::catalogue
