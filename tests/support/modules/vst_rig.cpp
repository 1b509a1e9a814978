#include "support/modules/vst_rig.h"

#include <stdexcept>
#include <string>

namespace kd::test {

std::filesystem::path TestPluginPath(std::string_view form) {
  return std::filesystem::path(KD_TEST_PLUGIN_DIR) / (std::string(form) + ".so");
}

TestPlugin::TestPlugin(std::string_view form) : path(TestPluginPath(form)) {
  std::string error;
  library = VstLibraries::Instance().Acquire(path, &error);
  if (!library) throw std::runtime_error("cannot load " + path.string() + ": " + error);
  calls_ = library->Find<CallsFunction>("kd_test_calls");
  reset_ = library->Find<void()>("kd_test_reset");
  if (!calls_ || !reset_) throw std::runtime_error("not a test plug-in: " + path.string());
}

vst::AEffect* TestPlugin::Instantiate() { return InstantiatePlugin(*library, 0, nullptr); }

std::unique_ptr<TModule_VST> TestPlugin::MakeModule(const CoreCallback& core, const MasterCallback& master,
                                                    uint32_t control_rate) {
  auto module =
      std::make_unique<TModule_VST>(core, master, Instantiate(), path.stem().string(), control_rate);
  module->library = library;
  return module;
}

std::vector<PluginCall> TestPlugin::Calls() const {
  int count = 0;
  const PluginCall* calls = calls_(&count);
  return {calls, calls + count};
}

std::vector<int32_t> TestPlugin::Opcodes() const {
  std::vector<int32_t> opcodes;
  for (const PluginCall& call : Calls()) {
    if (call.kind == CALL_DISPATCH && call.code < 1000) opcodes.push_back(call.code);
  }
  return opcodes;
}

void TestPlugin::Reset() const { reset_(); }

}  // namespace kd::test
