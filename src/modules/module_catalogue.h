// The built-in module catalogue: one row a module class, with the name the menus show, the id that live files
// store, the category path of the new-module menus, the menu it is offered in, the variant argument of module
// families (a channel count, a size) and the function that builds it. Each folder of modules keeps its own
// rows and hands them over through one function; the catalogue lists the folders in menu order. Any thread
// may read the rows; modules are built on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/requests.h"

class TModule;

// The new-module menus a class is offered in.
enum class ModuleMenu : uint8_t { Generators, Processors, Controllers };

// The category of classes that the menus leave out but the factory still builds by id.
inline constexpr std::string_view kHiddenCategory = "#HIDDEN#";

struct MODULE_CLASS {
  std::string_view name;      // "Overdrive Mk1"
  std::string_view class_id;  // "ODRIVE1"
  std::string_view category;  // "\Overdrives / Waveshapers\"
  ModuleMenu menu = ModuleMenu::Processors;
  uint32_t variant = 0;  // the family's channel or path count or size; 0 for a single class
  std::unique_ptr<TModule> (*make)(const kd::CoreCallback& host, uint32_t variant) = nullptr;
};

// A maker for a class whose constructor takes the host callback, and one for families that take a variant.
template <typename Module>
std::unique_ptr<TModule> MakeModule(const kd::CoreCallback& host, uint32_t) {
  return std::make_unique<Module>(host);
}
template <typename Module>
std::unique_ptr<TModule> MakeModuleVariant(const kd::CoreCallback& host, uint32_t variant) {
  return std::make_unique<Module>(host, variant);
}

// Every built-in class, in menu order.
const std::vector<MODULE_CLASS>& ModuleCatalogue();

// The class of an id, ignoring case (live files of either generation), or null.
const MODULE_CLASS* FindModuleClass(std::string_view class_id);

// The rows of each folder are defined in that folder as a function `std::span<const MODULE_CLASS> ...Rows()`
// of namespace kd::catalogue, declared here, and listed once in module_catalogue.cpp.
namespace kd::catalogue {
std::span<const MODULE_CLASS> ConnectorRows();
std::span<const MODULE_CLASS> StereoRows();
std::span<const MODULE_CLASS> DriveRows();
std::span<const MODULE_CLASS> DelayRows();
std::span<const MODULE_CLASS> ModulationRows();
std::span<const MODULE_CLASS> FilterRows();
std::span<const MODULE_CLASS> ShaperRows();
std::span<const MODULE_CLASS> UtilityRows();
std::span<const MODULE_CLASS> PingPongRows();
std::span<const MODULE_CLASS> ConsoleRows();
std::span<const MODULE_CLASS> MixerRows();
std::span<const MODULE_CLASS> RouterRows();
std::span<const MODULE_CLASS> MeterRows();
std::span<const MODULE_CLASS> GeneratorRows();
std::span<const MODULE_CLASS> ToolRows();
std::span<const MODULE_CLASS> LabelRows();
std::span<const MODULE_CLASS> MissingRows();
}  // namespace kd::catalogue
