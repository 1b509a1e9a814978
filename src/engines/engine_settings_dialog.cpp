/*
 * Keeps the one installed dialog factory in a function-local static; while it is empty, making a
 * dialog yields null.
 */
#include "engines/engine_settings_dialog.h"

namespace {

EngineDialogFactory& Factory() {
  static EngineDialogFactory factory;
  return factory;
}

}  // namespace

void SetEngineDialogFactory(EngineDialogFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<EngineSettingsDialog> MakeEngineSettingsDialog(EngineDialogKind kind, TWaveEngine& engine) {
  return Factory() ? Factory()(kind, engine) : nullptr;
}
