// The plug-in libraries in use: one loaded copy a file, shared by every module made from it and unloaded
// when the last of them lets go, and the call of a library's entry that makes an effect. GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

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

// Calls the entry ("VSTPluginMain", else "main") under the signal guard, with `shell_id` answered to the
// plug-in's audioMasterCurrentId. Null with the reason when there is no entry, it faulted or made nothing.
vst::AEffect* InstantiatePlugin(const kd::platform::SharedLibrary& library, int32_t shell_id,
                                std::string* error);
