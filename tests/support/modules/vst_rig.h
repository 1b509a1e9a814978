// The host's test plug-ins, loaded as the core loads any plug-in, with the table of calls each one records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "base/requests.h"
#include "modules/vst/vst_library.h"
#include "modules/vst/vst_module.h"

namespace kd::test {

// What a test plug-in recorded (its own layout, see tests/support/plugins/test_plugin.cpp).
struct PluginCall {
  int32_t
      kind;  // 0 dispatcher, 1 setParameter, 2 process, 3 MIDI event, 4 time read in process, 5 getParameter
  int32_t code;
  int64_t value;
  float opt;
  double a, b, c;
  int32_t flags;
};
enum PluginCallKind : int32_t {
  CALL_DISPATCH = 0,
  CALL_SET_PARAMETER = 1,
  CALL_PROCESS = 2,
  CALL_MIDI = 3,
  CALL_TIME = 4,
  CALL_GET_PARAMETER = 5
};

// "recorder", "instrument", "chunks", "latency", "crasher".
std::filesystem::path TestPluginPath(std::string_view form);

class TestPlugin {
 public:
  explicit TestPlugin(std::string_view form);
  // A new effect of the plug-in.
  vst::AEffect* Instantiate();
  // A module hosting a new effect; the module keeps the library loaded.
  std::unique_ptr<TModule_VST> MakeModule(const CoreCallback& core, const MasterCallback& master,
                                          uint32_t control_rate = VST_RATE_FRAME);

  std::vector<PluginCall> Calls() const;
  // The dispatcher opcodes received, in order.
  std::vector<int32_t> Opcodes() const;
  void Reset() const;

  std::filesystem::path path;
  VstLibraryHandle library;

 private:
  using CallsFunction = PluginCall*(int*);
  CallsFunction* calls_ = nullptr;
  void (*reset_)() = nullptr;
};

// Keeps a library loaded to the end of the test program.
void KeepLoaded(VstLibraryHandle library);

// The four logs in a folder of their own for one test, and whether a text was logged.
class ScopedLogs {
 public:
  ScopedLogs();
  ~ScopedLogs();
  ScopedLogs(const ScopedLogs&) = delete;
  ScopedLogs& operator=(const ScopedLogs&) = delete;
  // An item of that log whose text contains `fragment`.
  bool Has(int log, std::string_view fragment) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace kd::test
