#include "modules/vst/vst_library.h"

#include "modules/vst/plugin_guard.h"
#include "modules/vst/vst_module.h"

VstLibraries& VstLibraries::Instance() {
  static VstLibraries libraries;
  return libraries;
}

VstLibraryHandle VstLibraries::Acquire(const std::filesystem::path& path, std::string* error) {
  const std::string key = path.lexically_normal().string();
  if (auto held = loaded_[key].lock()) return held;
  auto library = kd::platform::SharedLibrary::Open(path, error);
  if (!library) {
    loaded_.erase(key);
    return nullptr;
  }
  VstLibraryHandle handle = std::make_shared<const kd::platform::SharedLibrary>(std::move(library));
  loaded_[key] = handle;
  return handle;
}

long VstLibraries::UseCount(const std::filesystem::path& path) const {
  const auto found = loaded_.find(path.lexically_normal().string());
  return found == loaded_.end() ? 0 : found->second.use_count();
}

vst::AEffect* InstantiatePlugin(const kd::platform::SharedLibrary& library, int32_t shell_id,
                                std::string* error) {
  auto entry = library.Find<vst::AEffect*(vst::HostCallback)>("VSTPluginMain");
  if (!entry) entry = library.Find<vst::AEffect*(vst::HostCallback)>("main");
  if (!entry) {
    if (error) *error = "no plug-in entry";
    return nullptr;
  }
  Vst().shellPluginId = shell_id;
  vst::AEffect* effect = nullptr;
  const vst::GuardResult result = vst::GuardedPluginCall([&] { effect = entry(AudioMasterCallback); });
  if (result != vst::GuardResult::kReturned) {
    if (error) *error = kEntryCrashed;
    return nullptr;
  }
  if (!effect && error) *error = "the library made no plug-in";
  if (effect) effect->resvd1 = 0;
  return effect;
}
