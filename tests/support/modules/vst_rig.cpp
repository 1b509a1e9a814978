/*
 * Loads a test plug-in through VstLibraries, looks up the two extra functions it exports, and uses
 * them to read and clear the calls it recorded. Modules made here share the plug-in's library
 * handle. ScopedLogs gives a test its own log folder, and the end of the file deals with what the
 * leak checker sees of loaded plug-ins.
 */
#include "support/modules/vst_rig.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/log.h"
#include "support/base/log_reader.h"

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
  // Both exports are needed: any other library is refused here, before KeepLoaded would hold it
  // for the rest of the run.
  if (!calls_ || !reset_) throw std::runtime_error("not a test plug-in: " + path.string());
  KeepLoaded(library);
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
  // Copies the records out of the plug-in's table, so the result outlives a Reset.
  return {calls, calls + count};
}

std::vector<int32_t> TestPlugin::Opcodes() const {
  std::vector<int32_t> opcodes;
  for (const PluginCall& call : Calls()) {
    // Dispatcher records with a code of 1000 or more are left out, so this list can be shorter
    // than the dispatcher records in Calls.
    if (call.kind == CALL_DISPATCH && call.code < 1000) opcodes.push_back(call.code);
  }
  return opcodes;
}

void TestPlugin::Reset() const { reset_(); }

ScopedLogs::ScopedLogs() {
  // The process id keeps test programs running side by side apart. current_test_info() is null
  // outside a running test, so a ScopedLogs must be made inside one.
  folder_ = std::filesystem::temp_directory_path() /
            ("kd_vst_logs_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(folder_);
  TDELWIN::StartLogs(folder_);
}

ScopedLogs::~ScopedLogs() {
  TDELWIN::StopLogs();
  // With an error code, a folder that cannot be removed does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool ScopedLogs::Has(int log, std::string_view fragment) const {
  const auto contents = ReadLog(log);
  // A log that cannot be read also answers false, just like one without the text.
  if (!contents) return false;
  for (const LoggedItem& item : contents->items) {
    if (item.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kd::test

void kd::test::KeepLoaded(VstLibraryHandle library) {
  // Never destroyed: the leak checker runs after the static objects are gone.
  static auto* kept = new std::vector<VstLibraryHandle>;
  kept->push_back(std::move(library));
}

// Third-party plug-ins keep allocations of their own (graphics drivers, caches), and a plug-in that faulted
// is never closed: neither is for the host to free. Their libraries stay loaded, so that the leak checker
// can tell them by name.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its C name; each line suppresses leaks whose stack has
  // a function, source file or module matching the pattern.
  return "leak:libGLX\nleak:/usr/lib/vst/\nleak:/test_plugins/\n";
}
