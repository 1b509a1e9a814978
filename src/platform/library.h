// Libraries loaded at run time (plug-ins): a dlopen handle that closes itself, with the system's reason
// when loading or a look-up fails. GUI thread; a loaded library's functions may then be called from any
// thread.
#pragma once

#include <filesystem>
#include <string>

namespace kd::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  // Resolves every symbol at once and keeps them to the library. Empty, with error set, on failure.
  static SharedLibrary Open(const std::filesystem::path& path, std::string* error = nullptr);
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;

  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // Null, with error set, when the library has no such symbol.
  void* Symbol(const char* name, std::string* error = nullptr) const;
  template <typename Function>
  Function* Find(const char* name, std::string* error = nullptr) const {
    return reinterpret_cast<Function*>(Symbol(name, error));
  }

 private:
  void* handle_ = nullptr;
};

// Under the address sanitizer, keeps every library now loaded mapped to the end of the process, whoever
// closes it later (the display's OpenGL driver goes when the display closes): what such a library holds
// to the end is then still its own to the leak checker, or is named after it, never an unknown module.
// Does nothing in other builds.
void KeepLoadedLibrariesMapped();

}  // namespace kd::platform
