#include "modules/vst/vst_library.h"

#include "modules/vst/plugin_guard.h"
#include "modules/vst/plugin_watch.h"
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
  bool hung = false;
  const vst::GuardResult result = WatchedLibraryCall([&] { effect = entry(AudioMasterCallback); }, hung);
  if (result != vst::GuardResult::kReturned || hung) {
    if (error) *error = hung ? kEntryHung : kEntryCrashed;
    return nullptr;
  }
  if (!effect && error) *error = "the library made no plug-in";
  if (effect) effect->resvd1 = 0;
  return effect;
}

vst::GuardResult WatchedLibraryCall(const std::function<void()>& call, bool& hung) {
  // Never destroyed: the watch may still tick it at exit.
  static vst::WatchedCall* watch = new vst::WatchedCall(vst::kGuiHangTicks);
  hung = false;
  // A call made from inside another watched one (a plug-in that makes another) is left to that one's watch.
  auto run = [&] { call(); };
  if (watch->InCall()) return vst::GuardedPluginCall(run);
  const vst::GuardResult result = vst::GuardedPluginCall([&] { hung = !watch->Run(run); });
  // A fault left the watched call without ending it: the watch must not break off a call long gone.
  if (result != vst::GuardResult::kReturned) watch->Abandon();
  return result;
}
