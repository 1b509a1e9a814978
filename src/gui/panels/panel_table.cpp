/*
 * Looks up a module's class in the panel rows and calls the maker found there; start-up installs
 * these lookups as the panel makers.
 */
#include "gui/panels/panel_table.h"

#include <stdexcept>

#include "gui/panels/panel.h"
#include "modules/masters/multichannel_masters.h"

namespace {

const PANEL_ROW* FindRow(std::span<const PANEL_ROW> rows, const TModule& module) {
  for (const PANEL_ROW& row : rows) {
    // Compares the object's exact class, so a subclass needs its own row.
    if (row.module == std::type_index(typeid(module))) return &row;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TMod_GUI> MakeModulePanel(TModule& module) {
  for (std::span<const PANEL_ROW> rows :
       {kd::panels::MasterRows(), kd::panels::LcdEffectRows(), kd::panels::EffectPanelRows(),
        kd::panels::ControlPanelRows(), kd::panels::ConsolePanelRows()}) {
    // The first matching row wins across the folders, in the order listed.
    if (const PANEL_ROW* row = FindRow(rows, module)) return row->make(module);
  }
  return nullptr;
}

std::unique_ptr<TMod_GUI> MakeMasterInputPanel(TMaster& master) {
  const PANEL_ROW* row = FindRow(kd::panels::MasterInputRows(), master);
  if (!row) throw std::runtime_error("no input panel for this master");
  return row->make(master);
}

void InstallPanelMakers() {
  // The lambdas convert the returned pointer to the ModulePanel base that the makers deal in.
  SetPanelMaker([](TModule& module) -> std::unique_ptr<ModulePanel> { return MakeModulePanel(module); });
  SetMasterInputPanelMaker(
      [](TMaster& master) -> std::unique_ptr<ModulePanel> { return MakeMasterInputPanel(master); });
}
