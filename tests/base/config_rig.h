// Helpers for tests of the configuration: walking the key table with typed keys, and a private folder for the
// files of one test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"

namespace kd::test {

// Calls f with the typed key of the id.
template <typename F>
void WithKey(config::KeyId id, F&& f) {
  using config::Kind;
  switch (config::Info(id).kind) {
    case Kind::UInt:
      return f(config::Key<Kind::UInt>{id});
    case Kind::Int:
      return f(config::Key<Kind::Int>{id});
    case Kind::Bool:
      return f(config::Key<Kind::Bool>{id});
    case Kind::String:
      return f(config::Key<Kind::String>{id});
    case Kind::Double:
      return f(config::Key<Kind::Double>{id});
    case Kind::Real:
      return f(config::Key<Kind::Real>{id});
    case Kind::SampleRate:
      return f(config::Key<Kind::SampleRate>{id});
    case Kind::BitDepth:
      return f(config::Key<Kind::BitDepth>{id});
    case Kind::Id:
      return f(config::Key<Kind::Id>{id});
  }
}

template <typename F>
void ForEveryKey(F&& f) {
  for (size_t i = 0; i < config::kKeyCount; ++i) WithKey(static_cast<config::KeyId>(i), f);
}

// A fresh, empty folder named after the running test, inside the test program's private home.
std::filesystem::path TestFolder();

// Writes the text into the file, making its folder.
void WriteText(const std::filesystem::path& file, const std::string& text);
std::string ReadText(const std::filesystem::path& file);

// The logs, started in a folder for as long as this lives.
class ScopedLogs {
 public:
  explicit ScopedLogs(const std::filesystem::path& folder);
  ~ScopedLogs();
  // The texts of the general log so far; the log starts empty again.
  std::vector<std::string> TakeGeneral();
};

}  // namespace kd::test
