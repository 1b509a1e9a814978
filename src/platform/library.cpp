#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>

#include <utility>
#include <vector>

namespace kd::platform {
namespace {

std::string LastError(const std::string& fallback) {
  const char* text = dlerror();
  return text ? text : fallback;
}

// Under the address sanitizer a closed library stays mapped, so that the leak checker can still name the
// library whose own allocations were never freed (a plug-in's, say) instead of an unknown module.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeptForTheLeakChecker = RTLD_NODELETE;
#else
constexpr int kKeptForTheLeakChecker = 0;
#endif

}  // namespace

SharedLibrary SharedLibrary::Open(const std::filesystem::path& path, std::string* error) {
  SharedLibrary library;
  if constexpr (kKeptForTheLeakChecker != 0) {
    // The loader hands out a library that stays mapped by its path alone, even once its file has gone: a
    // library that is no longer there is not loaded, as in the other builds. A bare name is searched for.
    std::error_code missing;
    if (path.has_parent_path() && !std::filesystem::exists(path, missing)) {
      if (error) *error = path.string() + ": cannot open shared object file: No such file or directory";
      return library;
    }
  }
  dlerror();
  library.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeptForTheLeakChecker);
  if (!library.handle_ && error) *error = LastError(path.string() + ": cannot be loaded");
  return library;
}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* SharedLibrary::Symbol(const char* name, std::string* error) const {
  if (!handle_) {
    if (error) *error = "no library loaded";
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (!symbol && error) *error = LastError(std::string(name) + ": not found");
  return symbol;
}

void KeepLoadedLibrariesMapped() {
  if constexpr (kKeptForTheLeakChecker != 0) {
    // The names first: the loader is not to be entered again from inside its own walk.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* list) {
          // The program's own entry has no name.
          if (info->dlpi_name && *info->dlpi_name)
            static_cast<std::vector<std::string>*>(list)->emplace_back(info->dlpi_name);
          return 0;
        },
        &names);
    // Opening a loaded library again with these flags only marks it.
    for (const std::string& name : names)
      dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | kKeptForTheLeakChecker);
  }
}

}  // namespace kd::platform
