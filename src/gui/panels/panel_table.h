// Which panel a module gets: one row a module class, naming the function that builds its panel (widgets
// placed and bound to the module's ports). Each folder of panels hands over its rows through one function;
// `InstallPanelMakers` puts the table behind the modules' panel requests at start-up. GUI thread only.
#pragma once

#include <memory>
#include <span>
#include <typeindex>
#include <vector>

class TModule;
class TMaster;
class TMod_GUI;

struct PANEL_ROW {
  std::type_index module;                              // the module's own class
  std::unique_ptr<TMod_GUI> (*make)(TModule& module);  // throws when the panel cannot be built
};

// A builder for a panel whose constructor takes its module as its own class.
template <typename Module, typename Panel>
std::unique_ptr<TMod_GUI> MakePanel(TModule& module) {
  return std::make_unique<Panel>(static_cast<Module&>(module));
}
template <typename Module, typename Panel>
PANEL_ROW PanelRow() {
  return {typeid(Module), &MakePanel<Module, Panel>};
}

// The panel of a module; null for a module that has no panel of its own. Throws when building failed.
std::unique_ptr<TMod_GUI> MakeModulePanel(TModule& module);
// The input panel of a master; throws when it has none or building failed.
std::unique_ptr<TMod_GUI> MakeMasterInputPanel(TMaster& master);

// Installs the two builders as the makers that modules and masters ask for their panels.
void InstallPanelMakers();

namespace kd::panels {
// The rows of each folder, defined there and listed once in panel_table.cpp.
std::span<const PANEL_ROW> MasterRows();
std::span<const PANEL_ROW> MasterInputRows();
std::span<const PANEL_ROW> LcdEffectRows();
std::span<const PANEL_ROW> EffectPanelRows();
std::span<const PANEL_ROW> ControlPanelRows();
std::span<const PANEL_ROW> ConsolePanelRows();
}  // namespace kd::panels
