/*
 * Supplies the drive modules' rows of the module catalogue, each pairing a display name, an
 * upper-case identifier, the category and a menu with the MakeModule instance for its class. The
 * overdrive models take the display name from their DriveModel, so it is written once. The
 * waveshapers repeat theirs as literals, because their descriptions sit in an unnamed namespace in
 * waveshapers.cpp; a name changed there must be changed here too.
 */
#include "modules/module_catalogue.h"
#include "modules/processing/drive/overdrives.h"
#include "modules/processing/drive/waveshapers.h"

namespace kd::catalogue {

std::span<const MODULE_CLASS> DriveRows() {
  constexpr std::string_view kCategory = "\\Overdrives / Waveshapers\\";
  // Static, because the returned span only points at the rows: an automatic array would be gone by
  // the time the caller reads them.
  static const MODULE_CLASS rows[] = {
      {"Amplitude Inverter", "AMPINVERT", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_AMPINVERT>},
      {"Spectrum Inverter", "SPECINVERT", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_SPECINVERT>},
      {"Asymmetrical Gain", "ASYMGAIN", kCategory, ModuleMenu::Processors, 0, MakeModule<TModule_ASYMGAIN>},
      {"Asymmetrical Saturation", "ASYMSAT", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_ASYMSAT>},
      {drive::kOverdriveMk1.description.name, "ODRIVE1", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_OVERDRIVE1>},
      {drive::kOverdriveMk2.description.name, "ODRIVE2", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_OVERDRIVE2>},
      {drive::kRivizIdavu.description.name, "RIVIZIDAVU1", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_OVERDRIVE3>},
      {drive::kZizOruru.description.name, "ZIZORURU1", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_ZIZORURU1>},
      {drive::kDavovIzevMk1.description.name, "BLACKFUZZ1", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_BLACKFUZZ1>},
      {drive::kDavovIzevMk2.description.name, "BLACKFUZZ2", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_BLACKFUZZ2>},
      {drive::kRovaZidu.description.name, "PINKFUZZ1", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_PINKFUZZ1>},
      {"Soft Clip Mk2", "SOFTCLIP2", kCategory, ModuleMenu::Processors, 0, MakeModule<TModule_SOFTCLIP2>},
      {drive::kRuvorazar.description.name, "SASQUATCH", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_SASQUATCH>},
  };
  return rows;
}

}  // namespace kd::catalogue
