// The plug-in libraries in use: one loaded copy a file, shared by every module made from it and unloaded
// when the last of them lets go, and the call of a library's entry that makes an effect. GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "modules/vst/plugin_guard.h"
#include "modules/vst/vst_abi.h"
#include "platform/library.h"

using VstLibraryHandle = std::shared_ptr<const kd::platform::SharedLibrary>;

class VstLibraries {
 public:
  static VstLibraries& Instance();

  // The loaded library of that file, loading it when no module holds it; null with the reason.
  VstLibraryHandle Acquire(const std::filesystem::path& path, std::string* error);
  // How many holders the file's library has now (0 when it is not loaded).
  long UseCount(const std::filesystem::path& path) const;

 private:
  std::map<std::string, std::weak_ptr<const kd::platform::SharedLibrary>> loaded_;
};

inline constexpr const char* kEntryCrashed = "the plug-in's entry crashed";
inline constexpr const char* kEntryHung = "the plug-in's entry hung";

// Calls the entry ("VSTPluginMain", else "main") under the signal guard and the GUI thread's watch, with
// `shell_id` answered to the plug-in's audioMasterCurrentId. Null with the reason when there is no entry,
// it faulted, it never returned or it made nothing.
vst::AEffect* InstantiatePlugin(const kd::platform::SharedLibrary& library, int32_t shell_id,
                                std::string* error);

// Runs a call into plug-in code made outside any module (the entry, the scan's look at a plug-in) under the
// signal guard and under a watch that breaks it off when it has not returned after the GUI thread's time.
// `hung` tells a call broken off from one that faulted or threw. GUI thread.
vst::GuardResult WatchedLibraryCall(const std::function<void()>& call, bool& hung);
