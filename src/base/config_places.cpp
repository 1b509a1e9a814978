/*
 * Works out the user's folders from environment variables, the "user-dirs.dirs" file and /proc,
 * each with a fallback. Paths are computed afresh on each call, and none is created or checked for
 * existence.
 */
#include "base/config_places.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

// Pending: the platform layer's folders; these stand in for them until they land.
namespace kd::config {
namespace {

namespace fs = std::filesystem;

fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::current_path();
}

fs::path FromEnvironment(const char* name, const fs::path& fallback) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value gives the fallback.
  return value && *value == '/' ? fs::path(value) : fallback;
}

// A folder named in "user-dirs.dirs" as XDG_<NAME>_DIR="$HOME/...", else the fallback under the home folder.
fs::path UserDirectory(std::string_view name, const char* fallback) {
  const fs::path home = HomeFolder();
  const fs::path file = FromEnvironment("XDG_CONFIG_HOME", home / ".config") / "user-dirs.dirs";
  std::ifstream in(file);
  const std::string prefix = "XDG_" + std::string(name) + "_DIR=\"";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(prefix) || !line.ends_with('"')) continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // Cutting all six characters of "$HOME/" matters, since joining a path that starts with a
    // slash would discard the home folder: "$HOME/Desk" becomes home / "Desk".
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value.starts_with('/')) return value;
  }
  return home / fallback;
}

}  // namespace

fs::path DefaultUserFolder() {
  return FromEnvironment("XDG_DATA_HOME", HomeFolder() / ".local" / "share") / "Ostrel" / "KD";
}

fs::path ProgramFolder() {
  std::error_code error;
  // With the error code a failed read does not throw, and the working directory is answered
  // instead.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : program.parent_path();
}

fs::path DesktopFolder() { return UserDirectory("DESKTOP", "Desktop"); }
fs::path DocumentsFolder() { return UserDirectory("DOCUMENTS", "Documents"); }

}  // namespace kd::config
