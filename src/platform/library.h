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

}  // namespace kd::platform
